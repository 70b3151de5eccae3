/*
 * POSIX file helpers. FileHandle owns a descriptor and closes it once, and PreadExact and
 * PwriteAll loop until a whole span has moved. OpenRegularFile rejects anything but a regular
 * file, and WriteFileReplacing writes a temporary file beside the target and renames it over the
 * target. The rest cover folder creation, page-cache residency, sizes, and splitting paths and
 * text lines.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/hex.h"

namespace zp {

std::string ErrnoMessage(const std::string& what, const std::string& path, int err) {
  return what + " \"" + path + "\": " + std::strerror(err);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken, and other is left at -1 so its
    // destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileHandle::Close(const std::string& path) {
  int fd = fd_;
  // Cleared before close so the destructor never closes the number again, even when close fails.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return Status::Fail(ErrnoMessage("Cannot close", path, errno));
  return Status::Ok();
}

Status PreadExact(int fd, std::span<uint8_t> out, uint64_t at, const std::string& path,
                  std::string_view whenShort) {
  size_t got = 0;
  // pread may return fewer bytes than asked for, so the loop keeps reading and retries on EINTR; a
  // return of 0 means the file ended first.
  while (got < out.size()) {
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(at + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Fail(ErrnoMessage("Cannot read", path, errno));
    }
    if (n == 0) {
      std::string message = "Cannot read \"" + path + "\": the file ended at 0x" + Hex(at + got);
      if (!whenShort.empty()) message += ", " + std::string(whenShort);
      return Status::Fail(std::move(message));
    }
    got += static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status PwriteAll(int fd, std::span<const uint8_t> in, uint64_t at, const std::string& path,
                 uint64_t* written, std::string_view what) {
  size_t put = 0;
  Status s = Status::Ok();
  while (put < in.size()) {
    ssize_t n = ::pwrite(fd, in.data() + put, in.size() - put, static_cast<off_t>(at + put));
    if (n < 0) {
      if (errno == EINTR) continue;
      s = Status::Fail(ErrnoMessage(std::string(what), path, errno));
      break;
    }
    if (n == 0) {
      s = Status::Fail(std::string(what) + " \"" + path + "\": no byte was written");
      break;
    }
    put += static_cast<size_t>(n);
  }
  // Set even on failure, so the caller learns how much reached the file.
  if (written) *written = put;
  return s;
}

Result<FileHandle> OpenRegularFile(const std::string& path, int flags, struct stat* out) {
  // O_NONBLOCK keeps open from hanging on a FIFO before fstat can reject it; the flag is cleared
  // once the file is known to be regular.
  FileHandle fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  if (!S_ISREG(st.st_mode)) return Status::Fail("Cannot open \"" + path + "\": not a regular file");
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
    return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  if (out) *out = st;
  return fd;
}

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  struct stat st {};
  Result<FileHandle> fd = OpenRegularFile(path, O_RDONLY, &st);
  if (!fd) return fd.status();
  // Sized from fstat: a file that grows meanwhile is read only up to that size, and one that
  // shrinks is cut by the resize below.
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd->get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Fail(ErrnoMessage("Cannot read", path, errno));
    }
    if (n == 0) break;  // the file shrank under us
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Status WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes) {
  if (IsDirectory(path)) return Status::Fail("Cannot write \"" + path + "\": it is a folder");
  // The temporary file sits in the target's folder so rename stays on one file system and swaps
  // the name in one step; "out/a.png" gives "out/.a.png.XXXXXX", which mkstemp fills in.
  std::string tmp = FolderPart(path) + "." + FileNamePart(path) + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  FileHandle fd(::mkstemp(name.data()));
  if (!fd) return Status::Fail(ErrnoMessage("Cannot create", path, errno));
  std::string tmpName(name.data());
  // Locked while it lives: a clean-up of leftovers can tell it from one.
  ::flock(fd.get(), LOCK_EX | LOCK_NB);
  Status s = PwriteAll(fd.get(), bytes, 0, path);
  // fsync comes before rename, so the new name never points at data that is not yet on disk.
  if (s.ok() && ::fsync(fd.get()) != 0) s = Status::Fail(ErrnoMessage("Cannot write", path, errno));
  // mkstemp makes the file 0600; give it the usual mode of a new file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask is read by setting umask and restored at once, and it is applied to 0666 as open
  // would apply it.
  if (s.ok()) ::fchmod(fd.get(), 0666 & ~mask);
  int raw = fd.Release();
  // Released so the result of close can be checked; any failure up to the rename removes the
  // temporary file below.
  if (::close(raw) != 0 && s.ok()) s = Status::Fail(ErrnoMessage("Cannot write", path, errno));
  if (s.ok() && ::rename(tmpName.c_str(), path.c_str()) != 0)
    s = Status::Fail(ErrnoMessage("Cannot replace", path, errno));
  if (!s.ok()) ::unlink(tmpName.c_str());
  return s;
}

Status WriteFileReplacing(const std::string& path, const std::string& text) {
  return WriteFileReplacing(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Status MakeDirs(const std::string& path) {
  if (path.empty()) return Status::Ok();
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Each pass takes the prefix up to the next '/': "a/b/c" tries "a", "a/b", "a/b/c", and "/x/y"
    // tries "/x", "/x/y". Searching from pos + 1 skips the slash just passed.
    size_t next = path.find('/', pos + 1);
    partial = path.substr(0, next);
    pos = next;
    if (partial.empty() || partial == "/") continue;
    // EEXIST is accepted for any kind of file, so the IsDirectory check after the loop catches a
    // plain file in the way.
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
      return Status::Fail(ErrnoMessage("Cannot create folder", partial, errno));
  }
  if (!IsDirectory(path))
    return Status::Fail("Cannot create folder \"" + path + "\": a file is in the way");
  return Status::Ok();
}

bool MostlyInPageCache(int fd, uint64_t size) {
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (size == 0 || pageSize <= 0 || size > SIZE_MAX) return false;
  const uint64_t page = static_cast<uint64_t>(pageSize);
  void* map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return false;
  // Asking about every page of a large file costs a good part of reading
  // it from memory; spans of pages spread evenly over the file tell enough.
  constexpr uint64_t kSpans = 64;
  constexpr uint64_t kSpanPages = 64;
  const uint64_t pages = (size + page - 1) / page;
  const uint64_t spans = std::min(kSpans, (pages + kSpanPages - 1) / kSpanPages);
  std::vector<unsigned char> resident(kSpanPages);
  uint64_t asked = 0;
  uint64_t missing = 0;
  bool known = true;
  for (uint64_t k = 0; k < spans && known; ++k) {
    // Span starts run evenly from page 0 to pages - 64, so the last span ends on the final page;
    // 262144 pages give starts 0, 4160, ..., 262080. More than one span needs more than 64 pages,
    // so pages - kSpanPages cannot wrap.
    const uint64_t first = spans == 1 ? 0 : (pages - kSpanPages) * k / (spans - 1);
    const uint64_t count = std::min(kSpanPages, pages - first);
    // The last page may be partial, so the byte length stops at the end of the file.
    const uint64_t bytes = std::min(count * page, size - first * page);
    known = ::mincore(static_cast<char*>(map) + first * page, static_cast<size_t>(bytes),
                      resident.data()) == 0;
    for (uint64_t n = 0; n < count; ++n) missing += (resident[n] & 1) == 0;
    asked += count;
  }
  ::munmap(map, static_cast<size_t>(size));
  // True when at most a quarter of the sampled pages are not resident; a failed mincore gives
  // false.
  return known && missing * 4 <= asked;
}

Result<uint64_t> RegularFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  if (!S_ISREG(st.st_mode)) return Status::Fail("Cannot open \"" + path + "\": not a regular file");
  return static_cast<uint64_t>(st.st_size);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileNamePart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
  size_t slash = path.rfind('/');
  // The trailing '/' is kept, so FolderPart(p) + FileNamePart(p) == p, and "a/b.txt" splits into
  // "a/" and "b.txt".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string_view> TextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // One '\r' before the '\n' is dropped for CRLF text. A final '\n' adds no empty line, so
    // "a\r\nb\n" gives "a" and "b", and an empty text gives no lines.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace zp
