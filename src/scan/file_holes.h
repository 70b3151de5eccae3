// Holes of a sparse file: ranges the file system stores no data for and
// that read as zeros. The scanner neither reads them (no 0x10 byte can lie
// there) nor feeds them byte by byte to the CRC (the CRC of n zero bytes is
// computed in O(log n)), so a sparse file costs what its data costs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp {

struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;  // exclusive
  bool operator==(const ByteRange&) const = default;
};

// The holes of at least `minimum` bytes of the regular file at `path`,
// ascending, as long as its size is `size`; none when the file system cannot
// tell or the file is not the expected one.
std::vector<ByteRange> FileHoles(const std::string& path, uint64_t size, uint64_t minimum);

}  // namespace zp
