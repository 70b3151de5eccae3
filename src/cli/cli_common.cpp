/*
 * Parsing and reporting helpers for the command-line tool: numbers and FILE@OFFSET names, option
 * words, paths, and messages on the error stream. ReadOptions walks the words once, handing each
 * option to a command's callback with an OptionValue that can consume the next word by advancing
 * ReadOptions' own index. Complain, Fail and the NoticeTo callbacks pass text through Shown, which
 * escapes it only for a terminal. TerminalProgress draws a bar while standard error is a terminal
 * and clears it in Finish or on destruction.
 */
#include "cli/cli_common.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/script_text.h"
#include "core/file_io.h"
#include "core/work_folder.h"

namespace zp::cli {

std::optional<uint64_t> ParseNumber(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  int base = 10;
  // The 0x prefix needs a digit after it: "0x" alone stays base 10, parses 0 with 'x' left over
  // and is refused. "0x1F" gives 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    first += 2;
    base = 16;
  }
  if (first == last) return std::nullopt;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v, base);
  // Trailing text, a sign and values past uint64_t all fail here, since from_chars takes no sign
  // for an unsigned type and reports out-of-range values.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return v;
}

std::optional<uint64_t> ClutNumber(const std::string& text, std::ostream& err) {
  std::optional<uint64_t> n = ParseNumber(text);
  // 0 is refused because CLUT numbers count from 1.
  if (n && *n != 0) return n;
  Complain(err, "--clut takes a CLUT number from 1, not \"" + text + "\"");
  return std::nullopt;
}

std::optional<FindRef> ParseFindRef(const std::string& text) {
  size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0) return std::nullopt;
  std::optional<uint64_t> offset = ParseNumber(text.substr(at + 1));
  if (!offset) return std::nullopt;
  return FindRef{text.substr(0, at), *offset};
}

// An absolute path for the rows' source column; "." and ".." are folded
// only where no symbolic link can change their meaning (no ".." at all).
std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  bool parent = false;
  // Any ".." keeps the whole path unnormalised, since folding it across a symbolic link could name
  // another folder.
  for (const auto& part : p)
    if (part == "..") parent = true;
  std::string out = (parent ? p : p.lexically_normal()).string();
  // On failure or an empty result the input comes back unchanged.
  return out.empty() ? path : out;
}

std::optional<std::string> SingleOperand(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "--") return args[1];
  // "-" and the empty word count as operands; any other word starting with '-' is refused.
  if (args.size() == 1 && (args[0].size() <= 1 || args[0][0] != '-')) return args[0];
  return std::nullopt;
}

std::function<void(const std::string&)> NoticeTo(std::ostream& err) {
  // The stream is captured by reference and must outlive the returned function; the flush makes
  // each notice appear at once.
  return [&err](const std::string& text) {
    Complain(err, text);
    err << std::flush;
  };
}

const std::string* OptionValue::operator()() {
  // taken_ is set even when no value exists, so ReadOptions never adds "takes no value" after
  // "needs a value".
  taken_ = true;
  if (inline_) return &*inline_;
  if (at_ + 1 >= args_.size()) {
    Complain(err_, name_ + " needs a value");
    return nullptr;
  }
  // Advancing the caller's index makes ReadOptions skip the consumed word.
  return &args_[++at_];
}

bool ReadOptions(
    const std::vector<std::string>& args, std::vector<std::string>& operands, std::ostream& err,
    const std::function<OptionStep(const std::string& name, OptionValue& value)>& option,
    bool negativeNumbers) {
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool negativeNumber =
        negativeNumbers && word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
    // Options may follow operands; only "--" ends them.
    if (!options || word.size() < 2 || word[0] != '-' || negativeNumber) {
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options = false;
      continue;
    }
    std::string name = word;
    std::optional<std::string> inlineValue;
    // Only words starting with "--" split at '=': "-o=x" stays one name.
    if (size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = word.substr(0, eq);
      inlineValue = word.substr(eq + 1);
    }
    OptionValue value(args, i, inlineValue, name, err);
    switch (option(name, value)) {
      case OptionStep::kTaken:
        // An inline value the callback never asked for is an error, as with "--json=1".
        if (inlineValue && !value.taken()) {
          Complain(err, name + " takes no value");
          return false;
        }
        break;
      case OptionStep::kUnknown:
        err << "zorbitp-cli: unknown option \"" << Shown(err, word) << "\"\n";
        return false;
      case OptionStep::kRefused:
        return false;
    }
  }
  return true;
}

std::string Shown(const std::ostream& os, std::string_view text) {
  // The stream's identity decides: only std::cout or std::cerr themselves, on a tty, get escaped
  // text; a string or file stream never does.
  const bool terminal =
      (&os == &std::cout && ::isatty(1) == 1) || (&os == &std::cerr && ::isatty(2) == 1);
  return terminal ? TerminalText(text) : std::string(text);
}

void Complain(std::ostream& err, std::string_view message) {
  err << "zorbitp-cli: " << Shown(err, message) << "\n";
}

int Fail(std::ostream& err, std::string_view message) {
  Complain(err, message);
  return kExitFailure;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool IsEmptyFile(const std::string& path) {
  Result<uint64_t> size = RegularFileSize(path);
  return size && *size == 0;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

std::string DefaultWorkFolder() {
  return WorkFolderFor(ProgramPath(), DocumentsFolder());
}

TerminalProgress::TerminalProgress(std::ostream& err, std::string label,
                                   const std::atomic<bool>* cancel)
    : WorkProgress(cancel),
      err_(err),
      label_(TerminalText(label)),
      active_(&err == &std::cerr && ::isatty(2)) {}

TerminalProgress::~TerminalProgress() {
  Finish();
}

void TerminalProgress::SetValue(uint64_t done) {
  // With no range yet (total_ 0) nothing is drawn, which also keeps the division below from
  // dividing by zero.
  if (!active_ || total_ == 0) return;
  int percent = static_cast<int>(done * 100 / total_);
  // The bar is redrawn only when the whole percent changes. Example: 45 of 200 gives 22%, and 22 *
  // 30 / 100 = 6 filled cells.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  int filled = percent * kWidth / 100;
  err_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, ' ')
       << "] " << percent << "%" << std::flush;
}

void TerminalProgress::Finish() {
  // '\r' returns to the line start and ESC [K erases to its end; lastPercent_ >= 0 means a bar was
  // drawn. Resetting to -1 makes the destructor's second Finish write nothing.
  if (active_ && lastPercent_ >= 0) err_ << "\r\033[K" << std::flush;
  lastPercent_ = -1;
}

}  // namespace zp::cli
