// zorbitp-cli writes under fire: the writer killed before every system call
// of a replace (strace's fault injection) and at random moments, and
// writers running two at a time. After each kill the next opening must find
// the container exactly as it was or exactly as written, the backup (when
// there is one) exactly the container as it was, and no scratch file may
// outlive the next write. Two writers at once must both land.
//
// The suite runs a reduced size; ZP_STRESS_FULL=1 (tests/stress/
// write_safety.sh) runs the full one: a 1,025-sector find, 400 rounds of
// random kills with and without backup, 100 rounds of each parallel case. Every run
// prints its figures on a "figures:" line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "io/write_journal.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"

extern char** environ;

namespace zp {
namespace {

using test::Bytes;
using test::kSectorSize;

bool Full() {
  const char* v = std::getenv("ZP_STRESS_FULL");
  return v && std::string(v) == "1";
}

// Starts a program with its output thrown away.
pid_t Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Finish(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int RunProgram(const std::vector<std::string>& args) {
  pid_t pid = Start(args);
  return pid < 0 ? -1 : Finish(pid);
}

bool ExitedOk(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool StraceWorks() {
  return ExitedOk(RunProgram({"strace", "-f", "-qq", "-o", "/dev/null", "true"}));
}

// `command` run under strace, killed at the n-th call of `call`.
// LeakSanitizer cannot work under a tracer: off in a sanitizer build.
std::vector<std::string> KilledAtCall(const std::string& call, int n,
                                      const std::vector<std::string>& command) {
  std::vector<std::string> args = {"strace",
                                   "-f",
                                   "-qq",
                                   "-o",
                                   "/dev/null",
                                   "-E",
                                   "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0",
                                   "-e",
                                   "inject=" + call + ":signal=KILL:when=" + std::to_string(n)};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

// What a work folder holds besides the results files the commands keep.
std::vector<std::string> ScratchEntries(const std::string& work) {
  std::vector<std::string> names;
  for (const std::string& n : Entries(work))
    if (n != "results") names.push_back(n);
  return names;
}

// A 16-bit find of `rows` rows of 1024 pixels in a raw image: 2 KiB a row,
// so one row a sector. It starts 2000 bytes into sector 1.
struct BigFind {
  test::TempDir dir;
  std::string image = dir / "GAME.BIN";
  std::string work = dir / "work";
  std::string fresh = dir / "new.tim";
  uint64_t offset = kSectorSize + test::kUserData + 2000;
  Bytes oldTim, newTim, oldImage, newImage;

  explicit BigFind(uint16_t rows) {
    oldTim = test::BuildTim({.mode = 2, .width = 1024, .height = rows, .seed = 1});
    newTim = test::BuildTim({.mode = 2, .width = 1024, .height = rows, .seed = 2});
    oldImage = test::MakeRawImage(uint64_t{rows} + 4, 3);
    test::PlaceInRaw(oldImage, offset, oldTim);
    newImage = oldImage;
    test::PlaceInRaw(newImage, offset, newTim);
    test::WriteBytes(fresh, newTim);
  }
  uint64_t Sectors() const { return (oldTim.size() + 2000) / sector::kPayloadSize + 1; }
  // The folder as a fresh run finds it: the old image and nothing else.
  void Reset() const {
    for (const std::string& n : Entries(dir.path()))
      if (n != "new.tim" && n != "work") ::unlink((dir / n).c_str());
    test::WriteBytes(image, oldImage);
  }
  std::vector<std::string> Replace(bool backup) const {
    std::vector<std::string> a = {ZP_CLI_PATH, "replace", image + "@" + std::to_string(offset),
                                  fresh,       "--work",  work};
    if (!backup) a.push_back("--no-backup");
    return a;
  }
};

struct Figures {
  int kills = 0;
  int torn = 0;
  int wrongBackups = 0;
  int leftovers = 0;
  int lostEdits = 0;
  void Print(const std::string& what) const {
    std::cout << "figures: " << what << ": kills " << kills << ", torn containers " << torn
              << ", wrong backups " << wrongBackups << ", leftover files " << leftovers
              << ", lost edits " << lostEdits << std::endl;
  }
};

// After a kill: the next opening undoes what the killed run left, then the
// container must be old or new; a backup must hold the old one; a write
// afterwards must leave no scratch file.
void CheckAfterKill(const BigFind& f, Figures& fig) {
  ++fig.kills;
  (void)RecoverInterruptedWrite(f.image, {}, {});
  Bytes now = test::ReadAll(f.image);
  if (now != f.oldImage && now != f.newImage) ++fig.torn;
  if (test::Exists(f.image + ".bak") && test::ReadAll(f.image + ".bak") != f.oldImage)
    ++fig.wrongBackups;
  // The next write removes every leftover.
  test::WriteBytes(f.image, f.oldImage);
  if (!ExitedOk(RunProgram(f.Replace(false)))) ++fig.leftovers;
  for (const std::string& n : Entries(f.dir.path()))
    if (n != "GAME.BIN" && n != "GAME.BIN.bak" && n != "new.tim" && n != "work") ++fig.leftovers;
  for (const std::string& n : ScratchEntries(f.work)) (void)n, ++fig.leftovers;
}

// The replace killed at the entry of the N-th call of each system call the
// write protocol makes, N = 1, 2, ... until a run gets through.
TEST(WriteKills, AtEverySystemCallOfTheProtocol) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  BigFind f(Full() ? 1024 : 40);
  ASSERT_GE(f.Sectors(), Full() ? 1025u : 41u);
  // The calls that create, change, rename or remove files or take the
  // lock; the full run adds the openings (of the journal, the backup and
  // the scratch files among them).
  std::vector<std::string> calls = {"flock",  "pwrite64",  "fsync",           "rename",
                                    "unlink", "ftruncate", "copy_file_range", "linkat"};
  if (Full()) calls.push_back("openat");
  for (bool backup : {false, true}) {
    Figures fig;
    for (const std::string& call : calls) {
      for (int n = 1; n < 400; ++n) {
        f.Reset();
        int status = RunProgram(KilledAtCall(call, n, f.Replace(backup)));
        if (!WIFSIGNALED(status)) {
          ASSERT_TRUE(ExitedOk(status)) << call << " " << n;
          ASSERT_EQ(test::ReadAll(f.image), f.newImage) << call << " " << n;
          break;
        }
        CheckAfterKill(f, fig);
      }
    }
    fig.Print(std::string("kill at every system call, backup ") + (backup ? "on" : "off"));
    EXPECT_GT(fig.kills, 0);
    EXPECT_EQ(fig.torn, 0);
    EXPECT_EQ(fig.wrongBackups, 0);
    EXPECT_EQ(fig.leftovers, 0);
  }
}

// apply-ppf killed at the entry of the N-th call of each system call it
// makes while it writes, applying and undoing a patch of the replace (one
// record per changed run of up to 255 bytes, EDC and ECC included, over
// every sector of the find): after recovery the image is exactly the one
// before or the one after, and no journal or scratch file is left.
TEST(WriteKills, ApplyPpfAtEverySystemCall) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  BigFind f(Full() ? 1024 : 40);
  f.Reset();
  const std::string patch = f.dir / "change.ppf";
  std::vector<std::string> plan = f.Replace(false);
  plan.insert(plan.end(), {"--patch", patch});
  ASSERT_TRUE(ExitedOk(RunProgram(plan)));
  ASSERT_EQ(test::ReadAll(f.image), f.oldImage);
  std::vector<std::string> calls = {"flock", "pwrite64", "fsync", "rename", "unlink"};
  if (Full()) calls.push_back("openat");
  for (bool undo : {false, true}) {
    const Bytes& from = undo ? f.newImage : f.oldImage;
    const Bytes& to = undo ? f.oldImage : f.newImage;
    Figures fig;
    for (const std::string& call : calls) {
      // Every call in the full run; in the suite the first few of each kind
      // (all of the rarer ones) and then every ninth of the many writes, so
      // the test stays short under the sanitizers too.
      for (int n = 1; n < 400; n += (Full() || n < 8) ? 1 : 9) {
        test::WriteBytes(f.image, from);
        std::vector<std::string> command = {ZP_CLI_PATH, "apply-ppf", f.image, patch};
        if (undo) command.push_back("--undo");
        const int status = RunProgram(KilledAtCall(call, n, command));
        if (!WIFSIGNALED(status)) {
          ASSERT_TRUE(ExitedOk(status)) << call << " " << n;
          ASSERT_EQ(test::ReadAll(f.image), to) << call << " " << n;
          break;
        }
        ++fig.kills;
        (void)RecoverInterruptedWrite(f.image, {}, {});
        const Bytes now = test::ReadAll(f.image);
        if (now != from && now != to) ++fig.torn;
        // The next run removes what the killed one left and gets through.
        test::WriteBytes(f.image, from);
        if (!ExitedOk(RunProgram(command)) || test::ReadAll(f.image) != to) ++fig.leftovers;
        for (const std::string& e : Entries(f.dir.path()))
          if (e != "GAME.BIN" && e != "new.tim" && e != "work" && e != "change.ppf")
            ++fig.leftovers;
      }
    }
    fig.Print(std::string("apply-ppf killed at every system call") + (undo ? ", undo" : ""));
    EXPECT_GT(fig.kills, 0);
    EXPECT_EQ(fig.torn, 0);
    EXPECT_EQ(fig.leftovers, 0);
  }
}

// A replace through a symbolic link killed at the system calls of the
// write: the journal lies beside the real file, so opening the file by its
// real name undoes what the killed run left, and a replace by the real name
// afterwards lands; no journal stays beside the link.
TEST(WriteKills, ThroughASymbolicLink) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  BigFind f(Full() ? 1024 : 40);
  const std::string links = f.dir / "links";
  ASSERT_EQ(::mkdir(links.c_str(), 0700), 0);
  const std::string link = links + "/img.bin";
  ASSERT_EQ(::symlink(f.image.c_str(), link.c_str()), 0);
  std::vector<std::string> throughLink = f.Replace(false);
  throughLink[2] = link + "@" + std::to_string(f.offset);
  Figures fig;
  for (const char* call : {"pwrite64", "fsync", "rename", "unlink", "linkat"}) {
    for (int n = 1; n < 400; n += (Full() || n < 8) ? 1 : 5) {
      f.Reset();
      const int status = RunProgram(KilledAtCall(call, n, throughLink));
      if (!WIFSIGNALED(status)) {
        ASSERT_TRUE(ExitedOk(status)) << call << " " << n;
        ASSERT_EQ(test::ReadAll(f.image), f.newImage) << call << " " << n;
        break;
      }
      ++fig.kills;
      (void)RecoverInterruptedWrite(f.image, {}, {});
      const Bytes now = test::ReadAll(f.image);
      if (now != f.oldImage && now != f.newImage) ++fig.torn;
      if (!ExitedOk(RunProgram(f.Replace(false)))) ++fig.leftovers;
      if (test::ReadAll(f.image) != f.newImage) ++fig.lostEdits;
      for (const std::string& e : Entries(links))
        if (e != "img.bin") ++fig.leftovers;
      for (const std::string& e : Entries(f.dir.path()))
        if (e != "GAME.BIN" && e != "new.tim" && e != "work" && e != "links") ++fig.leftovers;
    }
  }
  fig.Print("replace through a symbolic link killed at every system call");
  EXPECT_GT(fig.kills, 0);
  EXPECT_EQ(fig.torn, 0);
  EXPECT_EQ(fig.leftovers, 0);
  EXPECT_EQ(fig.lostEdits, 0);
}

// import-all of three finds into one raw image killed at the system calls
// of its write: each container's part of the batch is one write, so after
// the next opening the image is exactly the old one or exactly the one with
// every picture in, and the backup is the old one.
TEST(WriteKills, ImportAllIsOneWritePerContainer) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  test::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "old").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "new").c_str(), 0700), 0);
  // The same finds in two images, the pictures of the second imported into
  // the first.
  const uint64_t offsets[3] = {kSectorSize + test::kUserData + 100,
                               5 * kSectorSize + test::kUserData + 1900,
                               9 * kSectorSize + test::kUserData + 10};
  Bytes images[2];
  for (int k = 0; k < 2; ++k) {
    images[k] = test::MakeRawImage(14, 9);
    for (int i = 0; i < 3; ++i)
      test::PlaceInRaw(images[k], offsets[i],
                       test::BuildTim({.mode = 8,
                                       .clutColours = 16,
                                       .clutCount = 1,
                                       .width = 400,
                                       .height = 12,
                                       .seed = uint32_t(10 * k + i + 1)}));
    test::WriteBytes(dir / (k == 0 ? "old/GAME.BIN" : "new/GAME.BIN"), images[k]);
  }
  const std::string image = dir / "old/GAME.BIN";
  const std::string work = dir / "work";
  const std::string indexed = work + "/indexed";
  ASSERT_TRUE(ExitedOk(RunProgram(
      {ZP_CLI_PATH, "export-all", "--indexed", "--work", dir / "w2", dir / "new/GAME.BIN"})));
  ASSERT_TRUE(
      ExitedOk(RunProgram({ZP_CLI_PATH, "export-all", "--indexed", "--work", work, image})));
  int pictures = 0;
  for (const std::string& e : Entries(dir / "w2/indexed"))
    if (e.size() > 4 && e.substr(e.size() - 4) == ".png") {
      test::WriteBytes(indexed + "/" + e, test::ReadAll(dir / "w2/indexed/" + e));
      ++pictures;
    }
  ASSERT_EQ(pictures, 3);
  const Bytes manifest = test::ReadAll(indexed + "/manifest.json");
  const std::vector<std::string> command = {ZP_CLI_PATH, "import-all", indexed,
                                            "--work",    work,         "--update-clut"};
  auto reset = [&] {
    test::WriteBytes(image, images[0]);
    ::unlink((image + ".bak").c_str());
    test::WriteBytes(indexed + "/manifest.json", manifest);
  };
  // The image with every picture in, from a run nobody stops.
  reset();
  ASSERT_TRUE(ExitedOk(RunProgram(command)));
  const Bytes whole = test::ReadAll(image);
  ASSERT_NE(whole, images[0]);
  Figures fig;
  for (const char* call : {"pwrite64", "fsync", "rename", "copy_file_range"}) {
    for (int n = 1; n < 400; n += (Full() || n < 8) ? 1 : 7) {
      reset();
      const int status = RunProgram(KilledAtCall(call, n, command));
      if (!WIFSIGNALED(status)) {
        ASSERT_TRUE(ExitedOk(status)) << call << " " << n;
        ASSERT_EQ(test::ReadAll(image), whole) << call << " " << n;
        break;
      }
      ++fig.kills;
      (void)RecoverInterruptedWrite(image, {}, {});
      const Bytes now = test::ReadAll(image);
      if (now != images[0] && now != whole) ++fig.torn;
      if (test::Exists(image + ".bak") && test::ReadAll(image + ".bak") != images[0])
        ++fig.wrongBackups;
    }
  }
  reset();
  ::unlink((image + ".bak").c_str());
  fig.Print("import-all killed at every system call");
  EXPECT_GT(fig.kills, 0);
  EXPECT_EQ(fig.torn, 0);
  EXPECT_EQ(fig.wrongBackups, 0);
}

