// The disc commands and columns of zorbitp-cli: scan --disc-files and
// --json, info, ls, CUE sheets and export-all --mirror-disc, over the sample
// disc as a raw image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/file_io.h"
#include "io/png_writer.h"
#include "support/cli_run.h"
#include "support/disc_builder.h"
#include "support/text.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::Cli;
using test::CliRun;
using test::Lines;

using test::Cells;

class DiscCliTest : public ::testing::Test {
 protected:
  // The sample disc is built once per test and written out as the raw image GAME.BIN.
  DiscCliTest() : disc_(test::BuildSampleDisc()) {
    image_ = dir_ / "GAME.BIN";
    test::WriteBytes(image_, test::BuildRawImage(disc_.logical));
  }
  std::string Work() const { return dir_ / "work"; }
  // The sample TIMs by their position in the raw image.
  std::map<uint64_t, const test::SampleTim*> ByOffset() const {
    // Keys are raw image offsets, so iterating the map gives the TIMs in offset order. That is the
    // order the scan rows are checked in.
    std::map<uint64_t, const test::SampleTim*> out;
    for (const test::SampleTim& t : disc_.tims) out[test::RawPosition(t.logical)] = &t;
    return out;
  }
  test::TempDir dir_;
  test::SampleDisc disc_;
  std::string image_;
};

TEST_F(DiscCliTest, ScanRowsNameTheDiscFileOnlyWhenAsked) {
  CliRun plain = Cli({"scan", "--no-cache", "--work", Work(), image_});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Without --disc-files each row has five tab-separated cells.
  for (const std::string& line : Lines(plain.out)) EXPECT_EQ(Cells(line).size(), 5u) << line;

  CliRun r = Cli({"scan", "--no-cache", "--disc-files", "--work", Work(), image_});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<uint64_t, const test::SampleTim*> expected = ByOffset();
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), expected.size()) << r.out;
  ASSERT_EQ(Lines(plain.out).size(), lines.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    std::vector<std::string> cells = Cells(lines[k]);
    ASSERT_EQ(cells.size(), 7u) << lines[k];
    // The first five cells must equal the plain row, so the two disc cells are only appended.
    EXPECT_EQ(cells[0] + '\t' + cells[1] + '\t' + cells[2] + '\t' + cells[3] + '\t' + cells[4],
              Lines(plain.out)[k]);
    // Cell 3 is the raw offset. at() throws on an offset that no sample TIM has, which fails the
    // test.
    const test::SampleTim* t = expected.at(std::stoull(cells[3]));
    EXPECT_EQ(cells[5], t->file) << lines[k];
    // A path starting with '\\' lies inside a disc file. Otherwise cell 6 stays empty.
    const bool inFile = t->file[0] == '\\';
    EXPECT_EQ(cells[6], inFile ? std::to_string(t->fileOffset) +
                                     (t->runsPastEnd ? " (runs past the end of the file)" : "")
                               : "")
        << lines[k];
  }
}

TEST_F(DiscCliTest, JsonRowsCarryTheDiscFileAndOffset) {
  CliRun r = Cli({"scan", "--no-cache", "--json", "--work", Work(), image_});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<uint64_t, const test::SampleTim*> expected = ByOffset();
  for (const std::string& line : Lines(r.out)) {
    // 9 is the length of "\"offset\":". stoull stops at the comma after the number.
    size_t at = line.find("\"offset\":");
    ASSERT_NE(at, std::string::npos);
    const test::SampleTim* t = expected.at(std::stoull(line.substr(at + 9)));
    std::string file;
    // Each backslash is doubled, as JSON escapes it.
    for (char c : t->file) file += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const bool inFile = t->file[0] == '\\';
    // Outside any file the file offset is null and runs_past_end is false.
    std::string tail = ",\"disc_file\":\"" + file +
                       "\",\"file_offset\":" + (inFile ? std::to_string(t->fileOffset) : "null") +
                       ",\"runs_past_end\":" + (t->runsPastEnd ? "true" : "false") + "}";
    // These three keys must close the row's object.
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  }
  // A file that is no disc image has neither.
  const std::string loose = dir_ / "loose.bin";
  // The loose file holds one TIM's bytes and nothing else.
  test::WriteBytes(loose, disc_.tims[1].bytes);
  CliRun l = Cli({"scan", "--no-cache", "--json", "--disc-files", "--work", Work(), loose});
  EXPECT_NE(l.out.find(",\"disc_file\":null,\"file_offset\":null,\"runs_past_end\":false}"),
            std::string::npos)
      << l.out;
  CliRun t = Cli({"scan", "--no-cache", "--disc-files", "--work", Work(), loose});
  // In plain text, the two disc cells of such a row are empty, so the row ends in two tabs.
  EXPECT_EQ(t.out.substr(t.out.size() - 3), "\t\t\n") << t.out;
}

