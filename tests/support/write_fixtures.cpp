/*
 * Makes raw Mode 2 images with valid EDC and parity for the write-back tests, and changes them
 * afterwards. MakeForm2 turns one sector into Form 2, and PlaceInRaw writes stream bytes across
 * sector gaps. Each change regenerates the sectors it touched.
 */
#include "support/write_fixtures.h"

#include <cstring>
#include <random>

#include "core/container.h"
#include "core/ecc.h"
#include "core/edc.h"
#include "core/sector_header.h"

namespace zp::test {

Bytes MakeRawImage(uint64_t sectors, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes image(sectors * kSectorSize);
  for (uint64_t n = 0; n < sectors; ++n) {
    uint8_t* s = image.data() + n * kSectorSize;
    sector::WriteMode2Form1Header(s, n);
    for (uint64_t i = 0; i < sector::kPayloadSize; ++i)
      s[kUserData + i] = static_cast<uint8_t>(rng());
    // Regeneration runs after the random payload is written, so the parity covers it.
    ecc::RegenerateSector(s);
  }
  return image;
}

void MakeForm2(Bytes& image, uint64_t n, bool withEdc) {
  uint8_t* s = image.data() + n * kSectorSize;
  // Both copies of the submode: real-time, Form 2, audio.
  s[sector::kSubmodeOffset] = s[sector::kSubmodeOffset + 4] = 0x64;
  for (uint64_t i = sector::kPayloadEnd; i < sector::kForm2EdcOffset; ++i)
    s[i] = static_cast<uint8_t>(i * 7);
  // The submode is set above before this EDC is computed, since the Form 2 EDC covers the
  // subheader.
  uint32_t e = withEdc ? edc::Compute(s + sector::kSubheaderOffset, sector::kForm2EdcLength) : 0;
  StoreLe32(s + sector::kForm2EdcOffset, e);
}

void PlaceInRaw(Bytes& image, uint64_t offset, const Bytes& data) {
  uint64_t p = offset;
  uint64_t last = ~uint64_t{0};
  for (uint8_t byte : data) {
    // The first byte goes to `offset` as given, so `offset` must already be a payload byte.
    image[p] = byte;
    uint64_t n = p / kSectorSize;
    // A sector is regenerated once, when the writes move past it, instead of after every byte. ~0
    // marks that no sector has been touched yet.
    if (n != last) {
      if (last != ~uint64_t{0}) ecc::RegenerateSector(image.data() + last * kSectorSize);
      last = n;
    }
    p = CursorStep(true, p + 1);
  }
  if (last != ~uint64_t{0}) ecc::RegenerateSector(image.data() + last * kSectorSize);
}

}  // namespace zp::test
