// Results files: what is trusted, what sends the container back to the
// scanner, the line ends read, and clearing.
#include "scan/results_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/tim.h"
#include "scan/crc32.h"
#include "scan/scan_sink_recorder.h"
#include "scan/scanner.h"
#include "support/results_records.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

// Formats a CRC as eight upper-case hex digits, zero-padded, the form the header's second line
// takes. For example, 0xAB gives "000000AB", the same text ResultsHeader(0xAB) is checked to
// produce below.
std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// A 64-byte container with a good find at 10 and a bad one at 40.
std::vector<uint8_t> TwoFinds() {
  // Both TIMs come from the same seed. The bad one differs only by imageLengthDelta = 1, which is
  // enough for the scan to list it as bad. Offsets 10 and 40 are the ones correct_ records. With
  // the listed size 000016 read as hex (22 bytes, as the "size not hex" case implies), the finds
  // span 10..32 and 40..62, both inside the 64 bytes.
  std::vector<uint8_t> bytes(64, 0);
  test::TimSpec good{.seed = 1};
  test::TimSpec bad{.seed = 1};
  bad.imageLengthDelta = 1;
  std::vector<uint8_t> g = test::BuildTim(good), b = test::BuildTim(bad);
  std::copy(g.begin(), g.end(), bytes.begin() + 10);
  std::copy(b.begin(), b.end(), bytes.begin() + 40);
  return bytes;
}

// One edit of correct_. The accepted-variation loop honours everywhere by replacing each match.
// The damage loop ignores it and replaces only the first match.
struct DamageCase {
  const char* what;
  std::string from;  // replaced in the correct file text...
  std::string to;    // ...by this
  bool everywhere = false;
};

class ResultsTrustTest : public ::testing::Test {
 protected:
  // correct_ is the exact text the scanner writes for TwoFinds, so tests can compare whole files.
  // The good record's number is written unpadded ("1_G_16nc") while the bad one keeps six digits
  // ("000001_B_16nc").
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
    // The results folder is created first because the results file is written straight into it.
    std::filesystem::create_directories(ResultsFolderPath(dir_.path()));
    test::WriteBytes(ResultsFilePath(dir_.path(), container_),
                     std::vector<uint8_t>(text.begin(), text.end()));
    // Clearing the lists makes each case's row counts start from zero instead of adding to the
    // previous case's.
    lists_.Clear();
    return ScanPass(container_, ScanOptions{dir_.path(), true, false}, lists_, sink_);
  }

  test::TempDir dir_;
  std::vector<uint8_t> bytes_;
  std::string container_;
  std::string crc_;
  std::string correct_;
  ResultLists lists_;
  test::RecordingSink sink_;
};

// A junk file forces a scan, and that scan replaces the junk with the scanner's own text, which
// must equal correct_. Feeding that text back is then answered from cache, and the good row comes
// back renumbered to six digits.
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
      // Listed for the bad find: a header the scan lists as bad leaves the
      // listed size in force (see below for a good one).
      {"size of the largest TIM", "\r\n000016\r\n1x1\r\n40", "\r\n300020\r\n1x1\r\n40"},
      {"smaller size of a bad find", "\r\n000016\r\n1x1\r\n40", "\r\n000014\r\n1x1\r\n40"},
  };
  // The search resumes at at + k.to.size(), just past the inserted text, so the replacement is
  // never matched again. For example, "\r\n" to "\n" would otherwise keep finding nothing new but
  // could re-scan the same spot. Without everywhere, only the first match changes.
  for (const DamageCase& k : cases) {
    std::string text = correct_;
    for (size_t at = text.find(k.from); at != std::string::npos;
         at = k.everywhere ? text.find(k.from, at + k.to.size()) : std::string::npos)
      text.replace(at, k.from.size(), k.to);
    // Every variation must still be trusted, so no rescan happens.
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
      // A size the good header at the offset contradicts, larger or smaller:
      // no scan of these bytes wrote it.
      {"size larger than the good header's", "\r\n000016\r\n1x1\r\n10", "\r\n000600\r\n1x1\r\n10"},
      {"size smaller than the good header's", "\r\n000016\r\n1x1\r\n10", "\r\n000014\r\n1x1\r\n10"},
  };
  // Only the first match is damaged. For "\r\n10\r\n" that is the good record's offset line,
  // because the good record comes first in correct_.
  for (const DamageCase& k : cases) {
    std::string text = correct_;
    size_t at = text.find(k.from);
    // A case whose from-text is absent would test nothing, so it fails loudly instead.
    ASSERT_NE(at, std::string::npos) << k.what;
    text.replace(at, k.from.size(), k.to);
    // Any damage must send the container back to the scanner rather than loading a partial or
    // altered list.
    EXPECT_EQ(ScanWith(text), PassResult::kScanned) << k.what;
    // The rescan replaced the damaged file with a correct one.
    EXPECT_EQ(test::ReadText(ResultsFilePath(dir_.path(), container_)), correct_) << k.what;
    // Both finds are listed once, and nothing from the damaged file is added on top.
    EXPECT_EQ(lists_.good.size() + lists_.bad.size(), 2u) << k.what;
  }
}

