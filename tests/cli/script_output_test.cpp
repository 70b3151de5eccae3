// Output for scripts and terminals: JSON that stays valid and reversible for
// any file name, tab-separated rows that a tab or newline in a name cannot
// break, control characters kept off terminals; "--" before operands for
// every command; readers that refuse a FIFO instead of hanging; verify on
// damaged sectors; the kind guard of replace.
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/script_text.h"
#include "io/write_guard.h"
#include "support/cli_run.h"
#include "support/disc_builder.h"
#include "support/text.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"

namespace zp {
namespace {

using test::Bytes;
using test::Cli;
using test::CliRun;
using test::kSectorSize;

using test::Has;

// True when every byte sequence is valid UTF-8 and no raw control byte is
// left: what a strict JSON reader accepts in a string.
bool StrictJsonText(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return false;
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(ScriptText, JsonTsvAndTerminalEscapes) {
  struct Case {
    std::string in, json, tsv, terminal;
  } cases[] = {
      {"plain.bin", "\"plain.bin\"", "plain.bin", "plain.bin"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\tb\nc\\d\"e", "\"a\\u0009b\\u000ac\\\\d\\\"e\"", "a\\tb\\nc\\\\d\"e",
       "a\\x09b\\x0Ac\\d\"e"},
      // Latin-1 bytes and a cut UTF-8 sequence: each byte its own escape.
      {"\xE9t\xE9", "\"\\udce9t\\udce9\"", "\xE9t\xE9", "\\xE9t\\xE9"},
      {"x\xE2\x82", "\"x\\udce2\\udc82\"", "x\xE2\x82", "x\\xE2\\x82"},
      // Surrogates and overlong forms are no valid UTF-8 either.
      {"\xED\xB3\xA9", "\"\\udced\\udcb3\\udca9\"", "\xED\xB3\xA9", "\\xED\\xB3\\xA9"},
      {"\xC0\xAF", "\"\\udcc0\\udcaf\"", "\xC0\xAF", "\\xC0\\xAF"},
      // A terminal escape sequence and a C1 control.
      {"\x1B[2Jx\xC2\x9B", "\"\\u001b[2Jx\xC2\x9B\"", "\x1B[2Jx\xC2\x9B", "\\x1B[2Jx\\xC2\\x9B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::JsonString(c.in), c.json) << c.in;
    EXPECT_TRUE(StrictJsonText(cli::JsonString(c.in))) << c.in;
    EXPECT_EQ(cli::TsvField(c.in), c.tsv) << c.in;
    EXPECT_EQ(cli::TerminalText(c.in), c.terminal) << c.in;
  }
}

TEST(ScanOutput, NamesWithTabsNewlinesAndForeignBytes) {
  test::TempDir dir;
  Bytes tim = test::BuildTim({.mode = 2, .width = 4, .height = 4, .seed = 1});
  const std::string name = dir / "odd\tname\nwith \xE9 and \\";
  test::WriteBytes(name, tim);
  CliRun tsv = Cli({"scan", "--no-cache", "--work", dir / "work", name});
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  std::vector<std::string> rows = test::Lines(tsv.out);
  ASSERT_EQ(rows.size(), 1u) << tsv.out;
  EXPECT_TRUE(Has(rows[0], "odd\\tname\\nwith \xE9 and \\\\")) << rows[0];
  EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), '\t'), 4);

