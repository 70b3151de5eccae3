// Helpers shared by the commands of zorbitp-cli.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/work_progress.h"

namespace zp::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A find named on the command line as FILE@OFFSET (decimal or 0x-hex).
struct FindRef {
  std::string file;
  uint64_t offset = 0;
};
std::optional<FindRef> ParseFindRef(const std::string& text);

// A whole unsigned number in decimal or with a 0x prefix; nothing else.
std::optional<uint64_t> ParseNumber(const std::string& text);
// The value of --clut: a CLUT number counting from 1. nullopt, and a line
// on `err` saying so, for anything else (0 included).
std::optional<uint64_t> ClutNumber(const std::string& text, std::ostream& err);

// True for an existing regular file of 0 bytes: to the command line a file
// with no finds, not a failure.
bool IsEmptyFile(const std::string& path);

// The one operand of a command without options: "X" or "-- X". nullopt for
// anything else, an option-like word before "--" included.
std::optional<std::string> SingleOperand(const std::vector<std::string>& args);

// Notices (recovered writes, waits, removed leftovers) as lines on `err`.
std::function<void(const std::string&)> NoticeTo(std::ostream& err);

// `text` as it goes to `os`: with control characters and bytes that are not
// UTF-8 escaped when `os` is standard output or error on a terminal, so no
// file name can steer the terminal; unchanged for pipes and files.
std::string Shown(const std::ostream& os, std::string_view text);
// "zorbitp-cli: MESSAGE" as a line on `err`, shown as above.
void Complain(std::ostream& err, std::string_view message);
// Complain, then the failure exit status.
int Fail(std::ostream& err, std::string_view message);

// Reads a command's arguments. A word that starts with '-' (other than "-"
// itself) and comes before a "--" is an option; every other word is an
// operand and goes to `operands`, in order. "--name=value" is the option
// "--name" with that value. Each option goes to `option`, which takes its
// value, when it has one, with `value()`: the inline value or the next word,
// nullptr (and "NAME needs a value" on `err`) when there is none. `option`
// returns kUnknown for a name it does not know ('unknown option "X"' is
// written) and kRefused after writing its own message. With
// `negativeNumbers`, a '-' followed by a digit is an operand. Returns false
// when an option was refused.
enum class OptionStep { kTaken, kUnknown, kRefused };
class OptionValue {
 public:
  OptionValue(const std::vector<std::string>& args, size_t& at,
              std::optional<std::string> inline_value, const std::string& name, std::ostream& err)
      : args_(args), at_(at), inline_(std::move(inline_value)), name_(name), err_(err) {}
  const std::string* operator()();
  bool taken() const { return taken_; }

 private:
  const std::vector<std::string>& args_;
  size_t& at_;
  std::optional<std::string> inline_;
  const std::string& name_;
  std::ostream& err_;
  bool taken_ = false;
};
bool ReadOptions(
    const std::vector<std::string>& args, std::vector<std::string>& operands, std::ostream& err,
    const std::function<OptionStep(const std::string& name, OptionValue& value)>& option,
    bool negativeNumbers = false);

// The work folder used when --work is not given: the program's own.
std::string DefaultWorkFolder();
// An absolute path for the rows' source column; "." and ".." are folded
// only where no symbolic link can change their meaning.
std::string Absolute(const std::string& path);

// Appends "/" when missing.
std::string WithSlash(std::string folder);
// The path from the root, without "." and ".." steps; links are kept.
std::string AbsolutePath(const std::string& path);

// Long work on the terminal: a one-line progress bar on `err`, redrawn in
// place a percent at a time, silent when `err` is not a tty; the window's
// progress bar and Stop are the other face of WorkProgress. The label is
// shown with its control characters escaped. `cancel` as WorkProgress.
class TerminalProgress : public WorkProgress {
 public:
  TerminalProgress(std::ostream& err, std::string label, const std::atomic<bool>* cancel = nullptr);
  ~TerminalProgress() override;
  void SetRange(uint64_t total) override { total_ = total; }
  void SetValue(uint64_t done) override;
  // Takes the bar off the terminal.
  void Finish();

 private:
  std::ostream& err_;
  std::string label_;
  bool active_;
  uint64_t total_ = 0;
  int lastPercent_ = -1;
};

}  // namespace zp::cli
