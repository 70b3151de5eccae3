// The argument reader every command shares: options before "--", operands in
// order, values inline or in the next word, and the refusals.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli_common.h"

namespace zp::cli {
namespace {

// Records one run of the reader: what ReadOptions returned, the operands it collected, one "f" per
// --flag so that a repeated or refused flag still shows, the last --value seen, and every message
// written to the error stream.
struct Seen {
  bool ok = false;
  std::vector<std::string> operands;
  std::string flags;  // "f" per --flag
  std::string value;  // of --value
  std::string err;
};

// The handler knows four names: --flag needs nothing, --value and -v pull a value through value(),
// which gives null when none can be had, and --picky is always refused; any other name answers
// kUnknown, which the reader reports as "unknown option".
Seen Read(const std::vector<std::string>& args, bool negativeNumbers = false) {
  Seen s;
  std::ostringstream err;
  s.ok = ReadOptions(
      args, s.operands, err,
      [&s](const std::string& name, OptionValue& value) {
        if (name == "--flag") {
          s.flags += "f";
        } else if (name == "--value" || name == "-v") {
          const std::string* v = value();
          if (!v) return OptionStep::kRefused;
          s.value = *v;
        } else if (name == "--picky") {
          // Its case expects an empty error text, so a refusal by the handler makes the reader
          // fail without writing a message of its own.
          return OptionStep::kRefused;
        } else {
          return OptionStep::kUnknown;
        }
        return OptionStep::kTaken;
      },
      negativeNumbers);
  s.err = err.str();
  return s;
}

TEST(ReadOptions, OperandsOptionsAndValues) {
  struct Case {
    std::vector<std::string> args;
    bool negativeNumbers;
    bool ok;
    std::vector<std::string> operands;
    std::string flags, value, err;
  };
  // The --flag=1 case shows the handler is asked before the inline value is refused: flags holds
  // "f" and the run still fails with "takes no value".
  const Case cases[] = {
      {{"a", "--flag", "b", "--value", "x", "c"}, false, true, {"a", "b", "c"}, "f", "x", ""},
      {{"--value=x=y", "a"}, false, true, {"a"}, "", "x=y", ""},
      {{"--value=", "a"}, false, true, {"a"}, "", "", ""},
      // A value is the next word, whatever it starts with.
      {{"-v", "--flag", "a"}, false, true, {"a"}, "", "--flag", ""},
      // After "--" everything is an operand, "--" included; "-" always is.
      {{"--flag", "--", "--flag", "--", "-x"}, false, true, {"--flag", "--", "-x"}, "f", "", ""},
      {{"-", "a"}, false, true, {"-", "a"}, "", "", ""},
      {{"a", "-1"}, true, true, {"a", "-1"}, "", "", ""},
      {{"a", "-1"}, false, false, {"a"}, "", "", "zorbitp-cli: unknown option \"-1\"\n"},
      {{"--value"}, false, false, {}, "", "", "zorbitp-cli: --value needs a value\n"},
      {{"--flag=1"}, false, false, {}, "f", "", "zorbitp-cli: --flag takes no value\n"},
      {{"--nope=1", "a"}, false, false, {}, "", "", "zorbitp-cli: unknown option \"--nope=1\"\n"},
      {{"--picky", "a"}, false, false, {}, "", "", ""},
  };
  // On a failed read the operands keep whatever came before the stop: {"a", "-1"} without
  // negativeNumbers leaves {"a"}, while with negativeNumbers "-1" is an operand.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Seen s = Read(c.args, c.negativeNumbers);
    EXPECT_EQ(s.ok, c.ok);
    EXPECT_EQ(s.operands, c.operands);
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(s.value, c.value);
    EXPECT_EQ(s.err, c.err);
  }
}

}  // namespace
}  // namespace zp::cli