  CliRun json = Cli({"scan", "--json", "--no-cache", "--work", dir / "work", name});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(test::Lines(json.out).size(), 1u);
  EXPECT_TRUE(StrictJsonText(json.out.substr(0, json.out.size() - 1)));
  EXPECT_TRUE(Has(json.out, "odd\\u0009name\\u000awith \\udce9 and \\\\\"")) << json.out;
}

// Runs zorbitp-cli with standard output and error on a pseudo-terminal and
// returns what the terminal received.
std::string OnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::alarm(20);
    std::vector<std::string> full = {ZP_CLI_PATH};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string seen;
  if (pid < 0) return seen;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    seen.append(buffer, size_t(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return seen;
}

// Paths the commands print (written files, containers, backups) reach a
// terminal with their control characters escaped, as scan's rows do.
TEST(TerminalOutput, PrintedPathsCannotSteerTheTerminal) {
  test::TempDir dir;
  Bytes tim = test::BuildTim(
      {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 4, .height = 4, .seed = 1});
  const std::string odd = "a\x1B]0;title\x07\x1B[2Jb";
  const std::string container = dir / (odd + ".bin");
  test::WriteBytes(container, tim);
  const std::string work = dir / "work";
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"extract", container + "@0", "-o", dir / (odd + ".tim"), "--work", work}},
      {{"png", container + "@0", "-o", dir / (odd + ".png"), "--work", work}},
      {{"bmp", container + "@0", "-o", dir / (odd + ".bmp"), "--work", work}},
      {{"replace", container + "@0", dir / (odd + ".tim"), "--work", work}},
      {{"info", dir / ("missing" + odd) + "@0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string seen = OnTerminal(c.args);
    // The one escape the program sends itself: erase the progress line.
    for (size_t at; (at = seen.find("\x1B[K")) != std::string::npos;) seen.erase(at, 3);
    EXPECT_EQ(seen.find('\x1B'), std::string::npos) << seen;
    EXPECT_EQ(seen.find('\x07'), std::string::npos) << seen;
    EXPECT_TRUE(Has(seen, "a\\x1B]0;title\\x07\\x1B[2Jb")) << seen;
  }
}

// Every command takes "--" before its operands, so a name may start with '-'.
TEST(DoubleDash, EndsTheOptionsOfEveryCommand) {
  test::TempDir dir;
  const std::string cwd = dir.path();
  Bytes tim = test::BuildTim(
      {.mode = 8, .clutColours = 16, .clutCount = 1, .width = 4, .height = 4, .seed = 1});
  Bytes image = test::MakeRawImage(3, 2);
  test::PlaceInRaw(image, 100, tim);
  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  test::WriteBytes("-disc.bin", image);
  test::WriteBytes("-new.tim", tim);
  test::WriteBytes("-iso.bin", test::BuildRawImage(test::BuildSampleDisc().logical));
  const std::string work = dir / "work";
  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"scan", "--no-cache", "--work", work, "--", "-disc.bin"}, "_G_4c"},
      {{"info", "--work", work, "--", "-disc.bin@100"}, "Signature"},
      {{"extract", "-o", dir / "x.tim", "--", "-disc.bin@100"}, ""},
      {{"png", "-o", dir / "x.png", "--", "-disc.bin@100"}, ""},
      {{"bmp", "-o", dir / "x.bmp", "--", "-disc.bin@100"}, ""},
      {{"set-colour", "--clut", "1", "--index", "1", "--work", work, "--no-backup", "--",
        "-disc.bin@100", "8", "8", "8"},
       "CLUT 1 colour 1"},
      {{"set-field", "--work", work, "--no-backup", "--", "-disc.bin@100", "Image Org X", "-1"},
       "Image Org X"},
      {{"replace", "--no-backup", "--", "-disc.bin@100", "-new.tim"}, "Replaced with -new.tim"},
      {{"verify", "--", "-disc.bin"}, "No bad sector."},
      {{"export-all", "--work", work, "--", "-disc.bin"}, ""},
      {{"demo", "--", "-demo.bin"}, "Wrote -demo.bin"},
      {{"ls", "--", "-iso.bin"}, "\\DATA\\CHAR\\ZAK.BIN\t6644"},
      {{"scan", "--no-cache", "--disc-files", "--work", work, "--", "-iso.bin"}, "\\DATA\\CHAR"},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << c.args[0] << ": " << r.out;
  }
  ASSERT_EQ(::chdir(old), 0);
}

