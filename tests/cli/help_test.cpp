// Every command answers --help (and -h, and "help COMMAND") with its usage
// and what it does, on standard output, and is named in the manual page and
// the README.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/cli_run.h"

namespace zp {
namespace {

using test::Cli;

const char* const kCommandNames[] = {
    "scan",       "demo",      "info",       "png",       "export-all",   "extract", "bmp",
    "convert",    "replace",   "set-colour", "set-field", "verify",       "ls",      "import",
    "import-all", "apply-ppf", "vram",       "locate",    "texture-pack",
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CommandHelp, EveryCommandExplainsItselfWithoutRunning) {
  for (const char* name : kCommandNames) {
    SCOPED_TRACE(name);
    test::CliRun help = Cli({name, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const std::string head = std::string("Usage: zorbitp-cli ") + name + " ";
    EXPECT_EQ(help.out.compare(0, head.size(), head), 0) << help.out;
    // A blank line, then at least one line saying what the command does.
    size_t blank = help.out.find("\n\n");
    ASSERT_NE(blank, std::string::npos) << help.out;
    EXPECT_GT(help.out.size(), blank + 10) << help.out;

    // A usage error shows the same usage line.
    test::CliRun bare = Cli({name});
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find(help.out.substr(0, help.out.find('\n') + 1)), std::string::npos)
        << bare.err;

    // -h after other options, and "help NAME", print the same.
    EXPECT_EQ(Cli({name, "x@0", "-h"}).out, help.out);
    EXPECT_EQ(Cli({"help", name}).out, help.out);
  }
}

TEST(CommandHelp, AfterDoubleDashHelpIsAnOperand) {
  test::CliRun r = Cli({"info", "--", "--help"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.find("Usage:"), std::string::npos) << r.out;
}

TEST(CommandHelp, ManualPageAndReadmeNameEveryCommand) {
  const std::string root = std::string(ZP_FIXTURES_DIR) + "/../../";
  const std::string man = ReadText(root + "data/zorbitp-cli.1");
  const std::string readme = ReadText(root + "README.md");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(readme.empty());
  for (const char* name : kCommandNames) {
    SCOPED_TRACE(name);
    std::string roff;
    for (const char* c = name; *c; ++c) roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
    EXPECT_NE(man.find("\\fB" + roff + "\\fR"), std::string::npos);
    EXPECT_NE(readme.find(std::string("\nzorbitp-cli ") + name + " "), std::string::npos);
  }
}

}  // namespace
}  // namespace zp
