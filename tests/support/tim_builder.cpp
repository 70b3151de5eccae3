/*
 * Builds the byte inputs the scanner and viewer tests read. BuildTim writes a TIM header, an
 * optional CLUT block and an image block, each field little-endian. TimAt and SpecEntrySize depend
 * on that exact block layout. BuildRawImage and BuildMixedRawImage wrap a byte stream into sectors
 * and regenerate each sector's EDC and parity after the payload is in place. PutStream places
 * bytes through CursorStep so they land where the container cursor will read them.
 */
#include "support/tim_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/container.h"
#include "core/ecc.h"
#include "core/sector_header.h"

namespace zp::test {

std::vector<uint8_t> BuildTim(const TimSpec& s) {
  std::vector<uint8_t> v;
  v.push_back(0x10);
  v.push_back(s.version);
  v.push_back(s.reserved);
  v.push_back(s.reserved);
  v.push_back(s.mode);
  v.push_back(s.reserved);
  v.push_back(s.reserved);
  v.push_back(s.reserved);
  // The flag word is bytes 4..7, so this ORs the flag bits over the mode and the three reserved
  // bytes already written there.
  for (int i = 0; i < 4; ++i) v[4 + i] |= static_cast<uint8_t>(s.flagBits >> (8 * i));
  std::mt19937 rng(s.seed);
  auto filler = [&rng, &s] {
    // Seed 0 gives all-zero filler. Otherwise a 0x10 byte becomes 0x11, so no false TIM tag
    // appears inside the filler.
    if (s.seed == 0) return uint8_t{0};
    uint8_t b = static_cast<uint8_t>(rng());
    return b == 0x10 ? uint8_t{0x11} : b;
  };
  if (s.mode >= 8 && s.mode <= 12) {
    uint32_t words = uint32_t{s.clutColours} * s.clutCount;
    // The block length counts its own 12-byte header plus the data. For example, 16 colours and 2
    // CLUTs give 32 words and a length of 76 before the delta.
    PutLe32(v, static_cast<uint32_t>(12 + words * 2 + s.clutLengthDelta));
    PutLe16(v, 0);    // org x
    PutLe16(v, 480);  // org y
    PutLe16(v, s.clutColours);
    PutLe16(v, s.clutCount);
    // Explicit CLUT words come first; any words past the end of `clut` are filled two filler bytes
    // at a time.
    for (uint32_t i = 0; i < words; ++i) {
      if (i < s.clut.size()) {
        PutLe16(v, s.clut[i]);
      } else {
        v.push_back(filler());
        v.push_back(filler());
      }
    }
  }
  uint32_t bytes = uint32_t{s.width} * s.height * 2;
  PutLe32(v, static_cast<uint32_t>(12 + bytes + s.imageLengthDelta));
  PutLe16(v, 320);  // org x
  PutLe16(v, 0);    // org y
  PutLe16(v, s.width);
  PutLe16(v, s.height);
  for (uint32_t i = 0; i < bytes; ++i) v.push_back(i < s.data.size() ? s.data[i] : filler());
  return v;
}

std::vector<uint8_t> TimAt(const TimSpec& spec, uint16_t x, uint16_t y, uint16_t clutX,
                           uint16_t clutY) {
  std::vector<uint8_t> t = BuildTim(spec);
  // With no CLUT, the image block starts right after the 8-byte header. With a CLUT, the CLUT
  // origin sits at 12 and the image block starts after 8 + 12 + the CLUT words. For example, 16
  // colours and 1 CLUT give 20 + 32 = 52.
  uint64_t image = 8;
  if (spec.mode >= 8) {
    StoreLe16(&t[12], clutX);
    StoreLe16(&t[14], clutY);
    image = 20 + 2 * uint64_t(spec.clutColours) * spec.clutCount;
  }
  // The image origin follows the block's 4-byte length field.
  StoreLe16(&t[image + 4], x);
  StoreLe16(&t[image + 6], y);
  return t;
}

uint64_t SpecEntrySize(const TimSpec& s) {
  uint64_t clut =
      (s.mode >= 8 && s.mode <= 12) ? uint64_t{s.clutColours} * s.clutCount * 2 + 12 : 0;
  // Both length deltas are ignored here, so the size is what a correct TIM would have. For
  // example, mode 2 at 4 x 2 gives 8 + 12 + 16 = 36.
  return 8 + clut + 12 + uint64_t{s.width} * s.height * 2;
}

std::vector<uint8_t> BuildRawImage(std::span<const uint8_t> stream, bool withEcc) {
  uint64_t sectors =
      std::max<uint64_t>(1, (stream.size() + sector::kPayloadSize - 1) / sector::kPayloadSize);
  std::vector<uint8_t> image(sectors * sector::kSize, 0);
  for (uint64_t n = 0; n < sectors; ++n) {
    uint8_t* s = image.data() + n * sector::kSize;
    sector::WriteMode2Form1Header(s, n);
    uint64_t from = n * sector::kPayloadSize;
    if (from < stream.size()) {
      uint64_t count = std::min<uint64_t>(sector::kPayloadSize, stream.size() - from);
      std::memcpy(s + sector::kPayloadOffset, stream.data() + from, count);
    }
    // Parity is regenerated only after the payload is copied, because it must cover the payload.
    // The zero-filled tail of the last payload is included.
    if (withEcc) ecc::RegenerateSector(s);
  }
  return image;
}

std::vector<uint8_t> BuildMixedRawImage(std::span<const uint8_t> stream, std::string_view modes,
                                        uint64_t sectors) {
  // `sectors` is a floor. The stream can raise it, but an empty stream with `sectors` 0 gives an
  // empty image.
  sectors = std::max<uint64_t>(sectors,
                               (stream.size() + sector::kPayloadSize - 1) / sector::kPayloadSize);
  std::vector<uint8_t> image(sectors * sector::kSize, 0);
  for (uint64_t n = 0; n < sectors; ++n) {
    uint8_t* s = image.data() + n * sector::kSize;
    sector::WriteMode2Form1Header(s, n);
    const bool mode1 = modes[n % modes.size()] == '1';
    if (mode1) {
      s[sector::kModeOffset] = 1;
      // The mode byte changes to 1 and the 8 subheader bytes are cleared, so the Mode 1 payload
      // starts at 16.
      std::memset(s + 16, 0, 8);  // no subheader in Mode 1
    }
    uint64_t from = n * sector::kPayloadSize;
    if (from < stream.size()) {
      uint64_t count = std::min<uint64_t>(sector::kPayloadSize, stream.size() - from);
      std::memcpy(s + (mode1 ? 16 : 24), stream.data() + from, count);
    }
    if (mode1)
      ecc::RegenerateMode1Sector(s);
    else
      ecc::RegenerateSector(s);
  }
  return image;
}

uint64_t MixedStreamPosition(std::string_view modes, uint64_t offset) {
  const uint64_t n = offset / 2048;
  // For example, with modes "12" and offset 2050: sector 1 is Mode 2, so the position is 2352 + 24
  // + 2 = 2378.
  return n * 2352 + (modes[n % modes.size()] == '1' ? 16 : 24) + offset % 2048;
}

std::vector<uint8_t> BlankRawImage(uint64_t sectors, uint8_t fill) {
  std::vector<uint8_t> image(sectors * sector::kSize, fill);
  // Only sector 0 gets a header; every other byte keeps `fill`.
  sector::WriteHeader(image.data(), 0, sector::kMode2);
  return image;
}

uint64_t PutStream(std::vector<uint8_t>& container, bool raw, uint64_t offset,
                   std::span<const uint8_t> bytes) {
  uint64_t p = offset;
  for (uint8_t b : bytes) {
    // CursorStep moves p off a sector gap before each write. If a step would leave the container,
    // the function throws, and the bytes already written stay in place.
    p = CursorStep(raw, p);
    if (p >= container.size()) throw std::out_of_range("PutStream runs past the container");
    container[p] = b;
    ++p;
  }
  return p;
}

std::vector<std::string> RealTimNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ZP_FIXTURES_DIR "/real-tims")) {
    if (e.path().extension() == ".tim") names.push_back(e.path().filename().string());
  }
  // The names are sorted because directory order is unspecified; sorting keeps the tests' order
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadRealTim(const std::string& name) {
  return ReadBytes(std::string(ZP_FIXTURES_DIR "/real-tims/") + name);
}

}  // namespace zp::test
