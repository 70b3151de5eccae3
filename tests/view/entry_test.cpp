// Opening a find: the header checks and failures, open mode 1, the re-read
// of the mode byte, the big-file question and the Info rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/container.h"
#include "core/tim.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::BuildTim;
using test::TimSpec;

// Each test writes its finds into its own temporary directory, and `Write` returns the full path
// so tests can pass it to `OpenEntry` and look for it in failure messages.
class EntryTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + name;
    test::WriteBytes(path, bytes);
    return path;
  }
  test::TempDir temp_;  // removed with everything in it, also after a failure
  // `dir_` must stay declared after `temp_`, because members are initialised in declaration order
  // and this initialiser reads `temp_`.
  std::string dir_ = temp_.path();
};

// With two CLUTs of 16 colours, the CLUT holds 2 × 16 = 32 words. A 4-bit unit is 16 bits, so 4
// pixels, and a width of 4 units gives 16 pixels per row. With 2 rows that makes 32 pixels. Only
// the first image byte is given, so pixels after index 1 read as 0.
TEST_F(EntryTest, FourBitWithTwoCluts) {
  TimSpec s{.mode = 8,
            .clutColours = 16,
            .clutCount = 2,
            .clut = {0x7FFF, 0x8000},
            .width = 4,
            .height = 2,
            .data = {0x21}};
  std::vector<uint8_t> bytes = BuildTim(s);
  std::string path = Write("a.tim", bytes);
  // `why` starts at a failure value, so the check below proves that a successful open writes
  // `kNone` rather than leaving the variable untouched.
  OpenFailure why = OpenFailure::kUnreadable;
  Result<Entry> e = OpenEntry(path, 0, bytes.size(), {}, &why);
  ASSERT_TRUE(e.ok()) << e.message();
  EXPECT_EQ(why, OpenFailure::kNone);
  EXPECT_EQ(e->header.kind, kKind4Clut);
  EXPECT_EQ(e->header.widthPixels, 16);
  ASSERT_EQ(e->clut.size(), 32u);
  EXPECT_EQ(e->clut[0], 0x7FFF);
  EXPECT_EQ(e->clut[1], 0x8000);
  ASSERT_EQ(e->pixels.size(), 32u);
  EXPECT_EQ(e->pixels[0], 1);  // low nibble first
  EXPECT_EQ(e->pixels[1], 2);
  EXPECT_EQ(e->pixels[2], 0);

  std::vector<InfoRow> rows = InfoRows(e->header);
  // A find with a CLUT has 27 rows against 19 without one. The palette block takes 8 rows, from
  // "Palette:" at row 10 to the blank row at 17, which pushes the image block down to rows 18 to
  // 26.
  ASSERT_EQ(rows.size(), 27u);
  EXPECT_EQ(rows[22].block, "Image Width");
  EXPECT_EQ(rows[22].hex, "0004");
  EXPECT_EQ(rows[23].block, "Image Width (Real)");
  EXPECT_EQ(rows[23].hex, "0010");
  EXPECT_EQ(rows[23].value, "16");
  // Row 15 is the fifth row of the palette block, after its heading, length, Org X and Org Y.
  EXPECT_EQ(InfoRowOfField(e->header, "Number of CLUTs"), 15);
}

