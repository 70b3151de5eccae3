/*
 * Shared pieces of the writing commands. TakeWriteSetting fills WriteSettings one option at a
 * time, and WriteTargetOf joins those settings with a FindPlace into the FindTarget that a write
 * uses. PrintWritten reports a finished write. With --patch the target only plans its writes;
 * PatchOutput then gathers the planned changes of one container and writes them as a single PPF
 * file at the end.
 */
#include "cli/write_support.h"

#include "cli/cli_common.h"
#include "core/chd.h"
#include "core/hex.h"

namespace zp::cli {

OptionStep TakeWriteSetting(const std::string& name, OptionValue& value, WriteSettings& o) {
  // Set only for the options that take a value; the flags are handled entirely in their own
  // branch.
  std::string* into = nullptr;
  if (name == "--no-backup") {
    o.backup = false;
  } else if (name == "--lenient") {
    o.lenient = true;
  } else if (name == "--no-wait") {
    o.wait = false;
  } else if (name == "--work") {
    into = &o.work;
  } else if (name == "--patch") {
    into = &o.patch;
  } else {
    return OptionStep::kUnknown;
  }
  if (into) {
    const std::string* v = value();
    // An option that needs a value but has none is refused, and the field keeps what it held.
    if (!v) return OptionStep::kRefused;
    *into = *v;
  }
  return OptionStep::kTaken;
}

std::string WorkFolderOf(const WriteSettings& o) {
  return o.work.empty() ? DefaultWorkFolder() : WithSlash(o.work);
}

FindTarget WriteTargetOf(const FindPlace& find, const WriteSettings& o, std::ostream& err) {
  FindTarget t;
  t.container = find.container;
  t.offset = find.offset;
  t.entrySize = find.entrySize;
  t.workFolder = WorkFolderOf(o);
  t.backup = o.backup;
  t.lenient = find.lenient;
  // Any --patch path turns every write into a plan, and the container itself is left untouched.
  t.planOnly = !o.patch.empty();
  t.expectRaw = find.raw;
  t.expectSize = find.containerSize;
  t.wait = o.wait;
  t.notice = NoticeTo(err);
  return t;
}

std::optional<std::string> RefusedInPlace(const std::string& path, const std::string& patch) {
  // A refusal needs both conditions: no patch was asked for, and the path opens as a regular file
  // that starts with the CHD magic.
  if (!patch.empty() || !chd::IsChdFile(path)) return std::nullopt;
  return "\"" + path +
         "\" is a CHD image and cannot be changed in place; write a patch for its BIN with "
         "--patch OUT.ppf";
}

void PrintWritten(const WriteBackResult& r, std::ostream& out) {
  out << "Container: " << Shown(out, r.container) << (r.raw ? " (raw CD image)" : "") << "\n";
  out << "Find: 0x" << Hex(r.offset, 8) << ", " << r.size << " bytes\n";
  // endByte is one past the last byte written, so the printed range is inclusive at both ends.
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
  // A planned write that changes nothing adds nothing; if every write is like that, Write reports
  // that no patch was written.
  if (planned.unchanged) return;
  if (!changes_) {
    // The first real change sets whether the change set is for a raw image and which container the
    // patch names; later Adds are taken to share both.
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
  // Sums the data of the records as WritePatchOf built them, which may differ from the bytes that
  // were added.
  for (const PpfRecord& r : patch->records) bytes += r.data.size();
  out << "Patch: " << Shown(out, path_) << " (" << patch->records.size()
      << (patch->records.size() == 1 ? " record, " : " records, ") << bytes
      << (bytes == 1 ? " byte" : " bytes") << "; \"" << Shown(out, container_)
      << "\" not changed)\n";
  return Status::Ok();
}

}  // namespace zp::cli
