// The video-memory picture: placements and clipping at the edges, overlaps
// in list order, the raw colour of every word, the decoded layout of each
// depth, and finds read out of plain files and raw sector images.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "core/container.h"
#include "core/work_progress.h"
#include "support/tim_builder.h"
#include "view/entry.h"
#include "view/vram.h"

namespace zp {
namespace {

using test::TempDir;

TimHeader Header(uint8_t mode, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t clutX = 0,
                 uint16_t clutY = 0, uint16_t colours = 0, uint16_t count = 0) {
  TimHeader hd;
  hd.id = tim::kId;
  hd.mode = mode;
  hd.imageOrgX = x;
  hd.imageOrgY = y;
  hd.imageWidth = w;
  hd.imageHeight = h;
  hd.clutOrgX = clutX;
  hd.clutOrgY = clutY;
  hd.clutColours = colours;
  hd.clutCount = count;
  SetKindFromMode(hd);
  SetWidthFromMode(hd);
  return hd;
}

// Places a find whose every image word is `fill` (and every CLUT word
// `clutFill`).
void Place(VramPicture& p, const std::string& name, const TimHeader& h, uint16_t fill,
           uint16_t clutFill = 0) {
  std::vector<uint16_t> clut(ClutWords(h), clutFill);
  std::vector<uint16_t> image(size_t(h.imageWidth) * h.imageHeight, fill);
  VramPlacement pl;
  pl.name = name;
  PlaceFind(p, pl, h, clut, image);
}

uint16_t WordAt(const VramPicture& p, uint32_t x, uint32_t y) {
  return p.words[size_t(y) * vram::kWidth + x];
}
bool Written(const VramPicture& p, uint32_t x, uint32_t y) {
  return p.owners[size_t(y) * vram::kWidth + x] != 0;
}

TEST(VramPlacement, BlocksAreClippedAtTheEdgesAndNeverWrapped) {
  struct Case {
    const char* what;
    TimHeader header;
    VramRect imageShown;
    VramRect clutShown;
    bool imageClipped;
    bool clutClipped;
  } cases[] = {
      {"image flush with the right edge",
       Header(2, 1000, 10, 24, 2),
       {1000, 10, 24, 2},
       {},
       false,
       false},
      {"image past the right edge", Header(2, 1000, 10, 30, 2), {1000, 10, 24, 2}, {}, true, false},
      {"image past the bottom edge", Header(2, 0, 500, 4, 20), {0, 500, 4, 12}, {}, true, false},
      {"image past both edges", Header(2, 1020, 510, 8, 8), {1020, 510, 4, 2}, {}, true, false},
      {"image wholly outside", Header(2, 2000, 0, 4, 4), {}, {}, true, false},
      {"CLUT past the right edge",
       Header(8, 0, 0, 4, 4, 1020, 300, 16, 1),
       {0, 0, 4, 4},
       {1020, 300, 4, 1},
       false,
       true},
      {"CLUT rows past the bottom edge",
       Header(9, 0, 0, 4, 4, 0, 510, 256, 4),
       {0, 0, 4, 4},
       {0, 510, 256, 2},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VramPicture p;
    Place(p, "find", c.header, 0x1234, 0x5678);
    ASSERT_EQ(p.placements.size(), 1u);
    const VramPlacement& pl = p.placements[0];
    EXPECT_EQ(pl.imageShown, c.imageShown);
    EXPECT_EQ(pl.clutShown, c.clutShown);
    EXPECT_EQ(pl.imageClipped(), c.imageClipped);
    EXPECT_EQ(pl.clutClipped(), c.clutClipped);
    EXPECT_EQ(pl.image.width, c.header.imageWidth);  // the header's size stays listed
    // Nothing outside the shown rectangles was written: no wrap to the left
    // edge or the top.
    size_t written = 0;
    for (uint32_t y = 0; y < vram::kHeight; ++y)
      for (uint32_t x = 0; x < vram::kWidth; ++x) {
        if (!Written(p, x, y)) continue;
        ++written;
        const bool inImage = pl.imageShown.Contains(x, y);
        ASSERT_TRUE(inImage || pl.clutShown.Contains(x, y)) << x << "," << y;
        EXPECT_EQ(WordAt(p, x, y), inImage ? 0x1234 : 0x5678);
      }
    EXPECT_EQ(written, size_t(pl.imageShown.width) * pl.imageShown.height +
                           size_t(pl.clutShown.width) * pl.clutShown.height);
  }
}

TEST(VramPlacement, ClippedRowsKeepTheirOwnWords) {
  // 6 units wide at x = 1020: each row shows its first 4 words, and row 1
  // starts with word 6 of the data, not with the 2 clipped words of row 0.
  VramPicture p;
  TimHeader h = Header(2, 1020, 0, 6, 2);
  std::vector<uint16_t> image = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  PlaceFind(p, {}, h, {}, image);
  EXPECT_EQ(WordAt(p, 1023, 0), 4);
  EXPECT_EQ(WordAt(p, 1020, 1), 7);
  EXPECT_EQ(WordAt(p, 1023, 1), 10);
  EXPECT_FALSE(Written(p, 0, 1));
  EXPECT_FALSE(Written(p, 0, 2));
}

TEST(VramPlacement, LaterFindsOverwriteEarlierOnesAndOverlapsAreListed) {
  // A: image 4 x 2 at (0,0). B: image 4 x 2 at (2,1), its CLUT over A's
  // first row. C: far away. Each find's CLUT goes down before its image.
  VramPicture p;
  Place(p, "A", Header(2, 0, 0, 4, 2), 0x1111);
  Place(p, "B", Header(8, 2, 1, 4, 2, 0, 0, 2, 1), 0x2222, 0x3333);
  Place(p, "C", Header(2, 600, 300, 2, 2), 0x4444);
  EXPECT_EQ(WordAt(p, 0, 0), 0x3333);  // B's CLUT over A's image
  EXPECT_EQ(WordAt(p, 2, 0), 0x1111);
  EXPECT_EQ(WordAt(p, 1, 1), 0x1111);
  EXPECT_EQ(WordAt(p, 3, 1), 0x2222);  // B's image over A's
  EXPECT_EQ(WordAt(p, 5, 2), 0x2222);

  bool truncated = true;
  std::vector<VramOverlap> o = FindVramOverlaps(p, 100, &truncated);
  EXPECT_FALSE(truncated);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].earlier, 0u);
  EXPECT_EQ(o[0].later, 1u);
  EXPECT_EQ(o[0].area, (VramRect{2, 1, 2, 1}));  // image over image first