TEST_F(EntryTest, InfoRowsWithoutClut) {
  TimSpec s{.mode = 2, .width = 3, .height = 5};
  std::vector<uint8_t> bytes = BuildTim(s);
  Result<Entry> e = OpenEntry(Write("b.tim", bytes), 0, bytes.size());
  ASSERT_TRUE(e.ok()) << e.message();
  // Derived values: the image data is 3 units × 2 bytes × 5 rows = 30 bytes, and the block length
  // is 30 + 12 = 42 (0x2A).
  std::vector<InfoRow> rows = InfoRows(e->header);
  // Block, hex, value: the whole table of a 16-bit find without CLUT.
  const std::vector<std::vector<std::string>> want = {
      {"Header:", "", ""},
      {"Signature", "10", ""},
      {"Version", "00", ""},
      {"Reserved1", "00", ""},
      {"Reserved2", "00", ""},
      {"BPP", "02", "16-bit (without CLUT)"},
      {"Reserved3", "00", ""},
      {"Reserved4", "00", ""},
      {"Reserved5", "00", ""},
      {"", "", ""},
      {"Image:", "", ""},
      {"Length of the Image Data", "0000002A", "42"},
      {"Image Org X", "0140", "320"},
      {"Image Org Y", "0000", "0"},
      {"Image Width", "0003", "3"},
      {"Image Width (Real)", "0003", "3"},
      {"Image Height", "0005", "5"},
      {"Image Data", "", "30"},
      {"Check", "", "OK"},
  };
  // The rows are compared field by field, so a failure names the row index and the field that
  // differs.
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rows[i].block, want[i][0]) << "row " << i;
    EXPECT_EQ(rows[i].hex, want[i][1]) << "row " << i;
    EXPECT_EQ(rows[i].value, want[i][2]) << "row " << i;
  }
}

TEST_F(EntryTest, PaletteGroupRowsOfTheRealClutFind) {
  // 66080 is the whole file: an 8-byte file header, a 524-byte palette block, a 12-byte image
  // block header and 256 × 256 one-byte pixels. The 524 is 12 + 256 colours × 2 bytes, and the
  // palette data row shows the 512.
  Result<Entry> e = OpenEntry(ZP_FIXTURES_DIR "/real-tims/psn00b_tiles_256.tim", 0, 66080);
  ASSERT_TRUE(e.ok()) << e.message();
  EXPECT_EQ(e->header.kind, kKind8Clut);
  std::vector<InfoRow> rows = InfoRows(e->header);
  ASSERT_EQ(rows.size(), 27u);
  EXPECT_EQ(rows[5].value, "8-bit (with CLUT)");
  EXPECT_EQ(rows[10].block, "Palette:");
  EXPECT_EQ(rows[11].hex, "0000020C");
  EXPECT_EQ(rows[11].value, "524");
  EXPECT_EQ(rows[14].hex, "0100");
  EXPECT_EQ(rows[16].value, "512");
  EXPECT_EQ(rows[25].block, "Image Data");
  // Opened by its offset the strict opening reads it, though no strict scan
  // lists it: bytes 5 and 6 of its flag word are not zero.
  EXPECT_EQ(rows[26].block, "Check");
  // The low byte 0x09 of the flag word is the mode (8-bit with CLUT). The Check row reports the
  // nonzero higher bytes instead of refusing the find.
  EXPECT_EQ(rows[26].value, "flag word 0x0028F609: bits above the mode are set (lenient find)");
}

