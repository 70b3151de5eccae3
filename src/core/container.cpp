/*
 * Opens container files and reads their bytes. A plain file is read with pread; a CHD image is
 * read through a BinReader that yields the bytes of its BIN. The first failure is kept, and every
 * later read returns it. Byte() keeps one aligned 4 KiB block at hand, while ByteAt and
 * CopyPositions read from a Container's window and fall back to the file outside it. ReadN
 * assembles little-endian values across sector gaps by stepping the cursor. StreamEnd turns a
 * count of stream bytes into an end position in the file. Open must settle whether a file is CHD
 * and whether it is raw before any View is taken, since views copy both.
 */
#include "core/container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/hex.h"

namespace zp {

namespace {

// The block Byte() keeps at hand: enough for the header reads of a find.
constexpr uint64_t kByteBlock = 4096;

}  // namespace

// Checks run in order: the file must be regular and non-empty, O_NONBLOCK is then cleared, and the
// magic is tested. For a CHD, size() becomes the BIN size, and raw is tested on the BIN's first
// bytes only when the first track holds raw data. For any other file, raw is tested only when the
// size is a whole number of 2352-byte sectors.
Result<ContainerFile> ContainerFile::Open(const std::string& path) {
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::Fail(ErrnoMessage("Cannot open", path, errno));
  if (!S_ISREG(st.st_mode)) return Status::Fail("Cannot open \"" + path + "\": not a regular file");
  if (st.st_size == 0) return Status::Fail("Cannot open \"" + path + "\": the file is empty");
  // Opened without blocking for FIFOs; reads of a regular file block as usual.
  int flags = ::fcntl(fd.get(), F_GETFL);
  // If F_GETFL fails, the flags are left untouched and reads may stay non-blocking.
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  ContainerFile f;
  f.path_ = path;
  f.size_ = f.fileSize_ = static_cast<uint64_t>(st.st_size);
  f.fd_ = std::move(fd);
  uint8_t head[sector::kSyncSize];
  if (f.size_ >= sizeof chd::kMagic) {
    // chdReader_ is still unset here, so this reads the bytes on disk rather than BIN bytes.
    if (Status s = f.Read(0, std::span(head, sizeof chd::kMagic)); !s) return s;
    if (chd::HasMagic(head, sizeof chd::kMagic)) {
      Result<std::shared_ptr<const chd::Image>> image = chd::Image::Open(path);
      if (!image) return image.status();
      f.chd_ = std::move(*image);
      // The reader keeps the descriptor's number, so it follows f's FileHandle wherever f is
      // moved.
      f.chdReader_ = std::make_unique<chd::BinReader>(f.chd_, f.fd_.get());
      f.size_ = f.chd_->binSize();
      if (f.chd_->FirstTrackRawData()) {
        // chdReader_ is set now, so the sync test sees the first 12 BIN bytes.
        if (Status s = f.Read(0, head); !s) return s;
        f.raw_ = sector::HasSync(head);
      }
      return f;
    }
  }
  if (f.size_ % sector::kSize == 0) {
    if (Status s = f.Read(0, head); !s) return s;
    f.raw_ = sector::HasSync(head);
  }
  return f;
}

// The duplicate descriptor gives the twin its own BinReader and decoder. The CHD image is shared,
// while the kept failure and the byte block start empty.
Result<ContainerFile> ContainerFile::Twin() const {
  FileHandle fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd) return Status::Fail(ErrnoMessage("Cannot open", path_, errno));
  ContainerFile f;
  f.path_ = path_;
  f.size_ = size_;
  f.fileSize_ = fileSize_;
  f.raw_ = raw_;
  f.fd_ = std::move(fd);
  if (chd_) {
    f.chd_ = chd_;
    f.chdReader_ = std::make_unique<chd::BinReader>(chd_, f.fd_.get());
  }
  return f;
}

// Only the first failure is stored; `s` is returned as it is, so the caller still sees this call's
// own result.
Status ContainerFile::Keep(Status s) {
  if (!s.ok() && status_.ok()) status_ = s;
  return s;
}

Status ContainerFile::Read(uint64_t at, std::span<uint8_t> out) {
  if (failed()) return status_;
  // Written as `out.size() > size_ - at` so that `at + out.size()` cannot overflow.
  if (at > size_ || out.size() > size_ - at)
    return Keep(Status::Fail("Cannot read \"" + path_ + "\": position 0x" + Hex(at) +
                             " lies past its end"));
  if (chdReader_) return Keep(chdReader_->Read(at, out));
  return Keep(PreadExact(fd_.get(), out, at, path_, kChangedWhileRead));
}