// A patch that changes 70 MiB - above any size a journal was once allowed -
// applied and undone by apply-ppf, killed at random moments: after the next
// opening the image is exactly the one before or the one after. The full
// run only (it writes some 400 MB).
TEST(WriteKills, BigPatchAtRandomMoments) {
  if (!Full()) GTEST_SKIP() << "the full run only (ZP_STRESS_FULL=1)";
  test::TempDir dir;
  const std::string image = dir / "BIG.BIN";
  const std::string patch = dir / "big.ppf";
  const uint64_t size = uint64_t{80} << 20, changed = uint64_t{70} << 20, from = 1 << 20;
  Bytes before(size), after;
  for (uint64_t i = 0; i < size; ++i) before[i] = uint8_t(i * 13 + (i >> 12));
  after = before;
  {
    Bytes p = {'P', 'P', 'F', '3', '0', 0x02};
    p.resize(56, ' ');
    p.insert(p.end(), {0, 0, 1, 0});  // BIN, no block check, undo data
    for (uint64_t at = from; at < from + changed; at += 255) {
      const uint64_t n = std::min<uint64_t>(255, from + changed - at);
      for (int i = 0; i < 8; ++i) p.push_back(uint8_t(at >> (8 * i)));
      p.push_back(uint8_t(n));
      for (uint64_t i = 0; i < n; ++i) after[at + i] = uint8_t(~before[at + i] + i);
      p.insert(p.end(), after.begin() + long(at), after.begin() + long(at + n));
      p.insert(p.end(), before.begin() + long(at), before.begin() + long(at + n));
    }
    test::WriteBytes(patch, p);
  }
  for (bool undo : {false, true}) {
    const Bytes& start = undo ? after : before;
    const Bytes& end = undo ? before : after;
    std::vector<std::string> command = {ZP_CLI_PATH, "apply-ppf", image, patch};
    if (undo) command.push_back("--undo");
    test::WriteBytes(image, start);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(ExitedOk(RunProgram(command)));
    const auto runTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    ASSERT_EQ(test::ReadAll(image), end);
    std::mt19937 rng(undo ? 7 : 8);
    Figures fig;
    for (int round = 0; round < 8; ++round) {
      test::WriteBytes(image, start);
      pid_t pid = Start(command);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(
          std::chrono::microseconds(runTime / 4 + rng() % uint64_t(runTime * 3 / 4 + 1)));
      ::kill(pid, SIGKILL);
      if (!WIFSIGNALED(Finish(pid))) continue;
      ++fig.kills;
      Status s = RecoverInterruptedWrite(image, {}, {});
      if (!s.ok()) ++fig.leftovers;
      const Bytes now = test::ReadAll(image);
      if (now != start && now != end) ++fig.torn;
      // The next run removes what the killed one left and gets through.
      test::WriteBytes(image, start);
      if (!ExitedOk(RunProgram(command)) || test::ReadAll(image) != end) ++fig.lostEdits;
      for (const std::string& e : Entries(dir.path()))
        if (e != "BIG.BIN" && e != "big.ppf") ++fig.leftovers;
    }
    fig.Print(std::string("a 70 MiB patch killed at random moments") + (undo ? ", undo" : ""));
    EXPECT_EQ(fig.torn, 0);
    EXPECT_EQ(fig.leftovers, 0);
    EXPECT_EQ(fig.lostEdits, 0);
  }
}

