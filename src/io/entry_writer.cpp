/*
 * Reads a find's bytes out of a container with the sector gaps left out. GatherEntry walks a
 * Container view run by run: RunEnd marks where the current payload run ends, CopyPositions copies
 * it, and CursorStep moves past the gap to the next run. GatherFind reads a window around the find
 * first, and uses the whole-file view only to produce the range error. WriteEntry opens a source
 * by path and writes the gathered bytes to a file.
 */
#include "io/entry_writer.h"

#include <algorithm>
#include <cstring>

#include "core/file_io.h"

namespace zp {

Result<std::vector<uint8_t>> GatherEntry(const Container& c, uint64_t offset, uint64_t size) {
  // Overflow-safe: a find never holds more bytes than its file.
  if (offset > c.size || size > c.size - offset || StreamEnd(c, offset, size) > c.size)
    return Status::Fail("The find at offset " + std::to_string(offset) + " (" +
                        std::to_string(size) + " bytes) runs past the end of its file");
  std::vector<uint8_t> out(size);
  uint64_t p = offset;
  uint64_t got = 0;
  while (got < size) {
    // Copy the run up to the next payload end in one piece.
    uint64_t runEnd = RunEnd(c, p);
    // Each step copies up to the run end or up to what is still wanted, whichever is less.
    uint64_t n = std::min<uint64_t>(runEnd - p, size - got);
    if (!CopyPositions(c, p, n, out.data() + got))
      return c.file ? c.file->status() : Status::Fail("Cannot read the find");
    got += n;
    // Steps from the end of the copied run, over any gap, to the next payload byte.
    p = CursorStep(c, p + n);
  }
  return out;
}

Result<std::vector<uint8_t>> GatherFind(ContainerFile& file, uint64_t offset, uint64_t size) {
  Container whole = file.View();
  // Refused before anything is read, as GatherEntry refuses it.
  if (offset > whole.size || StreamEnd(whole, offset, size) > whole.size)
    return GatherEntry(whole, offset, size);
  std::vector<uint8_t> buffer;
  // `buffer` is declared in this scope, so it lives until GatherEntry has read the window.
  Result<Container> window = ReadFindWindow(file, offset, size, buffer);
  if (!window) return window.status();
  return GatherEntry(*window, offset, size);
}

Status WriteEntry(const std::string& source, uint64_t offset, uint64_t size,
                  const std::string& outPath) {
  Result<ContainerFile> file = ContainerFile::Open(source);
  if (!file) return file.status();
  Result<std::vector<uint8_t>> bytes = GatherFind(*file, offset, size);
  // The source path is appended to the gathering error.
  if (!bytes) return Status::Fail(bytes.message() + " \"" + source + "\"");
  return WriteFileReplacing(outPath, *bytes);
}

}  // namespace zp