// The block is aligned to 4096: for `at` 5000 it covers [4096, min(8192, size)).
uint8_t ContainerFile::Byte(uint64_t at) {
  if (at < blockBase_ || at >= blockEnd_) {
    if (failed() || at >= size_) return 0;
    uint64_t base = at / kByteBlock * kByteBlock;
    uint64_t end = std::min(base + kByteBlock, size_);
    block_.resize(static_cast<size_t>(end - base));
    // The bounds are cleared before the read, so a failed read cannot leave a stale block that
    // looks valid.
    blockBase_ = blockEnd_ = 0;
    if (!Read(base, block_)) return 0;
    blockBase_ = base;
    blockEnd_ = end;
  }
  return block_[static_cast<size_t>(at - blockBase_)];
}

// Compares against the size on disk, which for a CHD differs from size().
Status ContainerFile::CheckUnchanged() {
  if (failed()) return status_;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0)
    return Keep(Status::Fail(ErrnoMessage("Cannot read", path_, errno)));
  uint64_t now = static_cast<uint64_t>(st.st_size);
  if (now != fileSize_)
    return Keep(Status::Fail("Cannot read \"" + path_ + "\": " + std::string(kChangedWhileRead) +
                             " (" + std::to_string(fileSize_) + " bytes, now " +
                             std::to_string(now) + ")"));
  return Status::Ok();
}

uint8_t ByteAt(const Container& c, uint64_t p) {
  if (c.Holds(p, 1)) return *c.At(p);
  return c.file ? c.file->Byte(p) : 0;
}

// Splits the range into pieces. A piece in the window is copied with memcpy; a piece outside it is
// read from the file. A piece that cannot be read is zero-filled and the loop goes on.
bool CopyPositions(const Container& c, uint64_t p, uint64_t n, uint8_t* out) {
  uint64_t stop = p + n;
  bool ok = true;
  while (p < stop) {
    uint64_t take;
    if (p >= c.base && p < c.end) {
      take = std::min(stop, c.end) - p;
      std::memcpy(out, c.At(p), static_cast<size_t>(take));
    } else {
      // Up to the window's start when it lies ahead, else to the end.
      take = (p < c.base ? std::min(stop, c.base) : stop) - p;
      if (!c.file || !c.file->Read(p, std::span(out, static_cast<size_t>(take)))) {
        std::memset(out, 0, static_cast<size_t>(take));
        ok = false;
      }
    }
    p += take;
    out += take;
  }
  return ok;
}

// The end is first computed for the Mode 2 Form 1 layout. For a raw file it is widened, and after
// the read it is cut to the true end using the mode bytes now in the buffer.
Result<Container> ReadFindWindow(ContainerFile& file, uint64_t offset, uint64_t count,
                                 std::vector<uint8_t>& buffer) {
  uint64_t size = file.size();
  uint64_t begin = std::min(offset, size);
  uint64_t end = StreamEnd(file.raw(), begin, count);
  if (file.raw()) {
    // The Mode 2 Form 1 end, widened by what Mode 1 sectors can add: a
    // sector of lead and 8 bytes a sector; the window is cut to the exact
    // end once its mode bytes are at hand.
    const uint64_t slack = 2 * sector::kSize + 8 * (count / sector::kPayloadSize + 1);
    end = end > size || slack > size - end ? size : end + slack;
  }
  end = std::min(end, size);
  buffer.resize(static_cast<size_t>(end - begin));
  if (Status s = file.Read(begin, buffer); !s) return s;
  Container window = file.View(buffer.data(), begin, end);
  // The max keeps the window end from falling below begin.
  if (file.raw()) window.end = std::max(begin, std::min(end, StreamEnd(window, begin, count)));
  return window;
}

bool IsRawSectorImage(const uint8_t* data, uint64_t size) {
  if (size == 0 || size % sector::kSize != 0) return false;
  return sector::HasSync(data);
}

// The descriptor is closed on every path; a short pread counts as not raw.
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

