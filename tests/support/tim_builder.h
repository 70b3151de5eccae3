// Builders of test inputs: TIM bytes of any mode (valid or broken on
// purpose), raw Mode 2 Form 1 images, placing a byte stream into a container
// the way the container cursor reads it, the real TIM fixtures, and a
// temporary folder that cleans up after itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_helpers.h"

// The tests name only the TimSpec fields they care about; the rest keep
// their defaults, which is what designated initialisers are for.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zp::test {

struct TimSpec {
  uint8_t mode = 2;
  uint8_t version = 0;
  uint16_t clutColours = 0;  // a CLUT block is written for modes 8..12
  uint16_t clutCount = 0;
  std::vector<uint16_t> clut;  // the first CLUT entries; the filler after them
  uint16_t width = 1;          // in 16-bit units
  uint16_t height = 1;
  std::vector<uint8_t> data;  // the first pixel bytes; the filler after them
  // Added to the correct image block length (a non-zero value makes a bad
  // find of modes 2, 3, 8..11).
  int32_t imageLengthDelta = 0;
  // Added to the correct CLUT block length (never checked by the scanner).
  int32_t clutLengthDelta = 0;
  uint8_t reserved = 0;  // written to all five reserved bytes
  // ORed into the flag word (bytes 4-7, little-endian) over the mode and the
  // reserved bytes: bits above the mode that only the lenient rule accepts.
  uint32_t flagBits = 0;
  // The filler of CLUT and pixel bytes: zeros for 0, else pseudo-random
  // bytes from this seed (never 0x10, so no TIM hides in them).
  uint32_t seed = 0;
};

// The complete TIM: header, CLUT block (modes 8..12, origin 0,480), image
// block (origin 320,0).
std::vector<uint8_t> BuildTim(const TimSpec& spec);

// BuildTim with the image block's origin at (x, y) in VRAM and, for modes
// 8..12, the CLUT block's at (clutX, clutY).
std::vector<uint8_t> TimAt(const TimSpec& spec, uint16_t x, uint16_t y, uint16_t clutX = 0,
                           uint16_t clutY = 0);

// Entry size of a spec as the scanner computes it.
uint64_t SpecEntrySize(const TimSpec& spec);

// Wraps `stream` into 2352-byte sectors: sync, header (BCD minute, second,
// frame from 00:02:00, mode 2), subheader 00 00 08 00 00 00 08 00, the
// payload (zero padded), and a valid EDC and P/Q parity when `withEcc`.
std::vector<uint8_t> BuildRawImage(std::span<const uint8_t> stream, bool withEcc = true);

// The same with each sector's mode taken from `modes` ('1' for Mode 1, '2'
// for Mode 2 Form 1; repeated when the image has more sectors): a Mode 1
// sector holds its 2048 stream bytes at 16, a Mode 2 one at 24; EDC and
// parity of its mode. `sectors` is the least number of sectors.
std::vector<uint8_t> BuildMixedRawImage(std::span<const uint8_t> stream, std::string_view modes,
                                        uint64_t sectors = 1);
// The file position of stream byte `offset` of such an image, by plain
// arithmetic on `modes`.
uint64_t MixedStreamPosition(std::string_view modes, uint64_t offset);

// An image of `sectors` sectors that starts with the header of a Mode 2
// sector (sync, address 00:02:00, mode), which marks it as raw, and holds
// `fill` everywhere else.
std::vector<uint8_t> BlankRawImage(uint64_t sectors, uint8_t fill = 0);

// Writes `bytes` at `offset` the way the cursor reads them: in a raw image a
// byte that would land on a payload end goes to the next payload start.
// Returns the position after the last byte.
uint64_t PutStream(std::vector<uint8_t>& container, bool raw, uint64_t offset,
                   std::span<const uint8_t> bytes);

// Names (file names) of the real TIMs under the fixtures folder.
std::vector<std::string> RealTimNames();
std::vector<uint8_t> ReadRealTim(const std::string& name);

}  // namespace zp::test