// Each case pairs a find with the byte count passed to `OpenEntry` and the `OpenFailure` it must
// report. Every refusal message must also contain the file path.
TEST_F(EntryTest, RefusalsOfTheOpening) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t byteCount;
    OpenFailure why;
  };
  std::vector<uint8_t> version2 = BuildTim({.mode = 2, .version = 2});
  std::vector<uint8_t> mode5 = BuildTim({.mode = 5});
  std::vector<uint8_t> badId = BuildTim({.mode = 2});
  badId[0] = 0x11;
  std::vector<uint8_t> zeroHeight = BuildTim({.mode = 2, .width = 1, .height = 0});
  std::vector<uint8_t> big = BuildTim({.mode = 2, .width = 64, .height = 64});
  std::vector<uint8_t> huge = BuildTim({.mode = 2, .width = 2000, .height = 1});
  std::vector<uint8_t> hugeClut = BuildTim({.mode = 8, .clutColours = 600, .clutCount = 1});
  // "One short" is 64 × 64 pixels × 2 bytes plus the 8-byte file header and 12-byte image block
  // header, minus 1. The 600-colour case passes a 1 MiB byte count, so the count itself cannot be
  // what refuses it and the refusal must come from the size check.
  const Case cases[] = {
      {"version 2", version2, version2.size(), OpenFailure::kNotATim},
      {"mode 5", mode5, mode5.size(), OpenFailure::kNotATim},
      {"id 0x11", badId, badId.size(), OpenFailure::kNotATim},
      {"height 0", zeroHeight, zeroHeight.size(), OpenFailure::kBadSize},
      {"byte count one short", big, 2 * 64 * 64 + 20 - 1, OpenFailure::kByteCount},
      {"2000 units wide", huge, huge.size(), OpenFailure::kBadSize},
      {"600 colours per CLUT", hugeClut, 1 << 20, OpenFailure::kBadSize},
  };
  for (const Case& c : cases) {
    std::string path = Write("refused.tim", c.bytes);
    OpenFailure why = OpenFailure::kNone;
    Result<Entry> e = OpenEntry(path, 0, c.byteCount, {}, &why);
    EXPECT_FALSE(e.ok()) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_NE(e.message().find(path), std::string::npos) << c.name << ": " << e.message();
  }
  // A path that does not exist fails as unreadable, not as a failed header check.
  OpenFailure why = OpenFailure::kNone;
  EXPECT_FALSE(OpenEntry(dir_ + "missing.tim", 0, 100, {}, &why).ok());
  EXPECT_EQ(why, OpenFailure::kUnreadable);
  // The real font of n00brom stores junk in its flag word: mode byte 0x98.
  EXPECT_FALSE(OpenEntry(ZP_FIXTURES_DIR "/real-tims/n00brom_font.tim", 0, 3136).ok());
}

// Modes 4 and 12 differ only in bit 3, the CLUT flag, which elsewhere separates mode 8 (4-bit with
// CLUT) from mode 0. The header is accepted, but no pixels are unpacked.
TEST_F(EntryTest, MixedFindOpensButIsNotDecoded) {
  for (uint8_t mode : {uint8_t(4), uint8_t(12)}) {
    std::vector<uint8_t> bytes =
        BuildTim({.mode = mode, .clutColours = 16, .clutCount = 1, .width = 2, .height = 2});
    Result<Entry> e = OpenEntry(Write("mixed.tim", bytes), 0, bytes.size());
    ASSERT_TRUE(e.ok()) << e.message();
    EXPECT_FALSE(e->decoded());
    EXPECT_TRUE(e->pixels.empty());
    EXPECT_TRUE(e->pixels24.empty());
    EXPECT_EQ(InfoRows(e->header)[5].value,
              mode == 4 ? "Mixed (without CLUT)" : "Mixed (with CLUT)");
  }
}

