// A file descriptor that closes itself, and the atomic backup copy of a
// container made before it is written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/result.h"

namespace zp {

// Move-only owner of a file descriptor; closes it exactly once.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and reports a failing close (a late write error on some file
  // systems).
  Status Close(const std::string& path);

 private:
  int fd_ = -1;
};

// Copies the first `size` bytes of the open file `source` (named
// `sourcePath` in messages) to `backupPath`: into a temporary file in the
// same folder, flushed to disk, given `mode`'s permission bits, then renamed
// over the backup path. An older backup is replaced; on any failure it is
// left as it was and the temporary file is removed.
Status CopyToBackup(int source, uint64_t size, mode_t mode, const std::string& sourcePath,
                    const std::string& backupPath);

}  // namespace zp
