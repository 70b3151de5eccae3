// What keeps a container whole: the rollback journal (its format, the undo
// of an interrupted write, the refusal of a journal that does not fit), the
// lock between writers, SIGINT/SIGTERM held during a write, unique presave
// files, the guard against a container that changed since the scan, and the
// removal of leftovers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "io/entry_edit.h"
#include "io/write_back.h"
#include "io/write_guard.h"
#include "io/write_journal.h"
#include "support/text.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"

namespace zp {
namespace {

using test::Bytes;
using test::kSectorSize;

using test::Has;

int FolderEntryCount(const std::string& folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
    ::closedir(d);
  }
  return n;
}

struct Notices {
  std::vector<std::string> lines;
  Notice sink() {
    return [this](const std::string& t) { lines.push_back(t); };
  }
  bool Any(const std::string& part) const {
    for (const std::string& l : lines)
      if (Has(l, part)) return true;
    return false;
  }
};

// A raw image with a 4-bit find over three sectors and a replacement of
// the same size.
struct Disc {
  test::TempDir dir;
  std::string image = dir / "GAME.BIN";
  std::string replacement = dir / "new.tim";
  uint64_t offset = 2 * kSectorSize + 2000;
  Bytes tim = test::BuildTim(
      {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 600, .height = 8, .seed = 1});
  Bytes before;

  Disc() {
    before = test::MakeRawImage(8, 4);
    test::PlaceInRaw(before, offset, tim);
    test::WriteBytes(image, before);
    test::WriteBytes(
        replacement,
        test::BuildTim(
            {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 600, .height = 8, .seed = 2}));
  }
  WriteBackRequest Request() const {
    WriteBackRequest rq;
    rq.container = image;
    rq.offset = offset;
    rq.entrySize = tim.size();
    rq.replacement = replacement;
    return rq;
  }
  // A journal as a write killed half-way leaves it: sectors 2..4 recorded,
  // sectors 2 and 3 already overwritten with their new bytes.
  Bytes Torn(Journal& j) const {
    struct stat st {};
    ::stat(image.c_str(), &st);
    j = JournalOf(st);
    Bytes fresh = before;
    for (uint64_t i = 2 * kSectorSize; i < 5 * kSectorSize; ++i) fresh[i] ^= 0x5A;
    j.ranges = {{2 * kSectorSize,
                 Bytes(before.begin() + 2 * kSectorSize, before.begin() + 5 * kSectorSize),
                 Bytes(fresh.begin() + 2 * kSectorSize, fresh.begin() + 5 * kSectorSize)}};
    Bytes torn = before;
    std::copy(fresh.begin() + 2 * kSectorSize, fresh.begin() + 4 * kSectorSize,
              torn.begin() + 2 * kSectorSize);
    return torn;
  }
};

TEST(Journal, EncodesAndRefusesEveryDamage) {
  Journal j;
  j.size = 100000;
  j.device = 2049;
  j.inode = 1234567;
  j.ranges = {{4704, Bytes(2352, 7), Bytes(2352, 8)}, {9408, Bytes(10, 9), Bytes(10, 3)}};
  const Bytes good = EncodeJournal(j);
  std::optional<Journal> back = DecodeJournal(good);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size, j.size);
  EXPECT_EQ(back->device, j.device);
  EXPECT_EQ(back->inode, j.inode);
  ASSERT_EQ(back->ranges.size(), 2u);
  EXPECT_EQ(back->ranges[1].at, 9408u);
  EXPECT_EQ(back->ranges[1].before, Bytes(10, 9));
  EXPECT_EQ(back->ranges[1].after, Bytes(10, 3));
  EXPECT_EQ(back->ranges[0].after, Bytes(2352, 8));

  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the new bytes", Bytes(good.begin(), good.end() - 100)},
      {"one old byte changed",
       [&] {
         Bytes b = good;
         b[200] ^= 1;
         return b;
       }()},
      {"CRC changed",
       [&] {
         Bytes b = good;
         b.back() ^= 0x80;
         return b;
       }()},
      {"other magic",
       [&] {
         Bytes b = good;
         b[0] = 'X';
         return b;
       }()},
      {"a range more than there are",
       [&] {
         Journal more = j;
         Bytes b = EncodeJournal(more);
         b[b.size() - 12] += 1;  // the count
         return b;
       }()},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeJournal(c.bytes)) << c.name;

  // Ranges beyond the recorded size, and range counts and lengths that
  // would run past the end, are refused even with a right CRC.
  Journal outside = j;
  outside.ranges[1].at = j.size - 5;
  EXPECT_FALSE(DecodeJournal(EncodeJournal(outside)));
  Journal wrapping = j;
  wrapping.ranges = {{UINT64_MAX - 2, Bytes(10, 1), Bytes(10, 2)}};
  EXPECT_FALSE(DecodeJournal(EncodeJournal(wrapping)));
}