// Fast path: when all N bytes lie in one run and in the window, they are read straight. Otherwise
// each position is stepped separately. For example, Read32 at 2070 in Mode 2 sectors reads 2070,
// 2071, 2376 and 2377, and leaves the cursor at 2378.
template <int N>
uint32_t ReadN(const Container& c, uint64_t& cursor) {
  uint64_t pos[N];
  pos[0] = CursorStep(c, cursor);
  // All N in one run of the bytes at hand: no step between them.
  if (RunEnd(c, pos[0]) >= pos[0] + N && c.Holds(pos[0], N)) {
    const uint8_t* b = c.At(pos[0]);
    uint32_t v = 0;
    for (int k = 0; k < N; ++k) v |= static_cast<uint32_t>(b[k]) << (8 * k);
    cursor = CursorStep(c, pos[0] + N);
    return v;
  }
  for (int k = 1; k < N; ++k) pos[k] = CursorStep(c, pos[k - 1] + 1);
  if (pos[N - 1] >= c.size) {
    cursor = pos[N - 1];
    return 0;
  }
  uint32_t v = 0;
  for (int k = 0; k < N; ++k) v |= static_cast<uint32_t>(ByteAt(c, pos[k])) << (8 * k);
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

// Example: offset 24 with count 4096. Here first = 2048 and rest = 2048, so whole = 0 and last =
// 2048, giving 2352 + 24 + 2048 = 4424, the end of the second payload.
uint64_t StreamEnd(bool raw, uint64_t offset, uint64_t count) {
  constexpr uint64_t kNoEnd = UINT64_MAX;
  if (count == 0) return offset;
  if (count > kNoEnd - offset) return kNoEnd;
  if (!raw) return offset + count;
  // Bytes left in the payload that holds `offset`, then whole payloads.
  uint64_t inSector = offset % sector::kSize;
  // For a position in a gap, such as inSector 2100, the run extends to the next sector's payload
  // end.
  if (inSector < sector::kPayloadOffset || inSector >= sector::kPayloadEnd) {
    // Not on a payload byte: the cursor reads gap bytes as data until it
    // reaches the next payload end; count those as a run up to that end.
    uint64_t runEnd = offset - inSector +
                      (inSector < sector::kPayloadOffset ? sector::kPayloadEnd
                                                         : sector::kSize + sector::kPayloadEnd);
    uint64_t run = runEnd - offset;
    if (count <= run) return offset + count;
    // runEnd plus the 304-byte gap lands on the next payload's first byte.
    return StreamEnd(true, runEnd + sector::kGap, count - run);
  }
  uint64_t first = sector::kPayloadEnd - inSector;
  if (count <= first) return offset + count;
  uint64_t rest = count - first;
  uint64_t sectorStart = offset - inSector + sector::kSize;
  // Subtracting one makes a rest of exactly 2048 end at a payload end (last = 2048) rather than at
  // a payload start with last = 0.
  uint64_t whole = (rest - 1) / sector::kPayloadSize;
  uint64_t last = rest - whole * sector::kPayloadSize;
  if (whole > (kNoEnd - sectorStart - sector::kPayloadEnd) / sector::kSize) return kNoEnd;
  return sectorStart + whole * sector::kSize + sector::kPayloadOffset + last;
}

// Walks sector by sector, reading each sector's mode byte, and uses up one run per pass until the
// count fits.
uint64_t StreamEnd(const Container& c, uint64_t offset, uint64_t count) {
  constexpr uint64_t kNoEnd = UINT64_MAX;
  if (!c.raw || count == 0 || count > kNoEnd - offset) return StreamEnd(c.raw, offset, count);
  uint64_t p = offset;
  for (;;) {
    // Past the data every sector counts as Mode 2.
    if (p >= c.size) return StreamEnd(true, p, count);
    const uint64_t start = p - p % sector::kSize;
    uint64_t end = PayloadStart(c, start) + sector::kPayloadSize;
    // When p already lies past this sector's payload, in its tail, the run extends to the next
    // sector's payload end.
    if (p >= end) end = PayloadStart(c, start + sector::kSize) + sector::kPayloadSize;
    const uint64_t run = end - p;
    if (count <= run) return p + count;
    count -= run;
    // The next pass starts on the first payload byte of the following sector.
    p = PayloadStart(c, end - end % sector::kSize + sector::kSize);
  }
}

// The cursor is stepped first, so a cursor sitting on a payload end starts counting from the next
// payload.
uint64_t SkipStreamBytes(const Container& c, uint64_t cursor, uint64_t count) {
  if (!c.raw || count == 0) return cursor + count;
  return StreamEnd(c, CursorStep(c, cursor), count);
}

}  // namespace zp
