/*
 * Makes the backup by copying into a scratch file beside the backup path and renaming it into
 * place once the copy is complete. CopyToBackup refuses a folder at that path, holds signals,
 * creates the scratch file and hands the byte copy to CopyContents. CopyContents moves the data
 * with copy_file_range, at most kCopyStep bytes per step. When the kernel refuses that call for
 * these two files, it carries on from the same offset with CopyByReading's pread/pwrite loop. Both
 * loops check SignalHold::Arrived before each step and report the absolute byte count reached to
 * the optional progress. Permissions, fsync and a last signal check all come before the rename.
 */
#include "io/backup_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/file_io.h"
#include "io/write_guard.h"

namespace zp {

namespace {

// What one copy step moves at most: small enough for progress to move
// smoothly, large enough to cost nothing.
constexpr uint64_t kCopyStep = uint64_t{32} << 20;

Status Interrupted(const std::string& backupPath) {
  return Status::Fail("Cannot make the backup \"" + backupPath + "\": interrupted");
}

// A null progress is allowed and simply gets no reports.
void Report(WorkProgress* progress, uint64_t done) {
  if (progress) progress->SetValue(done);
}

// Copies with plain reads and writes; for file systems without
// copy_file_range between these two files.
Status CopyByReading(int source, int target, uint64_t from, uint64_t size,
                     const std::string& sourcePath, const std::string& backupPath,
                     WorkProgress* progress) {
  // One 1 MiB buffer is reused for every chunk; only the last chunk may be shorter.
  std::vector<uint8_t> buf(1 << 20);
  // Starts at `from`, the offset copy_file_range had reached, so bytes already copied are not read
  // again.
  for (uint64_t at = from; at < size;) {
    if (SignalHold::Arrived()) return Interrupted(backupPath);
    // The chunk is the smaller of the buffer and what is left: a 2.5 MiB size resumed at 2 MiB
    // gives a 512 KiB chunk.
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
    std::span<uint8_t> chunk(buf.data(), want);
    if (Status s = PreadExact(source, chunk, at, sourcePath, "it shrank while copied"); !s)
      return s;
    if (Status s = PwriteAll(target, chunk, at, backupPath, nullptr, "Cannot write the backup"); !s)
      return s;
    at += want;
    // Reports the absolute offset, so progress continues smoothly from where copy_file_range
    // stopped.
    Report(progress, at);
  }
  return Status::Ok();
}

Status CopyContents(int source, int target, uint64_t size, const std::string& sourcePath,
                    const std::string& backupPath, WorkProgress* progress) {
  // Explicit offsets are advanced by copy_file_range itself and start equal, so `in` is also the
  // target position when falling back.
  loff_t in = 0;
  loff_t out = 0;
  while (static_cast<uint64_t>(in) < size) {
    if (SignalHold::Arrived()) return Interrupted(backupPath);
    // For example, a 100 MiB size is asked for in steps of 32, 32, 32 and 4 MiB when each call
    // moves the full amount.
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - in, kCopyStep));
    ssize_t n = ::copy_file_range(source, &in, target, &out, want, 0);
    if (n < 0) {
      // The offsets advance only on success, so retrying repeats the same step.
      if (errno == EINTR) continue;
      // These errors mean the kernel cannot do this copy for this pair of files, for example
      // across file systems. The plain loop then resumes at `in`.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
        return CopyByReading(source, target, static_cast<uint64_t>(in), size, sourcePath,
                             backupPath, progress);
      return Status::Fail(ErrnoMessage("Cannot write the backup", backupPath, errno));
    }
    // Zero bytes before `size` is reached means the source ended early.
    if (n == 0) return Status::Fail("Cannot read \"" + sourcePath + "\": it shrank while copied");
    Report(progress, static_cast<uint64_t>(in));
  }
  return Status::Ok();
}

}  // namespace

Status CopyToBackup(int source, uint64_t size, mode_t mode, const std::string& sourcePath,
                    const std::string& backupPath, WorkProgress* progress) {
  // Checked before the scratch file is created, so nothing is left to remove.
  if (IsDirectory(backupPath))
    return Status::Fail("Cannot make the backup \"" + backupPath + "\": a folder stands there");
  // Ctrl-C or SIGTERM during the copy ends it at the next step; the partial
  // copy goes with the scratch file, and the signal takes its course when
  // the hold ends.
  SignalHold hold;
  // The scratch name starts in the backup's own folder with a leading dot, so the final rename
  // stays within one folder.
  Result<ScratchFile> target =
      ScratchFile::Create(FolderPart(backupPath) + "." + FileNamePart(backupPath) + ".");
  if (!target)
    return Status::Fail("Cannot make the backup \"" + backupPath + "\" (" + target.message() + ")");

  // The range is set before the first report of 0.
  if (progress) progress->SetRange(size);
  Report(progress, 0);
  Status s = CopyContents(source, target->fd(), size, sourcePath, backupPath, progress);
  // Runs only after a good copy. The mask keeps permission, setuid, setgid and sticky bits and
  // drops the file-type bits of `mode`.
  if (s && ::fchmod(target->fd(), mode & 07777) != 0)
    s = Status::Fail(ErrnoMessage("Cannot make the backup", backupPath, errno));
  // Flushed before the rename, so the backup name never points at data not yet on disk.
  if (s && ::fsync(target->fd()) != 0)
    s = Status::Fail(ErrnoMessage("Cannot write the backup", backupPath, errno));
  // A signal that arrives during fchmod or fsync still stops the work before the rename, leaving
  // any older backup as it was.
  if (s && SignalHold::Arrived()) s = Interrupted(backupPath);
  // The rename is the only step that touches backupPath; every earlier failure returns with the
  // scratch file still unrenamed.
  if (s) s = target->RenameTo(backupPath);
  return s;
}

}  // namespace zp
