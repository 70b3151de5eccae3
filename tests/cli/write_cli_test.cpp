// zorbitp-cli replace, set-colour, set-field and verify: what they print,
// what they change and their exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "cli/commands.h"
#include "io/sector_verify.h"
#include "support/cli_run.h"
#include "support/text.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::Cli;
using test::CliRun;
using test::Lines;

using test::Bytes;
using test::kSectorSize;

using test::Has;

// A raw image with a 4-bit find of 16 colours x 2 CLUTs spread over four
// sectors: 10 bytes in sector 5, then 2048, 2048 and 894.
struct Disc {
  test::ScratchFolder dir;
  std::string image = dir / "GAME.BIN";
  std::string work = dir / "work";
  uint64_t offset = 5 * kSectorSize + 2062;
  Bytes tim = test::BuildTim({.mode = 8,
                              .clutColours = 16,
                              .clutCount = 2,
                              .width = 613,
                              .height = 4,
                              .seed = 1});  // 5000 bytes
  Bytes before;

  Disc() {
    before = test::MakeRawImage(12, 4);
    test::PlaceInRaw(before, offset, tim);
    test::WriteAll(image, before);
  }
  std::string Ref() const { return image + "@" + std::to_string(offset); }
};

TEST(ReplaceCommand, RawImagePrintsWhatItChangedAndVerifies) {
  Disc d;
  ASSERT_EQ(d.tim.size(), 5000u);
  test::WriteAll(
      d.dir / "new.tim",
      test::BuildTim(
          {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 613, .height = 4, .seed = 2}));
  CliRun r = Cli({"replace", d.Ref(), d.dir / "new.tim"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Container: " + d.image + " (raw CD image)")) << r.out;
  EXPECT_TRUE(Has(r.out, "Sectors rewritten: 5..8 (4 sectors, EDC and ECC regenerated)")) << r.out;
  EXPECT_TRUE(Has(r.out, "Bytes written: 0x00002DF0..0x000052AF")) << r.out;
  EXPECT_TRUE(Has(r.out, "Backup: " + d.image + ".bak")) << r.out;
  EXPECT_EQ(test::ReadAll(d.image + ".bak"), d.before);

  CliRun v = Cli({"verify", d.image});
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_TRUE(Has(v.out, "Form 1: 12 good, 0 bad")) << v.out;
  EXPECT_TRUE(Has(v.out, "No bad sector.")) << v.out;

  ::unlink((d.image + ".bak").c_str());
  CliRun again = Cli({"replace", d.Ref(), d.dir / "new.tim", "--no-backup"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "Backup: none")) << again.out;
  EXPECT_FALSE(test::PathExists(d.image + ".bak"));
}

TEST(EditCommands, ColourAndFieldEditsKeepTheImageValid) {
  Disc d;
  CliRun c = Cli(
      {"set-colour", d.Ref(), "--clut", "2", "--index", "5", "255", "128", "0", "--work", d.work});
  ASSERT_EQ(c.status, 0) << c.err;
  uint16_t old = static_cast<uint16_t>(d.tim[62] | d.tim[63] << 8);
  char line[64];
  std::snprintf(line, sizeof line, "CLUT 2 colour 5: 0x%04X -> 0x021F", old);
  EXPECT_TRUE(Has(c.out, line)) << c.out;
  // The edited copy of the whole find goes back: all its sectors.
  EXPECT_TRUE(Has(c.out, "Sectors rewritten: 5..8 (4 sectors")) << c.out;

  CliRun f = Cli({"set-field", "--work", d.work, d.Ref(), "Image Org X", "100"});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(Has(f.out, "\"Image Org X\": 320 -> 100")) << f.out;
  EXPECT_TRUE(Has(f.out, "Backup: " + d.image + ".bak")) << f.out;

  Result<Entry> e = OpenEntry(d.image, d.offset, d.tim.size());
  ASSERT_TRUE(e.ok()) << e.message();
  EXPECT_EQ(e->header.imageOrgX, 100);
  EXPECT_EQ(e->clut[16 + 5], 0x021F);
  EXPECT_EQ(Cli({"verify", d.image}).status, 0);
  EXPECT_FALSE(test::PathExists(d.work + "/presave.tmp"));
}

// The find is what its results file lists: an edit that makes it smaller
// keeps its listed size, so the inverse edit and a replace with the
// original both go through and give back the image byte for byte.
TEST(EditCommands, AnEditThatShrinksTheFindCanBeUndone) {
  Disc d;
  test::WriteAll(d.dir / "original.tim", d.tim);
  auto height = [&](const char* value) {
    return Cli({"set-field", d.Ref(), "Image Height", value, "--no-backup", "--work", d.work});
  };
  CliRun shrink = height("1");
  ASSERT_EQ(shrink.status, 0) << shrink.err;
  EXPECT_NE(test::ReadAll(d.image), d.before);
  // Listed as before the edit: 5000 bytes, 4 rows high.
  CliRun scan = Cli({"scan", "--work", d.work, d.image});
  EXPECT_TRUE(Has(scan.out, "_G_4c\t001388\t")) << scan.out;
  EXPECT_TRUE(Has(scan.out, "x4\t" + std::to_string(d.offset) + "\t")) << scan.out;

  CliRun undo = height("4");
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_TRUE(Has(undo.out, "\"Image Height\": 1 -> 4")) << undo.out;
  EXPECT_EQ(test::ReadAll(d.image), d.before);

  ASSERT_EQ(height("2").status, 0);
  CliRun back = Cli({"replace", d.Ref(), d.dir / "original.tim", "--no-backup", "--work", d.work});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(test::ReadAll(d.image), d.before);
  EXPECT_EQ(Cli({"verify", d.image}).status, 0);
}

TEST(VerifyCommand, ListsBadSectorsAndCountsEveryKind) {
  Disc d;
  Bytes image = d.before;
  image[3 * kSectorSize + 100] ^= 1;
  test::MakeForm2(image, 9, true);
  test::MakeForm2(image, 10, false);
  test::MakeForm2(image, 11, true);
  image[11 * kSectorSize + 100] ^= 1;
  test::WriteAll(d.image, image);
  CliRun v = Cli({"verify", d.image});
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.out,
            "Bad sector 3 (0x00001B90): Form 1, EDC wrong\n"
            "Bad sector 11 (0x00006510): Form 2, EDC wrong\n"
            "Sectors: 12\n"
            "Form 1: 8 good, 1 bad\n"
            "Form 2: 1 good, 1 bad, 1 without EDC\n"
            "Not Mode 2: 0\n"
            "2 bad sectors.\n");
}

TEST(WriteCommands, UsageErrorsAndFailures) {
  Disc d;
  test::WriteAll(d.dir / "small.tim",
                 test::BuildTim({.mode = 2, .width = 4, .height = 4, .seed = 1}));
  test::WriteAll(d.dir / "junk.tim", Bytes(5000, 0x42));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"replace", d.Ref()}, 2, "Usage"},
      {{"replace", d.Ref(), d.dir / "small.tim", "--force"}, 2, "unknown option"},
      {{"replace", "GAME.BIN", d.dir / "small.tim"}, 1, "not FILE@OFFSET"},
      {{"replace", d.Ref(), d.dir / "small.tim"}, 1, "TIM sizes must be equal!"},
      {{"replace", d.Ref(), d.dir / "junk.tim"}, 1, "Please, select good TIM file!"},
      {{"replace", d.image + "@100", d.dir / "small.tim"}, 1, "no TIM at"},
      {{"set-colour", d.Ref(), "--clut", "1", "--index", "0", "256", "0", "0"}, 2, "0..255"},
      {{"set-colour", d.Ref(), "--index", "0", "1", "2", "3"}, 2, "Usage"},
      // CLUTs count from 1 as in png and bmp: 0 is refused, 3 of 2 does not exist.
      {{"set-colour", d.Ref(), "--clut", "0", "--index", "0", "1", "2", "3"},
       2,
       "--clut takes a CLUT number from 1, not \"0\""},
      {{"set-colour", d.Ref(), "--clut", "3", "--index", "0", "1", "2", "3", "--work", d.work},
       1,
       "CLUT 3 colour 0 does not exist"},
      {{"set-field", d.Ref(), "Image Org X", "ten"}, 2, "not a whole number"},
      {{"set-field", d.Ref(), "Signature", "1"}, 2, "not an editable field"},
      {{"set-field", d.Ref(), "Image Width", "0", "--work", d.work},
       1,
       "Please, select good TIM file!"},
      {{"verify"}, 2, "Usage"},
      {{"verify", d.dir / "small.tim"}, 1, "not a raw CD image"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    std::string cmd;
    for (const std::string& a : c.args) cmd += a + " ";
    EXPECT_EQ(r.status, c.status) << cmd << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << cmd << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << cmd << "\n" << r.out;
  }
  EXPECT_EQ(test::ReadAll(d.image), d.before);
  EXPECT_FALSE(test::PathExists(d.image + ".bak"));
}

TEST(WriteCommands, ProgramExitStatus) {
  Disc d;
  std::string cli = ZP_CLI_PATH;
  auto status = [&](const std::string& args) {
    int s = std::system((cli + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  };
  EXPECT_EQ(status("verify '" + d.image + "'"), 0);
  Bytes image = d.before;
  image[2 * kSectorSize + 2100] ^= 1;
  test::WriteAll(d.image, image);
  EXPECT_EQ(status("verify '" + d.image + "'"), 1);
  EXPECT_EQ(status("verify"), 2);
}

}  // namespace
}  // namespace zp