TEST_F(DiscCliTest, InfoEndsWithTheDiscRowsThenTheCheck) {
  struct Case {
    size_t tim;
    std::string file, hex, value;
  };
  // 0x7F6 is 2038 and 0x19C8 is 6600. Outside any file, both the hex and value cells are empty.
  const Case cases[] = {
      {0, "(outside any file)", "", ""},
      {2, "\\DATA\\CHAR\\ZAK.BIN", "000007F6", "2038"},
      {4, "\\DATA\\CHAR\\ZAK.BIN", "000019C8", "6600 (runs past the end of the file)"},
  };
  for (const Case& c : cases) {
    const uint64_t at = test::RawPosition(disc_.tims[c.tim].logical);
    CliRun r = Cli({"info", image_ + "@" + std::to_string(at)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 3u);
    // The disc rows are the two lines just before the closing Check line.
    EXPECT_EQ(lines[lines.size() - 3], "Disc File\t\t" + c.file);
    EXPECT_EQ(lines[lines.size() - 2], "Offset in File\t" + c.hex + "\t" + c.value);
    EXPECT_EQ(lines.back(), "Check\t\tOK");
  }
  const std::string loose = dir_ / "loose.bin";
  test::WriteBytes(loose, disc_.tims[1].bytes);
  CliRun r = Cli({"info", loose + "@0"});
  // A file that is no disc image has no Disc File row at all.
  EXPECT_EQ(r.out.find("Disc File"), std::string::npos);
}

TEST_F(DiscCliTest, LsListsTheFilesOrSaysWhyNot) {
  CliRun r = Cli({"ls", image_});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), disc_.files.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    const test::SampleFile& f = disc_.files[k];
    // Each line holds path, size, first sector and form, in the order of disc_.files.
    EXPECT_EQ(lines[k], f.path + "\t" + std::to_string(f.size) + "\t" + std::to_string(f.lba) +
                            "\t" + (f.form2 ? "Form 2" : "Form 1"));
  }
  const std::string iso = dir_ / "game.iso";
  test::WriteBytes(iso, disc_.logical);
  // An ISO of the 2048-byte sectors lists the same files as the raw image.
  EXPECT_EQ(Cli({"ls", iso}).out, r.out);

  std::vector<uint8_t> looped = disc_.logical;
  std::vector<uint8_t> self = test::DirRecord("LOOP", 26, 2048, 0x02);
  // A record named LOOP with directory flag 0x02 points at sector 26, the very directory that
  // holds it.
  std::copy(self.begin(), self.end(), looped.begin() + 26 * 2048 + 210);  // after the last record
  test::WriteBytes(iso, looped);
  CliRun bad = Cli({"ls", iso});
  // The loop is an error: status 1 and nothing on stdout.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("points back at sector 26"), std::string::npos) << bad.err;
  // The scan goes on without the disc columns.
  CliRun scan = Cli({"scan", "--no-cache", "--disc-files", "--work", Work(), iso});
  EXPECT_EQ(scan.status, 0);
  EXPECT_EQ(Lines(scan.out).size(), disc_.tims.size());
  // The rows keep their disc columns, but both stay empty.
  for (const std::string& line : Lines(scan.out))
    EXPECT_EQ(line.substr(line.size() - 2), "\t\t") << line;

  // A missing argument gives status 2; --help gives 0.
  EXPECT_EQ(Cli({"ls"}).status, 2);
  EXPECT_EQ(Cli({"ls", "--help"}).status, 0);
}

