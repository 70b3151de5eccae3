#include "io/entry_writer.h"

#include <algorithm>
#include <cstring>

#include "core/file_io.h"

namespace zp {

Result<std::vector<uint8_t>> GatherEntry(const Container& c, uint64_t offset, uint64_t size) {
  // Overflow-safe: a find never holds more bytes than its file.
  if (offset > c.size || size > c.size - offset || StreamEnd(c.raw, offset, size) > c.size)
    return Status::Fail("The find at offset " + std::to_string(offset) + " (" +
                        std::to_string(size) + " bytes) runs past the end of its file");
  std::vector<uint8_t> out;
  out.reserve(size);
  uint64_t p = offset;
  while (out.size() < size) {
    // Copy the run up to the next payload end in one piece.
    uint64_t runEnd = RunEnd(c.raw, p, c.size);
    uint64_t n = std::min<uint64_t>(runEnd - p, size - out.size());
    out.insert(out.end(), c.data + p, c.data + p + n);
    p = CursorStep(c, p + n);
  }
  return out;
}

Status WriteEntry(const std::string& source, uint64_t offset, uint64_t size,
                  const std::string& outPath) {
  Result<MappedFile> map = MappedFile::Open(source);
  if (!map) return map.status();
  Container c{map->data(), map->size(), IsRawSectorImage(map->data(), map->size())};
  Result<std::vector<uint8_t>> bytes = GatherEntry(c, offset, size);
  if (!bytes) return Status::Fail(bytes.message() + " \"" + source + "\"");
  map->Release();
  return WriteFileReplacing(outPath, *bytes);
}

}  // namespace zp
