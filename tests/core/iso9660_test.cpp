// The disc file system reader and the map from image positions to disc
// files, over the sample disc as a raw image and as a 2048-byte image, and
// over damaged and hostile directories.
#include "core/iso9660.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/sector.h"
#include "core/sector_header.h"
#include "support/disc_builder.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::BuildRawImage;
using test::BuildSampleDisc;
using test::DirRecord;
using test::RawPosition;
using test::SampleDisc;

class DiscFiles : public ::testing::TestWithParam<bool> {
 protected:
  // The image as written to a file: raw sectors or plain 2048-byte ones.
  std::string Write(const std::vector<uint8_t>& logical) {
    const std::string path = dir_ / "disc.img";
    if (GetParam())
      test::WriteBytes(path, BuildRawImage(logical));
    else
      test::WriteBytes(path, logical);
    return path;
  }
  uint64_t Position(uint64_t logical) const { return GetParam() ? RawPosition(logical) : logical; }
  test::TempDir dir_;
};

TEST_P(DiscFiles, ListsEveryFileOfNestedAndMultiSectorFolders) {
  const SampleDisc disc = BuildSampleDisc();
  Result<iso::DiscTree> tree = iso::ReadDiscTree(Write(disc.logical));
  ASSERT_TRUE(tree) << tree.message();
  EXPECT_EQ(tree->layout.raw(), GetParam());
  EXPECT_EQ(tree->imageSectors, 120u);
  ASSERT_EQ(tree->files.size(), disc.files.size());
  for (size_t k = 0; k < disc.files.size(); ++k) {
    SCOPED_TRACE(disc.files[k].path);
    EXPECT_EQ(tree->files[k].path, disc.files[k].path);
    EXPECT_EQ(tree->files[k].firstSector, disc.files[k].lba);
    EXPECT_EQ(tree->files[k].size, disc.files[k].size);
    EXPECT_EQ(tree->files[k].form2(), disc.files[k].form2);
  }
}

