// The result lists: names and numbers, sorting by the three columns, the
// prefix search, and the counter text.
#include "scan/result_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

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

// A row shows its texts exactly as they were made or loaded, whatever their
// length: the ordinary ones of a scan, empty ones, ones just inside and just
// past what a row holds by itself, and very long ones. They survive a copy
// of the list, every sort, and are found again by their full Name.
TEST(ResultLists, EveryTextIsKeptExactly) {
  struct Case {
    std::string tail, size, resolution;
  };
  const Case cases[] = {
      {"_G_4c", "000050", "16x2"},                              // a scan's row
      {"_", "", ""},                                            // empty Size and Resolution
      {"_G_16nc", "", "1x1"},                                   // an empty Size
      {"_G_8c6789012", "000620", "32x32"},                      // 29 bytes in all, the most inline
      {"_G_8c67890123", "000620", "32x32"},                     // 30 bytes
      {"_B_Mix0C", "0000000000300020", "262140x65535"},         // long but valid in a results file
      {std::string("_G_\0\r\n", 6), "00004a", "0x0"},           // control bytes and lower case
      {"_G_" + std::string(300, 'n'), std::string(70000, 'F'),  // past what one byte counts
       std::string(1000, '7') + "x" + std::string(1000, '3')},
      {"_G_24c", "000016", ""},  // an empty Resolution
  };
  const size_t n = std::size(cases);
  ResultList original;
  std::vector<std::string> names;
  for (size_t k = 0; k < n; ++k) {
    const Case& c = cases[k];
    EXPECT_EQ(original.Append(c.tail, c.size, c.resolution, 10 * k, "/s"), k);
    char number[16];
    std::snprintf(number, sizeof number, "%06zu", k + 1);
    names.push_back(number + c.tail);
  }
  ResultList l = original;  // the rows copied, long texts and all
  original.Clear();
  const auto expectExact = [&](const char* after) {
    ASSERT_EQ(l.rows.size(), n) << after;
    std::vector<bool> seen(n, false);
    for (const ResultRow& row : l.rows) {
      const std::optional<size_t> k = RowIndexOfName(row.name());
      ASSERT_TRUE(k && *k < n) << after;
      seen[*k] = true;
      EXPECT_EQ(row.name(), names[*k]) << after << " row " << *k;
      EXPECT_EQ(row.size(), cases[*k].size) << after << " row " << *k;
      EXPECT_EQ(row.resolution(), cases[*k].resolution) << after << " row " << *k;
      EXPECT_EQ(l.offsets[*k], 10 * *k) << after;
      // The first row named so from the top is this one, in any case.
      const std::optional<size_t> at = l.FindPrefix(names[*k]);
      ASSERT_TRUE(at) << after << " row " << *k;
      EXPECT_EQ(l.rows[*at].name(), names[*k]) << after;
      std::string upper = names[*k];
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(l.FindPrefix(upper), at) << after << " row " << *k;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), std::ptrdiff_t(n)) << after;
  };
  expectExact("appending");
  l.SortBySize();
  expectExact("the Size sort");
  l.SortBySize();
  expectExact("the descending Size sort");
  l.SortByResolution();
  expectExact("the Resolution sort");
  EXPECT_EQ(l.rows.back().resolution().size(), 2001u) << "the widest sorts last";
  l.SortByName();
  expectExact("the Name sort");
  EXPECT_EQ(Names(l), names);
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
