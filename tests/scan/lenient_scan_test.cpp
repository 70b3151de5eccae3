// Scans under the lenient header rule: the real textures it is for, the
// rows it adds, and results files kept apart from the strict ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/tim.h"
#include "scan/results_file.h"
#include "scan/scan_sink_recorder.h"
#include "scan/scanner.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::TimSpec;

struct Row {
  std::string name, size, resolution;
  uint64_t offset;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name << " " << r.size << " " << r.resolution << " @" << r.offset;
}

std::vector<Row> RowsOf(const ResultList& list) {
  std::vector<Row> rows;
  for (size_t i = 0; i < list.size(); ++i)
    rows.push_back({std::string(list.rows[i].name()), std::string(list.rows[i].size()),
                    std::string(list.rows[i].resolution()), list.offsets[i]});
  return rows;
}

class LenientScanTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ / name;
    test::WriteBytes(path, bytes);
    return path;
  }
  PassResult Scan(const std::string& path, bool lenient, const std::string& work) {
    ScanOptions o;
    o.workFolder = work;
    o.lenient = lenient;
    lists_.Clear();
    return ScanPass(path, o, lists_, sink_);
  }
  PassResult Scan(const std::string& path, bool lenient) { return Scan(path, lenient, Work()); }
  std::string Work() const { return dir_ / "work/"; }

  test::TempDir dir_;
  ResultLists lists_;
  test::RecordingSink sink_;
};

// The rows of every real texture file under the strict rule, as they have
// always been, and under the lenient rule, which adds the two files whose
// flag words carry bits above the mode.
TEST_F(LenientScanTest, RealTexturesUnderBothRules) {
  struct Expected {
    std::vector<Row> good, bad;
  };
  const std::map<std::string, Expected> strict = {
      {"madnight_residential_street.tim", {{{"000001_G_8c", "004220", "128x128", 0}}, {}}},
      {"n00brom_font.tim", {{}, {}}},
      {"ps1tests_cube16.tim", {{{"000001_G_16nc", "008014", "128x128", 0}}, {}}},
      {"psn00b_ball16c.tim", {{{"000001_G_4c", "0000C0", "16x16", 0}}, {}}},
      {"psn00b_bungirl.tim", {{{"000001_G_8c", "004220", "128x128", 0}}, {}}},
      {"psn00b_bunpattern24.tim", {{{"000001_G_24nc", "0E1014", "640x480", 0}}, {}}},
      {"psn00b_dbugfont.tim", {{}, {{"000001_B_4c", "000840", "128x32", 0}}}},
      {"psn00b_gte_texture.tim", {{}, {{"000001_B_8c", "004220", "128x128", 0}}}},
      {"psn00b_lamelotl16c.tim", {{{"000001_G_4c", "006040", "192x256", 0}}, {}}},
      {"psn00b_texture64.tim", {{{"000001_G_4c", "000840", "64x64", 0}}, {}}},
      {"psn00b_tiles_256.tim", {{}, {}}},
  };
  std::map<std::string, Expected> lenient = strict;
  lenient["n00brom_font.tim"] = {{}, {{"000001_B_4c", "000C40", "64x96", 0}}};
  lenient["psn00b_tiles_256.tim"] = {{}, {{"000001_B_8c", "010220", "256x256", 0}}};

  std::vector<std::string> names = test::RealTimNames();
  ASSERT_EQ(names.size(), strict.size());
  for (const std::string& name : names) {
    std::string path = Put(name, test::ReadRealTim(name));
    for (bool rule : {false, true}) {
      const Expected& want = (rule ? lenient : strict).at(name);
      ASSERT_EQ(Scan(path, rule), PassResult::kScanned) << name;
      EXPECT_EQ(RowsOf(lists_.good), want.good) << name << (rule ? " lenient" : " strict");
      EXPECT_EQ(RowsOf(lists_.bad), want.bad) << name << (rule ? " lenient" : " strict");
    }
  }
}

// A container with a clean find, a bad one, and lenient finds of each kind
// of junk, the rows a strict and a lenient scan make of it.
std::vector<uint8_t> MixedContainer() {
  std::vector<uint8_t> bytes;
  auto add = [&](const TimSpec& s) {
    bytes.insert(bytes.end(), 10, 0);
    std::vector<uint8_t> t = test::BuildTim(s);
    bytes.insert(bytes.end(), t.begin(), t.end());
  };
  add({.seed = 1});                                                                    // good at 10
  add({.mode = 8, .clutColours = 16, .clutCount = 1, .flagBits = 0x7C40, .seed = 2});  // lenient 4c
  add({.imageLengthDelta = 2, .seed = 3});                                             // bad 16nc
  add({.mode = 9, .clutColours = 4, .clutCount = 1, .flagBits = 0xF600, .seed = 4});   // lenient 8c
  return bytes;
}

