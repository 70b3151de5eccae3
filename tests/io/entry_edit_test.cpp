// The editors' presave flow: the CLUT colour edit and the header field edit,
// in plain files and raw images, and the refusals that leave the container
// as it was.
#include "io/entry_edit.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include "core/container.h"
#include "io/sector_verify.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::Bytes;
using test::kSectorSize;

TEST(ClutEntry, ReducesToFiveBitsWithStpClear) {
  struct Case {
    uint8_t r, g, b;
    uint16_t entry;
  } cases[] = {{255, 255, 255, 0x7FFF}, {0, 0, 0, 0x0000},
               {248, 0, 0, 0x001F},     {7, 8, 0, 0x0020},
               {0, 0, 255, 0x7C00},     {200, 100, 50, 25 | 12 << 5 | 6 << 10}};
  // Each channel keeps its top five bits: red in bits 0-4, green in 5-9, blue in 10-14, with bit
  // 15 left clear. For 200, 100, 50 that is 200/8 = 25, 100/8 = 12 and 50/8 = 6. For 7, 8, 0 it is
  // 0 | 1 << 5 = 0x0020.
  for (const Case& c : cases) EXPECT_EQ(ClutEntryOf(c.r, c.g, c.b), c.entry);

  // Offsets count from the find's start. The 8 id/flag bytes and the 12-byte CLUT header put
  // colour 0 of CLUT 0 at 20. With 16 colours per CLUT, colour 5 of CLUT 1 is at 20 + (16 + 5) * 2
  // = 62.
  TimHeader h;
  h.clutColours = 16;
  h.clutCount = 2;
  EXPECT_EQ(ClutEntryOffset(h, 1, 5), 62u);
  EXPECT_EQ(ClutEntryOffset(h, 0, 0), 20u);
}

// A new value of 0 or 3 takes the CLUT flag from the old byte, so 9 with 0 gives 8 and 8 with 3
// gives 11. The pair 2 with 2 stays 2 because that old byte carries no flag.
TEST(HeaderFieldRules, WidthsAndTheClutFlag) {
  struct Mode {
    uint8_t old, value, result;
  } modes[] = {{9, 0, 8}, {1, 9, 1}, {8, 3, 11}, {2, 2, 2}, {12, 8, 8}, {9, 5, 5}, {2, 13, 13}};
  for (const Mode& m : modes)
    EXPECT_EQ(CombineModeByte(m.old, m.value), m.result) << int(m.old) << " <- " << int(m.value);

  // Values are cut to the field's width rather than refused. 256 in the one-byte version becomes
  // 0, 70000 in a 16-bit width becomes 70000 - 65536 = 4464, and -1 becomes 0xFFFF.
  TimHeader h;
  ASSERT_TRUE(SetHeaderField(h, "Version", 256).ok());
  EXPECT_EQ(h.version, 0);
  ASSERT_TRUE(SetHeaderField(h, "Image Width", 70000).ok());
  EXPECT_EQ(h.imageWidth, 4464);
  ASSERT_TRUE(SetHeaderField(h, "Image Org Y", -1).ok());
  EXPECT_EQ(h.imageOrgY, 0xFFFF);
  h.mode = 9;
  ASSERT_TRUE(SetHeaderField(h, "BPP", 0).ok());
  EXPECT_EQ(h.mode, 8);
  // Fixed and derived names, a bare label and the empty name are all refused.
  for (const char* fixed :
       {"Signature", "Length of the Image Data", "Image Width (Real)", "CLUT Data", "Image:", ""})
    EXPECT_FALSE(SetHeaderField(h, fixed, 1).ok()) << fixed;
  EXPECT_EQ(EditableFields().size(), 15u);
}