// SIGKILL and SIGTERM at random moments of the write.
TEST(WriteKills, AtRandomMoments) {
  BigFind f(Full() ? 1024 : 40);
  // How long a whole run takes here.
  f.Reset();
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(ExitedOk(RunProgram(f.Replace(true))));
  const auto runTime =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  std::mt19937 rng(16);
  // Runs slow down and speed up with the machine's load: the kill comes in
  // the first three quarters of a run's time, and the full run makes more
  // rounds than the 300 kills it needs.
  const int rounds = Full() ? 400 : 30;
  for (bool backup : {false, true}) {
    Figures fig;
    int finished = 0;
    for (int i = 0; i < rounds; ++i) {
      f.Reset();
      pid_t pid = Start(f.Replace(backup));
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(
          std::chrono::microseconds(rng() % static_cast<uint64_t>(runTime * 3 / 4 + 1)));
      ::kill(pid, i % 4 == 3 ? SIGTERM : SIGKILL);
      int status = Finish(pid);
      if (!WIFSIGNALED(status)) {
        ++finished;
        if (test::ReadAll(f.image) != f.newImage) ++fig.torn;
        continue;
      }
      CheckAfterKill(f, fig);
    }
    fig.Print(std::string("random kills, backup ") + (backup ? "on" : "off") + " (" +
              std::to_string(finished) + " runs ended before the kill)");
    EXPECT_EQ(fig.torn, 0);
    EXPECT_EQ(fig.wrongBackups, 0);
    EXPECT_EQ(fig.leftovers, 0);
  }
}