TEST(Journal, InterruptedWriteIsUndoneByTheNextOpening) {
  Disc d;
  Journal j;
  test::WriteBytes(d.image, d.Torn(j));
  test::WriteBytes(JournalPathOf(d.image), EncodeJournal(j));

  Notices n;
  Status s = RecoverInterruptedWrite(d.image, {}, n.sink());
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(test::ReadAll(d.image), d.before);
  EXPECT_FALSE(test::Exists(JournalPathOf(d.image)));
  EXPECT_TRUE(n.Any("An interrupted write to \"" + d.image + "\" was undone"));

  // Without a journal nothing happens, and nothing is said.
  n.lines.clear();
  EXPECT_TRUE(RecoverInterruptedWrite(d.image, {}, n.sink()).ok());
  EXPECT_TRUE(n.lines.empty());

  // A write finds the journal first and undoes it before its own bytes.
  test::WriteBytes(d.image, d.Torn(j));
  test::WriteBytes(JournalPathOf(d.image), EncodeJournal(j));
  WriteBackRequest rq = d.Request();
  rq.notice = n.sink();
  Result<WriteBackResult> r = WriteBack(rq);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_TRUE(n.Any("was undone"));
  Bytes expected = d.before;
  test::PlaceInRaw(expected, d.offset, test::ReadAll(d.replacement));
  EXPECT_EQ(test::ReadAll(d.image), expected);
}

