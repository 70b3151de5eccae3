// The emulator's texture names: its hashes' known answers through the
// hashing helper, the dump-name reader and writer, and the SYSTEM.CNF rule
// that gives the serial its texture folders are named by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/disc_serial.h"
#include "core/dump_name.h"
#include "core/texture_hash.h"
#include "support/disc_builder.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

// Bytes 0, 1, 2, and so on, wrapping after 255. Seq(8) is 00 to 07, and Seq(300) starts again at 0
// at index 256.
std::vector<uint8_t> Seq(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i & 0xFF);
  return b;
}

// Each case checks both hash widths over the same bytes, then WordsHash64 over those bytes read as
// little-endian 16-bit words. Equal results show that a word is hashed as its low byte followed by
// its high byte.
TEST(TextureHash, KnownAnswersOfBothWidths) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t h64;
    Hash128 h128;
  };
  const Case cases[] = {
      {{}, 0x2D06800538D394C2, {0x99AA06D3014798D8, 0x6001C324468D497F}},
      {Seq(8), 0x3A1C2D7C85AF88F8, {0xE1E4432A62217FE4, 0xCFD50C61C8BB98C1}},
      {{0xFF, 0x7F, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x80},
       0x44F8C1C64A44701A,
       {0xC8F3560952F9E8A5, 0xA61720A6D0CAB2B3}},
  };
  for (const Case& c : cases) {
    // The size labels each case because the bytes themselves are not printable.
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(TextureHash64(c.bytes), c.h64);
    EXPECT_EQ(TextureHash128(c.bytes), c.h128);
    std::vector<uint16_t> words;
    // Byte i is the low half and byte i + 1 the high half, so FF 7F gives 0x7FFF. An odd trailing
    // byte would be dropped, but every case has an even length.
    for (size_t i = 0; i + 1 < c.bytes.size(); i += 2)
      words.push_back(uint16_t(c.bytes[i] | c.bytes[i + 1] << 8));
    EXPECT_EQ(WordsHash64(words), c.h64) << "as little-endian words";
  }
  // Row by row gives the hash of the rows one after the other.
  const std::vector<uint8_t> rows = Seq(300);
  EXPECT_EQ(TextureHash64(rows), 0xD44052F5A3485425u);
  TextureHasher64 hasher;
  // 300 bytes fed as 15 pieces of 20 give the same digest as one call, so where Add is split does
  // not change the result.
  for (size_t at = 0; at < rows.size(); at += 20) hasher.Add(std::span(rows).subspan(at, 20));
  EXPECT_EQ(hasher.Digest(), 0xD44052F5A3485425u);
  // Longer than the helper's buffer of words.
  std::vector<uint16_t> many(1000);
  std::vector<uint8_t> manyBytes;
  for (size_t i = 0; i < many.size(); ++i) {
    // The product is cut to 16 bits, giving varied words. The bytes are then pushed low byte
    // first, so both hashers see the same byte sequence.
    many[i] = uint16_t(i * 0x9E37);
    manyBytes.push_back(uint8_t(many[i]));
    manyBytes.push_back(uint8_t(many[i] >> 8));
  }
  EXPECT_EQ(WordsHash64(many), TextureHash64(manyBytes));
}

