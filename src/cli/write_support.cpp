#include "cli/write_support.h"

#include "core/file_io.h"
#include "core/hex.h"

namespace zp::cli {

void PrintWritten(const WriteBackResult& r, std::ostream& out) {
  out << "Container: " << r.container << (r.raw ? " (raw CD image)" : "") << "\n";
  out << "Find: 0x" << Hex(r.offset, 8) << ", " << r.size << " bytes\n";
  out << "Bytes written: 0x" << Hex(r.firstByte, 8) << "..0x" << Hex(r.endByte - 1, 8) << "\n";
  if (r.raw && !r.sectors.empty()) {
    out << "Sectors rewritten: " << r.sectors.front();
    if (r.sectors.size() > 1) out << ".." << r.sectors.back();
    out << " (" << r.sectors.size() << (r.sectors.size() == 1 ? " sector" : " sectors")
        << ", EDC and ECC regenerated)\n";
  }
  out << "Backup: " << (r.backupPath.empty() ? "none" : r.backupPath) << "\n";
}

void PatchOutput::Add(const WriteBackResult& planned) {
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
  Result<PpfPatch> patch =
      PatchOfChanges(*changes_, container_, "Zorbit+ patch of " + FileNamePart(container_));
  if (!patch) return patch.status();
  if (Status s = WritePpf(path_, *patch); !s) return s;
  uint64_t bytes = 0;
  for (const PpfRecord& r : patch->records) bytes += r.data.size();
  out << "Patch: " << path_ << " (" << patch->records.size()
      << (patch->records.size() == 1 ? " record, " : " records, ") << bytes
      << (bytes == 1 ? " byte" : " bytes") << "; \"" << container_ << "\" not changed)\n";
  return Status::Ok();
}

}  // namespace zp::cli
