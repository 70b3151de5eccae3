#include "core/container.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zp {

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() {
  Release();
}

void MappedFile::Release() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  data_ = nullptr;
  size_ = 0;
}

void MappedFile::AdviseSequential() const {
  if (data_ != nullptr)
    ::madvise(const_cast<uint8_t*>(data_), static_cast<size_t>(size_), MADV_SEQUENTIAL);
}

Result<MappedFile> MappedFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Status::Fail(ErrnoMessage("Cannot open", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::Fail("Cannot open \"" + path + "\": not a regular file");
  }
  if (st.st_size == 0) {
    ::close(fd);
    return Status::Fail("Cannot open \"" + path + "\": the file is empty");
  }
  void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  int err = errno;
  ::close(fd);
  if (p == MAP_FAILED) return Status::Fail(ErrnoMessage("Cannot map", path, err));
  MappedFile m;
  m.data_ = static_cast<const uint8_t*>(p);
  m.size_ = static_cast<uint64_t>(st.st_size);
  return m;
}

bool IsRawSectorImage(const uint8_t* data, uint64_t size) {
  if (size == 0 || size % sector::kSize != 0) return false;
  return sector::HasSync(data);
}

bool IsRawSectorImage(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool raw = false;
  uint8_t head[sector::kSyncSize];
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) % sector::kSize == 0 &&
      ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
    raw = sector::HasSync(head);
  }
  ::close(fd);
  return raw;
}

namespace {

template <int N>
uint32_t ReadN(const Container& c, uint64_t& cursor) {
  uint64_t pos[N];
  pos[0] = CursorStep(c, cursor);
  for (int k = 1; k < N; ++k) pos[k] = CursorStep(c, pos[k - 1] + 1);
  if (pos[N - 1] >= c.size) {
    cursor = pos[N - 1];
    return 0;
  }
  uint32_t v = 0;
  for (int k = 0; k < N; ++k) v |= static_cast<uint32_t>(c.data[pos[k]]) << (8 * k);
  cursor = CursorStep(c, pos[N - 1] + 1);
  return v;
}

}  // namespace

uint32_t Read32(const Container& c, uint64_t& cursor) {
  return ReadN<4>(c, cursor);
}
uint32_t Read24(const Container& c, uint64_t& cursor) {
  return ReadN<3>(c, cursor);
}
uint16_t Read16(const Container& c, uint64_t& cursor) {
  return static_cast<uint16_t>(ReadN<2>(c, cursor));
}

uint64_t StreamEnd(bool raw, uint64_t offset, uint64_t count) {
  constexpr uint64_t kNoEnd = UINT64_MAX;
  if (count == 0) return offset;
  if (count > kNoEnd - offset) return kNoEnd;
  if (!raw) return offset + count;
  // Bytes left in the payload that holds `offset`, then whole payloads.
  uint64_t inSector = offset % sector::kSize;
  if (inSector < sector::kPayloadOffset || inSector >= sector::kPayloadEnd) {
    // Not on a payload byte: the cursor reads gap bytes as data until it
    // reaches the next payload end; count those as a run up to that end.
    uint64_t runEnd = offset - inSector +
                      (inSector < sector::kPayloadOffset ? sector::kPayloadEnd
                                                         : sector::kSize + sector::kPayloadEnd);
    uint64_t run = runEnd - offset;
    if (count <= run) return offset + count;
    return StreamEnd(true, runEnd + sector::kGap, count - run);
  }
  uint64_t first = sector::kPayloadEnd - inSector;
  if (count <= first) return offset + count;
  uint64_t rest = count - first;
  uint64_t sectorStart = offset - inSector + sector::kSize;
  uint64_t whole = (rest - 1) / sector::kPayloadSize;
  uint64_t last = rest - whole * sector::kPayloadSize;
  if (whole > (kNoEnd - sectorStart - sector::kPayloadEnd) / sector::kSize) return kNoEnd;
  return sectorStart + whole * sector::kSize + sector::kPayloadOffset + last;
}

}  // namespace zp