TEST(RewriteHeaders, ImageHeaderStaysWhereItWasRead) {
  Bytes tim = test::BuildTim({.mode = 8,
                              .clutColours = 16,
                              .clutCount = 2,
                              .width = 4,
                              .height = 2,
                              .seed = 1});  // 4-bit, 16 colours x 2 CLUTs
  ASSERT_EQ(tim.size(), 20u + 64 + 12 + 16);
  TimHeader stored;
  Container c{tim.data(), tim.size(), false};
  // The cursor walks the file as a reader would: 8 id/flag bytes, then the 12-byte CLUT header,
  // then a manual skip over the 64 CLUT bytes. That places the image header at 84, so stored
  // records where each block was found.
  uint64_t cursor = 0;
  ReadHeaderBlock(stored, c, cursor, HeaderBlock::kIdFlags);
  ReadHeaderBlock(stored, c, cursor, HeaderBlock::kClut);
  cursor += 64;
  ReadHeaderBlock(stored, c, cursor, HeaderBlock::kImage);
  // With the CLUT count cut to 1, a fresh layout would put the image header at 8 + 12 + 32. The
  // expected bytes show it rewritten at 84, where it was read, with no block moved or resized.
  TimHeader edited = stored;
  edited.clutCount = 1;
  edited.imageOrgX = 0x1234;

  Bytes out = tim;
  RewriteHeaders(out, stored, edited);
  Bytes expected = tim;
  // The CLUT count is the last 16-bit word of the CLUT header, at 8 + 10, stored little-endian.
  expected[18] = 1;  // number of CLUTs
  expected[19] = 0;
  expected[84 + 4] = 0x34;  // image origin x at 8 + 12 + 64 + 4
  expected[84 + 5] = 0x12;
  EXPECT_EQ(out, expected);

  // Without a CLUT block the image header follows the 8 id/flag bytes.
  Bytes plain = test::BuildTim({.mode = 2, .width = 3, .height = 3, .seed = 2});
  // p is built by hand, not read. With no CLUT in mode 2, the image header starts right after the
  // 8 id/flag bytes, so its height word is at 8 + 10. Even though stored and edited are the same
  // header, the height 7 is still written there.
  TimHeader p;
  p.id = 0x10;
  p.mode = 2;
  p.imageLength = 30;
  p.imageWidth = 3;
  p.imageHeight = 7;
  Bytes plainOut = plain;
  RewriteHeaders(plainOut, p, p);
  EXPECT_EQ(plainOut[8 + 10], 7);
  // Everything from byte 20 on is left as built.
  EXPECT_TRUE(std::equal(plain.begin() + 20, plain.end(), plainOut.begin() + 20));
}

// Fixture for one edit: a temporary folder holding the container and the work folder where the
// presave files are looked for. before keeps the container bytes as written, so a test can compare
// them after the edit.
struct EditFiles {
  test::TempDir dir;
  std::string container = dir / "GAME.BIN";
  std::string work = dir / "work";
  Bytes before;

  // The tests expect the backup, when asked for, at the container path plus ".bak".
  EditTarget Target(uint64_t offset, uint64_t size, bool backup = false) const {
    EditTarget t;
    t.container = container;
    t.offset = offset;
    t.entrySize = size;
    t.workFolder = work;
    t.backup = backup;
    return t;
  }
  // The old fixed presave file or any of the unique ones.
  bool PresaveLeft() const {
    // Catches both the fixed presave.tmp and any name starting with "presave."; rfind at position
    // 0 is a prefix test. If the work folder does not exist, opendir fails and only the first
    // check counts.
    bool left = test::Exists(work + "/presave.tmp");
    if (DIR* d = ::opendir(work.c_str())) {
      while (dirent* e = ::readdir(d))
        left = left || std::string(e->d_name).rfind("presave.", 0) == 0;
      ::closedir(d);
    }
    return left;
  }
};

TEST(EditClutColour, PlainFileChangesTwoBytes) {
  EditFiles s;
  Bytes tim = test::BuildTim(
      {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 8, .height = 4, .seed = 3});
  // The find sits 1000 bytes into a 4000-byte file of 0xAB, so any stray write outside it shows in
  // the comparison.
  s.before.assign(4000, 0xAB);
  std::copy(tim.begin(), tim.end(), s.before.begin() + 1000);
  test::WriteBytes(s.container, s.before);

  // Colour 5 of CLUT 1 is at find byte 62. Container bytes 1062 and 1063 therefore take 0x7FFF
  // little-endian (0xFF, then 0x7F), and nothing else changes.
  Result<EditResult> r = EditClutColour(s.Target(1000, tim.size(), true), 1, 5, 255, 255, 255);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->oldValue, LoadLe16(tim.data() + 62));
  EXPECT_EQ(r->newValue, 0x7FFFu);
  EXPECT_TRUE(r->note.empty());
  EXPECT_EQ(r->writeBack.backupPath, s.container + ".bak");
  EXPECT_EQ(test::ReadAll(s.container + ".bak"), s.before);
  Bytes expected = s.before;
  expected[1000 + 62] = 0xFF;
  expected[1000 + 63] = 0x7F;
  EXPECT_EQ(test::ReadAll(s.container), expected);
  EXPECT_FALSE(s.PresaveLeft());
}

