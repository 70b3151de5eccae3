// Opening a find: its header, CLUT words and unpacked pixels, read out of
// its container through the cursor, plus the rows of the Info view. No
// toolkit here; the window and the command line put the results on screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/iso9660.h"
#include "core/result.h"
#include "core/tim.h"

namespace zp {

// What an opened find leaves in memory.
struct Entry {
  TimHeader header;  // kind and width in pixels set from the mode byte
  // The CLUT entries in file order: entry k of CLUT r is clut[r * colours + k].
  std::vector<uint16_t> clut;
  // One value per pixel, top row first, widthPixels x imageHeight of them:
  // CLUT indices (0..15, 0..255) for 4- and 8-bit data, raw PlayStation
  // colours for 16-bit data. Empty for 24-bit and mixed finds.
  std::vector<uint16_t> pixels;
  // 24-bit finds: byte 0 of a pixel in bits 0-7, byte 1 in 8-15, byte 2 in
  // 16-23; widthPixels x imageHeight values. Empty otherwise.
  std::vector<uint32_t> pixels24;

  // Mixed finds (modes 4 and 12) open but are never decoded.
  bool decoded() const { return !IsMixedKind(header.kind) && IsTimMode(header.mode); }
};

// How a find is opened.
enum class OpenMode : uint8_t {
  // Read the 8 id/flag bytes from the container and check them.
  kFull = 0,
  // Keep the id/flag bytes handed in (the bit-depth override has changed the
  // mode byte in memory) and step over them in the container.
  kKeepIdFlags = 1,
};

struct OpenOptions {
  OpenMode mode = OpenMode::kFull;
  // Open mode kKeepIdFlags: the header as it stands in memory. Its id/flag
  // bytes are used unchanged; its CLUT and image fields are read again.
  TimHeader kept{};
  // Asked before a container above kBigFileLimit bytes is read.
  BigFileQuestion confirmBigFile;
  // Open mode kFull: read the flag word by the lenient header rule, through
  // its low four bits only (KeepModeBits). The header is shown as stored.
  bool lenient = false;
};

// Why an opening failed. An unreadable container (or a declined big-file
// question, which fails with a declined() Status and leaves this kNone)
// leaves the caller's entry as it was (in open mode kKeepIdFlags); the other
// failures mean the entry is to be reset.
enum class OpenFailure : uint8_t {
  kNone = 0,
  kUnreadable,  // the container cannot be read, or changed while it was
  kNotATim,     // id, version or mode byte fails the check
  kBadSize,     // zero or oversized width/height/CLUT, or width in pixels 0
  kByteCount,   // the entry size exceeds the byte count passed in
};

// Opens the find whose id byte lies at `offset` of `path`. `byteCount` is
// the find's entry size as listed; a header claiming more fails. Pixel data
// that run past the end of the container decode as zeros. Only the
// positions the find spans are read (with pread, while this runs); a file
// that changes meanwhile fails as unreadable. On failure the message names the path and
// the reason, and `failure` (when given) says which kind it was.
Result<Entry> OpenEntry(const std::string& path, uint64_t offset, uint64_t byteCount,
                        const OpenOptions& options = {}, OpenFailure* failure = nullptr);

// The mode byte as stored in the file, the fifth byte of the find read
// through the container cursor (in a raw image it may lie in the next
// sector); undoes an override of the mode byte in memory.
Result<uint8_t> ReReadModeByte(const std::string& path, uint64_t offset);

// One row of the Info view: "Block", "Value (HEX)", "Value (or Size)".
struct InfoRow {
  std::string block;
  std::string hex;
  std::string value;
};

// The rows of the Info view for a header: 27 rows with the "Palette:" group,
// 19 without it (the group is left out when the CLUT length, origin and
// count fields sum to zero). The last row, "Check", names the first rule the
// header breaks (CheckText).
std::vector<InfoRow> InfoRows(const TimHeader& h);

// The two rows for a find of a disc image: "Disc File" with the disc file's
// path or "(outside any file)", and "Offset in File" with the find's offset
// in that file's data (hexadecimal and decimal), marked when the find runs
// past the file's end.
std::vector<InfoRow> DiscInfoRows(const iso::DiscPlace& place);

// The Info view of a find: the header's rows, for a find of a disc image its
// two disc rows after them, and the Check row last.
std::vector<InfoRow> FindInfoRows(const TimHeader& h, const std::optional<iso::DiscPlace>& place);

// Row numbers of the editable fields in InfoRows, for editors that address
// a field by its row. -1 when the header has no such row.
int InfoRowOfField(const TimHeader& h, std::string_view block);

}  // namespace zp
