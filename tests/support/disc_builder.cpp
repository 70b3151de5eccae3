/*
 * Assembles ISO 9660 logical images in memory, 2048 bytes a sector. DirRecord encodes one
 * directory record. IsoBuilder lays descriptors and directory sectors into its byte vector through
 * Put, which throws on any write past the image. BuildSampleDisc builds a 120-sector disc from
 * these: a root, nested folders, a two-sector folder of 50 files and a Form 2 stream. It places
 * TIMs at chosen logical positions and returns the bytes together with the file list and TIM
 * places the tests expect.
 */
#include "support/disc_builder.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/tim_builder.h"

namespace zp::test {

namespace {

// Both-byte-order field: little-endian in bytes 0 to 3, big-endian in 4 to 7, so 0x12345678
// becomes 78 56 34 12 12 34 56 78.
void PutBoth32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

constexpr uint16_t kXaFile = 0x0D55;       // Form 1 data, read permissions
constexpr uint16_t kXaStream = 0x3D55;     // Form 2, interleaved
constexpr uint16_t kXaDirectory = 0x8D55;  // directory
constexpr uint8_t kDirectory = 0x02;

}  // namespace

std::vector<uint8_t> DirRecord(const std::string& name, uint32_t lba, uint32_t size, uint8_t flags,
                               uint16_t xa, uint8_t length) {
  const size_t nameLength = name.size();
  // An odd name length already gives an even 33 + n, so only even lengths get a pad byte: "BIG"
  // makes 36 bytes, "DATA" 38, plus 14 with XA.
  const size_t padding = nameLength % 2 == 0 ? 1 : 0;
  std::vector<uint8_t> r(33 + nameLength + padding + (xa ? 14 : 0), 0);
  r[0] = length ? length : static_cast<uint8_t>(r.size());  // record length
  PutBoth32(&r[2], lba);                                    // extent
  PutBoth32(&r[10], size);                                  // data length
  r[25] = flags;
  r[28] = 1;  // volume sequence number 1, both-endian 16-bit
  r[31] = 1;
  r[32] = static_cast<uint8_t>(nameLength);
  std::memcpy(&r[33], name.data(), nameLength);
  if (xa) {
    // Bytes 0 to 3 are the zero owner id and bytes 8 to 13 stay zero.
    uint8_t* x = &r[33 + nameLength + padding];  // owner id 0
    x[4] = static_cast<uint8_t>(xa >> 8);        // attributes, big-endian
    x[5] = static_cast<uint8_t>(xa);
    x[6] = 'X';
    x[7] = 'A';
  }
  return r;
}

void IsoBuilder::Volume(uint32_t rootLba, uint32_t rootSize) {
  std::vector<uint8_t> pvd(2048, 0);
  pvd[0] = 1;  // primary
  std::memcpy(&pvd[1], "CD001", 5);
  pvd[6] = 1;
  // The volume size is taken from the image, so it is the sector count given to the constructor,
  // 120 for the sample disc.
  PutBoth32(&pvd[80], static_cast<uint32_t>(bytes.size() / 2048));  // volume space size
  pvd[128] = 0x00;                                                  // block size 2048, LE then BE
  pvd[129] = 0x08;
  pvd[130] = 0x08;
  pvd[131] = 0x00;
  // The root record names itself with one zero byte and has no XA part, 34 bytes in all.
  std::vector<uint8_t> root = DirRecord(std::string(1, '\0'), rootLba, rootSize, kDirectory, 0);
  std::memcpy(&pvd[156], root.data(), root.size());
  Put(16, 0, pvd);
  std::vector<uint8_t> end(2048, 0);
  end[0] = 255;
  std::memcpy(&end[1], "CD001", 5);
  end[6] = 1;
  Put(17, 0, end);
}

void IsoBuilder::Directory(uint32_t lba, uint32_t size, uint32_t parentLba, uint32_t parentSize,
                           const std::vector<std::vector<uint8_t>>& records) {
  // "." and ".." are the one-byte names 0 and 1.
  std::vector<std::vector<uint8_t>> all = {
      DirRecord(std::string(1, '\0'), lba, size, kDirectory, kXaDirectory),
      DirRecord(std::string(1, '\1'), parentLba, parentSize, kDirectory, kXaDirectory)};
  all.insert(all.end(), records.begin(), records.end());
  uint32_t sector = lba;
  uint64_t pos = 0;
  for (const std::vector<uint8_t>& r : all) {
    // A record that would cross a sector end starts the next sector, and the rest of the old one
    // stays zero. In BIG, "." and ".." take 96 bytes and each file record 56, so 34 fit in sector
    // 24 (ending at 2000) and 16 go to 25.
    if (pos + r.size() > 2048) {
      ++sector;
      pos = 0;
    }
    // The directory owns (size + 2047) / 2048 sectors, two for 4096 bytes.
    if (sector >= lba + (size + 2047) / 2048)
      throw std::length_error("directory records overflow the directory");
    Put(sector, pos, r);
    pos += r.size();
  }
}

void IsoBuilder::Put(uint32_t lba, uint64_t offset, const std::vector<uint8_t>& data) {
  // The offset may pass 2048, so one write can run across sector ends, which the TIMs that
  // straddle sectors rely on.
  const uint64_t at = uint64_t{lba} * 2048 + offset;
  if (at + data.size() > bytes.size()) throw std::out_of_range("IsoBuilder::Put past the image");
  if (!data.empty()) std::memcpy(bytes.data() + at, data.data(), data.size());  // an empty file
}

SampleDisc BuildSampleDisc() {
  IsoBuilder iso(120);
  iso.Volume(22, 2048);
  iso.Directory(22, 2048, 22, 2048,
                {DirRecord("BIG", 24, 4096, kDirectory, kXaDirectory),
                 DirRecord("DATA", 23, 2048, kDirectory, kXaDirectory),
                 DirRecord("SYSTEM.CNF;1", 30, 68, 0, kXaFile)});
  iso.Directory(23, 2048, 22, 2048, {DirRecord("CHAR", 26, 2048, kDirectory, kXaDirectory)});
  std::vector<std::vector<uint8_t>> big;
  SampleDisc disc;
  std::vector<SampleFile> bigFiles;
  for (uint32_t k = 0; k < 50; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02u.BIN;1", k);
    big.push_back(DirRecord(name, 60 + k, 100, 0, kXaFile));
    // The first 7 characters drop the ";1", so "F00.BIN;1" is listed as \BIG\F00.BIN.
    bigFiles.push_back({"\\BIG\\" + std::string(name, 7), 60 + k, 100, false});
  }
  iso.Directory(24, 4096, 22, 2048, big);
  iso.Directory(26, 2048, 23, 2048,
                {DirRecord("MOVIE.STR;1", 50, 4096, 0, kXaStream),
                 DirRecord("ZAK.BIN;1", 40, 6644, 0, kXaFile)});
  iso.Put(30, 0, std::vector<uint8_t>(68, 'C'));

  disc.files = {{"\\SYSTEM.CNF", 30, 68, false}};
  disc.files.insert(disc.files.end(), bigFiles.begin(), bigFiles.end());
  disc.files.push_back({"\\DATA\\CHAR\\MOVIE.STR", 50, 4096, true});
  disc.files.push_back({"\\DATA\\CHAR\\ZAK.BIN", 40, 6644, false});

  // Splits the logical position into sector and offset. For example, 40 * 2048 + 2038 writes from
  // offset 2038 of sector 40 into sector 41.
  auto place = [&](uint64_t logical, const std::string& file, uint64_t fileOffset, bool runsPastEnd,
                   const std::vector<uint8_t>& bytes) {
    SampleTim t{logical, file, fileOffset, runsPastEnd, bytes};
    iso.Put(static_cast<uint32_t>(logical / 2048), logical % 2048, t.bytes);
    disc.tims.push_back(std::move(t));
  };
  // Sector 3 lies before the volume descriptors and is covered by no file.
  place(3 * 2048 + 0x40, "(outside any file)", 0, false,
        BuildTim({.mode = 2, .width = 4, .height = 2, .seed = 3}));
  place(
      40 * 2048 + 0x100, "\\DATA\\CHAR\\ZAK.BIN", 0x100, false,
      BuildTim({.mode = 8, .clutColours = 16, .clutCount = 1, .width = 2, .height = 3, .seed = 1}));
  place(40 * 2048 + 2038, "\\DATA\\CHAR\\ZAK.BIN", 2038, false,
        BuildTim(
            {.mode = 9, .clutColours = 256, .clutCount = 1, .width = 4, .height = 4, .seed = 2}));
  place(40 * 2048 + 4000, "\\DATA\\CHAR\\ZAK.BIN", 4000, false, ReadRealTim("psn00b_ball16c.tim"));
  // Offset 6600 leaves only 44 bytes of the 6644-byte file, hence runsPastEnd.
  place(40 * 2048 + 6600, "\\DATA\\CHAR\\ZAK.BIN", 6600, true,
        BuildTim({.mode = 2, .width = 4, .height = 4, .seed = 4}));
  disc.logical = std::move(iso.bytes);
  return disc;
}

}  // namespace zp::test