// The results file changes in place between the check of its records and
// their loading (here: cut mid-record once its CRC has been found to
// match): nothing of it is listed, and the container is scanned instead.
TEST_F(ResultsTrustTest, AFileThatChangesBeforeItsRowsAreLoadedIsNotTrusted) {
  // Cutting the last 8 bytes removes "x1\r\n40\r\n", which leaves the bad record ending
  // mid-resolution with "…\r\n1".
  const std::string path = ResultsFilePath(dir_.path(), container_);
  const std::string cut = correct_.substr(0, correct_.size() - 8);
  // The status "0000000000" arrives after "Calculating CRC32" and before any row. Rewriting the
  // same path at that moment changes the file between its check and the loading of its records.
  sink_.onStatus = [&](std::string_view status) {
    if (status == "0000000000") std::ofstream(path, std::ios::binary) << cut;  // same file
  };
  // The scan still finds both finds, at 10 and 40.
  EXPECT_EQ(ScanWith(correct_), PassResult::kScanned);
  ASSERT_EQ(sink_.rows.size(), 2u);
  EXPECT_EQ(sink_.rows[0].offset, 10u);
  EXPECT_EQ(sink_.rows[1].offset, 40u);
  ASSERT_EQ(lists_.good.size(), 1u);
  ASSERT_EQ(lists_.bad.size(), 1u);
  EXPECT_EQ(lists_.good.rows.size(), 1u);
  // A single source entry shows that no row from the cut file reached the bad list alongside the
  // scanned one.
  EXPECT_EQ(lists_.bad.sources.size(), 1u);
  // The rescan overwrote the cut file with the full correct text.
  EXPECT_EQ(test::ReadText(path), correct_);
}

// One record as a walk reports it, held in owned strings. Defaulted equality lets a whole walk be
// compared in one EXPECT.
struct WalkedRecord {
  ListId list;
  std::string nameTail, size, resolution;
  uint64_t offset;
  uint8_t kind;
  bool operator==(const WalkedRecord&) const = default;
};

struct Walked {
  // Whatever the walk returns; the well-formed case below expects the header's CRC here.
  std::optional<uint32_t> crc;
  std::vector<WalkedRecord> records;
  bool operator==(const Walked&) const = default;
};

std::function<void(const ResultsRecordView&)> Collect(Walked& into) {
  // Each viewed field is copied into a std::string, so the stored records no longer depend on the
  // text the view pointed into.
  return [&into](const ResultsRecordView& r) {
    into.records.push_back({r.list, std::string(r.nameTail), std::string(r.size),
                            std::string(r.resolution), r.offset, r.kind});
  };
}