// Two raw images with a CLUT find each, edited at once in one work folder.
TEST(ParallelWrites, TwoEditsInOneWorkFolderOnTwoContainers) {
  test::TempDir dir;
  const std::string work = dir / "work";
  Bytes tim[2] = {
      test::BuildTim(
          {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 256, .height = 30, .seed = 1}),
      test::BuildTim(
          {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 256, .height = 30, .seed = 2})};
  const std::string image[2] = {dir / "A.BIN", dir / "B.BIN"};
  Figures fig;
  const int rounds = Full() ? 100 : 10;
  for (int round = 0; round < rounds; ++round) {
    Bytes before[2], want[2];
    pid_t pid[2];
    for (int k = 0; k < 2; ++k) {
      before[k] = test::MakeRawImage(12, static_cast<uint32_t>(k + 1));
      test::PlaceInRaw(before[k], 500, tim[k]);
      test::WriteBytes(image[k], before[k]);
      Bytes edited = tim[k];
      edited[20 + 2 * 7] = static_cast<uint8_t>(k + 1);  // colour 7: red (k + 1) * 8
      edited[20 + 2 * 7 + 1] = 0;
      want[k] = before[k];
      test::PlaceInRaw(want[k], 500, edited);
    }
    for (int k = 0; k < 2; ++k)
      pid[k] = Start({ZP_CLI_PATH, "set-colour", image[k] + "@500", "--clut", "1", "--index", "7",
                      std::to_string((k + 1) * 8), "0", "0", "--work", work, "--no-backup"});
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(ExitedOk(Finish(pid[k])));
      if (test::ReadAll(image[k]) != want[k]) ++fig.lostEdits;
    }
    fig.leftovers += static_cast<int>(ScratchEntries(work).size());
  }
  fig.Print("two edits in one work folder on two containers");
  EXPECT_EQ(fig.lostEdits, 0);
  EXPECT_EQ(fig.leftovers, 0);
}