// Open mode 1 keeps the stored header but swaps in a chosen mode, so the same 4 data bytes are
// reinterpreted. As 8-bit they give 4 pixels, as 4-bit 8 pixels (low nibble first), and as 16-bit
// 2 little-endian words.
TEST_F(EntryTest, OpenModeOneReadsTheOverriddenMode) {
  // An 8-bit find with CLUT, 2 units wide: bytes 0x21 0x43 0x65 0x87.
  std::vector<uint8_t> bytes = BuildTim({.mode = 9,
                                         .clutColours = 256,
                                         .clutCount = 1,
                                         .clut = {0x001F},
                                         .width = 2,
                                         .height = 1,
                                         .data = {0x21, 0x43, 0x65, 0x87}});
  std::string path = Write("c.tim", bytes);
  Result<Entry> real = OpenEntry(path, 0, bytes.size());
  ASSERT_TRUE(real.ok()) << real.message();
  EXPECT_EQ(real->header.widthPixels, 4);

  OpenOptions o;
  o.mode = OpenMode::kKeepIdFlags;
  o.kept = real->header;
  o.kept.mode = 8;  // "4-bit"
  Result<Entry> four = OpenEntry(path, 0, bytes.size(), o);
  ASSERT_TRUE(four.ok()) << four.message();
  EXPECT_EQ(four->header.mode, 8);
  EXPECT_EQ(four->header.kind, kKind4Clut);
  EXPECT_EQ(four->header.widthPixels, 8);
  // The CLUT is still read with the kept header's 256 colours, even though a 4-bit image can index
  // only 16 of them.
  EXPECT_EQ(four->clut.size(), 256u);
  EXPECT_EQ(four->clut[0], 0x001F);
  EXPECT_EQ(four->pixels, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(InfoRows(four->header)[5].hex, "08");

  o.kept.mode = 10;  // "16-bit"
  Result<Entry> sixteen = OpenEntry(path, 0, bytes.size(), o);
  ASSERT_TRUE(sixteen.ok());
  EXPECT_EQ(sixteen->header.kind, kKind16Clut);
  EXPECT_EQ(sixteen->pixels, (std::vector<uint16_t>{0x4321, 0x8765}));

  // `ReReadModeByte` reads the file again and returns the stored mode 9, not the override. An
  // offset at the file end has no byte to read, so it fails.
  Result<uint8_t> mode = ReReadModeByte(path, 0);
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(*mode, 9);
  EXPECT_FALSE(ReReadModeByte(path, bytes.size()).ok());
}

// The mode byte is the fifth byte of the find in stream order: for a find
// that starts in the last four bytes of a sector's user data it lies in the
// next sector, past the EDC and parity.
TEST_F(EntryTest, ModeByteIsReReadThroughTheSectorGap) {
  std::vector<uint8_t> tim = BuildTim({.mode = 9,
                                       .clutColours = 256,
                                       .clutCount = 1,
                                       .width = 2,
                                       .height = 1,
                                       .data = {1, 2, 3, 4}});
  // With 4 bytes before the payload end, the mode byte is the first payload byte of the next
  // sector. With 1 byte, only the ID byte stays in the earlier sector.
  for (uint64_t before : {uint64_t{4}, uint64_t{3}, uint64_t{1}}) {
    std::vector<uint8_t> image = test::MakeRawImage(3, 5);
    const uint64_t offset = sector::kSize + sector::kPayloadEnd - before;
    test::PlaceInRaw(image, offset, tim);
    std::string path = Write("disc.bin", image);
    Result<uint8_t> mode = ReReadModeByte(path, offset);
    ASSERT_TRUE(mode.ok()) << mode.message();
    EXPECT_EQ(*mode, 9) << before << " bytes before the payload end";
  }
}

TEST_F(EntryTest, BigFileQuestion) {
  std::vector<uint8_t> bytes = BuildTim({.mode = 2});
  std::string path = Write("big.tim", bytes);
  // A sparse file just above the limit, and one exactly at it.
  for (uint64_t size : {kBigFileLimit, kBigFileLimit + 1}) {
    ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0);
    int asked = 0;
    OpenOptions o;
    // Returning false answers "No". The callback also checks that it receives the path and the
    // current file size.
    o.confirmBigFile = [&](const std::string& p, uint64_t s) {
      ++asked;
      EXPECT_EQ(p, path);
      EXPECT_EQ(s, size);
      return false;
    };
    OpenFailure why = OpenFailure::kNone;
    Result<Entry> e = OpenEntry(path, 0, bytes.size(), o, &why);
    EXPECT_EQ(asked, size > kBigFileLimit ? 1 : 0);
    // At exactly the limit there is no question and the open succeeds. Above it, the refusal
    // counts as declined and leaves `why` at `kNone`.
    EXPECT_EQ(e.ok(), size == kBigFileLimit);
    // A "No" is a declined outcome, not a fault of the find.
    EXPECT_EQ(e.declined(), size > kBigFileLimit);
    EXPECT_EQ(why, OpenFailure::kNone);
  }
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace zp