// A results file read in pieces of any size reads as its whole text does:
// the same records and the same verdict, also where a line end, the two
// halves of a CR LF, a record or a line longer than a piece straddle the
// edge of two pieces. Every walk of one reader reads the same.
TEST(ResultsFile, ReadInPiecesAsWhole) {
  const std::string head = "062rc5\r\n1A2B3C4D\r\n";
  const std::string good = "good\r\n1_G_16nc\r\n000016\r\n1x1\r\n10\r\n";
  const std::string bad = "bad\r\n000002_B_4c\r\n000050\r\n16x2\r\n7\r\n";
  // A resolution line of 3002 characters, longer than every piece size tried, so one line
  // straddles many pieces.
  const std::string wide = "good\r\n3_G_8c\r\n000620\r\n" + std::string(3000, '1') + "x2\r\n9\r\n";
  // Replaces every occurrence, resuming past the inserted text so the result is never rescanned.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  const std::string whole = head + good + bad + good + wide + bad;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"CR LF", whole},
      {"LF", replaced(whole, "\r\n", "\n")},
      {"lone CR", replaced(whole, "\r\n", "\r")},
      {"zero bytes", replaced(whole, "\r\n", std::string(1, '\0'))},
      {"CR then CR LF", replaced(whole, "\r\n", "\r\r\n")},
      {"no final line end", whole.substr(0, whole.size() - 2)},
      {"cut mid-record", whole.substr(0, whole.size() - 9)},
      {"a blank line at the end", whole + "\r\n"},
      {"damage in the middle", replaced(whole, "000050", "00005G")},
      {"header only", head},
      {"tag only", "062rc5"},
      {"empty", ""},
  };
  test::TempDir dir;
  std::filesystem::create_directories(ResultsFolderPath(dir.path()));
  const std::string container = "/x/c.bin";
  for (const auto& c : cases) {
    Walked want;
    // The walk of the whole text is the reference each piece size must reproduce, verdict and
    // records alike.
    want.crc = WalkResults(c.text, 100, Collect(want));
    test::WriteBytes(ResultsFilePath(dir.path(), container),
                     std::vector<uint8_t>(c.text.begin(), c.text.end()));
    // Piece size 1 splits every CR LF and every line. Sizes 2, 3, 5 and 7 move the split points
    // around. A size of 0 is also tried.
    for (uint64_t piece : {1, 2, 3, 5, 7, 64, 4096, 0}) {
      std::optional<ResultsReader> reader =
          ResultsReader::Open(dir.path(), container, false, piece);
      ASSERT_TRUE(reader) << c.what;
      // Walking twice checks that one reader starts each walk afresh and reads the same both
      // times.
      for (int walk = 0; walk < 2; ++walk) {
        Walked got;
        got.crc = reader->Walk(100, Collect(got));
        EXPECT_EQ(got, want) << c.what << ", pieces of " << piece << ", walk " << walk;
      }
    }
  }
  // Sanity of the table: the well-formed texts are trusted with every record.
  Walked all;
  // head + good + bad + good + wide + bad holds five records and the CRC 1A2B3C4D.
  EXPECT_EQ(WalkResults(cases[0].text, 100, Collect(all)), 0x1A2B3C4Du);
  EXPECT_EQ(all.records.size(), 5u);
  // No results file exists for this container, so no reader is opened.
  EXPECT_FALSE(ResultsReader::Open(dir.path(), "/x/other.bin"));
}

TEST(ResultsFile, Names) {
  // The container's folder is dropped; only its base name plus ".fsr" goes under "results/". A
  // container given with or without a folder maps to the same path.
  EXPECT_EQ(ResultsFilePath("/w/", "/some/folder/GAME.BIN"), "/w/results/GAME.BIN.fsr");
  EXPECT_EQ(ResultsFilePath("/w/", "GAME.BIN"), "/w/results/GAME.BIN.fsr");
  struct Case {
    const char* suffix;
    uint8_t kind;
  } cases[] = {{"4nc", kKind4NoClut},     {"8nc", kKind8NoClut}, {"16nc", kKind16},
               {"24nc", kKind24},         {"Mix04", kKindMixed}, {"4c", kKind4Clut},
               {"8c", kKind8Clut},        {"16c", kKind16Clut},  {"24c", kKind24Clut},
               {"Mix0C", kKindMixedClut}, {"", kKindNone},       {"mix0c", kKindNone}};
  // Suffixes match case-sensitively: "mix0c" gives kKindNone, as does an empty suffix.
  for (const Case& c : cases) EXPECT_EQ(KindOfSuffix(c.suffix), c.kind) << c.suffix;
}

TEST(ResultsFile, HeaderOnlyFileIsTrustedWithoutRows) {
  // A header with no records is still a trusted file with an empty record list.
  std::optional<test::ResultsFile> f = test::ParseResults(ResultsHeader(0x1A2B3C4D), 10);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->crc, 0x1A2B3C4Du);
  EXPECT_TRUE(f->records.empty());
  EXPECT_EQ(ResultsHeader(0xAB), "062rc5\r\n000000AB\r\n");
}

TEST(ResultsFile, WritingNeedsTheResultsFolder) {
  test::TempDir dir;
  // Without the results folder the write reports success but creates nothing, because this call
  // does not make the folder.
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
  // Only ".fsr" files are deleted. notes.txt survives, so the folder stays.
  EXPECT_TRUE(ClearResults(dir.path()).ok());
  EXPECT_FALSE(test::Exists(folder + "a.bin.fsr"));
  EXPECT_FALSE(test::Exists(folder + "b.fsr"));
  EXPECT_TRUE(test::Exists(folder + "notes.txt"));  // keeps the folder
  std::filesystem::remove(folder + "notes.txt");
  // Once the folder holds nothing else it is removed too, and a later call with no folder still
  // succeeds.
  EXPECT_TRUE(ClearResults(dir.path()).ok());
  EXPECT_FALSE(test::Exists(folder));
  EXPECT_TRUE(ClearResults(dir.path()).ok());  // nothing to clear
}

}  // namespace
}  // namespace zp
