// Narrowing a result list: each filter field on a list of every kind, the
// fields together, rows the filter cannot read, and appending in steps.
#include "scan/find_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace zp {
namespace {

// One row of every kind the lists show, with sizes and disc files that
// tell the cases apart; row 10 lies outside any disc file.
ResultList EveryKindList() {
  struct Row {
    const char* tail;
    const char* resolution;
    const char* discFile;
  };
  const Row rows[] = {
      {"_G_4c", "16x16", "DATA/FONT.TIM"},        // 1
      {"_G_4nc", "64x32", "DATA/FONT.TIM"},       // 2
      {"_G_8c", "128x128", "CHR/HERO.TIM"},       // 3
      {"_G_8nc", "256x8", "CHR/hero2.tim"},       // 4
      {"_G_16nc", "320x240", "MOVIE/TITLE.BIN"},  // 5
      {"_G_16c", "32x256", "MOVIE/TITLE.BIN"},    // 6
      {"_G_24nc", "640x480", "MOVIE/END.BIN"},    // 7
      {"_G_24c", "8x8", "MOVIE/END.BIN"},         // 8
      {"_G_Mix04", "100x100", "SYS/MIX.BIN"},     // 9
      {"_G_Mix0C", "100x100", ""},                // 10
  };
  ResultList list;
  for (size_t i = 0; i < std::size(rows); ++i) {
    ResultRow row(std::to_string(1000001 + i).substr(1) + rows[i].tail, "000100",
                  rows[i].resolution);
    list.AppendNamed(row, 16 * i, "/disc.bin",
                     *rows[i].discFile ? rows[i].discFile : "(outside any file)");
  }
  return list;
}

std::vector<uint32_t> Numbers(const ResultList& list, const FindFilter& f) {
  std::vector<uint32_t> numbers;
  for (uint32_t at : PassingRows(list, f)) numbers.push_back(at + 1);
  return numbers;
}

struct FilterCase {
  const char* what;
  FindFilter filter;
  std::vector<uint32_t> rows;  // row numbers that pass
};

TEST(FindFilter, EachFieldNarrowsByWhatTheRowSays) {
  const ResultList list = EveryKindList();
  const FilterCase cases[] = {
      {"nothing set", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"4-bit", {.depths = kDepth4}, {1, 2}},
      {"8-bit", {.depths = kDepth8}, {3, 4}},
      {"16-bit", {.depths = kDepth16}, {5, 6}},
      {"24-bit", {.depths = kDepth24}, {7, 8}},
      {"mixed", {.depths = kDepthMixed}, {9, 10}},
      {"4 and 24", {.depths = kDepth4 | kDepth24}, {1, 2, 7, 8}},
      {"no depth", {.depths = 0}, {}},
      {"with CLUT", {.clut = ClutWanted::kWith}, {1, 3, 6, 8, 10}},
      {"without CLUT", {.clut = ClutWanted::kWithout}, {2, 4, 5, 7, 9}},
      {"width from 128", {.minWidth = 128}, {3, 4, 5, 7}},
      {"width exactly met", {.minWidth = 640}, {7}},
      {"height from 128", {.minHeight = 128}, {3, 5, 6, 7}},
      {"both sizes", {.minWidth = 100, .minHeight = 100}, {3, 5, 7, 9, 10}},
      {"disc text ignores case", {.discText = "hero"}, {3, 4}},
      {"disc text in the middle", {.discText = "/t"}, {5, 6}},
      {"outside any file is its own text", {.discText = "outside"}, {10}},
      {"disc text found nowhere", {.discText = "ZZZ"}, {}},
      {"all together",
       {.depths = kDepth16 | kDepth24,
        .clut = ClutWanted::kWithout,
        .minWidth = 400,
        .discText = "movie"},
       {7}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Numbers(list, c.filter), c.rows);
    EXPECT_EQ(c.filter.Narrows(), &c != &cases[0]);
  }
}

// A list without disc files (a plain file's finds) fails any disc text; a
// row whose Name or Resolution the filter cannot read (a damaged results
// file) passes only what needs no reading.
TEST(FindFilter, RowsItCannotReadFailOnlyTheFieldsThatNeedThem) {
  ResultList plain;
  plain.Append("_G_4c", "000050", "16x2", 0, "/a");
  EXPECT_TRUE(PassingRows(plain, {.discText = "a"}).empty());
  EXPECT_EQ(PassingRows(plain, {.depths = kDepth4}).size(), 1u);

  ResultList damaged;
  damaged.AppendNamed(ResultRow("000001_G_zz", "000050", "16-2"), 0, "/a");
  damaged.AppendNamed(ResultRow("nobar", "000050", "x"), 0, "/a");
  EXPECT_EQ(PassingRows(damaged, {}).size(), 2u);
  EXPECT_TRUE(PassingRows(damaged, {.depths = kEveryDepth, .clut = ClutWanted::kWithout}).empty());
  EXPECT_TRUE(PassingRows(damaged, {.depths = kDepth4 | kDepth8}).empty());
  EXPECT_TRUE(PassingRows(damaged, {.minWidth = 1}).empty());
}

// The rows follow the display order, and narrowing from a position on (as
// rows are appended during a scan) gives the tail of the whole answer.
TEST(FindFilter, FollowsTheDisplayOrderAndAppendsInSteps) {
  ResultList list = EveryKindList();
  list.SortByResolution();
  const FindFilter wide{.minWidth = 100};
  const std::vector<uint32_t> all = PassingRows(list, wide);
  ASSERT_FALSE(all.empty());
  for (uint32_t at : all) EXPECT_TRUE(wide.Passes(list, list.rows[at]));
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1], all[i]);
  std::vector<uint32_t> stepped = PassingRows(list, wide, 0);
  stepped.resize(std::count_if(stepped.begin(), stepped.end(), [](uint32_t at) { return at < 5; }));
  for (uint32_t at : PassingRows(list, wide, 5)) stepped.push_back(at);
  EXPECT_EQ(stepped, all);
}

TEST(FindFilter, CounterSaysShownOfTotal) {
  EXPECT_EQ(FilteredCounterText(3, 1234567, 0, 9), "3 of 1234567 (G)/0 of 9 (B)");
}

}  // namespace
}  // namespace zp