TEST_F(DiscCliTest, CueSheetsScanTheirDataTracks) {
  const std::string sheet = dir_ / "Game.cue";
  // The audio track is four zero-filled sectors.
  test::WriteBytes(dir_ / "Game (Track 2).bin", std::vector<uint8_t>(2352 * 4, 0));
  // The sheet names "game.bin" in lower case while the image on disk is GAME.BIN. The scan is
  // still expected to match the BIN's.
  const std::string text =
      "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
      "FILE \"Game (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n";
  test::WriteBytes(sheet, std::vector<uint8_t>(text.begin(), text.end()));
  CliRun byBin = Cli({"scan", "--no-cache", "--disc-files", "--work", Work(), image_});
  CliRun bySheet = Cli({"scan", "--no-cache", "--disc-files", "--work", Work(), sheet});
  EXPECT_EQ(bySheet.status, 0) << bySheet.err;
  EXPECT_EQ(bySheet.out, byBin.out);
  EXPECT_EQ(bySheet.err, byBin.err);

  const std::string broken =
      "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\nFILE GONE.BIN BINARY\n";
  test::WriteBytes(sheet, std::vector<uint8_t>(broken.begin(), broken.end()));
  CliRun missing = Cli({"scan", "--no-cache", "--work", Work(), sheet});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  // The error must give the sheet's line number and the missing name.
  EXPECT_NE(missing.err.find("line 3: no file \"GONE.BIN\""), std::string::npos) << missing.err;
}

// Every file below `root`, relative to it.
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> out;
  // Only regular files are kept, as paths relative to root. The set sorts them.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(e.path().lexically_relative(root).string());
  return out;
}

TEST_F(DiscCliTest, ExportAllMirrorsTheDisc) {
  CliRun r = Cli({"export-all", "--mirror-disc", "--work", Work(), image_});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> pngs;
  for (const std::string& f : FilesBelow(Work() + "/images")) pngs.insert(f);
  // Rows in offset order: the system area TIM first.
  const std::set<std::string> expected = {
      "GAME.BIN/(outside any file)/000001_G_16nc_1BE8.png",
      "GAME.BIN/DATA/CHAR/ZAK.BIN/000002_G_4c_100.png",
      "GAME.BIN/DATA/CHAR/ZAK.BIN/000003_G_8c_7F6.png",
      "GAME.BIN/DATA/CHAR/ZAK.BIN/000004_G_4c_FA0.png",
      "GAME.BIN/DATA/CHAR/ZAK.BIN/000005_G_16nc_19C8.png",
  };
  EXPECT_EQ(pngs, expected);
}

// A disc whose file system the reader refuses (here a name holding a '/')
// still exports, under flat names, and says which disc and why, as ls does;
// a container that is no disc image gets flat names without a word.
TEST_F(DiscCliTest, ExportAllSaysWhyADiscGetsFlatNames) {
  std::vector<uint8_t> logical = disc_.logical;
  const std::string name = "SYSTEM.CNF";
  // SYSTEM.CNF's directory record is looked for only in logical sector 22.
  auto at = std::search(logical.begin() + 22 * 2048, logical.begin() + 23 * 2048, name.begin(),
                        name.end());
  ASSERT_NE(at, logical.begin() + 23 * 2048);
  *(at + 3) = '/';  // "SYS/EM.CNF"
  const std::string refused = dir_ / "REFUSED.BIN";
  test::WriteBytes(refused, test::BuildRawImage(logical));
  const std::string loose = dir_ / "loose.bin";
  test::WriteBytes(loose, disc_.tims[1].bytes);

  CliRun ls = Cli({"ls", refused});
  ASSERT_EQ(ls.status, 1);
  // Only the first line of ls's error is kept, to compare with export-all's warning.
  const std::string why = ls.err.substr(0, ls.err.find('\n'));
  ASSERT_NE(why.find("a name that is no file name"), std::string::npos) << ls.err;

  CliRun r = Cli({"export-all", "--mirror-disc", "--work", Work(), refused, loose});
  ASSERT_EQ(r.status, 0) << r.err;
  // The warning is the ls reason plus a note. The loose file adds no line of its own.
  EXPECT_EQ(r.err, why + "; its PNGs get flat names\n");
  const std::set<std::string> pngs = FilesBelow(Work() + "/images");
  // One PNG for each disc TIM plus one for the loose file, all placed directly under images.
  EXPECT_EQ(pngs.size(), disc_.tims.size() + 1);
  for (const std::string& f : pngs) EXPECT_EQ(f.find('/'), std::string::npos) << f;
}

