// The result lists: names and numbers, sorting by the three columns, the
// prefix search, and the counter text.
#include "scan/result_lists.h"

#include <gtest/gtest.h>

namespace zp {
namespace {

std::vector<std::string> Names(const ResultList& l) {
  std::vector<std::string> out;
  for (const ResultRow& r : l.rows) out.emplace_back(r.name());
  return out;
}

ResultList ThreeRows() {
  ResultList l;
  l.Append("_G_4c", "000050", "16x2", 100, "/a");
  l.Append("_G_16nc", "000016", "1x1", 200, "/b");
  l.Append("_G_8c", "000620", "32x32", 300, "/c");
  return l;
}

TEST(ResultLists, AppendNumbersRows) {
  ResultList l = ThreeRows();
  EXPECT_EQ(Names(l), (std::vector<std::string>{"000001_G_4c", "000002_G_16nc", "000003_G_8c"}));
  EXPECT_EQ(l.offsets[2], 300u);
  EXPECT_EQ(l.sources[1], "/b");
  ResultLists both;
  both.good = l;
  both.bad.Append("_B_24c", "000040", "3x2", 7, "/d");
  EXPECT_EQ(both.CounterText(), "3 (G)/1 (B)");
  both.Clear();
  EXPECT_EQ(both.CounterText(), "0 (G)/0 (B)");
}

// Each path is kept once: rows of files that come in runs, come back and
// interleave still find their own file, also after a reservation, a copy
// and a clear.
TEST(ResultLists, EveryRowKeepsItsSource) {
  const std::vector<std::string> files = {"/a", "/a", "/b", "/a", "/c", "/c", "/b", ""};
  ResultList l;
  l.Reserve(3);
  for (size_t i = 0; i < files.size(); ++i) l.Append("_G_4c", "000050", "1x1", i, files[i]);
  l.Reserve(100);
  l.Append("_B_4c", "000050", "1x1", 99, "/d");
  const ResultList copy = l;
  for (const ResultList* list : {static_cast<const ResultList*>(&l), &copy}) {
    ASSERT_EQ(list->sources.size(), files.size() + 1);
    std::vector<std::string> seen(list->sources.begin(), list->sources.end());
    std::vector<std::string> want = files;
    want.push_back("/d");
    EXPECT_EQ(seen, want);
    EXPECT_EQ(list->sources[6], "/b");
    EXPECT_EQ(list->sources.back(), "/d");
  }
  l.Clear();
  EXPECT_TRUE(l.sources.empty());
  l.Append("_G_4c", "000050", "1x1", 0, "/e");
  EXPECT_EQ(l.sources.front(), "/e");
  EXPECT_EQ(copy.sources[4], "/c");
}

TEST(ResultLists, RowIndexOfName) {
  struct Case {
    const char* name;
    std::optional<size_t> index;
  } cases[] = {{"000012_G_4c", 11},      {"1_B_8c", 0},           {"000000_G_4c", std::nullopt},
               {"000012", std::nullopt}, {"_G_4c", std::nullopt}, {"12a_G_4c", std::nullopt},
               {"1234567_G_4c", 1234566}};
  for (const Case& c : cases) EXPECT_EQ(RowIndexOfName(c.name), c.index) << c.name;
}

TEST(ResultLists, SortingMovesRowsOnly) {
  ResultList l = ThreeRows();
  l.SortBySize();  // ascending
  EXPECT_EQ(Names(l), (std::vector<std::string>{"000002_G_16nc", "000001_G_4c", "000003_G_8c"}));
  // The third row still finds its own find through its number.
  EXPECT_EQ(l.offsets[*RowIndexOfName(l.rows[2].name())], 300u);
  l.SortByName();
  l.SortBySize();  // descending: a Name sort in between does not reset it
  EXPECT_EQ(Names(l), (std::vector<std::string>{"000003_G_8c", "000001_G_4c", "000002_G_16nc"}));
  EXPECT_EQ(l.sizeSort, SizeSort::kDescending);
  l.SortByResolution();  // 1x1 < 16x2 < 32x32, width first
  EXPECT_EQ(Names(l), (std::vector<std::string>{"000002_G_16nc", "000001_G_4c", "000003_G_8c"}));
  l.SortByName();
  EXPECT_EQ(Names(l), (std::vector<std::string>{"000001_G_4c", "000002_G_16nc", "000003_G_8c"}));
  EXPECT_EQ(l.offsets, (std::vector<uint64_t>{100, 200, 300}));
}

TEST(ResultLists, NameSortReadsNumbersNotText) {
  ResultList l;
  for (int k = 0; k < 3; ++k) l.Append("_G_4c", "000050", "1x1", 0, "");
  l.rows[0].SetName("1000000_G_4c");  // a seven-digit row sorts after 000002
  l.SortByName();
  EXPECT_EQ(Names(l), (std::vector<std::string>{"000002_G_4c", "000003_G_4c", "1000000_G_4c"}));
}

TEST(ResultLists, FindPrefixIgnoresCaseAndStartsAtTheTop) {
  ResultList l = ThreeRows();
  EXPECT_EQ(l.FindPrefix("000001"), 0u);
  EXPECT_EQ(l.FindPrefix("000003_g_8C"), 2u);
  EXPECT_EQ(l.FindPrefix("0000"), 0u);
  EXPECT_EQ(l.FindPrefix("9"), std::nullopt);
}

}  // namespace
}  // namespace zp
