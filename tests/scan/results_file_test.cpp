// Results files: what is trusted, what sends the container back to the
// scanner, the line ends read, and clearing.
#include "scan/results_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/tim.h"
#include "scan/crc32.h"
#include "scan/scan_sink_recorder.h"
#include "scan/scanner.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// A 64-byte container with a good find at 10 and a bad one at 40.
std::vector<uint8_t> TwoFinds() {
  std::vector<uint8_t> bytes(64, 0);
  test::TimSpec good{.seed = 1};
  test::TimSpec bad{.seed = 1};
  bad.imageLengthDelta = 1;
  std::vector<uint8_t> g = test::BuildTim(good), b = test::BuildTim(bad);
  std::copy(g.begin(), g.end(), bytes.begin() + 10);
  std::copy(b.begin(), b.end(), bytes.begin() + 40);
  return bytes;
}

struct DamageCase {
  const char* what;
  std::string from;  // replaced in the correct file text...
  std::string to;    // ...by this
  bool everywhere = false;
};

class ResultsTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = TwoFinds();
    container_ = dir_ / "c.bin";
    test::WriteBytes(container_, bytes_);
    crc_ = Hex8(Crc32(bytes_.data(), bytes_.size()));
    correct_ = "062rc5\r\n" + crc_ +
               "\r\ngood\r\n1_G_16nc\r\n000016\r\n1x1\r\n10\r\n"
               "bad\r\n000001_B_16nc\r\n000016\r\n1x1\r\n40\r\n";
  }
  // Scans the container with `text` as its results file.
  PassResult ScanWith(const std::string& text) {
    std::filesystem::create_directories(ResultsFolderPath(dir_.path()));
    test::WriteBytes(ResultsFilePath(dir_.path(), container_),
                     std::vector<uint8_t>(text.begin(), text.end()));
    lists_.Clear();
    std::atomic<bool> stop{false};
    return ScanPass(container_, ScanOptions{dir_.path(), true, false}, stop, lists_, sink_);
  }

  test::TempDir dir_;
  std::vector<uint8_t> bytes_;
  std::string container_;
  std::string crc_;
  std::string correct_;
  ResultLists lists_;
  test::RecordingSink sink_;
};

TEST_F(ResultsTrustTest, TheScannersOwnFileIsWhatItTrusts) {
  ASSERT_EQ(ScanWith("not a results file"), PassResult::kScanned);
  EXPECT_EQ(test::ReadText(ResultsFilePath(dir_.path(), container_)), correct_);
  EXPECT_EQ(ScanWith(correct_), PassResult::kFromCache);
  ASSERT_EQ(lists_.good.size(), 1u);
  ASSERT_EQ(lists_.bad.size(), 1u);
  EXPECT_EQ(lists_.good.rows[0].name(), "000001_G_16nc");
  EXPECT_EQ(lists_.bad.rows[0].name(), "000001_B_16nc");
  EXPECT_EQ(lists_.bad.offsets[0], 40u);
}

TEST_F(ResultsTrustTest, AcceptedVariations) {
  std::string lower = crc_;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const DamageCase cases[] = {
      {"lower-case CRC", crc_, lower},
      {"CRC with a $", "\r\n" + crc_, "\r\n$" + crc_},
      {"LF line ends", "\r\n", "\n", true},
      {"lone CR line ends", "\r\n", "\r", true},
      {"name number ignored", "1_G_16nc", "77_G_16nc"},
      {"no final line end", "\r\n40\r\n", "\r\n40"},
      {"size of the largest TIM", "\r\n000016\r\n1x1\r\n10", "\r\n300020\r\n1x1\r\n10"},
  };
  for (const DamageCase& k : cases) {
    std::string text = correct_;
    for (size_t at = text.find(k.from); at != std::string::npos;
         at = k.everywhere ? text.find(k.from, at + k.to.size()) : std::string::npos)
      text.replace(at, k.from.size(), k.to);
    EXPECT_EQ(ScanWith(text), PassResult::kFromCache) << k.what;
  }
}

