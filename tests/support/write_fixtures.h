// Fixtures for the write-back tests: TIM files with chosen headers, raw CD
// images of Mode 2 sectors with valid EDC/ECC, finds placed inside them, and
// a temporary folder that removes itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp::test {

using Bytes = std::vector<uint8_t>;

// A TIM: mode byte, CLUT counts (ignored for modes 0..4), width in 16-bit
// units and height; CLUT and pixel bytes pseudo-random from `seed`. Block
// lengths are the usual ones.
Bytes MakeTim(uint8_t mode, uint16_t colours, uint16_t cluts, uint16_t width, uint16_t height,
              uint32_t seed);

// A raw image of `sectors` Mode 2 Form 1 sectors (sync, BCD address from
// 00:02:00, data subheader), random user data, valid EDC and parity.
Bytes MakeRawImage(uint64_t sectors, uint32_t seed);

// Turns sector `n` into a Form 2 sector (submode bit 5) with a valid Form 2
// EDC, or a zero EDC field when `withEdc` is false.
void MakeForm2(Bytes& image, uint64_t n, bool withEdc);

// Writes `data` as stream bytes from file position `offset` on, skipping the
// gaps between user-data areas, and regenerates the sectors it touched.
void PlaceInRaw(Bytes& image, uint64_t offset, const Bytes& data);

// Bytes of a regular file; empty when it is none or cannot be read.
Bytes ReadAll(const std::string& path);
void WriteAll(const std::string& path, const Bytes& data);
bool PathExists(const std::string& path);

// A fresh folder below /tmp, removed with its contents at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sector offsets.
inline constexpr uint64_t kSectorSize = 2352;
inline constexpr uint64_t kUserData = 24;

}  // namespace zp::test