// A journal is applied only to the file it was written for, and only where
// every byte is the interrupted write's old or new one. Anything else -
// another size, device or inode (a journal shipped beside a downloaded
// image, a copied one), bytes written since, damage - is refused and
// reported, and neither the container nor the journal changes, by an
// opening or by a write.
TEST(Journal, OneThatDoesNotFitIsReportedAndLeftAlone) {
  struct Case {
    const char* name;
    void (*spoil)(Journal& j, Bytes& journalBytes, Bytes& container);
    const char* message;
  } cases[] = {
      {"other size",
       [](Journal& j, Bytes& b, Bytes&) {
         j.size += kSectorSize;
         b = EncodeJournal(j);
       },
       "does not match"},
      {"other inode (made elsewhere, recorded time 0 and all)",
       [](Journal& j, Bytes& b, Bytes&) {
         j.inode += 1;
         b = EncodeJournal(j);
       },
       "was not written for"},
      {"other device",
       [](Journal& j, Bytes& b, Bytes&) {
         j.device ^= 0x100;
         b = EncodeJournal(j);
       },
       "was not written for"},
      {"a byte written since", [](Journal&, Bytes&, Bytes& c) { c[3 * kSectorSize + 100] ^= 0xFF; },
       "neither the old nor the new byte"},
      {"a byte of the last sector written since",
       [](Journal&, Bytes&, Bytes& c) { c[5 * kSectorSize - 1] ^= 0x01; },
       "neither the old nor the new byte"},
      {"damaged", [](Journal&, Bytes& b, Bytes&) { b[100] ^= 1; }, "is damaged"},
      {"cut short", [](Journal&, Bytes& b, Bytes&) { b.resize(b.size() / 2); }, "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disc d;
    Journal j;
    Bytes torn = d.Torn(j);
    Bytes journal = EncodeJournal(j);
    c.spoil(j, journal, torn);
    test::WriteBytes(d.image, torn);
    test::WriteBytes(JournalPathOf(d.image), journal);

    Notices n;
    Status s = RecoverInterruptedWrite(d.image, {}, n.sink());
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(Has(s.message(), c.message)) << s.message();
    EXPECT_TRUE(Has(s.message(), "it was not applied")) << s.message();
    EXPECT_TRUE(Has(s.message(), "delete the journal")) << s.message();
    EXPECT_FALSE(Has(s.message(), "was not changed")) << s.message();
    EXPECT_FALSE(n.Any("was undone"));
    EXPECT_EQ(test::ReadAll(d.image), torn);
    EXPECT_EQ(test::ReadAll(JournalPathOf(d.image)), journal);

    // No write goes on top of it either.
    Result<WriteBackResult> r = WriteBack(d.Request());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(Has(r.message(), c.message)) << r.message();
    EXPECT_EQ(test::ReadAll(d.image), torn);
    EXPECT_EQ(test::ReadAll(JournalPathOf(d.image)), journal);
  }
}

// The journal lies beside the file itself and names it: a write cut short
// through a symbolic link is undone by an opening through the real path
// (and the other way round); through a hard link the journal is beside the
// name written through, and once another write through the other name has
// changed the bytes, it is refused rather than undoing that write.
TEST(Journal, BelongsToTheFileNotToThePath) {
  struct Case {
    const char* name;
    bool hardLink;
    bool writeThroughLink;  // the killed write went through the link
  } cases[] = {
      {"symbolic link, written through the link", false, true},
      {"symbolic link, written through the real path", false, false},
      {"hard link", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disc d;
    const std::string linkFolder = d.dir / "links";
    ASSERT_EQ(::mkdir(linkFolder.c_str(), 0700), 0);
    const std::string link = linkFolder + "/img.bin";
    ASSERT_EQ(c.hardLink ? ::link(d.image.c_str(), link.c_str())
                         : ::symlink(d.image.c_str(), link.c_str()),
              0);
    const std::string written = c.writeThroughLink ? link : d.image;
    const std::string other = c.writeThroughLink ? d.image : link;
    Journal j;
    const Bytes torn = d.Torn(j);
    {
      // Overwritten in place: the link keeps naming the same file.
      Result<FileHandle> fd = OpenRegularFile(d.image, O_RDWR);
      ASSERT_TRUE(fd.ok());
      ASSERT_TRUE(PwriteAll(fd->get(), torn, 0, d.image).ok());
    }
    test::WriteBytes(JournalPathOf(written), EncodeJournal(j));
    if (!c.hardLink) {
      EXPECT_EQ(JournalPathOf(link), JournalPathOf(d.image));
      Status s = RecoverInterruptedWrite(other, {}, {});
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(test::ReadAll(d.image), d.before);
      EXPECT_FALSE(test::Exists(JournalPathOf(written)));
    } else {
      // The other name sees no journal, and bytes written through it
      // afterwards are not undone by the journal of the first.
      ASSERT_TRUE(RecoverInterruptedWrite(other, {}, {}).ok());
      EXPECT_EQ(test::ReadAll(d.image), torn);
      Bytes newer = torn;
      for (uint64_t i = 2 * kSectorSize + 500; i < 2 * kSectorSize + 528; ++i) newer[i] = 0x11;
      test::WriteBytes(other, newer);
      Status s = RecoverInterruptedWrite(written, {}, {});
      ASSERT_FALSE(s.ok());
      EXPECT_TRUE(Has(s.message(), "neither the old nor the new byte")) << s.message();
      EXPECT_EQ(test::ReadAll(d.image), newer);
      EXPECT_TRUE(test::Exists(JournalPathOf(written)));
    }
  }
}

TEST(Journal, WriteLeavesNoJournalAndReadsItsBytesBack) {
  Disc d;
  WriteBackRequest rq = d.Request();
  rq.backup = true;
  Result<WriteBackResult> r = WriteBack(rq);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(test::Exists(JournalPathOf(d.image)));
  EXPECT_EQ(test::ReadAll(d.image + ".bak"), d.before);
  // Only the image, its backup and the replacement remain.
  int entries = 0;
  for (const char* name : {"GAME.BIN", "GAME.BIN.bak", "new.tim"})
    entries += test::Exists(d.dir / name);
  EXPECT_EQ(entries, 3);
}

TEST(ContainerLockTest, SecondWriterWaitsWithANoticeOrFailsAtOnce) {
  Disc d;
  Result<ContainerLock> first = ContainerLock::Acquire(d.image, {});
  ASSERT_TRUE(first.ok()) << first.message();

  WriteBackRequest rq = d.Request();
  rq.wait = false;
  Result<WriteBackResult> refused = WriteBack(rq);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(Has(refused.message(), "another program is writing it")) << refused.message();
  EXPECT_EQ(test::ReadAll(d.image), d.before);

  // A waiting writer says so after a second and writes once the lock goes.
  std::atomic<bool> released{false};
  std::atomic<bool> noticedBeforeRelease{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockQuietMilliseconds + 400));
    released = true;
    first = Status::Fail("released");  // closes the descriptor: the lock goes
  });
  rq.wait = true;
  rq.notice = [&](const std::string& t) {
    if (Has(t, "Waiting for another program") && !released) noticedBeforeRelease = true;
  };
  Result<WriteBackResult> waited = WriteBack(rq);
  holder.join();
  ASSERT_TRUE(waited.ok()) << waited.message();
  EXPECT_TRUE(noticedBeforeRelease);
  EXPECT_NE(test::ReadAll(d.image), d.before);
}