  EXPECT_EQ(VramFindsAt(p, 3, 1), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(VramFindsAt(p, 0, 0), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(VramFindsAt(p, 601, 301), (std::vector<size_t>{2}));
  EXPECT_TRUE(VramFindsAt(p, 100, 100).empty());

  // The other order puts A on top.
  VramPicture q;
  Place(q, "B", Header(8, 2, 1, 4, 2, 0, 0, 2, 1), 0x2222, 0x3333);
  Place(q, "A", Header(2, 0, 0, 4, 2), 0x1111);
  EXPECT_EQ(WordAt(q, 0, 0), 0x1111);
  EXPECT_EQ(WordAt(q, 3, 1), 0x1111);
  EXPECT_EQ(WordAt(q, 4, 1), 0x2222);
}

TEST(VramOverlaps, EveryPairOnceAcrossTilesAndCappedByTheLimit) {
  // Five finds stacked at the same place, each spanning several 64-word
  // tiles: ten pairs, each listed once.
  VramPicture p;
  for (int i = 0; i < 5; ++i) Place(p, "f", Header(2, 60, 60, 200, 100), uint16_t(i));
  // A find touching the stack only in its CLUT rectangle.
  Place(p, "g", Header(8, 700, 0, 1, 1, 250, 150, 16, 1), 1);
  std::vector<VramOverlap> all = FindVramOverlaps(p, 1000);
  ASSERT_EQ(all.size(), 15u);
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_TRUE(all[i - 1].earlier < all[i].earlier ||
                (all[i - 1].earlier == all[i].earlier && all[i - 1].later < all[i].later));
  EXPECT_EQ(all.back().later, 5u);
  EXPECT_EQ(all.back().area, (VramRect{250, 150, 10, 1}));
  bool truncated = false;
  EXPECT_EQ(FindVramOverlaps(p, 4, &truncated).size(), 4u);
  EXPECT_TRUE(truncated);
}

TEST(VramRaw, EveryWordByItsFiveBitChannels) {
  struct Case {
    uint16_t w;
    Rgb c;
  } cases[] = {
      {0x0000, {0, 0, 0}},       {0x001F, {248, 0, 0}},    {0x03E0, {0, 248, 0}},
      {0x7C00, {0, 0, 248}},     {0x0421, {8, 8, 8}},      {0x8000, {0, 0, 0}},
      {0xFFFF, {248, 248, 248}}, {0x1234, {160, 136, 32}},
  };
  VramPicture p;
  std::vector<uint16_t> words;
  for (const Case& c : cases) words.push_back(c.w);
  PlaceFind(p, {}, Header(2, 100, 7, uint16_t(words.size()), 1), {}, words);
  Image raw = RenderVramRaw(p);
  ASSERT_EQ(raw.width, 1024u);
  ASSERT_EQ(raw.height, 512u);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(raw.At(uint32_t(100 + i), 7), Argb(cases[i].c)) << std::hex << cases[i].w;
  EXPECT_EQ(raw.At(99, 7), 0xFF000000u);  // never written: black
  EXPECT_EQ(raw.At(0, 0), 0xFF000000u);
}

TEST(VramDecoded, EachDepthByItsOwnLayout) {
  const std::vector<uint16_t> clut = {0x0001, 0x0002, 0x0003, 0x0004};  // 4 colours only
  auto raw = [](uint16_t w) { return Argb(VramColour(w)); };
  auto grey = [](uint8_t g) { return Argb(Rgb{g, g, g}); };
  const uint32_t black = 0xFF000000u;
  struct Case {
    const char* what;
    TimHeader header;
    uint16_t word;
    std::array<uint32_t, 4> pixels;
  } cases[] = {
      {"4-bit, low nibble first, through the first CLUT",
       Header(8, 0, 0, 1, 1, 0, 100, 4, 2),
       0x4210,
       {raw(1), raw(2), raw(3), black}},
      {"8-bit, two pixels per index",
       Header(9, 0, 0, 1, 1, 0, 100, 4, 1),
       0x0102,
       {raw(3), raw(3), raw(2), raw(2)}},
      {"16-bit, four pixels per word",
       Header(2, 0, 0, 1, 1),
       0x7C1F,
       {raw(0x7C1F), raw(0x7C1F), raw(0x7C1F), raw(0x7C1F)}},
      {"16-bit with CLUT, drawn as 16-bit",
       Header(10, 0, 0, 1, 1, 0, 100, 4, 1),
       0x0001,
       {raw(1), raw(1), raw(1), raw(1)}},
      {"24-bit, raw",
       Header(3, 0, 0, 1, 1),
       0x1234,
       {raw(0x1234), raw(0x1234), raw(0x1234), raw(0x1234)}},
      {"mixed, raw",
       Header(4, 0, 0, 1, 1),
       0x1234,
       {raw(0x1234), raw(0x1234), raw(0x1234), raw(0x1234)}},
      {"4-bit without CLUT, grey levels",
       Header(0, 0, 0, 1, 1),
       0xF510,
       {grey(0), grey(17), grey(85), grey(255)}},
      {"8-bit without CLUT, grey levels",
       Header(1, 0, 0, 1, 1),
       0xFF00,
       {grey(0), grey(0), grey(255), grey(255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VramPicture p;
    std::vector<uint16_t> words(ClutWords(c.header), 0x7FFF);
    std::copy(clut.begin(), clut.begin() + std::min(clut.size(), words.size()), words.begin());
    const uint16_t image[] = {c.word};
    PlaceFind(p, {}, c.header, words, image);
    Image d = RenderVramDecoded(p);
    ASSERT_EQ(d.width, 4096u);
    ASSERT_EQ(d.height, 512u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(d.At(k, 0), c.pixels[k]) << "pixel " << k;
    EXPECT_EQ(d.At(4, 0), black);  // never written
    if (HasClut(c.header)) {
      // CLUT rows are raw, four pixels per word.
      EXPECT_EQ(d.At(0, 100), raw(clut[0]));
      EXPECT_EQ(d.At(3, 100), raw(clut[0]));
      EXPECT_EQ(d.At(4 * 3, 100), raw(clut[3]));
    }
  }
}

TEST(VramBuild, ReadsFindsFromPlainFilesAndRawImagesAndSkipsBadOnes) {
  TempDir dir;
  // A 4-bit TIM with a CLUT (CLUT at 0,480, image at 320,0) from a plain
  // file, and a 16-bit one crossing a sector gap in a raw image.
  std::vector<uint8_t> tim4 = test::BuildTim(
      {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 8, .height = 4, .seed = 3});
  std::vector<uint8_t> tim16 = test::BuildTim({.mode = 2, .width = 40, .height = 30, .seed = 5});
  // Move the 16-bit one to x = 1000: it is then clipped at the right edge.
  StoreLe16(&tim16[8 + 4], 1000);
  std::vector<uint8_t> plain(100, 0);
  plain.insert(plain.end(), tim4.begin(), tim4.end());
  test::WriteBytes(dir / "plain.bin", plain);
  std::vector<uint8_t> raw = test::BlankRawImage(4);
  const uint64_t at = sector::kPayloadOffset + 2000;  // 48 bytes before the gap
  test::PutStream(raw, true, at, tim16);
  test::WriteBytes(dir / "disc.bin", raw);

  std::vector<VramFind> finds = {
      {"000001_G_4c", dir / "plain.bin", 100, tim4.size()},
      {"000001_G_16nc", dir / "disc.bin", at, tim16.size()},
      {"000002_G_16nc", dir / "disc.bin", at, tim16.size() - 1},  // claims more than listed
      {"000003_G_4c", dir / "missing.bin", 0, 80},
  };
  Result<VramPicture> p = BuildVramPicture(finds);
  ASSERT_TRUE(p.ok()) << p.message();
  ASSERT_EQ(p->placements.size(), 2u);
  EXPECT_EQ(p->skipped.size(), 2u);
  const VramPlacement& a = p->placements[0];
  EXPECT_EQ(a.name, "000001_G_4c");
  EXPECT_EQ(a.image, (VramRect{320, 0, 8, 4}));
  EXPECT_EQ(a.clut, (VramRect{0, 480, 16, 1}));
  EXPECT_FALSE(a.clipped());
  const VramPlacement& b = p->placements[1];
  EXPECT_EQ(b.image, (VramRect{1000, 0, 40, 30}));
  EXPECT_TRUE(b.imageClipped());
  // Word by word the data as the cursor reads them.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(WordAt(*p, 320 + x, y), LoadLe16(&tim4[20 + 32 + 12 + 2 * (y * 8 + x)]));
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 24; ++x)
      ASSERT_EQ(WordAt(*p, 1000 + x, y), LoadLe16(&tim16[20 + 2 * (y * 40 + x)])) << x << "," << y;
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(WordAt(*p, k, 480), LoadLe16(&tim4[20 + 2 * k]));
}

// Reports the range and every value, and raises its cancel flag once
// `cancelAt` values have been reported.
class VramProgressRecorder : public WorkProgress {
 public:
  explicit VramProgressRecorder(size_t cancelAt) : WorkProgress(&cancel_), cancelAt_(cancelAt) {}
  void SetRange(uint64_t total) override { range = total; }
  void SetValue(uint64_t done) override {
    values.push_back(done);
    if (values.size() >= cancelAt_) cancel_ = true;
  }
  uint64_t range = 0;
  std::vector<uint64_t> values;

 private:
  std::atomic<bool> cancel_{false};
  size_t cancelAt_;
};

// The build and the placements count the finds as they read them, and a
// cancel between two finds ends them as a failure with nothing more read.
TEST(VramBuild, ProgressCountsTheFindsAndACancelEndsTheBuild) {
  TempDir dir;
  std::vector<uint8_t> tim = test::BuildTim({.mode = 2, .width = 16, .height = 8, .seed = 7});
  test::WriteBytes(dir / "a.tim", tim);
  const std::vector<VramFind> finds(5, VramFind{"000001_G_16nc", dir / "a.tim", 0, tim.size()});
  for (const bool placementsOnly : {false, true}) {
    SCOPED_TRACE(placementsOnly ? "placements" : "picture");
    auto build = [&](VramProgressRecorder& progress) {
      VramBuildOptions options;
      options.progress = &progress;
      return placementsOnly ? ReadVramPlacements(finds, options).status()
                            : BuildVramPicture(finds, options).status();
    };
    VramProgressRecorder whole(100);
    ASSERT_TRUE(build(whole).ok());
    EXPECT_EQ(whole.range, 5u);
    EXPECT_EQ(whole.values, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));

    VramProgressRecorder stopped(3);
    const Status r = build(stopped);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.declined()) << r.message();
    EXPECT_EQ(stopped.values, (std::vector<uint64_t>{0, 1, 2}));
  }
}

TEST(VramBuild, RealTimsLandAtTheirOwnOrigins) {
  TempDir dir;
  std::vector<VramFind> finds;
  std::vector<Entry> opened;  // the finds that open, in order
  size_t refused = 0;
  for (const std::string& name : test::RealTimNames()) {
    std::vector<uint8_t> bytes = test::ReadRealTim(name);
    test::WriteBytes(dir / name, bytes);
    finds.push_back({name, dir / name, 0, bytes.size()});
    Result<Entry> e = OpenEntry(dir / name, 0, bytes.size());
    if (e) {
      opened.push_back(*e);
    } else {
      ++refused;
    }
  }
  ASSERT_GE(opened.size(), 5u);
  Result<VramPicture> p = BuildVramPicture(finds);
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->skipped.size(), refused);
  ASSERT_EQ(p->placements.size(), opened.size());
  for (size_t i = 0; i < opened.size(); ++i) {
    SCOPED_TRACE(p->placements[i].name);
    const TimHeader& h = opened[i].header;
    const VramPlacement& pl = p->placements[i];
    EXPECT_EQ(pl.kind, h.kind);
    EXPECT_EQ(pl.image, (VramRect{h.imageOrgX, h.imageOrgY, h.imageWidth, h.imageHeight}));
    EXPECT_EQ(pl.hasClut, HasClut(h));
    if (pl.hasClut) {
      EXPECT_EQ(pl.clut, (VramRect{h.clutOrgX, h.clutOrgY, h.clutColours, h.clutCount}));
      EXPECT_EQ(p->firstCluts[i], std::vector<uint16_t>(opened[i].clut.begin(),
                                                        opened[i].clut.begin() + h.clutColours));
    }
  }
}

TEST(VramBuild, FindsOfOneLargeContainerGiveThePictureOfTheSameFindsAlone) {
  // The real TIMs one after another in a stream of over a megabyte, so
  // that finds lie on both sides of and across the pieces the reader takes
  // at a time; as a plain file and as a raw image. In file order and in
  // reverse, the picture is the one of each TIM read from a file of its own.
  TempDir dir;
  std::vector<uint8_t> stream(100, 0);
  std::vector<uint64_t> at;
  std::vector<VramFind> alone;
  for (const std::string& name : test::RealTimNames()) {
    std::vector<uint8_t> bytes = test::ReadRealTim(name);
    test::WriteBytes(dir / name, bytes);
    alone.push_back({name, dir / name, 0, bytes.size()});
    at.push_back(stream.size());
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    stream.insert(stream.end(), 777, 0);
  }
  ASSERT_GT(stream.size(), uint64_t{1} << 20);
  test::WriteBytes(dir / "plain.bin", stream);
  test::WriteBytes(dir / "disc.bin", test::BuildRawImage(stream, false));
  auto rawPosition = [](uint64_t i) {
    return i / sector::kPayloadSize * sector::kSize + sector::kPayloadOffset +
           i % sector::kPayloadSize;
  };
  for (bool raw : {false, true}) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(raw ? "raw" : "plain") + (reversed ? ", reversed" : ""));
      std::vector<VramFind> expectedList = alone, together;
      for (size_t k = 0; k < alone.size(); ++k)
        together.push_back({alone[k].name, dir / (raw ? "disc.bin" : "plain.bin"),
                            raw ? rawPosition(at[k]) : at[k], alone[k].size});
      if (reversed) {
        std::reverse(expectedList.begin(), expectedList.end());
        std::reverse(together.begin(), together.end());
      }
      Result<VramPicture> expected = BuildVramPicture(expectedList);
      Result<VramPicture> p = BuildVramPicture(together);
      ASSERT_TRUE(expected.ok() && p.ok());
      ASSERT_GE(p->placements.size(), 5u);
      ASSERT_EQ(p->placements.size(), expected->placements.size());
      EXPECT_EQ(p->skipped.size(), expected->skipped.size());
      for (size_t i = 0; i < p->placements.size(); ++i) {
        EXPECT_EQ(p->placements[i].name, expected->placements[i].name);
        EXPECT_EQ(p->placements[i].image, expected->placements[i].image);
        EXPECT_EQ(p->placements[i].clut, expected->placements[i].clut);
      }
      EXPECT_TRUE(p->words == expected->words);
      EXPECT_TRUE(p->owners == expected->owners);
    }
  }
}

}  // namespace
}  // namespace zp
