// Disc images written field by field: ISO 9660 volume descriptors and
// directory records in 2048-byte logical sectors, which BuildRawImage wraps
// into raw sectors with a valid EDC and parity. Plus one sample disc with
// nested folders, a two-sector folder, a Form 2 file and TIMs at known
// places, used by the reader's, the scanner's and the command line's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp::test {

// One directory record: length, extent, data length, flags, the name and
// (when `xa` is not 0) the 14-byte CD-XA record with attributes `xa`.
// `length` not 0 forces the record length byte.
std::vector<uint8_t> DirRecord(const std::string& name, uint32_t lba, uint32_t size,
                               uint8_t flags = 0, uint16_t xa = 0x0D55, uint8_t length = 0);

class IsoBuilder {
 public:
  explicit IsoBuilder(uint32_t sectors) : bytes(uint64_t{sectors} * 2048, 0) {}

  // The primary volume descriptor at sector 16 (root directory at `rootLba`
  // with `rootSize` bytes) and the terminator at 17.
  void Volume(uint32_t rootLba, uint32_t rootSize);

  // Writes the records of one directory from sector `lba` on, "." and ".."
  // first; a record that does not fit the rest of a sector goes to the next.
  void Directory(uint32_t lba, uint32_t size, uint32_t parentLba, uint32_t parentSize,
                 const std::vector<std::vector<uint8_t>>& records);

  // Bytes at a logical sector and offset.
  void Put(uint32_t lba, uint64_t offset, const std::vector<uint8_t>& data);

  std::vector<uint8_t> bytes;  // the logical sectors, 2048 bytes each
};

// A TIM of the sample disc: its logical position and where it should be
// found.
struct SampleTim {
  uint64_t logical = 0;  // byte position in the logical sectors
  std::string file;      // disc file, or "(outside any file)"
  uint64_t fileOffset = 0;
  bool runsPastEnd = false;
  std::vector<uint8_t> bytes;
};

struct SampleFile {
  std::string path;
  uint32_t lba;
  uint32_t size;
  bool form2;
};

struct SampleDisc {
  std::vector<uint8_t> logical;  // the 2048-byte sectors; BuildRawImage(logical) is the raw image
  std::vector<SampleTim> tims;
  std::vector<SampleFile> files;  // in directory order
};

// 120 sectors:
//   3        a TIM in the system area
//   16, 17   volume descriptor, terminator
//   22       \ : SYSTEM.CNF (30), folders DATA and BIG, with an XA record each
//   23       \DATA\ : folder CHAR
//   24, 25   \BIG\ : F00.BIN .. F49.BIN (60..109, 100 bytes each), two sectors
//   26       \DATA\CHAR\ : ZAK.BIN (40..43, 6644 bytes), MOVIE.STR (Form 2, 50..51)
//   40..43   ZAK.BIN with a TIM at 0x100, one across its first sector end,
//            the real psn00b_ball16c.tim at 4000 (across the next sector
//            end), one that runs past the file's end
SampleDisc BuildSampleDisc();

// The raw image position of a logical position (Mode 2, payload at 24).
inline uint64_t RawPosition(uint64_t logical) {
  return logical / 2048 * 2352 + 24 + logical % 2048;
}

}  // namespace zp::test