TEST_F(DiscCliTest, VramPlacementsNameTheirDiscFiles) {
  const std::string png = dir_ / "vram.png";
  CliRun r = Cli({"vram", "--json", "--work", Work(), "-o", png, image_});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<uint64_t, const test::SampleTim*> expected = ByOffset();
  std::set<std::string> files;
  for (const std::string& line : Lines(r.out)) {
    // rfind at position 0 tests for a prefix. Only placement lines start with {"name":.
    if (line.rfind("{\"name\":", 0) != 0) continue;  // a placement
    const size_t at = line.find("\"offset\":");
    ASSERT_NE(at, std::string::npos) << line;
    const test::SampleTim* t = expected.at(std::stoull(line.substr(at + 9)));
    std::string file;
    for (char c : t->file) file += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::string body = line;  // without the list's "," or "],"
    while (!body.empty() && (body.back() == ',' || body.back() == ']')) body.pop_back();
    const std::string tail = ",\"disc_file\":\"" + file + "\"}";
    // min keeps substr in range when a line is shorter than the expected tail.
    EXPECT_EQ(body.substr(body.size() - std::min(body.size(), tail.size())), tail) << line;
    files.insert(t->file);
  }
  // Finds inside a disc file and outside any file were both placed.
  EXPECT_EQ(files, (std::set<std::string>{"(outside any file)", "\\DATA\\CHAR\\ZAK.BIN"})) << r.out;

  // A file that is no disc image names none.
  const std::string loose = dir_ / "loose.bin";
  test::WriteBytes(loose, disc_.tims[1].bytes);
  CliRun l = Cli({"vram", "--json", "--work", Work(), "-o", png, loose});
  ASSERT_EQ(l.status, 0) << l.err;
  // A placement from a non-disc file carries a null disc_file.
  EXPECT_NE(l.out.find(",\"disc_file\":null}"), std::string::npos) << l.out;
}

TEST(MirroredNames, NeverLeaveTheImagesFolder) {
  const std::string work = "/w/";
  iso::DiscFile file;
  // The find sits in the disc file at 0x3A20, and that is the hex offset every case ends with.
  iso::DiscPlace place{&file, 0x3A20, false};
  struct Case {
    const char* disc;
    const char* name;
  };
  // Components that are empty, "." or ".." or that hold a '/' become "_". An empty path becomes a
  // single "_". "\\A\\\\.\\B" thus splits into A, "", ".", B and yields A/_/_/B.
  const Case cases[] = {
      {"\\DATA\\CHAR\\ZAK.BIN", "/w/images/GAME.BIN/DATA/CHAR/ZAK.BIN/000412_G_4c_3A20.png"},
      {"\\..\\..\\ETC", "/w/images/GAME.BIN/_/_/ETC/000412_G_4c_3A20.png"},
      {"\\A\\\\.\\B", "/w/images/GAME.BIN/A/_/_/B/000412_G_4c_3A20.png"},
      {"\\A/..\\B", "/w/images/GAME.BIN/_/B/000412_G_4c_3A20.png"},
      {"", "/w/images/GAME.BIN/_/000412_G_4c_3A20.png"},
  };
  for (const Case& c : cases) {
    file.path = c.disc;
    EXPECT_EQ(MirroredPngFileName(work, "/x/GAME.BIN", place, 9, "000412_G_4c", 0), c.name);
  }
  // With no disc place the find goes under "(outside any file)", named with the passed offset
  // 0x1C58. The last argument 2 adds "_image2".
  EXPECT_EQ(MirroredPngFileName(work, "/x/GAME.BIN", {}, 0x1C58, "000001_G_16", 2),
            "/w/images/GAME.BIN/(outside any file)/000001_G_16_1C58_image2.png");
}

}  // namespace
}  // namespace zp
