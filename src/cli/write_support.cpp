#include "cli/write_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cli/cli_common.h"
#include "core/chd.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "scan/crc32.h"

namespace zp::cli {

namespace {
// One sequential pass through a reused buffer, as cat reads.
constexpr size_t kCrcBufferSize = 512 * 1024;
}  // namespace

OptionStep TakeWriteSetting(const std::string& name, OptionValue& value, WriteSettings& o) {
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
  t.planOnly = !o.patch.empty();
  t.expectRaw = find.raw;
  t.expectSize = find.containerSize;
  t.wait = o.wait;
  t.notice = NoticeTo(err);
  return t;
}

std::optional<std::string> RefusedInPlace(const std::string& path, const std::string& patch) {
  if (!patch.empty() || !chd::IsChdFile(path)) return std::nullopt;
  return "\"" + path +
         "\" is a CHD image and cannot be changed in place; write a patch for its BIN with "
         "--patch OUT.ppf";
}

Result<uint32_t> ContainerCrc32(const std::string& path) {
  // A FIFO or a device would block the open or never end: refused first.
  Result<FileHandle> opened = OpenRegularFile(path, O_RDONLY);
  if (!opened) return opened.status();
  const FileHandle& fd = *opened;
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<uint8_t> buffer(kCrcBufferSize);
  uint32_t crc = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Fail(ErrnoMessage("Cannot read", path, errno));
    }
    if (n == 0) return crc;
    crc = Crc32Update(crc, buffer.data(), size_t(n));
  }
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