TEST_P(DiscFiles, PlacesFindsInTheirFiles) {
  const SampleDisc disc = BuildSampleDisc();
  Result<iso::DiscTree> tree = iso::ReadDiscTree(Write(disc.logical));
  ASSERT_TRUE(tree) << tree.message();
  for (const test::SampleTim& t : disc.tims) {
    SCOPED_TRACE(t.logical);
    iso::DiscPlace place = iso::Locate(*tree, Position(t.logical), t.bytes.size());
    EXPECT_EQ(iso::DiscFileText(place), t.file);
    EXPECT_EQ(place.offset, t.fileOffset);
    EXPECT_EQ(place.runsPastEnd, t.runsPastEnd);
  }
  struct Case {
    uint64_t logical;
    const char* file;
    uint64_t offset;
  };
  const Case cases[] = {
      {0, "(outside any file)", 0},                         // system area
      {16 * 2048 + 1, "(outside any file)", 0},             // volume descriptor
      {25 * 2048 + 7, "(outside any file)", 0},             // second sector of \BIG
      {30 * 2048 + 67, "\\SYSTEM.CNF", 67},                 // last byte of a file
      {30 * 2048 + 68, "(outside any file)", 0},            // after it in its sector
      {35 * 2048, "(outside any file)", 0},                 // between two files
      {43 * 2048 + 499, "\\DATA\\CHAR\\ZAK.BIN", 6643},     // its last sector
      {51 * 2048 + 2047, "\\DATA\\CHAR\\MOVIE.STR", 4095},  // a Form 2 file
      {109 * 2048 + 5, "\\BIG\\F49.BIN", 5},
      {119 * 2048 + 2047, "(outside any file)", 0},  // last byte of the image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logical);
    iso::DiscPlace place = iso::Locate(*tree, Position(c.logical), 1);
    EXPECT_EQ(iso::DiscFileText(place), c.file);
    EXPECT_EQ(place.offset, c.offset);
    EXPECT_FALSE(place.runsPastEnd);
  }
  if (GetParam()) {
    // Sector headers and the EDC/ECC around a file's data belong to no file.
    for (uint64_t p : {uint64_t{40 * 2352}, uint64_t{40 * 2352 + 23}, uint64_t{40 * 2352 + 2072},
                       uint64_t{41 * 2352 - 1}})
      EXPECT_EQ(iso::Locate(*tree, p, 1).file, nullptr) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(RawAndPlain, DiscFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Raw" : "Plain"; });

// A record `record` put at `offset` of logical sector `lba`.
struct Damage {
  const char* what;
  uint32_t lba;
  uint64_t offset;
  std::vector<uint8_t> record;
  const char* message;  // a part of the error; empty: the disc still reads
};

// Where the records of the sample disc's folders end: \ (22), \DATA (23)
// and \DATA\CHAR (26).
constexpr uint64_t kRootEnd = 258;
constexpr uint64_t kDataEnd = 148;
constexpr uint64_t kCharEnd = 210;

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DiscTreeDamage, EndsWithAClearErrorAndNeverLoops) {
  const uint8_t dir = 0x02;
  // A 255-byte record of an empty file; eight of them from kDataEnd on
  // reach past the sector end.
  std::vector<uint8_t> wide = DirRecord("P", 0, 0, 0, 0, 255);
  wide.resize(255, 0);
  const std::vector<Damage> cases = {
      {"a folder that holds itself", 26, kCharEnd, DirRecord("LOOP", 26, 2048, dir),
       "points back at sector 26"},
      {"a folder that holds its grandparent", 26, kCharEnd, DirRecord("UP", 22, 2048, dir),
       "points back at sector 22"},
      {"a file past the end", 26, kCharEnd, DirRecord("ZZZ.BIN;1", 119, 4096),
       "file \\DATA\\CHAR\\ZZZ.BIN runs past the end of the image"},
      {"a folder past the end", 22, kRootEnd, DirRecord("ZZZ", 24, 0xFFFFFFFF, dir),
       "folder \\ZZZ runs past the end of the image"},
      {"a 255-byte name", 26, kCharEnd,
       [] {
         std::vector<uint8_t> r = DirRecord("ZZZ.BIN;1", 40, 6644);
         r[32] = 255;  // identifier length past the record
         return r;
       }(),
       "name runs past its record"},
      {"a record shorter than its fields", 23, kDataEnd, {20, 0, 0, 0}, "record too short"},
      {"a record across the sector end", 23, kDataEnd,
       Concat({wide, wide, wide, wide, wide, wide, wide, wide}), "record runs past its sector"},
      {"a name that climbs out", 26, kCharEnd, DirRecord("..;1", 40, 10),
       "a name that is no file name"},
      {"a name with a slash", 26, kCharEnd, DirRecord("A/B;1", 40, 10),
       "a name that is no file name"},
      {"a name with a backslash", 26, kCharEnd, DirRecord("A\\B;1", 40, 10),
       "a name that is no file name"},
      {"a name with a control byte", 26, kCharEnd, DirRecord(std::string("A\0B;1", 5), 40, 10),
       "a name that is no file name"},
      {"no volume descriptor", 16, 1, {'C', 'D', '0', '0', '0'}, "no ISO 9660 volume descriptor"},
      {"logical blocks of 512 bytes", 16, 128, {0x00, 0x02, 0x02, 0x00}, "logical blocks of 512"},
      // Length 0 ends the records of a sector: what follows is not read.
      {"a record length of 0 mid-sector", 23, kDataEnd, Concat({{0}, DirRecord("..;1", 40, 10)}),
       ""},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    test::SampleDisc disc = BuildSampleDisc();
    std::copy(d.record.begin(), d.record.end(), disc.logical.begin() + d.lba * 2048 + d.offset);
    test::TempDir tmp;
    test::WriteBytes(tmp / "disc.bin", BuildRawImage(disc.logical));
    Result<iso::DiscTree> tree = iso::ReadDiscTree(tmp / "disc.bin");
    if (*d.message == '\0') {
      ASSERT_TRUE(tree) << tree.message();
      EXPECT_EQ(tree->files.size(), disc.files.size());
      continue;
    }
    ASSERT_FALSE(tree);
    EXPECT_NE(tree.message().find(d.message), std::string::npos) << tree.message();
    EXPECT_NE(tree.message().find(tmp / "disc.bin"), std::string::npos) << tree.message();
  }
}

TEST(DiscTreeDamage, BoundsTheDepthOfNestedFolders) {
  // Folder k at sector 20 + k holds folder k + 1; 80 levels.
  test::IsoBuilder iso(120);
  iso.Volume(20, 2048);
  for (uint32_t k = 0; k < 80; ++k)
    iso.Directory(20 + k, 2048, k ? 19 + k : 20, 2048, {DirRecord("D", 21 + k, 2048, 0x02)});
  test::TempDir tmp;
  test::WriteBytes(tmp / "deep.iso", iso.bytes);
  Result<iso::DiscTree> tree = iso::ReadDiscTree(tmp / "deep.iso");
  ASSERT_FALSE(tree);
  EXPECT_NE(tree.message().find("deeper than 64"), std::string::npos) << tree.message();
}

TEST(DiscTreeDamage, ImagesWithoutAFileSystemAreNoDiscs) {
  test::TempDir tmp;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"a small file", std::vector<uint8_t>(100, 0), "too small for a disc image"},
      {"raw sectors of zeros", test::BlankRawImage(20), "no ISO 9660 volume descriptor"},
      {"a plain file of zeros", std::vector<uint8_t>(40000, 0), "no ISO 9660 volume descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(tmp / "f", c.bytes);
    Result<iso::DiscTree> tree = iso::ReadDiscTree(tmp / "f");
    ASSERT_FALSE(tree);
    EXPECT_NE(tree.message().find(c.message), std::string::npos) << tree.message();
  }
  Result<iso::DiscTree> folder = iso::ReadDiscTree(tmp.path());
  EXPECT_FALSE(folder);
}

TEST(DiscTreeLayout, ModeOneImagesHaveTheirDataAtSixteen) {
  // Mode 1 sectors: sync, header with mode 1, the user data from offset 16.
  const SampleDisc disc = BuildSampleDisc();
  std::vector<uint8_t> image(120 * sector::kSize, 0);
  for (uint64_t n = 0; n < 120; ++n) {
    uint8_t* s = image.data() + n * sector::kSize;
    sector::WriteHeader(s, n, 1);
    std::copy_n(disc.logical.begin() + n * 2048, 2048, s + 16);
  }
  test::TempDir tmp;
  test::WriteBytes(tmp / "mode1.bin", image);
  Result<iso::DiscTree> tree = iso::ReadDiscTree(tmp / "mode1.bin");
  ASSERT_TRUE(tree) << tree.message();
  EXPECT_EQ(tree->layout.payloadOffset, 16u);
  EXPECT_EQ(tree->files.size(), disc.files.size());
  iso::DiscPlace place = iso::Locate(*tree, 40 * sector::kSize + 16 + 0x100, 1);
  EXPECT_EQ(iso::DiscFileText(place), "\\DATA\\CHAR\\ZAK.BIN");
  EXPECT_EQ(place.offset, 0x100u);
}

// An image that genisoimage (Debian's mastering tool, installed by
// scripts/deps.sh) builds from a folder tree: every file is listed with its
// size, and its extent holds its bytes, in the plain image and wrapped into
// raw sectors.
TEST(DiscTreeOfAMasteredImage, ListsEveryFileWithItsBytes) {
  if (std::system("command -v genisoimage >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "genisoimage is not installed";
  test::TempDir tmp;
  std::map<std::string, std::vector<uint8_t>> files;  // disc path -> bytes
  auto add = [&](const std::string& relative, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + relative.size());
    std::filesystem::create_directories(
        std::filesystem::path(tmp / ("root/" + relative)).parent_path());
    test::WriteBytes(tmp / ("root/" + relative), bytes);
    std::string disc = "\\" + relative;
    std::replace(disc.begin(), disc.end(), '/', '\\');
    files[disc] = bytes;
  };
  add("SYSTEM.CNF", 68);
  add("DATA/CHAR/ZAK.BIN", 6644);
  add("DATA/EMPTY.BIN", 0);
  for (int k = 0; k < 90; ++k)
    add("BIG/F" + std::to_string(100 + k) + ".BIN", 100 + k);  // 2+ sectors
  const std::string iso = tmp / "mastered.iso";
  ASSERT_EQ(std::system(("genisoimage -quiet -o '" + iso + "' '" + tmp / "root" + "'").c_str()), 0);
  const std::vector<uint8_t> plain = test::ReadBytes(iso);
  test::WriteBytes(tmp / "mastered.bin", BuildRawImage(plain));
  for (const std::string& image : {iso, tmp / "mastered.bin"}) {
    SCOPED_TRACE(image);
    Result<iso::DiscTree> tree = iso::ReadDiscTree(image);
    ASSERT_TRUE(tree) << tree.message();
    ASSERT_EQ(tree->files.size(), files.size());
    for (const iso::DiscFile& f : tree->files) {
      SCOPED_TRACE(f.path);
      ASSERT_EQ(files.count(f.path), 1u);
      const std::vector<uint8_t>& bytes = files[f.path];
      ASSERT_EQ(f.size, bytes.size());
      if (bytes.empty()) continue;
      EXPECT_TRUE(
          std::equal(bytes.begin(), bytes.end(), plain.begin() + uint64_t{f.firstSector} * 2048));
      iso::DiscPlace place = iso::Locate(
          *tree,
          tree->layout.raw() ? RawPosition(uint64_t{f.firstSector} * 2048 + bytes.size() - 1)
                             : uint64_t{f.firstSector} * 2048 + bytes.size() - 1,
          1);
      EXPECT_EQ(place.file, &f);
      EXPECT_EQ(place.offset, bytes.size() - 1);
    }
  }
}

}  // namespace
}  // namespace zp