// Stop (the cancel flag of the write's progress) ends a write or an edit
// that waits for another writer: it fails saying so, and neither the
// container nor a backup is written.
TEST(ContainerLockTest, CancelledProgressEndsTheWaitOfAWriteAndAnEdit) {
  struct Case {
    const char* name;
    Result<WriteBackResult> (*write)(const WriteBackRequest&);
  } cases[] = {
      {"write-back", [](const WriteBackRequest& rq) { return WriteBack(rq); }},
      {"header edit",
       [](const WriteBackRequest& rq) -> Result<WriteBackResult> {
         Result<EditResult> edited = EditHeaderField(rq, "Version", 2);
         if (!edited) return edited.status();
         return edited->writeBack;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disc d;
    Result<ContainerLock> first = ContainerLock::Acquire(d.image, {});
    ASSERT_TRUE(first.ok()) << first.message();
    std::atomic<bool> cancel{false};
    WorkProgress progress(&cancel);
    WriteBackRequest rq = d.Request();
    rq.backup = true;
    rq.workFolder = d.dir.path();
    rq.progress = &progress;
    // Stop after a moment; a write that does not hear it gets the lock
    // after five seconds, and writes.
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel = true;
      for (int i = 0; i < 250 && !returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      first = Status::Fail("released");
    });
    Result<WriteBackResult> stopped = c.write(rq);
    returned = true;
    stopper.join();
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(Has(stopped.message(), "stopped while another program was writing it"))
        << stopped.message();
    EXPECT_EQ(test::ReadAll(d.image), d.before);
    EXPECT_FALSE(test::Exists(d.image + ".bak"));
  }
}

TEST(ContainerLockTest, RefusesWhatIsNoRegularFileWithoutBlocking) {
  test::TempDir dir;
  const std::string fifo = dir / "pipe.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Result<ContainerLock> lock = ContainerLock::Acquire(fifo, {});
  ASSERT_FALSE(lock.ok());
  EXPECT_TRUE(Has(lock.message(), "not a regular file")) << lock.message();
}

// In a child: holds the signals, raises SIGTERM, then notes in `marker`
// that it still ran; the end of the hold delivers the signal.
TEST(SignalHoldTest, TermDuringAWriteArrivesAfterIt) {
  test::TempDir dir;
  const std::string marker = dir / "still-running";
  pid_t pid = ::fork();
  if (pid == 0) {
    {
      SignalHold hold;
      ::raise(SIGTERM);
      ::raise(SIGINT);
      test::WriteBytes(marker, Bytes{1});
    }
    ::_exit(0);  // not reached: the held signal ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(test::Exists(marker));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT);
}

// Names in `folder` that start with `prefix`.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Ctrl-C or SIGTERM in the middle of the backup copy of a 40 MiB container:
// a child process sends itself the signal while the partial copy exists.
// The copy stops, the partial copy is removed, the container is untouched,
// no backup appears, and the signal ends the process.
TEST(SignalHoldTest, SignalDuringTheBackupCopyLeavesNoPartialCopy) {
  for (int signo : {SIGINT, SIGTERM}) {
    test::TempDir dir;
    const std::string image = dir / "BIG.BIN";
    const std::string seen = dir / "partial-copy-seen";
    const Bytes tim = test::BuildTim({.mode = 2, .width = 64, .height = 64, .seed = 1});
    const Bytes other = test::BuildTim({.mode = 2, .width = 64, .height = 64, .seed = 2});
    test::WriteBytes(image, tim);
    ASSERT_EQ(::truncate(image.c_str(), 40 << 20), 0);
    test::WriteBytes(dir / "new.tim", other);
    pid_t pid = ::fork();
    if (pid == 0) {
      WriteBackRequest rq;
      rq.container = image;
      rq.entrySize = tim.size();
      rq.replacement = dir / "new.tim";
      rq.backup = true;
      // Between the first and the last step of the copy: the signal.
      struct SignalMidCopy : WorkProgress {
        std::function<void()> midway;
        uint64_t total = 0;
        void SetRange(uint64_t t) override { total = t; }
        void SetValue(uint64_t done) override {
          if (done != 0 && done != total) midway();
        }
      } progress;
      progress.midway = [&] {
        if (!NamesStartingWith(dir.path(), ".BIG.BIN.bak.").empty())
          test::WriteBytes(seen, Bytes{1});
        ::kill(::getpid(), signo);
      };
      rq.progress = &progress;
      (void)WriteBack(rq);
      ::_exit(0);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << signo;
    EXPECT_EQ(WTERMSIG(status), signo);
    EXPECT_TRUE(test::Exists(seen)) << signo;
    EXPECT_EQ(NamesStartingWith(dir.path(), ".BIG.BIN."), std::vector<std::string>{}) << signo;
    EXPECT_FALSE(test::Exists(image + ".bak")) << signo;
    Bytes head = test::ReadAll(image);
    head.resize(tim.size());
    EXPECT_EQ(head, tim) << signo;
  }
}

TEST(ContainerKind, ChangedSinceTheScanIsRefusedNamingBoth) {
  struct Case {
    const char* name;
    std::optional<bool> expectRaw;
    bool expectSize;
    uint64_t grow;
    const char* message;
  } cases[] = {
      {"raw image gained a byte", true, true, 1,
       "is no longer a raw CD image since the scan (then raw, 18816 bytes; now plain, 18817 "
       "bytes)"},
      {"raw image gained a sector", true, true, kSectorSize, "changed its size since the scan"},
      // Without what the scan saw: the sync pattern alone keeps a raw image
      // that is not whole sectors from being written as a plain file.
      {"no expectation, a byte more", std::nullopt, false, 1,
       "starts like a raw CD image but its 18817 bytes are not whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disc d;
    Bytes grown = d.before;
    grown.resize(grown.size() + c.grow, 0);
    test::WriteBytes(d.image, grown);
    WriteBackRequest rq = d.Request();
    rq.expectRaw = c.expectRaw;
    if (c.expectSize) rq.expectSize = d.before.size();
    Result<WriteBackResult> r = WriteBack(rq);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(Has(r.message(), c.message)) << r.message();
    EXPECT_EQ(test::ReadAll(d.image), grown);

    // The edits pass the same guard.
    EditTarget t;
    t.container = d.image;
    t.offset = d.offset;
    t.entrySize = d.tim.size();
    t.workFolder = d.dir / "work";
    t.expectRaw = c.expectRaw;
    if (c.expectSize) t.expectSize = d.before.size();
    Result<EditResult> e = EditClutColour(t, 0, 1, 10, 20, 30);
    ASSERT_FALSE(e.ok());
    EXPECT_TRUE(Has(e.message(), c.message)) << e.message();
    EXPECT_EQ(test::ReadAll(d.image), grown);
  }
}

// Edits in one work folder on two containers at once: each container gets
// its own edit (one shared presave file mixed them up).
TEST(PresaveFiles, ParallelEditsOnTwoContainersKeepTheirOwnFinds) {
  test::TempDir dir;
  const std::string work = dir / "work";
  Bytes timA = test::BuildTim(
      {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 64, .height = 40, .seed = 1});
  Bytes timB = test::BuildTim(
      {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 64, .height = 40, .seed = 2});
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string a = dir / "A.BIN";
    const std::string b = dir / "B.BIN";
    Bytes imageA = test::MakeRawImage(8, 1);
    Bytes imageB = test::MakeRawImage(8, 2);
    test::PlaceInRaw(imageA, 100, timA);
    test::PlaceInRaw(imageB, 100, timB);
    test::WriteBytes(a, imageA);
    test::WriteBytes(b, imageB);
    auto edit = [&](const std::string& path, uint8_t red) {
      EditTarget t;
      t.container = path;
      t.offset = 100;
      t.entrySize = timA.size();
      t.workFolder = work;
      return EditClutColour(t, 0, 3, red, 0, 0);
    };
    Result<EditResult> ra = Status::Fail("");
    std::thread other([&] { ra = edit(a, 8); });
    Result<EditResult> rb = edit(b, 16);
    other.join();
    ASSERT_TRUE(ra.ok()) << ra.message();
    ASSERT_TRUE(rb.ok()) << rb.message();
    Bytes wantA = timA;
    Bytes wantB = timB;
    wantA[20 + 6] = 1;  // red 8 -> 1, colour 3
    wantA[20 + 7] = 0;
    wantB[20 + 6] = 2;
    wantB[20 + 7] = 0;
    test::PlaceInRaw(imageA, 100, wantA);
    test::PlaceInRaw(imageB, 100, wantB);
    ASSERT_EQ(test::ReadAll(a), imageA);
    ASSERT_EQ(test::ReadAll(b), imageB);
  }
  // No presave file stays behind.
  EXPECT_EQ(FolderEntryCount(work), 0);
}

TEST(Leftovers, OldScratchFilesOfThisProgramAreRemovedOnTheNextWrite) {
  Disc d;
  const std::string work = d.dir / "work/";
  ASSERT_TRUE(MakeDirs(work).ok());
  Bytes junk(3000, 0x33);
  const std::vector<std::string> stale = {d.dir / ".GAME.BIN.bak.Ab3dE9",
                                          d.dir / ".GAME.BIN.zpjournal.xY7zQ1",
                                          work + "presave.tmp", work + "presave.Q1w2E3"};
  const std::vector<std::string> kept = {
      d.dir / ".GAME.BIN.bak.toolong7",  // not a name this program makes
      d.dir / ".OTHER.BIN.bak.Ab3dE9",   // another container's
      work + "presave.tmp.keep",
  };
  for (const std::string& p : stale) test::WriteBytes(p, junk);
  for (const std::string& p : kept) test::WriteBytes(p, junk);
  // A link with a scratch name: removed is nothing it points at.
  const std::string target = d.dir / "precious";
  test::WriteBytes(target, junk);
  const std::string link = d.dir / ".GAME.BIN.bak.Lk4Lk4";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // A scratch file a live run holds (flock) stays.
  const std::string live = work + "presave.L1v3R2";
  test::WriteBytes(live, junk);
  FileHandle liveFd(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(liveFd.get(), LOCK_EX), 0);
  // Every one of them is older than the write.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  Notices n;
  WriteBackRequest rq = d.Request();
  rq.workFolder = work;
  rq.notice = n.sink();
  Result<WriteBackResult> r = WriteBack(rq);
  ASSERT_TRUE(r.ok()) << r.message();
  for (const std::string& p : stale) {
    EXPECT_FALSE(test::Exists(p)) << p;
    EXPECT_TRUE(n.Any("A leftover scratch file \"" + p + "\" was removed")) << p;
  }
  for (const std::string& p : kept) EXPECT_TRUE(test::Exists(p)) << p;
  EXPECT_EQ(test::ReadAll(target), junk);
  struct stat st {};
  EXPECT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(test::Exists(live));
}

}  // namespace
}  // namespace zp
