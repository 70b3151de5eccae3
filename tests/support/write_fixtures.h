// Fixtures for the write-back tests: raw CD images of Mode 2 sectors with
// valid EDC/ECC and finds placed inside them. TIMs come from
// support/tim_builder.h, files and folders from support/file_helpers.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sector.h"
#include "support/file_helpers.h"

namespace zp::test {

using Bytes = std::vector<uint8_t>;

// A raw image of `sectors` Mode 2 Form 1 sectors (sync, BCD address from
// 00:02:00, data subheader), random user data, valid EDC and parity.
Bytes MakeRawImage(uint64_t sectors, uint32_t seed);

// Turns sector `n` into a Form 2 sector (submode bit 5) with a valid Form 2
// EDC, or a zero EDC field when `withEdc` is false.
void MakeForm2(Bytes& image, uint64_t n, bool withEdc);

// Writes `data` as stream bytes from file position `offset` on, skipping the
// gaps between user-data areas, and regenerates the sectors it touched.
void PlaceInRaw(Bytes& image, uint64_t offset, const Bytes& data);

// Short names of the sector layout for the write tests.
inline constexpr uint64_t kSectorSize = sector::kSize;
inline constexpr uint64_t kUserData = sector::kPayloadOffset;

}  // namespace zp::test