// Two finds in one sector of a raw image, replaced at once.
TEST(ParallelWrites, TwoReplacesSharingASector) {
  test::TempDir dir;
  const std::string image = dir / "GAME.BIN";
  const uint64_t offsetA = 2 * kSectorSize + test::kUserData + 100;
  const uint64_t offsetB = offsetA + 1000;  // both in sector 2
  Bytes oldA = test::BuildTim({.mode = 2, .width = 20, .height = 20, .seed = 1});  // 820 bytes
  Bytes oldB = test::BuildTim({.mode = 2, .width = 20, .height = 20, .seed = 2});
  Bytes newA = test::BuildTim({.mode = 2, .width = 20, .height = 20, .seed = 3});
  Bytes newB = test::BuildTim({.mode = 2, .width = 20, .height = 20, .seed = 4});
  test::WriteBytes(dir / "a.tim", newA);
  test::WriteBytes(dir / "b.tim", newB);
  Bytes before = test::MakeRawImage(6, 5);
  test::PlaceInRaw(before, offsetA, oldA);
  test::PlaceInRaw(before, offsetB, oldB);
  Bytes want = before;
  test::PlaceInRaw(want, offsetA, newA);
  test::PlaceInRaw(want, offsetB, newB);
  Figures fig;
  const int rounds = Full() ? 100 : 10;
  for (int round = 0; round < rounds; ++round) {
    test::WriteBytes(image, before);
    const bool backup = round % 2 == 1;
    auto args = [&](uint64_t offset, const std::string& tim) {
      std::vector<std::string> a = {ZP_CLI_PATH, "replace", image + "@" + std::to_string(offset),
                                    tim};
      if (!backup) a.push_back("--no-backup");
      return a;
    };
    pid_t a = Start(args(offsetA, dir / "a.tim"));
    pid_t b = Start(args(offsetB, dir / "b.tim"));
    const bool okA = ExitedOk(Finish(a));
    const bool okB = ExitedOk(Finish(b));
    ASSERT_TRUE(okA && okB);
    if (test::ReadAll(image) != want) ++fig.lostEdits;
  }
  fig.Print("two replaces sharing a sector");
  EXPECT_EQ(fig.lostEdits, 0);
}