TEST_F(LenientScanTest, LenientFindsJoinTheBadListNamedByTheirLowBits) {
  std::string path = Put("mixed.bin", MixedContainer());
  Scan(path, false);
  std::vector<Row> strictGood = RowsOf(lists_.good), strictBad = RowsOf(lists_.bad);
  ASSERT_EQ(strictGood.size(), 1u);
  ASSERT_EQ(strictBad.size(), 1u);
  EXPECT_EQ(strictBad[0].name, "000001_B_16nc");

  Scan(path, true);
  EXPECT_EQ(RowsOf(lists_.good), strictGood);
  std::vector<Row> bad = RowsOf(lists_.bad);
  ASSERT_EQ(bad.size(), 3u);
  EXPECT_EQ(bad[0].name, "000001_B_4c");
  EXPECT_EQ(bad[1].name, "000002_B_16nc");
  EXPECT_EQ(bad[2].name, "000003_B_8c");
  EXPECT_EQ(bad[1].offset, strictBad[0].offset);
}

TEST_F(LenientScanTest, EachRuleAnswersFromItsOwnResultsFile) {
  std::string path = Put("mixed.bin", MixedContainer());
  // The strict file as a work folder that never saw a lenient scan has it.
  test::TempDir alone;
  ASSERT_EQ(Scan(path, false, alone.path()), PassResult::kScanned);
  const std::string strictAlone = test::ReadText(ResultsFilePath(alone.path(), path));

  ASSERT_EQ(Scan(path, false), PassResult::kScanned);
  std::vector<Row> strictRows = RowsOf(lists_.bad);
  ASSERT_EQ(Scan(path, true), PassResult::kScanned);  // not answered from the strict file
  std::vector<Row> lenientRows = RowsOf(lists_.bad);
  const std::string strictFile = test::ReadText(ResultsFilePath(Work(), path));
  const std::string lenientFile = test::ReadText(ResultsFilePath(Work(), path, true));
  EXPECT_EQ(strictFile, strictAlone);
  EXPECT_EQ(ResultsFilePath(Work(), path, true), Work() + "results-lenient/mixed.bin.fsr");
  EXPECT_NE(lenientFile.find("bad\r\n000001_B_4c\r\n"), std::string::npos) << lenientFile;
  EXPECT_EQ(strictFile.find("_B_4c"), std::string::npos) << strictFile;

  // Each is answered from its own file, in either order.
  for (bool rule : {false, true, true, false}) {
    ASSERT_EQ(Scan(path, rule), PassResult::kFromCache) << rule;
    EXPECT_EQ(RowsOf(lists_.bad), rule ? lenientRows : strictRows) << rule;
  }
  EXPECT_EQ(test::ReadText(ResultsFilePath(Work(), path)), strictAlone);

  // Clearing removes both; the next scans of either kind scan again.
  EXPECT_TRUE(ClearResults(Work()).ok());
  EXPECT_FALSE(test::Exists(ResultsFolderPath(Work())));
  EXPECT_FALSE(test::Exists(ResultsFolderPath(Work(), true)));
  EXPECT_EQ(Scan(path, true), PassResult::kScanned);
  EXPECT_EQ(Scan(path, false), PassResult::kScanned);
}

TEST_F(LenientScanTest, ClearingKeepsAFolderThatHoldsOtherFiles) {
  const std::string lenientFolder = ResultsFolderPath(Work(), true);
  std::filesystem::create_directories(lenientFolder);
  std::filesystem::create_directories(ResultsFolderPath(Work()));
  test::WriteBytes(lenientFolder + "a.bin.fsr", std::vector<uint8_t>{'x'});
  test::WriteBytes(lenientFolder + "notes.txt", std::vector<uint8_t>{'x'});
  EXPECT_TRUE(ClearResults(Work()).ok());
  EXPECT_FALSE(test::Exists(lenientFolder + "a.bin.fsr"));
  EXPECT_TRUE(test::Exists(lenientFolder + "notes.txt"));
  EXPECT_FALSE(test::Exists(ResultsFolderPath(Work())));
}

}  // namespace
}  // namespace zp
