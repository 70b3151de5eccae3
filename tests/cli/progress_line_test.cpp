// The progress line of zorbitp-cli scan: only on a terminal, only after half
// a second, one line redrawn in place with the file, the share and the speed.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/cli_run.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using cli::ProgressLine;

class ProgressLineTest : public ::testing::Test {
 protected:
  ProgressLineTest() {
    test::WriteBytes(dir_ / "first.bin", std::vector<uint8_t>(1000000, 0));
    test::WriteBytes(dir_ / "second.bin", std::vector<uint8_t>(3000000, 0));
    files_ = {dir_ / "first.bin", dir_ / "second.bin"};
  }
  ProgressLine::Clock Clock() {
    return [this] { return now_; };
  }

  test::TempDir dir_;
  std::vector<std::string> files_;
  double now_ = 100.0;
  std::ostringstream err_;
};

TEST_F(ProgressLineTest, DrawsAfterHalfASecondInPlace) {
  {
    ProgressLine line(err_, true, files_, Clock());
    now_ += 0.4;
    line.Progress(500000);
    EXPECT_EQ(err_.str(), "") << "nothing before half a second";
    now_ += 0.6;  // 1 s in, 0.5 of 4 MB done
    line.Progress(500000);
    EXPECT_EQ(err_.str(), "\rfirst.bin   12%  0.5 MB/s\033[K");
    err_.str("");
    now_ += 0.05;
    line.Progress(900000);
    EXPECT_EQ(err_.str(), "") << "redrawn at most ten times a second";
    now_ += 0.95;  // 2 s in, the first file and 1 MB of the second done
    line.FileDone();
    err_.str("");
    now_ += 0.2;
    line.Progress(1000000);
    EXPECT_EQ(err_.str(), "\rsecond.bin   50%  0.9 MB/s\033[K");
    err_.str("");
    line.Clear();
    EXPECT_EQ(err_.str(), "\r\033[K");
    err_.str("");
  }
  EXPECT_EQ(err_.str(), "") << "a cleared line is not cleared twice";
}

TEST_F(ProgressLineTest, ALongNameKeepsItsEndAndTheLineFitsTheTerminal) {
  const std::string longName(70, 'n');
  test::WriteBytes(dir_ / (longName + ".bin"), std::vector<uint8_t>(100, 0));
  ProgressLine line(err_, true, {dir_ / (longName + ".bin")}, Clock(), 0.5, 60);
  now_ += 1;
  line.Progress(50);
  const std::string text = err_.str();
  ASSERT_GT(text.size(), 4u);
  const std::string shown = text.substr(1, text.size() - 1 - 3);  // without \r and \033[K
  EXPECT_EQ(shown.size(), 59u) << shown;
  EXPECT_EQ(shown.substr(0, 3), "...");
  EXPECT_NE(shown.find("n.bin   50%"), std::string::npos) << shown;
}

// A name is bytes of anyone's choice: no escape sequence in it reaches the
// terminal.
TEST_F(ProgressLineTest, ControlCharactersOfANameAreShownEscaped) {
  const std::string name = "clear\x1b[2J\x07.bin";
  test::WriteBytes(dir_ / name, std::vector<uint8_t>(100, 0));
  ProgressLine line(err_, true, {dir_ / name}, Clock());
  now_ += 1;
  line.Progress(50);
  const std::string text = err_.str();
  EXPECT_EQ(text.substr(0, 24), "\rclear\\x1B[2J\\x07.bin   ") << text;
  EXPECT_EQ(text.find('\x1b'), text.size() - 3) << "only the line's own erase";
  EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST_F(ProgressLineTest, NothingWithoutATerminal) {
  {
    ProgressLine line(err_, false, files_, Clock());
    now_ += 5;
    line.Progress(1000000);
    line.FileDone();
    line.Progress(3000000);
    line.Clear();
  }
  EXPECT_EQ(err_.str(), "");
  EXPECT_FALSE(ProgressLine::IsTerminal(err_));
  // The command in-process writes to a string stream: no line either.
  test::CliRun r = test::Cli({"scan", "--work", dir_ / "work", dir_.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "0 (G)/0 (B)\n");
}

}  // namespace
}  // namespace zp