// A FIFO where a file is expected is refused at once: nothing opens it for
// reading and waits for a writer that never comes.
TEST(Fifos, AreRefusedWithoutWaiting) {
  test::TempDir dir;
  const std::string fifo = dir / "edited.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test::WriteBytes(dir / "edited.tim", test::BuildTim({.mode = 2, .width = 4, .height = 4}));
  ASSERT_EQ(::mkfifo((dir / "pipe.tim").c_str(), 0600), 0);
  Bytes image = test::MakeRawImage(3, 2);
  Bytes tim = test::BuildTim({.mode = 2, .width = 4, .height = 4, .seed = 1});
  test::PlaceInRaw(image, 100, tim);
  test::WriteBytes(dir / "disc.bin", image);
  const std::vector<std::vector<std::string>> commands = {
      {"convert", fifo},
      {"verify", dir / "pipe.tim"},
      {"info", dir / "pipe.tim@0"},
      {"replace", dir / "disc.bin@100", dir / "pipe.tim"},
      {"scan", "--no-cache", "--work", dir / "work", dir / "pipe.tim"},
  };
  for (const std::vector<std::string>& args : commands) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(20);  // a hanging reader ends here, and the test fails
      std::vector<std::string> full = {ZP_CLI_PATH};
      full.insert(full.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : full) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::freopen("/dev/null", "w", stdout);
      ::freopen("/dev/null", "w", stderr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << args[0] << " hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 1) << args[0];
  }
}

TEST(VerifyCommand, RandomSectorsMakeItFail) {
  test::TempDir dir;
  Bytes image = test::MakeRawImage(30, 3);
  for (uint64_t n = 10; n < 23; ++n)
    for (uint64_t i = 0; i < kSectorSize; ++i)
      image[n * kSectorSize + i] = static_cast<uint8_t>(n * 7 + i * 13 + (i >> 3));
  test::WriteBytes(dir / "disc.bin", image);
  CliRun v = Cli({"verify", dir / "disc.bin"});
  EXPECT_EQ(v.status, 1);
  EXPECT_TRUE(Has(v.out, "Bad sector 10 (0x00005BE0): no sync pattern")) << v.out;
  EXPECT_TRUE(Has(v.out, "Damaged (no sync pattern or address out of sequence): 13")) << v.out;
  EXPECT_TRUE(Has(v.out, "13 bad sectors.")) << v.out;
}

TEST(ReplaceCommand, RawImageThatGainedAByteIsNotWrittenAsAPlainFile) {
  test::TempDir dir;
  Bytes tim = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 1});
  Bytes image = test::MakeRawImage(6, 3);
  test::PlaceInRaw(image, 100, tim);
  image.push_back(0);
  test::WriteBytes(dir / "disc.bin", image);
  test::WriteBytes(dir / "new.tim",
                   test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 2}));
  // As a plain file the find's header is still read at 100.
  CliRun r = Cli({"replace", dir / "disc.bin@100", dir / "new.tim", "--no-backup"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Has(r.err, "starts like a raw CD image")) << r.err;
  EXPECT_EQ(test::ReadAll(dir / "disc.bin"), image);
}

TEST(WriteCommands, NoWaitFailsWhileAnotherWriterHoldsTheLock) {
  test::TempDir dir;
  Bytes tim = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 1});
  Bytes image = test::MakeRawImage(6, 3);
  test::PlaceInRaw(image, 100, tim);
  test::WriteBytes(dir / "disc.bin", image);
  test::WriteBytes(dir / "new.tim",
                   test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 2}));
  Result<ContainerLock> held = ContainerLock::Acquire(dir / "disc.bin", {});
  ASSERT_TRUE(held.ok());
  CliRun r = Cli({"replace", "--no-wait", dir / "disc.bin@100", dir / "new.tim"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "another program is writing it")) << r.err;
  EXPECT_EQ(test::ReadAll(dir / "disc.bin"), image);
  EXPECT_FALSE(test::Exists(dir / "disc.bin.bak"));
}

}  // namespace
}  // namespace zp
