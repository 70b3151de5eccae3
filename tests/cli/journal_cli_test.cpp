// The journal of an interrupted write as the reading commands meet it:
// undone (and said) only when it belongs to a write of this very file that
// was cut short; any other journal - one shipped beside a downloaded image
// above all - is reported and never changes a byte. A folder scan treats a
// journal as part of its container, never as a file to scan, and a scan
// whose container keeps a journal it cannot apply fails for that container.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "io/write_journal.h"
#include "support/cli_run.h"
#include "support/text.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"

namespace zp {
namespace {

using test::Bytes;
using test::Cli;
using test::CliRun;
using test::Has;
using test::kSectorSize;
using test::kUserData;

// A raw image with one find in `folder`, and journals for it.
struct Image {
  std::string path;
  uint64_t offset = 2 * kSectorSize + kUserData + 300;
  Bytes before;

  Image(const test::TempDir& dir, const std::string& name, uint32_t seed) : path(dir / name) {
    before = test::MakeRawImage(10, seed);
    test::PlaceInRaw(before, offset,
                     test::BuildTim({.mode = 8,
                                     .clutColours = 16,
                                     .clutCount = 1,
                                     .width = 200,
                                     .height = 20,
                                     .seed = seed}));
    test::WriteBytes(path, before);
  }
  std::string Ref() const { return path + "@" + std::to_string(offset); }

  // A write of sectors 2..4 cut short after sector 2: the journal it left
  // and the image as it left it.
  Bytes LeaveInterruptedWrite() const {
    struct stat st {};
    ::stat(path.c_str(), &st);
    Journal j = JournalOf(st);
    const uint64_t at = 2 * kSectorSize, n = 3 * kSectorSize;
    Bytes fresh(before.begin() + long(at), before.begin() + long(at + n));
    for (uint8_t& b : fresh) b ^= 0x5A;
    j.ranges = {{at, Bytes(before.begin() + long(at), before.begin() + long(at + n)), fresh}};
    Bytes torn = before;
    std::copy(fresh.begin(), fresh.begin() + long(kSectorSize), torn.begin() + long(at));
    test::WriteBytes(path, torn);
    test::WriteBytes(JournalPathOf(path), EncodeJournal(j));
    return torn;
  }