TEST(EditClutColour, EntrySplitByASectorGapInARawImage) {
  EditFiles s;
  Bytes tim = test::ReadAll(std::string(ZP_FIXTURES_DIR) + "/real-tims/psn00b_ball16c.tim");
  ASSERT_EQ(tim.size(), 192u);
  ASSERT_EQ(tim[4], 8);  // 4-bit with CLUT
  // Colour 15 lies at stream bytes 50 and 51: the last user-data byte of
  // sector 2 and the first of sector 3.
  uint64_t offset = 2 * kSectorSize + sector::kPayloadEnd - 51;
  s.before = test::MakeRawImage(6, 7);
  test::PlaceInRaw(s.before, offset, tim);
  test::WriteBytes(s.container, s.before);
  ASSERT_EQ(LoadLe16(tim.data() + 16), 16);  // colours per CLUT

  // Blue 248 gives 31 in bits 10-14, which is 0x7C00. Its low byte 0x00 goes to the end of sector
  // 2 and its high byte 0x7C to raw byte 24 of sector 3, so both sectors are reported as written.
  Result<EditResult> r = EditClutColour(s.Target(offset, tim.size()), 0, 15, 0, 0, 248);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->newValue, 0x7C00u);
  EXPECT_EQ(r->writeBack.sectors, (std::vector<uint64_t>{2, 3}));
  Bytes after = test::ReadAll(s.container);
  EXPECT_EQ(after[2 * kSectorSize + 2071], 0x00);
  EXPECT_EQ(after[3 * kSectorSize + 24], 0x7C);
  // All 6 sectors still check as good Form 1 after two of them were rewritten.
  Result<VerifyReport> v = VerifyImage(s.container);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->form1Good, 6u);
  // Nothing else of the find changed.
  Result<Entry> e = OpenEntry(s.container, offset, tim.size());
  ASSERT_TRUE(e.ok()) << e.message();
  // Read back across the gap, colours 0-14 of the CLUT match the source file, and only colour 15
  // changed.
  for (size_t k = 0; k < 15; ++k) EXPECT_EQ(e->clut[k], LoadLe16(tim.data() + 20 + 2 * k));
  EXPECT_EQ(e->clut[15], 0x7C00);
  EXPECT_FALSE(s.PresaveLeft());
}

TEST(EditHeaderField, RawImageFieldsAndTheSecondSave) {
  EditFiles s;
  Bytes tim = test::BuildTim({.mode = 9,
                              .clutColours = 256,
                              .clutCount = 1,
                              .width = 64,
                              .height = 40,
                              .seed = 5});  // 8-bit with CLUT, over 3 sectors
  // 256 two-byte colours make 512 CLUT bytes and 64 x 40 two-byte units make 5120 image bytes. The
  // 5684-byte find, starting 1500 bytes into sector 1, spans three sectors.
  uint64_t offset = kSectorSize + 1500;
  s.before = test::MakeRawImage(8, 2);
  test::PlaceInRaw(s.before, offset, tim);
  test::WriteBytes(s.container, s.before);

  struct Step {
    const char* block;
    int64_t value;
    uint64_t stored;
  } steps[] = {{"Image Org X", 100, 100},
               {"Image Org X", 100, 100},
               {"BPP", 0, 8},
               {"Palette Org Y", 70000, 4464},
               {"Reserved4", 0, 0}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.block);
    Result<EditResult> r = EditHeaderField(s.Target(offset, tim.size()), st.block, st.value);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->newValue, st.stored);
    Result<Entry> e = OpenEntry(s.container, offset, tim.size());
    ASSERT_TRUE(e.ok()) << e.message();
    EXPECT_EQ(HeaderFieldValue(e->header, st.block), st.stored);
    EXPECT_FALSE(s.PresaveLeft());
  }
  Result<Entry> e = OpenEntry(s.container, offset, tim.size());
  ASSERT_TRUE(e.ok());
  // The header edits left both block lengths as the builder wrote them.
  EXPECT_EQ(e->header.clutLength, 12u + 512);  // block lengths unchanged
  EXPECT_EQ(e->header.imageLength, 12u + 64 * 40 * 2);
  Result<VerifyReport> v = VerifyImage(s.container);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->form1Good, 8u);
  // Pixel and CLUT bytes are as they were: only header bytes differ.
  Result<std::vector<uint8_t>> now = CopyFindOut(s.Target(offset, tim.size()));
  ASSERT_TRUE(now.ok());
  for (size_t i = 0; i < tim.size(); ++i) {
    // Header bytes are the first 20 (id, flags and CLUT header) and the 12-byte image header after
    // the 512 CLUT bytes. Every other byte must match the built find.
    bool header = i < 20 || (i >= 20 + 512 && i < 20 + 512 + 12);
    if (!header) {
      ASSERT_EQ((*now)[i], tim[i]) << "byte " << i;
    }
  }
}

