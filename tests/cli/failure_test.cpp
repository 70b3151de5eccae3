// Every writer of the command-line tool against files that fail underneath
// it: a disk that fills up mid-write (RLIMIT_FSIZE in a forked child, with
// SIGXFSZ ignored, so writes past the limit fail with EFBIG), a folder where
// a file must go, a file where a folder must go, and a container truncated,
// deleted or replaced between the scan and the write. Root ignores file
// permissions, so none of these rely on them.
//
// For each row: the command fails (non-zero status, a message, no success
// line), every file that existed before is byte for byte what it was, and
// no temporary file is left beside the outputs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "support/cli_run.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CliRun;
using test::kSectorSize;

constexpr uint64_t kNoLimit = 0;

// Runs zorbitp-cli in a forked child under a file-size limit (kNoLimit: none)
// and returns what it printed. The child runs the command in-process and
// hands its output back through a pipe, which the limit does not touch.
CliRun CliLimited(std::vector<std::string> args, uint64_t limit) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, "", "pipe failed"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (limit != kNoLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    CliRun r = test::Cli(std::move(args));
    std::string report =
        std::to_string(r.status) + "\n" + std::to_string(r.out.size()) + "\n" + r.out + r.err;
    const char* p = report.data();
    size_t left = report.size();
    while (left > 0) {
      ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) ::_exit(99);
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, "", "child died: " + report};
  std::istringstream in(report);
  CliRun r{};
  size_t outSize = 0;
  in >> r.status >> outSize;
  in.get();
  std::string rest((std::istreambuf_iterator<char>(in)), {});
  r.out = rest.substr(0, outSize);
  r.err = rest.substr(std::min(outSize, rest.size()));
  return r;
}

// Every regular file below `dir` with its bytes.
std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = test::ReadAll(e.path().string());
  return files;
}

// A plain container with a 4-bit find (16 colours x 2 CLUTs, 32 x 64 units)
// and a 4-bit find without a CLUT, and a raw image with a 16-bit find over
// four sectors. Old outputs of every kind lie in the work folder.
struct Scene {
  test::TempDir dir;
  std::string pack = dir / "PACK.BIN";
  std::string disc = dir / "GAME.BIN";
  std::string work = dir / "work/";
  std::string out = dir / "out/";
  Bytes clutTim = test::BuildTim({.mode = 8,
                                  .clutColours = 16,
                                  .clutCount = 2,
                                  .width = 32,
                                  .height = 64,
                                  .seed = 1});  // 4180 bytes at 100
  Bytes plainTim =
      test::BuildTim({.mode = 0, .width = 8, .height = 8, .seed = 2});  // 148 bytes at 4300
  Bytes rawTim = test::BuildTim({.mode = 2, .width = 40, .height = 60, .seed = 3});  // 4820 bytes
  uint64_t rawOffset = 3 * kSectorSize + 2000;

  Scene() {
    Bytes pack(5000, 0xEE);
    std::copy(clutTim.begin(), clutTim.end(), pack.begin() + 100);
    std::copy(plainTim.begin(), plainTim.end(), pack.begin() + 4300);
    test::WriteBytes(this->pack, pack);
    Bytes image = test::MakeRawImage(10, 4);
    test::PlaceInRaw(image, rawOffset, rawTim);
    test::WriteBytes(disc, image);
    fs::create_directories(out);
    fs::create_directories(work);
  }
  std::string Clut() const { return pack + "@100"; }
  std::string NoClut() const { return pack + "@4300"; }
  std::string Raw() const { return disc + "@" + std::to_string(rawOffset); }
};

struct Row {
  const char* name;
  // Prepares the scene (old outputs, a folder in the way...) and returns
  // the command.
  std::function<std::vector<std::string>(Scene&)> setUp;
  uint64_t limit;
  // Words the error must contain.
  std::vector<std::string> says;
  // Extra checks after the failure.
  std::function<void(Scene&, const CliRun&)> check = nullptr;
};

void Put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  test::WriteBytes(path, Bytes(text.begin(), text.end()));
}