// The same find replaced by two runs at once, each with its backup: the
// container ends as one of them wrote it, and the backup holds exactly
// what that run found before it wrote - the other run's result.
TEST(ParallelWrites, TwoReplacesOfTheSameFindWithTheBackup) {
  test::TempDir dir;
  const std::string image = dir / "GAME.BIN";
  const uint64_t offset = kSectorSize + test::kUserData + 1500;
  Bytes old = test::BuildTim({.mode = 2, .width = 300, .height = 10, .seed = 1});
  Bytes t[2] = {test::BuildTim({.mode = 2, .width = 300, .height = 10, .seed = 2}),
                test::BuildTim({.mode = 2, .width = 300, .height = 10, .seed = 3})};
  test::WriteBytes(dir / "1.tim", t[0]);
  test::WriteBytes(dir / "2.tim", t[1]);
  Bytes before = test::MakeRawImage(8, 6);
  test::PlaceInRaw(before, offset, old);
  Bytes with[2] = {before, before};
  test::PlaceInRaw(with[0], offset, t[0]);
  test::PlaceInRaw(with[1], offset, t[1]);
  Figures fig;
  const int rounds = Full() ? 100 : 10;
  for (int round = 0; round < rounds; ++round) {
    test::WriteBytes(image, before);
    ::unlink((image + ".bak").c_str());
    pid_t a = Start({ZP_CLI_PATH, "replace", image + "@" + std::to_string(offset), dir / "1.tim"});
    pid_t b = Start({ZP_CLI_PATH, "replace", image + "@" + std::to_string(offset), dir / "2.tim"});
    ASSERT_TRUE(ExitedOk(Finish(a)));
    ASSERT_TRUE(ExitedOk(Finish(b)));
    Bytes now = test::ReadAll(image);
    Bytes bak = test::ReadAll(image + ".bak");
    if (now == with[0]) {
      if (bak != with[1]) ++fig.wrongBackups;
    } else if (now == with[1]) {
      if (bak != with[0]) ++fig.wrongBackups;
    } else {
      ++fig.torn;
    }
    for (const std::string& n : Entries(dir.path()))
      if (n[0] == '.' || n.find("zpjournal") != std::string::npos) ++fig.leftovers;
  }
  fig.Print("two replaces of the same find with the backup");
  EXPECT_EQ(fig.torn, 0);
  EXPECT_EQ(fig.wrongBackups, 0);
  EXPECT_EQ(fig.leftovers, 0);
}

}  // namespace
}  // namespace zp
