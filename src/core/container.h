// Containers: the files in which finds are looked for. A container is mapped
// whole, read-only; a raw CD image (2352-byte Mode 2 Form 1 sectors) is read
// through a cursor that steps over the 304 bytes between two sectors'
// 2048-byte payloads, so readers see one continuous TIM byte stream.
//
// Positions are 64-bit byte offsets from the start of the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"
#include "core/sector.h"

namespace zp {

// Containers above this size need the user's confirmation before they are
// mapped or copied (the "very big" question).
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

// A read-only mapping of a whole file. Move-only; unmaps exactly once.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  // Fails for missing, empty or unreadable files and for anything that is
  // not a regular file (folder, FIFO, device).
  static Result<MappedFile> Open(const std::string& path);

  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  bool mapped() const { return data_ != nullptr; }
  void Release();
  // Tells the kernel the mapping will be read front to back.
  void AdviseSequential() const;

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

// True when the bytes start with the CD sync pattern and their count is a
// non-zero multiple of 2352.
bool IsRawSectorImage(const uint8_t* data, uint64_t size);
// The same test on a file, reading only its first 12 bytes. A file that
// cannot be read is not a raw image.
bool IsRawSectorImage(const std::string& path);

// A container as the readers see it: its bytes and whether the cursor steps
// over sector gaps.
struct Container {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  bool raw = false;
};

// The forward cursor step. Only moves in a raw image: from position 0 to the
// first payload byte (24), and from the first byte after a payload to the
// first byte of the next payload (+304). Anywhere else it does nothing.
inline uint64_t CursorStep(bool raw, uint64_t p) {
  if (!raw) return p;
  if (p == 0) return sector::kPayloadOffset;
  if ((p + sector::kTailSize) % sector::kSize == 0) return p + sector::kGap;
  return p;
}
inline uint64_t CursorStep(const Container& c, uint64_t p) {
  return CursorStep(c.raw, p);
}

// Where the run of bytes the cursor reads in one piece from `p` ends: the
// next payload end at or after `p` in a raw image (a position in a gap runs
// to the payload end that follows it), the end of the data in a plain one.
inline uint64_t RunEnd(bool raw, uint64_t p, uint64_t size) {
  if (!raw) return size;
  uint64_t in = p % sector::kSize;
  uint64_t end =
      p - in +
      (in < sector::kPayloadEnd ? sector::kPayloadEnd : sector::kSize + sector::kPayloadEnd);
  return end < size ? end : size;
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
// An end past 2^64 - 1 is given as 2^64 - 1, which no file reaches.
uint64_t StreamEnd(bool raw, uint64_t offset, uint64_t count);

}  // namespace zp