// The pixel words 7FFF 0000 001F 8000, read little-endian, are the bytes of the third known-answer
// case. That is why the title's texture hash is 44F8C1C64A44701A. The title then gives the source
// size 2x2, two zeros, the size 8x2 and the palette range P0-15.
TEST(TextureHash, PaletteRangesHashWordsFromEntryZero) {
  // The CLUT i * 0x0421 of a 2 x 2 word P4 upload 7FFF 0000 001F 8000.
  std::vector<uint16_t> clut(16);
  for (uint16_t i = 0; i < 16; ++i) clut[i] = uint16_t(i * 0x0421);
  const std::vector<uint16_t> pixels = {0x7FFF, 0x0000, 0x001F, 0x8000};
  DumpName n;
  n.kind = DumpKind::kTexUpload;
  n.texture = WordsHash64(pixels);
  n.palette = WordsHash64(clut);
  n.sourceWidth = 2;
  n.sourceHeight = 2;
  // Two source words of four 4-bit indices each give 8 texels per row.
  n.width = 8;
  n.height = 2;
  // With the range starting at 0, paletteMax 15 writes P0-15, which is 16 CLUT entries.
  n.paletteMax = 15;
  EXPECT_EQ(TexUploadTitle(n), "texupload-P4-44F8C1C64A44701A-0B7F51899F01B5C4-2x2-0-0-8x2-P0-15");
  std::vector<uint8_t> bytes = {0xFF, 0x7F, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x80};
  // The title is "vram-write-" followed by the 128-bit hash as 32 upper-case hex digits, first
  // half first. The same bytes give the third case's Hash128.
  EXPECT_EQ(VramWriteTitle(TextureHash128(bytes)), "vram-write-C8F3560952F9E8A5A61720A6D0CAB2B3");
  // P0-7 and P2-9 both hash 8 words from entry 0; entries 2..9 would not.
  EXPECT_EQ(WordsHash64(std::span(clut).first(8)), 0xC9EFF8C67753AEA6u);
  // The two hashes differ, so which CLUT entries feed the palette hash changes the name.
  EXPECT_EQ(WordsHash64(std::span(clut).subspan(2, 8)), 0xC87C73E2487E2AD1u);
  Result<DumpName> reduced =
      ParseDumpName("texupload-P4-44F8C1C64A44701A-C9EFF8C67753AEA6-2x2-0-0-8x2-P2-9");
  ASSERT_TRUE(reduced.ok()) << reduced.message();
  // PaletteWords is max - min + 1, here 9 - 2 + 1 = 8, the same count as P0-7.
  EXPECT_EQ(reduced->PaletteWords(), 8u);
}