// A results file for an older version of the container: well formed, so it
// is read, but its CRC no longer matches, so the scan replaces it.
void OldResults(Scene& s, const std::string& container) {
  Put(s.work + "results/" + fs::path(container).filename().string() + ".fsr",
      "062rc5\r\n00000001\r\n");
}

TEST(WriteFailures, EveryWriterReportsAndLosesNothing) {
  const std::vector<Row> rows = {
      {"results file, disk full",
       [](Scene& s) {
         OldResults(s, s.pack);
         return std::vector<std::string>{"scan", "--work", s.work, s.pack};
       },
       40,
       {"File too large"}},
      {"results file, folder in the way",
       [](Scene& s) {
         fs::create_directories(s.work + "results/PACK.BIN.fsr");
         return std::vector<std::string>{"scan", "--work", s.work, s.pack};
       },
       kNoLimit,
       {"PACK.BIN.fsr", "folder"}},
      {"results folder, a file where it must go",
       [](Scene& s) {
         Put(s.work + "results", "not a folder");
         return std::vector<std::string>{"scan", "--work", s.work, s.pack};
       },
       kNoLimit,
       {"results"}},
      {"extracted TIM of a scan, disk full",
       [](Scene& s) {
         Put(s.work + "extracted/PACK.BIN_000001_G_4c.tim", "old extract");
         return std::vector<std::string>{"scan", "--extract", "--work", s.work, s.pack};
       },
       400,
       {"File too large"}},
      {"extracted TIM, disk full",
       [](Scene& s) {
         Put(s.out + "a.tim", "old extract");
         return std::vector<std::string>{"extract", s.Clut(), "-o", s.out + "a.tim"};
       },
       1000,
       {"File too large"}},
      {"extracted TIM, missing folder",
       [](Scene& s) {
         return std::vector<std::string>{"extract", s.Clut(), "-o", s.out + "gone/a.tim"};
       },
       kNoLimit,
       {"gone"}},
      {"extracted TIM, folder in the way",
       [](Scene& s) {
         fs::create_directories(s.out + "a.tim");
         return std::vector<std::string>{"extract", s.Clut(), "-o", s.out + "a.tim"};
       },
       kNoLimit,
       {"a.tim", "folder"}},
      {"PNG, disk full",
       [](Scene& s) {
         Put(s.out + "a.png", "old png");
         return std::vector<std::string>{"png", s.Clut(), "-o", s.out + "a.png"};
       },
       1000,
       {"File too large"}},
      {"PNG, folder in the way",
       [](Scene& s) {
         fs::create_directories(s.out + "a.png");
         return std::vector<std::string>{"png", s.Clut(), "-o", s.out + "a.png"};
       },
       kNoLimit,
       {"a.png", "folder"}},
      {"PNG in the work folder, a file where the images folder must go",
       [](Scene& s) {
         Put(s.work + "images", "not a folder");
         return std::vector<std::string>{"png", s.Clut(), "--work", s.work};
       },
       kNoLimit,
       {"images"}},
      {"palette, disk full",
       [](Scene& s) {
         return std::vector<std::string>{"png",  s.NoClut(), "--work",
                                         s.work, "-o",       s.out + "p.png"};
       },
       600,
       {"File too large"},
       [](Scene& s, const CliRun&) {
         EXPECT_FALSE(test::Exists(s.out + "p.png"));
         // Neither a torn palette file nor its temporary file is left.
         if (fs::exists(s.work + "palettes")) {
           EXPECT_TRUE(fs::is_empty(s.work + "palettes"));
         }
       }},
      {"palette, folder in the way",
       [](Scene& s) {
         fs::create_directories(s.work + "palettes/PACK.BIN_000002_G_4nc_pal.bmp");
         return std::vector<std::string>{"png",  s.NoClut(), "--work",
                                         s.work, "-o",       s.out + "p.png"};
       },
       kNoLimit,
       {"_pal.bmp"}},
      {"BMP for editing, disk full",
       [](Scene& s) {
         Put(s.out + "e.bmp", "old bmp");
         Put(s.out + "e.tim", "old template");
         return std::vector<std::string>{"bmp", s.Clut(), "-o", s.out + "e.bmp"};
       },
       2000,
       {"File too large"}},
      {"BMP for editing, folder in the way",
       [](Scene& s) {
         fs::create_directories(s.out + "e.bmp");
         return std::vector<std::string>{"bmp", s.Clut(), "-o", s.out + "e.bmp"};
       },
       kNoLimit,
       {"e.bmp", "folder"}},
      {"template TIM, folder in the way",
       [](Scene& s) {
         fs::create_directories(s.out + "e.tim");
         return std::vector<std::string>{"bmp", s.Clut(), "-o", s.out + "e.bmp"};
       },
       kNoLimit,
       {"e.tim", "folder"}},
      {"converted TIM, disk full",
       [](Scene& s) {
         EXPECT_EQ(test::Cli({"bmp", s.Clut(), "-o", s.out + "e.bmp"}).status, 0);
         Put(s.out + "e_new.tim", "old conversion");
         return std::vector<std::string>{"convert", s.out + "e.bmp"};
       },
       1000,
       {"File too large"}},
      {"converted TIM, folder in the way",
       [](Scene& s) {
         EXPECT_EQ(test::Cli({"bmp", s.Clut(), "-o", s.out + "e.bmp"}).status, 0);
         fs::create_directories(s.out + "e_new.tim");
         return std::vector<std::string>{"convert", s.out + "e.bmp"};
       },
       kNoLimit,
       {"e_new.tim", "folder"}},
      {"presave file, disk full",
       [](Scene& s) {
         return std::vector<std::string>{"set-colour", s.Clut(),      "--clut", "1",
                                         "--index",    "3",           "8",      "16",
                                         "24",         "--no-backup", "--work", s.work};
       },
       1000,
       {"File too large"}},
      // Presave files have unique names, so nothing can stand in the way of
      // one; a file where the work folder should be can.
      {"presave file, a file where the work folder goes",
       [](Scene& s) {
         Put(s.dir / "notafolder", "x");
         return std::vector<std::string>{"set-field",   "--work", s.dir / "notafolder", s.Clut(),
                                         "Image Org X", "100",    "--no-backup"};
       },
       kNoLimit,
       {"notafolder", "in the way"}},
      {"backup, disk full",
       [](Scene& s) {
         Put(s.pack + ".bak", "old backup");
         test::WriteBytes(s.out + "new.tim", test::BuildTim({.mode = 8,
                                                             .clutColours = 16,
                                                             .clutCount = 2,
                                                             .width = 32,
                                                             .height = 64,
                                                             .seed = 9}));
         return std::vector<std::string>{"replace", s.Clut(), s.out + "new.tim"};
       },
       3000,
       {"backup", "File too large", "nothing was written"}},
      {"backup, folder in the way",
       [](Scene& s) {
         fs::create_directories(s.pack + ".bak/x");
         test::WriteBytes(s.out + "new.tim", test::BuildTim({.mode = 8,
                                                             .clutColours = 16,
                                                             .clutCount = 2,
                                                             .width = 32,
                                                             .height = 64,
                                                             .seed = 9}));
         return std::vector<std::string>{"replace", s.Clut(), s.out + "new.tim"};
       },
       kNoLimit,
       {"backup", "folder", "nothing was written"}},
      {"write-back of a plain container, disk full at the journal",
       [](Scene& s) {
         test::WriteBytes(s.out + "new.tim", test::BuildTim({.mode = 8,
                                                             .clutColours = 16,
                                                             .clutCount = 2,
                                                             .width = 32,
                                                             .height = 64,
                                                             .seed = 9}));
         return std::vector<std::string>{"replace", s.Clut(), s.out + "new.tim", "--no-backup"};
       },
       // The journal of the old bytes comes first and cannot be written:
       // the container is never touched.
       2000,
       {"File too large", "nothing was written to"}},
      {"write-back of a raw image, disk full part-way",
       [](Scene& s) {
         test::WriteBytes(s.out + "new.tim",
                          test::BuildTim({.mode = 2, .width = 40, .height = 60, .seed = 8}));
         // The find in sectors 9..12, far enough in for its journal (the
         // old and new bytes of four sectors) to fit below the limit.
         Bytes image = test::MakeRawImage(14, 4);
         const uint64_t offset = 9 * kSectorSize + 2000;
         test::PlaceInRaw(image, offset, s.rawTim);
         test::WriteBytes(s.disc, image);
         return std::vector<std::string>{"replace", s.disc + "@" + std::to_string(offset),
                                         s.out + "new.tim", "--no-backup"};
       },
       11 * kSectorSize,  // sectors 9 and 10 can be written, 11 and 12 cannot
       {"File too large", "sectors 9..10 had been written and were put back"}},
      {"write-back, container truncated since the scan",
       [](Scene& s) {
         test::WriteBytes(s.out + "new.tim", test::BuildTim({.mode = 8,
                                                             .clutColours = 16,
                                                             .clutCount = 2,
                                                             .width = 32,
                                                             .height = 64,
                                                             .seed = 9}));
         fs::resize_file(s.pack, 2000);
         return std::vector<std::string>{"replace", s.Clut(), s.out + "new.tim"};
       },
       kNoLimit,
       {"PACK.BIN"}},
      {"write-back of a raw image, truncated since the scan",
       [](Scene& s) {
         test::WriteBytes(s.out + "new.tim",
                          test::BuildTim({.mode = 2, .width = 40, .height = 60, .seed = 8}));
         fs::resize_file(s.disc, 5 * kSectorSize);
         return std::vector<std::string>{"replace", s.Raw(), s.out + "new.tim"};
       },
       kNoLimit,
       {"GAME.BIN"}},
      {"write-back, container deleted since the scan",
       [](Scene& s) {
         test::WriteBytes(s.out + "new.tim", test::BuildTim({.mode = 8,
                                                             .clutColours = 16,
                                                             .clutCount = 2,
                                                             .width = 32,
                                                             .height = 64,
                                                             .seed = 9}));
         fs::remove(s.pack);
         return std::vector<std::string>{"replace", s.Clut(), s.out + "new.tim"};
       },
       kNoLimit,
       {"PACK.BIN"},
       [](Scene& s, const CliRun&) {
         EXPECT_FALSE(fs::exists(s.pack));
         EXPECT_FALSE(fs::exists(s.pack + ".bak"));
       }},
      {"write-back, a folder where the container was",
       [](Scene& s) {
         test::WriteBytes(s.out + "new.tim", test::BuildTim({.mode = 8,
                                                             .clutColours = 16,
                                                             .clutCount = 2,
                                                             .width = 32,
                                                             .height = 64,
                                                             .seed = 9}));
         fs::remove(s.pack);
         fs::create_directories(s.pack);
         return std::vector<std::string>{"replace", s.Clut(), s.out + "new.tim"};
       },
       kNoLimit,
       {"PACK.BIN"}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene s;
    std::vector<std::string> args = row.setUp(s);
    std::map<std::string, Bytes> before = Snapshot(s.dir.path());
    CliRun r = CliLimited(args, row.limit);
    if (std::getenv("ZP_SHOW_FAILURES"))
      std::printf("%s: status %d\n%s\n", row.name, r.status, r.err.c_str());
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(r.err.empty());
    for (const std::string& word : row.says)
      EXPECT_NE(r.err.find(word), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Replaced with"), std::string::npos) << r.out;
    // Everything that existed is as it was; new files are complete ones
    // (no temporary file is left behind).
    std::map<std::string, Bytes> after = Snapshot(s.dir.path());
    for (const auto& [path, bytes] : before) {
      auto it = after.find(path);
      if (it == after.end()) {
        ADD_FAILURE() << path << " is gone";
      } else {
        EXPECT_TRUE(it->second == bytes) << path << " changed";
      }
    }
    // The scene makes no hidden files: one is a temporary file left behind.
    for (const auto& [path, bytes] : after)
      EXPECT_NE(fs::path(path).filename().string()[0], '.') << "temporary file left: " << path;
    if (row.check) row.check(s, r);
  }
}

}  // namespace
}  // namespace zp
