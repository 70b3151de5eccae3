// Containers: the files in which finds are looked for. A container is read
// with pread into buffers, never mapped; a raw CD image (2352-byte sectors)
// is read through a cursor that steps over the bytes between two sectors'
// 2048-byte payloads, so readers see one continuous TIM byte stream. Each
// sector is read by its own mode byte: a Mode 1 sector's payload starts at
// 16, any other's at 24 (Mode 2 Form 1), so the gap between two payloads is
// 304 bytes, or 296/312 where the mode changes.
//
// Positions are 64-bit byte offsets from the start of the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/chd.h"
#include "core/file_io.h"
#include "core/result.h"
#include "core/sector.h"

namespace zp {

// Containers above this size need the user's confirmation before they are
// read or copied (the "very big" question).
inline constexpr uint64_t kBigFileLimit = 783216000;

// The big-file question: called with a file's path and size when the size
// exceeds kBigFileLimit; false means "No". An empty function answers yes.
using BigFileQuestion = std::function<bool(const std::string& path, uint64_t size)>;

// True when a file of `size` bytes may be read: it is not above
// kBigFileLimit, or `question` is empty or answers yes.
inline bool BigFileAccepted(const BigFileQuestion& question, const std::string& path,
                            uint64_t size) {
  return size <= kBigFileLimit || !question || question(path, size);
}

// True when the bytes start with the CD sync pattern and their count is a
// non-zero multiple of 2352.
bool IsRawSectorImage(const uint8_t* data, uint64_t size);
// The same test on a file, reading only its first 12 bytes. A file that
// cannot be read is not a raw image.
bool IsRawSectorImage(const std::string& path);

class ContainerFile;

// A container as the readers see it: the bytes at hand, where they lie in
// the file, and whether the cursor steps over sector gaps. `data` holds the
// bytes of positions [base, end); positions below `size` outside that window
// are read from `file` (every reader goes through ByteAt or CopyPositions,
// so a window is only a matter of speed). A container made from bytes alone
// holds all of them: base 0, end = size, no file.
struct Container {
  Container() = default;
  Container(const uint8_t* bytes, uint64_t byteCount, bool rawImage)
      : data(bytes), size(byteCount), raw(rawImage), end(byteCount) {}

  const uint8_t* data = nullptr;
  uint64_t size = 0;
  bool raw = false;
  uint64_t base = 0;
  uint64_t end = 0;
  ContainerFile* file = nullptr;

  // True when positions [p, p + n) are in the window.
  bool Holds(uint64_t p, uint64_t n) const { return p >= base && p <= end && n <= end - p; }
  // The window byte of position p; only for positions Holds() covers.
  const uint8_t* At(uint64_t p) const { return data + (p - base); }
};

// The byte at position p (below c.size): from the window, else from the file
// (0 when that read fails; the file keeps the failure).
uint8_t ByteAt(const Container& c, uint64_t p);
// Copies positions [p, p + n), all below c.size, in file order (no cursor
// steps). False when a part outside the window could not be read; the file
// keeps the failure.
bool CopyPositions(const Container& c, uint64_t p, uint64_t n, uint8_t* out);

// A container file read with pread: no mapping, so a file that changes or
// fails underneath gives a read failure, never a fault. A CHD image is read
// as the bytes of the single BIN made of it: positions and size() are in
// that BIN, and hunks are decoded as they are read. Move-only. The first
// failure is kept; readers that met one give zeros from then on and the
// caller ends its work with status().
class ContainerFile {
 public:
  // Fails for missing, empty or unreadable files and for anything that is
  // not a regular file (folder, FIFO, device), and for CHD images that
  // cannot be read.
  static Result<ContainerFile> Open(const std::string& path);

  // A second reader of the same open file for another thread: a duplicate
  // descriptor, its own block at hand and its own failure.
  Result<ContainerFile> Twin() const;

  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }
  // The size of the file on disk: size() but for a CHD image.
  uint64_t diskSize() const { return fileSize_; }
  bool raw() const { return raw_; }
  int fd() const { return fd_.get(); }
  // The CHD image the file is, or nullptr for a file read as it is.
  const std::shared_ptr<const chd::Image>& chd() const { return chd_; }

  // Reads positions [at, at + out.size()), which must lie below size().
  // A file that ends first or a read error fails and is kept.
  Status Read(uint64_t at, std::span<uint8_t> out);
  // The byte at position `at` (below size()) through a small block of the
  // file kept at hand; 0 after a failure.
  uint8_t Byte(uint64_t at);

  bool failed() const { return !status_.ok(); }
  const Status& status() const { return status_; }
  // Fails (and keeps it) when the file's size is no longer the one it was
  // opened with.
  Status CheckUnchanged();

  // A view of the file whose window is `bytes`, the positions [base, end).
  Container View(const uint8_t* bytes, uint64_t base, uint64_t end) {
    Container c(bytes, size_, raw_);
    c.base = base;
    c.end = end;
    c.file = this;
    return c;
  }
  // A view with an empty window: every byte comes through Byte() or Read().
  Container View() { return View(nullptr, 0, 0); }

 private:
  Status Keep(Status s);