// Each path first goes through DumpTitle, which drops folders and a .png extension in any case. A
// title with no extension is read too. Hash fields may have fewer than 16 hex digits in either
// case, so "ff" reads as 0xFF, but 17 digits are refused. Kind tokens must match case exactly, P4
// ranges stop at 15, and C16 takes no palette range.
TEST(DumpName, ReadsTheEmulatorsNamesAndRefusesOthers) {
  struct Case {
    std::string path;
    bool ok;
    std::string kind;  // when ok
    // These fields default to 0 so that refused cases list only a path and ok.
    uint64_t texture = 0;
    uint32_t paletteWords = 0;
  };
  const Case cases[] = {
      {"vram-write-C8F3560952F9E8A5A61720A6D0CAB2B3.png", true, "vram-write"},
      {"d/vram-write-c8f3560952f9e8a5a61720a6d0cab2b3.PNG", true, "vram-write"},
      {"texupload-P4-44F8C1C64A44701A-0B7F51899F01B5C4-2x2-0-0-8x2-P0-15.png", true, "texupload-P4",
       0x44F8C1C64A44701A, 16},
      {"a/b/texupload-STP8-1-2-64x256-16-0-128x256-P0-255.png", true, "texupload-STP8", 1, 256},
      {"texupload-C16-00000000000000FF-32x32-0-0-32x32.png", true, "texupload-C16", 0xFF},
      {"texupload-STC16-ff-32x32-0-0-32x32", true, "texupload-STC16", 0xFF},
      {"texpage-P4-1-2-64x256-0-0-256x256-P0-15.png", true, "texpage-P4", 1, 16},
      {"vram-write-C8F3560952F9E8A5A61720A6D0CAB2B.png", false},    // 31 digits
      {"vram-write-C8F3560952F9E8A5A61720A6D0CAB2B3F.png", false},  // 33 digits
      {"vram-write-C8F3560952F9E8A5A61720A6D0CAB2BG.png", false},
      {"VRAM-WRITE-C8F3560952F9E8A5A61720A6D0CAB2B3.png", false},  // tokens are case-sensitive
      {"texupload-p4-1-2-2x2-0-0-8x2-P0-15", false},
      {"texupload-P16-1-2-2x2-0-0-8x2-P0-15", false},
      {"texupload-P4-1-2-2x2-0-0-8x2-P0-16", false},  // past a 4-bit CLUT
      {"texupload-P4-1-2-2x2-0-0-8x2-P9-2", false},
      {"texupload-P4-1-2-2x2-0-0-8x2-0-15", false},
      {"texupload-P4-1-2-2x2-0-0-8x2", false},
      {"texupload-C16-1-2-2x2-0-0-8x2-P0-15", false},  // C16 has no palette
      {"texupload-P4-12345678901234567-2-2x2-0-0-8x2-P0-15", false},
      {"texupload-P4-1-2-2y2-0-0-8x2-P0-15", false},
      {"texupload-P4-1-2-2x2--1-0-8x2-P0-15", false},
      {"texupload-P4-1-2-2x2-0-0-8x2-P0-15-", false},
      {"screenshot.png", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<DumpName> n = ParseDumpName(DumpTitle(c.path));
    // ASSERT ends the test on a mismatch, so a failed parse is never dereferenced below.
    ASSERT_EQ(n.ok(), c.ok) << n.message();
    if (!c.ok) {
      // Every refusal must give a reason.
      EXPECT_FALSE(n.message().empty());
      continue;
    }
    EXPECT_EQ(DumpKindText(*n), c.kind);
    // A vram-write name keeps its 128-bit hash in `upload`, so `texture` is checked only for the
    // other kinds.
    if (n->kind != DumpKind::kVramWrite) {
      EXPECT_EQ(n->texture, c.texture);
    }
    if (n->HasPalette()) {
      EXPECT_EQ(n->PaletteWords(), c.paletteWords);
    }
  }
  // Lower-case digits are read into the two halves in the order written.
  Result<DumpName> lower = ParseDumpName("vram-write-c8f3560952f9e8a5a61720a6d0cab2b3");
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(lower->upload, (Hash128{0xC8F3560952F9E8A5, 0xA61720A6D0CAB2B3}));
  // Each half is zero-padded to 16 digits, so {1, 2} gives 32 digits.
  EXPECT_EQ(VramWriteTitle({1, 2}), "vram-write-00000000000000010000000000000002");
}

// Only the first line whose key is exactly BOOT counts, in any case and with blanks or tabs around
// '='. The value loses a lower-case "cdrom:", its leading slashes or backslashes and its inner
// spaces, and is cut at the last ';'. The serial is the last path part, upper-cased, with '_'
// turned into '-' and the dot dropped. For example, "slus_005.94" gives "SLUS-00594" and
// "DATA\MAIN.EXE" gives "MAINEXE".
TEST(DiscSerial, BootLinesGiveTheSerial) {
  struct Case {
    std::string what;
    std::string text;
    std::optional<std::string> boot;
    std::string serial;
  };
  const Case cases[] = {
      {"the usual line", "BOOT = cdrom:\\SLUS_005.94;1\r\nTCB = 4\r\n", "SLUS_005.94",
       "SLUS-00594"},
      {"tabs and no spaces", "TCB=4\n\tBOOT\t=\tcdrom:\\SCES_123.45;1\n", "SCES_123.45",
       "SCES-12345"},
      {"no backslash", "BOOT=cdrom:SLPS_013.11;1", "SLPS_013.11", "SLPS-01311"},
      {"several backslashes and a folder", "BOOT = cdrom:\\\\DATA\\MAIN.EXE;1", "DATA\\MAIN.EXE",
       "MAINEXE"},
      {"forward slashes", "BOOT = cdrom:/SLUS_005.94;1", "SLUS_005.94", "SLUS-00594"},
      {"lower case key and name", "boot = cdrom:\\slus_005.94;1", "slus_005.94", "SLUS-00594"},
      {"no version", "BOOT = cdrom:\\PSX.EXE", "PSX.EXE", "PSXEXE"},
      {"the last semicolon", "BOOT = cdrom:\\A;B;1", "A;B", "A;B"},
      {"upper-case CDROM: is not cut", "BOOT = CDROM:\\SLUS_005.94;1", "CDROM:\\SLUS_005.94",
       "SLUS-00594"},
      {"spaces inside the name", "BOOT = cdrom:\\SLUS 005.94;1", "SLUS005.94", "SLUS00594"},
      {"the first BOOT line", "BOOT=cdrom:\\A_1.2;1\nBOOT=cdrom:\\B_3.4;1\n", "A_1.2", "A-12"},
      {"BOOT2 is another key", "BOOT2 = cdrom0:\\SLUS_200.01;1\n", std::nullopt, ""},
      {"no BOOT line", "TCB = 4\nEVENT = 10\n", std::nullopt, ""},
      {"an empty file", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The result is empty when no BOOT line matches, and only a found name is turned into a
    // serial.
    const std::optional<std::string> boot = BootFileOfSystemCnf(c.text);
    EXPECT_EQ(boot, c.boot);
    if (boot) {
      EXPECT_EQ(SerialOfBootFile(*boot), c.serial);
    }
  }
}

// The disc is 40 sectors, with the root at 22 holding folder GAME at 23 and, when cnf is not
// empty, SYSTEM.CNF at 30. GAME holds "slus_123.45;1", so the BOOT path \GAME\SLUS_123.45 must be
// matched regardless of case. SLUS_999.99 has no entry and fails.
TEST(DiscSerial, ReadsSystemCnfThroughTheDiscFileSystem) {
  struct Case {
    std::string what;
    std::string cnf;     // empty: no SYSTEM.CNF on the disc
    std::string result;  // the serial, or a part of the failure
    bool ok;
  };
  const Case cases[] = {
      {"a BOOT line", "BOOT = cdrom:\\GAME\\SLUS_123.45;1\r\n", "SLUS-12345", true},
      {"no SYSTEM.CNF", "", "has no SYSTEM.CNF", false},
      {"no BOOT line", "TCB = 4\r\n", "no BOOT line", false},
      {"an executable not on the disc", "BOOT = cdrom:\\SLUS_999.99;1\r\n", "is not on the disc",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::IsoBuilder iso(40);
    iso.Volume(22, 2048);
    std::vector<std::vector<uint8_t>> records = {test::DirRecord("GAME", 23, 2048, 2, 0x8D55)};
    if (!c.cnf.empty())
      records.push_back(test::DirRecord("SYSTEM.CNF;1", 30, uint32_t(c.cnf.size())));
    iso.Directory(22, 2048, 22, 2048, records);
    iso.Directory(23, 2048, 22, 2048, {test::DirRecord("slus_123.45;1", 31, 10)});
    iso.Put(30, 0, std::vector<uint8_t>(c.cnf.begin(), c.cnf.end()));
    test::TempDir dir;
    // The same logical sectors are written once wrapped into raw sectors and once as plain
    // 2048-byte sectors, and both must give the same outcome.
    for (bool raw : {true, false}) {
      const std::string image = dir / (raw ? "GAME.BIN" : "GAME.ISO");
      test::WriteBytes(image, raw ? test::BuildRawImage(iso.bytes) : iso.bytes);
      Result<iso::DiscTree> tree = iso::ReadDiscTree(image);
      ASSERT_TRUE(tree.ok()) << tree.message();
      Result<std::string> serial = DiscSerial(image, *tree);
      ASSERT_EQ(serial.ok(), c.ok) << serial.message();
      if (c.ok) {
        EXPECT_EQ(*serial, c.result);
      } else {
        EXPECT_NE(serial.message().find(c.result), std::string::npos) << serial.message();
      }
    }
  }
}

}  // namespace
}  // namespace zp
