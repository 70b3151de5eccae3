#include "cli/write_support.h"

#include "cli/cli_common.h"
#include "core/chd.h"
#include "core/hex.h"

namespace zp::cli {

std::optional<std::string> RefusedInPlace(const std::string& path, const std::string& patch) {
  if (!patch.empty() || !chd::IsChdFile(path)) return std::nullopt;
  return "\"" + path +
         "\" is a CHD image and cannot be changed in place; write a patch for its BIN with "
         "--patch OUT.ppf";
}

void PrintWritten(const WriteBackResult& r, std::ostream& out) {
  out << "Container: " << Shown(out, r.container) << (r.raw ? " (raw CD image)" : "") << "\n";
  out << "Find: 0x" << Hex(r.offset, 8) << ", " << r.size << " bytes\n";
  out << "Bytes written: 0x" << Hex(r.firstByte, 8) << "..0x" << Hex(r.endByte - 1, 8) << "\n";
  if (r.raw && !r.sectors.empty()) {
    out << "Sectors rewritten: " << r.sectors.front();
    if (r.sectors.size() > 1) out << ".." << r.sectors.back();
    out << " (" << r.sectors.size() << (r.sectors.size() == 1 ? " sector" : " sectors")
        << ", EDC and ECC regenerated)\n";
  }
  out << "Backup: " << (r.backupPath.empty() ? "none" : Shown(out, r.backupPath)) << "\n";
}

void PatchOutput::Add(const WriteBackResult& planned) {
  if (planned.unchanged) return;
  if (!changes_) {
    changes_.emplace(planned.raw);
    container_ = planned.container;
  }
  changes_->Add(planned.firstByte, planned.before, planned.after);
}

Status PatchOutput::Write(std::ostream& out) const {
  if (!changes_) {
    out << "No patch written: nothing changes\n";
    return Status::Ok();
  }
  Result<PpfPatch> patch = WritePatchOf(path_, container_, *changes_);
  if (!patch) return patch.status();
  uint64_t bytes = 0;
  for (const PpfRecord& r : patch->records) bytes += r.data.size();
  out << "Patch: " << Shown(out, path_) << " (" << patch->records.size()
      << (patch->records.size() == 1 ? " record, " : " records, ") << bytes
      << (bytes == 1 ? " byte" : " bytes") << "; \"" << Shown(out, container_)
      << "\" not changed)\n";
  return Status::Ok();
}

}  // namespace zp::cli