TEST(EditRefusals, LeaveTheContainerAndNoPresave) {
  struct Case {
    const char* name;
    uint8_t mode;
    // Captureless lambdas convert to this plain function pointer, so each case carries its own
    // edit call.
    Result<EditResult> (*edit)(const EditTarget&);
    const char* message;
  } cases[] = {
      {"version 2", 8, [](const EditTarget& t) { return EditHeaderField(t, "Version", 2); },
       "Please, select good TIM file!"},
      {"mode 5", 2, [](const EditTarget& t) { return EditHeaderField(t, "BPP", 5); },
       "Please, select good TIM file!"},
      {"zero height", 2, [](const EditTarget& t) { return EditHeaderField(t, "Image Height", 0); },
       "Please, select good TIM file!"},
      {"more data than the find holds", 8,
       [](const EditTarget& t) { return EditHeaderField(t, "Image Width", 9); },
       "Please, select good TIM file!"},
      {"not editable", 8, [](const EditTarget& t) { return EditHeaderField(t, "Signature", 16); },
       "not an editable field"},
      {"no palette group", 2,
       [](const EditTarget& t) { return EditHeaderField(t, "Palette Org X", 1); }, "has no"},
      {"colour of a find without CLUT", 2,
       [](const EditTarget& t) { return EditClutColour(t, 0, 0, 1, 2, 3); }, "has no CLUT"},
      {"CLUT out of range", 8, [](const EditTarget& t) { return EditClutColour(t, 2, 0, 1, 2, 3); },
       "does not exist"},
      {"colour out of range", 8,
       [](const EditTarget& t) { return EditClutColour(t, 0, 16, 1, 2, 3); }, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditFiles s;
    // Mode 8 gives 2 CLUTs of 16 colours, so CLUT 2 and colour 16 are each one past the last. Mode
    // 2 has no CLUT, and so no palette fields either.
    Bytes tim = c.mode == 8 ? test::BuildTim({.mode = 8,
                                              .clutColours = 16,
                                              .clutCount = 2,
                                              .width = 8,
                                              .height = 4,
                                              .seed = 1})
                            : test::BuildTim({.mode = 2, .width = 8, .height = 4, .seed = 1});
    // The find starts near the end of sector 3's user data and crosses the gap into sector 4, so a
    // refusal must also leave a split find alone.
    uint64_t offset = 3 * kSectorSize + 2040;
    s.before = test::MakeRawImage(6, 3);
    test::PlaceInRaw(s.before, offset, tim);
    test::WriteBytes(s.container, s.before);
    // A backup is requested, yet no .bak may appear, because each refusal comes before anything is
    // copied or written.
    Result<EditResult> r = c.edit(s.Target(offset, tim.size(), true));
    ASSERT_FALSE(r.ok());
    // Only a substring of the message is checked, so a case can name a fragment such as "has no".
    EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message();
    EXPECT_EQ(test::ReadAll(s.container), s.before);
    EXPECT_FALSE(test::Exists(s.container + ".bak"));
    EXPECT_FALSE(s.PresaveLeft());
  }
}

TEST(EditRefusals, PresaveRemovedWhenTheWriteBackFails) {
  EditFiles s;
  Bytes tim = test::BuildTim(
      {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 8, .height = 4, .seed = 1});
  s.before = test::MakeRawImage(4, 3);
  test::PlaceInRaw(s.before, 500, tim);
  // Sector 0, which holds the whole find at raw offset 500, is turned into a Form 2 sector. The
  // edit gets as far as the write-back, which refuses with a message naming Form 1, and the
  // presave made before that must be gone.
  test::MakeForm2(s.before, 0, true);  // the find's sector is an XA sector
  test::WriteBytes(s.container, s.before);
  Result<EditResult> r = EditClutColour(s.Target(500, tim.size()), 0, 1, 10, 20, 30);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("Form 1"), std::string::npos) << r.message();
  EXPECT_EQ(test::ReadAll(s.container), s.before);
  EXPECT_FALSE(s.PresaveLeft());

  // A container that is gone: nothing to copy.
  ::unlink(s.container.c_str());
  EXPECT_FALSE(EditHeaderField(s.Target(500, tim.size()), "Image Org X", 1).ok());
  EXPECT_FALSE(s.PresaveLeft());
}

}  // namespace
}  // namespace zp
