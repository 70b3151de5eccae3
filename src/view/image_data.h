// The image block of a find as the console uploads it: its words as stored,
// gathered in stream order over a raw image's sector gaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/result.h"
#include "core/tim.h"

namespace zp {

// Copies up to `count` stream bytes from `cursor` on (sector gaps left out)
// into `out`, stopping at the end of the container; returns how many it got.
uint64_t GatherStream(const Container& c, uint64_t cursor, uint64_t count, uint8_t* out);

// The image block's data as stored: 2 x width x height bytes (the header's
// width in 16-bit units) in stream order, of the find at `offset` of `path`
// whose header `h` was read by OpenEntry. Bytes past the end of the
// container read as 0, as the pixels do.
Result<std::vector<uint8_t>> ReadImageData(const std::string& path, uint64_t offset,
                                           const TimHeader& h);

}  // namespace zp
