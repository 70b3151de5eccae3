// The offset loop written the plain way: every index in turn, the candidate
// position placed with the cursor, the header read byte by byte and the CLUT
// entries skipped one at a time. Slow, and deliberately free of the fast
// loop's shortcuts, so the fast loop can be compared with it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/container.h"

namespace zp::test {

struct ReferenceFind {
  uint64_t offset = 0;
  uint8_t kind = 0;
  bool good = false;
  uint64_t entrySize = 0;
  uint16_t widthPixels = 0;
  uint16_t height = 0;
  bool operator==(const ReferenceFind&) const = default;
};

// `lenient`: the lenient header rule, under which only the low four bits of
// the flag word count and the finds with other flag bits set are bad.
std::vector<ReferenceFind> ReferenceScan(const Container& c, bool lenient = false);

}  // namespace zp::test