  std::string path_;
  FileHandle fd_;
  uint64_t size_ = 0;
  uint64_t fileSize_ = 0;  // on disk; size_ unless a CHD image
  bool raw_ = false;
  std::shared_ptr<const chd::Image> chd_;
  std::unique_ptr<chd::BinReader> chdReader_;
  Status status_ = Status::Ok();
  std::vector<uint8_t> block_;
  uint64_t blockBase_ = 0;
  uint64_t blockEnd_ = 0;
};

// The text a read failure ends with when the file changed under the reader.
inline constexpr std::string_view kChangedWhileRead = "it changed while it was being read";

// Reads the positions a find of `count` stream bytes at `offset` spans
// (gaps included; cut at the end of the file) into `buffer` and returns the
// view of `file` whose window they are. Fails when that read fails.
Result<Container> ReadFindWindow(ContainerFile& file, uint64_t offset, uint64_t count,
                                 std::vector<uint8_t>& buffer);

// The forward cursor step of the Mode 2 Form 1 layout, for positions alone.
// Only moves in a raw image: from position 0 to the first payload byte (24),
// and from the first byte after a payload to the first byte of the next
// payload (+304). Anywhere else it does nothing.
inline uint64_t CursorStep(bool raw, uint64_t p) {
  if (!raw) return p;
  if (p == 0) return sector::kPayloadOffset;
  if ((p + sector::kTailSize) % sector::kSize == 0) return p + sector::kGap;
  return p;
}

// The first payload byte of the raw sector of `c` that starts at position
// `start`, read from its mode byte (16 in Mode 1, else 24). A sector whose
// mode byte lies past the end of the data counts as Mode 2.
inline uint64_t PayloadStart(const Container& c, uint64_t start) {
  const uint64_t at = start + sector::kModeOffset;
  if (at >= c.size) return start + sector::kPayloadOffset;
  return start + sector::PayloadOffsetFor(c.Holds(at, 1) ? *c.At(at) : ByteAt(c, at));
}

// The forward cursor step of a container: in a raw image from position 0 to
// the first payload byte, and from the first byte after a sector's payload
// to the first payload byte of the next sector, each by its own mode.
inline uint64_t CursorStep(const Container& c, uint64_t p) {
  if (!c.raw) return p;
  if (p == 0) return PayloadStart(c, 0);
  const uint64_t in = p % sector::kSize;
  // Only the two possible payload ends need the mode byte.
  if (in != sector::kPayloadEnd && in != sector::kMode1PayloadEnd) return p;
  const uint64_t start = p - in;
  if (PayloadStart(c, start) + sector::kPayloadSize != p) return p;
  return PayloadStart(c, start + sector::kSize);
}

// True when `p` is the first byte after a raw sector's payload of `c`: a
// position the cursor steps away from.
inline bool IsPayloadEnd(const Container& c, uint64_t p) {
  return c.raw && p != 0 && CursorStep(c, p) != p;
}

// Where the run of bytes the cursor reads in one piece from `p` ends: the
// next payload end at or after `p` in a raw image (a position in a gap runs
// to the payload end that follows it), the end of the data in a plain one.
// The position-only form follows the Mode 2 Form 1 layout.
inline uint64_t RunEnd(bool raw, uint64_t p, uint64_t size) {
  if (!raw) return size;
  uint64_t in = p % sector::kSize;
  uint64_t end =
      p - in +
      (in < sector::kPayloadEnd ? sector::kPayloadEnd : sector::kSize + sector::kPayloadEnd);
  return end < size ? end : size;
}
inline uint64_t RunEnd(const Container& c, uint64_t p) {
  if (!c.raw) return c.size;
  const uint64_t start = p - p % sector::kSize;
  uint64_t end = PayloadStart(c, start) + sector::kPayloadSize;
  if (p >= end) end = PayloadStart(c, start + sector::kSize) + sector::kPayloadSize;
  return end < c.size ? end : c.size;
}

// Little-endian readers in stream order. The bytes lie at step(p),
// step(b0 + 1), ...; when the last of them is not below the container size
// the result is 0 and the cursor is left on that last position, else the
// cursor ends after the value.
uint32_t Read32(const Container& c, uint64_t& cursor);
uint32_t Read24(const Container& c, uint64_t& cursor);
uint16_t Read16(const Container& c, uint64_t& cursor);

// Little-endian helpers over plain memory.
inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The file positions of `count` stream bytes starting at `offset` (a position
// already on a payload byte for raw images): the position just past the last
// byte, gaps included. Used to check that a find lies inside its file.
// An end past 2^64 - 1 is given as 2^64 - 1, which no file reaches. The
// position-only form follows the Mode 2 Form 1 layout; the container form
// reads each sector by its mode byte (a sector past the end of the data
// counts as Mode 2).
uint64_t StreamEnd(bool raw, uint64_t offset, uint64_t count);
uint64_t StreamEnd(const Container& c, uint64_t offset, uint64_t count);

// The cursor after skipping `count` stream bytes from `cursor`, as the
// readers above move it: each byte is a forward step and an advance by one,
// so gap bytes are skipped only where a payload ends; each sector is read by
// its mode byte.
uint64_t SkipStreamBytes(const Container& c, uint64_t cursor, uint64_t count);

}  // namespace zp
