// Whole-file reads and writes with every failure reported. Output files are
// replaced atomically: the bytes go to a temporary file in the same folder,
// are flushed to disk and renamed over the target, so an existing file is
// either the old one or the complete new one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct stat;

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
  // Gives up ownership without closing.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports a failing close (a late write error on some file
  // systems).
  Status Close(const std::string& path);

 private:
  int fd_ = -1;
};

// Reads exactly out.size() bytes at file position `at`, going on after
// signals and short reads. A read error fails with the OS reason; a file
// that ends first fails with "Cannot read "<path>": the file ended at
// 0x<position>", followed by ", <whenShort>" when that is given.
Status PreadExact(int fd, std::span<uint8_t> out, uint64_t at, const std::string& path,
                  std::string_view whenShort = {});

// Writes all of `in` at file position `at`, going on after signals and short
// writes. `written` (when given) tells how many bytes reached the file, also
// on failure. A failure reads "<what> "<path>": <OS reason>".
Status PwriteAll(int fd, std::span<const uint8_t> in, uint64_t at, const std::string& path,
                 uint64_t* written = nullptr, std::string_view what = "Cannot write");

// Opens a file, refusing anything but a regular file before an open or a
// read could block on it (a FIFO, a device): the open does not wait
// (O_NONBLOCK), fstat decides, then the descriptor is made blocking again.
// `flags` is O_RDONLY or O_RDWR (O_CLOEXEC is added); `st` receives the
// file's status. Fails with "Cannot open "<path>": not a regular file" for
// the others.
Result<FileHandle> OpenRegularFile(const std::string& path, int flags, struct stat* st = nullptr);

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

Status WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes);
Status WriteFileReplacing(const std::string& path, const std::string& text);

// Creates the folder and its missing parents; an existing folder is no error.
Status MakeDirs(const std::string& path);

// Size of a regular file (following links); fails for folders, FIFOs and
// missing files.
Result<uint64_t> RegularFileSize(const std::string& path);

// True when at least three quarters of the first `size` bytes of the open
// file `fd` are in the page cache, so that reading them is copying memory;
// false when they would come from the device, or when it cannot be told.
// Looks without reading: the file is mapped but no page of it is touched.
bool MostlyInPageCache(int fd, uint64_t size);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// The lines of a text: LF or CR LF ends a line (a CR that ends the text is
// dropped too); a last line without an end
// counts, an empty text has none. The views point into `text`.
std::vector<std::string_view> TextLines(std::string_view text);

// The part after the last '/' (the whole path when it has none).
std::string FileNamePart(const std::string& path);
// The part up to and including the last '/' (empty when it has none).
std::string FolderPart(const std::string& path);

}  // namespace zp
