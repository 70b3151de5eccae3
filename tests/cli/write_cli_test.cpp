// zorbitp-cli replace, set-colour, set-field and verify: what they print,
// what they change and their exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "cli/commands.h"
#include "core/file_io.h"
#include "io/ppf.h"
#include "io/sector_verify.h"
#include "io/write_back.h"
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
  test::TempDir dir;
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
    test::WriteBytes(image, before);
  }
  std::string Ref() const { return image + "@" + std::to_string(offset); }
};

TEST(ReplaceCommand, RawImagePrintsWhatItChangedAndVerifies) {
  Disc d;
  ASSERT_EQ(d.tim.size(), 5000u);
  test::WriteBytes(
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
  test::WriteBytes(
      d.dir / "third.tim",
      test::BuildTim(
          {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 613, .height = 4, .seed = 3}));
  CliRun again = Cli({"replace", d.Ref(), d.dir / "third.tim", "--no-backup"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "Backup: none")) << again.out;
  EXPECT_FALSE(test::Exists(d.image + ".bak"));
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
  EXPECT_FALSE(test::Exists(d.work + "/presave.tmp"));
}

// The find is what its results file lists: an edit that makes it smaller
// keeps its listed size, so the inverse edit and a replace with the
// original both go through and give back the image byte for byte.
TEST(EditCommands, AnEditThatShrinksTheFindCanBeUndone) {
  Disc d;
  test::WriteBytes(d.dir / "original.tim", d.tim);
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

// Whatever changes no byte of the find writes nothing: the container keeps
// its bytes and its modification time, an older backup stays as it is, no
// patch file is made, and the command says so.
TEST(WriteCommands, AWriteThatChangesNothingWritesNothing) {
  Disc d;
  // A colour of CLUT 1 without the STP bit, as set-colour would store it.
  int index = 0;
  while ((d.tim[21 + 2 * index] & 0x80) != 0) ++index;
  const uint16_t colour = uint16_t(d.tim[20 + 2 * index] | d.tim[21 + 2 * index] << 8);
  auto channel = [&](int shift) { return std::to_string(((colour >> shift) & 31) << 3); };
  char held[16];
  std::snprintf(held, sizeof held, "0x%04X", colour);
  test::WriteBytes(d.dir / "same.tim", d.tim);
  // A patch whose record puts back the bytes the image holds.
  PpfPatch same;
  same.records = {
      {d.offset, Bytes(d.before.begin() + long(d.offset), d.before.begin() + long(d.offset) + 16),
       Bytes(d.before.begin() + long(d.offset), d.before.begin() + long(d.offset) + 16)}};
  test::WriteBytes(d.dir / "same.ppf", EncodePpf(same));
  const std::string patch = d.dir / "out.ppf";
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"set-colour", d.Ref(), "--clut", "1", "--index", std::to_string(index), channel(0),
        channel(5), channel(10), "--work", d.work},
       "CLUT 1 colour " + std::to_string(index) + " is " + held + " already; nothing was written"},
      {{"set-field", d.Ref(), "Image Org X", "320", "--work", d.work},
       "\"Image Org X\" is 320 already; nothing was written"},
      {{"set-field", d.Ref(), "Image Org X", "320", "--work", d.work, "--patch", patch},
       "\"Image Org X\" is 320 already; nothing was written"},
      {{"replace", d.Ref(), d.dir / "same.tim", "--work", d.work},
       d.dir / "same.tim" + " changes nothing; nothing was written"},
      {{"apply-ppf", d.image, d.dir / "same.ppf"},
       d.dir / "same.ppf" + " changes nothing on " + d.image + "; nothing was written"},
  };
  const Bytes olderBackup = {1, 2, 3};
  for (const Case& c : cases) {
    std::string cmd;
    for (const std::string& a : c.args) cmd += a + " ";
    test::WriteBytes(d.image + ".bak", olderBackup);
    struct stat before {};
    ASSERT_EQ(::stat(d.image.c_str(), &before), 0);
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.err;
    EXPECT_EQ(r.out, c.said + "\n") << cmd;
    EXPECT_EQ(test::ReadAll(d.image), d.before) << cmd;
    struct stat after {};
    ASSERT_EQ(::stat(d.image.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << cmd;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << cmd;
    EXPECT_EQ(test::ReadAll(d.image + ".bak"), olderBackup) << cmd;
    EXPECT_FALSE(test::Exists(patch)) << cmd;
  }
}

// A results file that lists a find at another size than the good header at
// its offset describes was not written by a scan of these bytes: the find is
// scanned again and keeps its own size, and no write runs past it. (An edit
// that leaves a header the scan does not list as good keeps its listed size:
// see AnEditThatShrinksTheFindCanBeUndone.)
TEST(WriteCommands, AListedSizeAGoodHeaderContradictsIsNotTrusted) {
  test::TempDir dir;
  const std::string file = dir / "PLAIN.BIN";
  const std::string work = dir / "work";
  const Bytes first = test::BuildTim({.mode = 2, .width = 97, .height = 6, .seed = 3});
  const Bytes next = test::BuildTim({.mode = 2, .width = 50, .height = 4, .seed = 4});
  ASSERT_EQ(first.size(), 0x4A0u);
  Bytes before = first;
  before.insert(before.end(), next.begin(), next.end());
  before.resize(before.size() + 1000, 0);
  test::WriteBytes(file, before);
  ASSERT_EQ(Cli({"scan", "--work", work, file}).status, 0);
  const std::string results = work + "/results/PLAIN.BIN.fsr";
  const Bytes listed = test::ReadAll(results);
  const std::string text(listed.begin(), listed.end());
  ASSERT_NE(text.find("\r\n0004A0\r\n"), std::string::npos) << text;

  struct Case {
    const char* size;  // as the crafted results file lists the first find
    test::TimSpec replacement;
  } cases[] = {
      {"000600", {.mode = 2, .width = 379, .height = 2, .seed = 5}},
      {"000400", {.mode = 2, .width = 251, .height = 2, .seed = 6}},
  };
  for (const Case& c : cases) {
    std::string crafted = text;
    crafted.replace(crafted.find("\r\n0004A0\r\n") + 2, 6, c.size);
    test::WriteBytes(results, Bytes(crafted.begin(), crafted.end()));
    const Bytes tim = test::BuildTim(c.replacement);
    ASSERT_EQ(tim.size(), std::stoul(c.size, nullptr, 16));
    test::WriteBytes(dir / "new.tim", tim);
    CliRun r = Cli({"replace", file + "@0", dir / "new.tim", "--work", work});
    EXPECT_EQ(r.status, 1) << c.size;
    EXPECT_TRUE(Has(r.err, "TIM sizes must be equal!")) << c.size << "\n" << r.err;
    EXPECT_EQ(test::ReadAll(file), before) << c.size;
    EXPECT_EQ(test::ReadAll(results), listed) << c.size;

    // Told the crafted size directly, the write-back itself refuses.
    WriteBackRequest rq;
    rq.container = file;
    rq.entrySize = tim.size();
    rq.replacement = dir / "new.tim";
    Result<WriteBackResult> w = WriteBack(rq);
    EXPECT_FALSE(w.ok()) << c.size;
    if (tim.size() > first.size()) {
      EXPECT_TRUE(Has(w.message(), "is 1184 bytes as its header describes it, not 1536"))
          << w.message();
    }
    EXPECT_EQ(test::ReadAll(file), before) << c.size;
    EXPECT_FALSE(test::Exists(file + ".bak"));
  }
}

// Scratch files killed writers left are swept: beside a container by a scan
// of it, while no writer holds their container; in the results folder by
// the next results file; beside a patch by the next patch. Only this
// program's names, never a live writer's file, and an output's scratch file
// only when it is more than a moment old.
TEST(Leftovers, ScansAndOutputWritesSweepTheirFolders) {
  Disc d;
  const std::string other = d.dir / "OTHER.BIN";
  test::WriteBytes(other, d.before);
  const std::string results = d.work + "/results/";
  ASSERT_TRUE(MakeDirs(results).ok());
  struct Case {
    std::string path;
    bool old;
    bool removed;
  } cases[] = {
      {d.dir / ".GAME.BIN.bak.Ab3dE9", true, true},
      {d.dir / ".GAME.BIN.zpjournal.xY7zQ1", true, true},
      {d.dir / ".GAME.BIN.bak.toolong7", true, false},  // no name this program makes
      {d.dir / ".OTHER.BIN.bak.Ab3dE9", true, false},   // its container is being written
      {results + ".GAME.BIN.fsr.Q1w2E3", true, true},
      {results + ".ELSE.BIN.fsr.Q1w2E4", true, true},
      {results + ".ELSE.BIN.fsr.Yg1Yg2", false, false},  // not older than a moment
      {results + "ELSE.BIN.fsr.Q1w2E5", true, false},
      {d.dir / ".out.ppf.Pp1Pp2", true, true},
      {d.dir / ".earlier.ppf.Pp1Pp3", true, true},
      {d.dir / ".out.ppf.L1v3L1", true, false},  // a live writer's (locked below)
  };
  const Bytes junk(100, 0x33);
  for (const Case& c : cases) {
    test::WriteBytes(c.path, junk);
    // An hour ago, or (for one just made, however slow this machine is) a
    // minute ahead.
    const time_t when = ::time(nullptr) + (c.old ? -3600 : 60);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, c.path.c_str(), times, 0), 0);
  }
  FileHandle live(::open((d.dir / ".out.ppf.L1v3L1").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);
  FileHandle writing(::open(other.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writing.get(), LOCK_EX), 0);

  CliRun scan = Cli({"scan", "--work", d.work, d.image});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(Has(scan.err,
                  "A leftover scratch file \"" + d.dir / ".GAME.BIN.bak.Ab3dE9" + "\" was removed"))
      << scan.err;
  CliRun patch = Cli(
      {"set-field", d.Ref(), "Image Org X", "100", "--work", d.work, "--patch", d.dir / "out.ppf"});
  ASSERT_EQ(patch.status, 0) << patch.err;
  EXPECT_TRUE(test::Exists(d.dir / "out.ppf"));
  for (const Case& c : cases) EXPECT_EQ(test::Exists(c.path), !c.removed) << c.path;
}

TEST(VerifyCommand, ListsBadSectorsAndCountsEveryKind) {
  Disc d;
  Bytes image = d.before;
  image[3 * kSectorSize + 100] ^= 1;
  test::MakeForm2(image, 9, true);
  test::MakeForm2(image, 10, false);
  test::MakeForm2(image, 11, true);
  image[11 * kSectorSize + 100] ^= 1;
  test::WriteBytes(d.image, image);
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
  test::WriteBytes(d.dir / "small.tim",
                   test::BuildTim({.mode = 2, .width = 4, .height = 4, .seed = 1}));
  test::WriteBytes(d.dir / "junk.tim", Bytes(5000, 0x42));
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
  EXPECT_FALSE(test::Exists(d.image + ".bak"));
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
  test::WriteBytes(d.image, image);
  EXPECT_EQ(status("verify '" + d.image + "'"), 1);
  EXPECT_EQ(status("verify"), 2);
}

}  // namespace
}  // namespace zp