  // A journal made elsewhere: right size and CRC, but another inode, and
  // "new" bytes that are what the image holds, so that only the file's
  // identity tells it apart. Applying it would overwrite the find.
  Bytes LeaveForeignJournal() const {
    struct stat st {};
    ::stat(path.c_str(), &st);
    Journal j = JournalOf(st);
    j.inode += 1000;
    j.ranges = {{offset, Bytes(64, 0xEE),
                 Bytes(before.begin() + long(offset), before.begin() + long(offset) + 64)}};
    const Bytes journal = EncodeJournal(j);
    test::WriteBytes(JournalPathOf(path), journal);
    return journal;
  }
};

TEST(JournalOnOpening, ReadingCommandsUndoOnlyTheirFilesOwnInterruptedWrite) {
  struct Command {
    const char* name;
    std::vector<std::string> (*args)(const Image& i, const std::string& dir);
  } commands[] = {
      {"ls",
       [](const Image& i, const std::string&) {
         return std::vector<std::string>{"ls", i.path};
       }},
      {"info",
       [](const Image& i, const std::string&) {
         return std::vector<std::string>{"info", i.Ref()};
       }},
      {"png",
       [](const Image& i, const std::string& dir) {
         return std::vector<std::string>{"png", i.Ref(), "-o", dir + "/out.png"};
       }},
      {"verify",
       [](const Image& i, const std::string&) {
         return std::vector<std::string>{"verify", i.path};
       }},
      {"scan",
       [](const Image& i, const std::string& dir) {
         return std::vector<std::string>{"scan", i.path, "--work", dir + "/work"};
       }},
      {"scan of the folder",
       [](const Image&, const std::string& dir) {
         return std::vector<std::string>{"scan", dir + "/disc", "--work", dir + "/work"};
       }},
  };
  for (const Command& c : commands) {
    for (bool own : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (own ? ", its own journal" : ", a foreign journal"));
      test::TempDir dir;
      ASSERT_EQ(::mkdir((dir / "disc").c_str(), 0700), 0);
      Image image(dir, "disc/GAME.BIN", 3);
      const std::string journalPath = JournalPathOf(image.path);
      if (own) {
        image.LeaveInterruptedWrite();
        CliRun r = Cli(c.args(image, dir.path()));
        EXPECT_TRUE(Has(r.err, "An interrupted write to \"" + image.path + "\" was undone"))
            << r.err;
        EXPECT_EQ(test::ReadAll(image.path), image.before);
        EXPECT_FALSE(test::Exists(journalPath));
        EXPECT_FALSE(Has(r.err, "zpjournal\": ")) << r.err;
      } else {
        const Bytes journal = image.LeaveForeignJournal();
        CliRun r = Cli(c.args(image, dir.path()));
        EXPECT_TRUE(Has(r.err, "was not written for \"" + image.path + "\"")) << r.err;
        EXPECT_TRUE(Has(r.err, "it was not applied")) << r.err;
        EXPECT_EQ(test::ReadAll(image.path), image.before);
        EXPECT_EQ(test::ReadAll(journalPath), journal);
      }
    }
  }
}

// A folder scan lists no journal and no scratch file of a write as a file
// to scan: the journal is undone as part of opening its container, and the
// scan ends well.
TEST(JournalOnOpening, AFolderScanTakesTheJournalAsPartOfItsContainer) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "disc").c_str(), 0700), 0);
  Image a(dir, "disc/a.bin", 4);
  Image b(dir, "disc/b.bin", 5);
  a.LeaveInterruptedWrite();
  // A scratch journal of a killed write that a later write would sweep.
  test::WriteBytes(dir / "disc/.b.bin.zpjournal.Ab12Cd", Bytes(40, 1));
  CliRun r = Cli({"scan", dir / "disc", "--work", dir / "work"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Has(r.err, "Cannot open")) << r.err;
  // No row names a journal; the only word of the scratch journal is that a
  // scan swept it.
  EXPECT_FALSE(Has(r.out, ".zpjournal")) << r.out;
  EXPECT_FALSE(Has(r.err, "a.bin.zpjournal\"")) << r.err;
  EXPECT_TRUE(Has(r.err, "A leftover scratch file \"" + dir / "disc/.b.bin.zpjournal.Ab12Cd" +
                             "\" was removed"))
      << r.err;
  EXPECT_FALSE(test::Exists(dir / "disc/.b.bin.zpjournal.Ab12Cd"));
  EXPECT_TRUE(Has(r.err, "An interrupted write to \"" + a.path + "\" was undone")) << r.err;
  EXPECT_EQ(test::ReadAll(a.path), a.before);
  EXPECT_FALSE(test::Exists(JournalPathOf(a.path)));
  EXPECT_TRUE(test::Exists(dir / "work/results/a.bin.fsr"));
  EXPECT_TRUE(test::Exists(dir / "work/results/b.bin.fsr"));
}

// A journal that cannot be applied (the file changed since the write) fails
// the scan of its container: exit 1, no results file for it, a message
// that says what to do; the other containers of the scan are scanned.
TEST(JournalOnOpening, AScanFailsForAContainerWhoseJournalCannotBeApplied) {
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder scan" : "file scan");
    test::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "disc").c_str(), 0700), 0);
    Image a(dir, "disc/a.bin", 6);
    Image b(dir, "disc/b.bin", 7);
    Bytes torn = a.LeaveInterruptedWrite();
    torn[2 * kSectorSize + 40] ^= 0xFF;  // written since by something else
    test::WriteBytes(a.path, torn);
    const Bytes journal = test::ReadAll(JournalPathOf(a.path));
    CliRun r = folder ? Cli({"scan", dir / "disc", "--work", dir / "work"})
                      : Cli({"scan", a.path, b.path, "--work", dir / "work"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "neither the old nor the new byte")) << r.err;
    EXPECT_TRUE(Has(r.err, "delete the journal; otherwise restore the file from its backup"))
        << r.err;
    EXPECT_FALSE(test::Exists(dir / "work/results/a.bin.fsr"));
    EXPECT_TRUE(test::Exists(dir / "work/results/b.bin.fsr"));
    EXPECT_EQ(test::ReadAll(a.path), torn);
    EXPECT_EQ(test::ReadAll(JournalPathOf(a.path)), journal);
  }
}

}  // namespace
}  // namespace zp