TEST_F(ResultsTrustTest, EveryDamageMeansTheContainerIsScannedAgain) {
  const DamageCase cases[] = {
      {"tag case", "062rc5", "062RC5"},
      {"tag with a space", "062rc5", "062rc5 "},
      {"other CRC", crc_, "0BADF00D"},
      {"CRC wider than 32 bits", crc_, "1" + crc_},
      {"list word", "good", "Good"},
      {"list word with a space", "bad\r\n", "bad \r\n"},
      {"name without '_'", "1_G_16nc", "1G16nc"},
      {"name without a number", "1_G_16nc", "_G_16nc"},
      {"name number not decimal", "1_G_16nc", "x_G_16nc"},
      {"letter of the other list", "1_G_16nc", "1_B_16nc"},
      {"unknown letter", "1_G_16nc", "1_X_16nc"},
      {"unknown suffix", "1_G_16nc", "1_G_17nc"},
      {"suffix case", "1_G_16nc", "1_G_16NC"},
      {"path separator", "1_G_16nc", "1_G_16nc/../../evil"},
      {"backslash", "1_G_16nc", "1_G_..\\evil"},
      {"dot dot", "000001_B_16nc", "000001_B_.."},
      {"size not hex", "\r\n000016\r\n1x1\r\n10", "\r\n00001G\r\n1x1\r\n10"},
      {"size empty", "\r\n000016\r\n1x1\r\n10", "\r\n\r\n1x1\r\n10"},
      {"size too long", "\r\n000016\r\n1x1\r\n10", "\r\n00000000000000016\r\n1x1\r\n10"},
      // Sizes no TIM reaches: one byte past the largest, and one that wraps
      // offset + size past 2^64.
      {"size above the largest TIM", "\r\n000016\r\n1x1\r\n10", "\r\n300021\r\n1x1\r\n10"},
      {"size wrapping 64 bits", "\r\n000016\r\n1x1\r\n10", "\r\nFFFFFFFFFFFFFFE0\r\n1x1\r\n10"},
      {"resolution without x", "1x1\r\n10", "1X1\r\n10"},
      {"resolution half", "1x1\r\n10", "1x\r\n10"},
      {"resolution signed", "1x1\r\n10", "-1x1\r\n10"},
      {"resolution with spaces", "1x1\r\n10", "1 x 1\r\n10"},
      {"offset negative", "\r\n10\r\n", "\r\n-10\r\n"},
      {"offset signed", "\r\n10\r\n", "\r\n+10\r\n"},
      {"offset not a number", "\r\n10\r\n", "\r\nten\r\n"},
      {"offset with trailing text", "\r\n10\r\n", "\r\n10 \r\n"},
      {"offset at the container size", "\r\n40\r\n", "\r\n64\r\n"},
      {"offset overflowing 64 bits", "\r\n40\r\n", "\r\n99999999999999999999999\r\n"},
      {"record cut short", "\r\n1x1\r\n40\r\n", "\r\n1x1\r\n"},
      {"blank line between records", "\r\nbad\r\n", "\r\n\r\nbad\r\n"},
      {"trailing line", "\r\n40\r\n", "\r\n40\r\nbad\r\n"},
      {"trailing blank line", "\r\n40\r\n", "\r\n40\r\n\r\n"},
      {"zero byte inside a line", "1_G_16nc", std::string("1_G_16", 6) + '\0' + "nc"},
  };
  for (const DamageCase& k : cases) {
    std::string text = correct_;
    size_t at = text.find(k.from);
    ASSERT_NE(at, std::string::npos) << k.what;
    text.replace(at, k.from.size(), k.to);
    EXPECT_EQ(ScanWith(text), PassResult::kScanned) << k.what;
    // The rescan replaced the damaged file with a correct one.
    EXPECT_EQ(test::ReadText(ResultsFilePath(dir_.path(), container_)), correct_) << k.what;
    EXPECT_EQ(lists_.good.size() + lists_.bad.size(), 2u) << k.what;
  }
}

TEST(ResultsFile, Names) {
  EXPECT_EQ(ResultsFilePath("/w/", "/some/folder/GAME.BIN"), "/w/results/GAME.BIN.fsr");
  EXPECT_EQ(ResultsFilePath("/w/", "GAME.BIN"), "/w/results/GAME.BIN.fsr");
  struct Case {
    const char* suffix;
    uint8_t kind;
  } cases[] = {{"4nc", kKind4NoClut},     {"8nc", kKind8NoClut}, {"16nc", kKind16},
               {"24nc", kKind24},         {"Mix04", kKindMixed}, {"4c", kKind4Clut},
               {"8c", kKind8Clut},        {"16c", kKind16Clut},  {"24c", kKind24Clut},
               {"Mix0C", kKindMixedClut}, {"", kKindNone},       {"mix0c", kKindNone}};
  for (const Case& c : cases) EXPECT_EQ(KindOfSuffix(c.suffix), c.kind) << c.suffix;
}

TEST(ResultsFile, HeaderOnlyFileIsTrustedWithoutRows) {
  std::optional<ResultsFile> f = ParseResults(ResultsHeader(0x1A2B3C4D), 10);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->crc, 0x1A2B3C4Du);
  EXPECT_TRUE(f->records.empty());
  EXPECT_EQ(ResultsHeader(0xAB), "062rc5\r\n000000AB\r\n");
}

TEST(ResultsFile, WritingNeedsTheResultsFolder) {
  test::TempDir dir;
  EXPECT_TRUE(WriteResultsFile(dir.path(), "/x/c.bin", ResultsHeader(1)).ok());
  EXPECT_FALSE(test::Exists(ResultsFilePath(dir.path(), "/x/c.bin")));
  std::filesystem::create_directories(ResultsFolderPath(dir.path()));
  EXPECT_TRUE(WriteResultsFile(dir.path(), "/x/c.bin", ResultsHeader(1)).ok());
  EXPECT_EQ(test::ReadText(ResultsFilePath(dir.path(), "/x/c.bin")), "062rc5\r\n00000001\r\n");
}

TEST(ResultsFile, ClearDeletesResultsFilesAndTheFolderWhenEmpty) {
  test::TempDir dir;
  std::string folder = ResultsFolderPath(dir.path());
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.bin.fsr", "b.fsr", "notes.txt"})
    test::WriteBytes(folder + name, std::vector<uint8_t>{'x'});
  EXPECT_TRUE(ClearResults(dir.path()).ok());
  EXPECT_FALSE(test::Exists(folder + "a.bin.fsr"));
  EXPECT_FALSE(test::Exists(folder + "b.fsr"));
  EXPECT_TRUE(test::Exists(folder + "notes.txt"));  // keeps the folder
  std::filesystem::remove(folder + "notes.txt");
  EXPECT_TRUE(ClearResults(dir.path()).ok());
  EXPECT_FALSE(test::Exists(folder));
  EXPECT_TRUE(ClearResults(dir.path()).ok());  // nothing to clear
}

}  // namespace
}  // namespace zp
