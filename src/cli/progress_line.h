// The progress of a scan over a list of files as one line on a terminal,
// redrawn in place: the file being scanned, the share of all bytes done and
// the speed, for example "GAME.BIN  42%  310.5 MB/s".
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zp::cli {

class ProgressLine {
 public:
  // Seconds from any fixed point.
  using Clock = std::function<double()>;

  // Nothing is ever drawn unless `terminal` is true, and nothing before the
  // work has taken `delay` seconds. `files` are scanned in this order; their
  // sizes make the whole. `width` is the terminal's width in columns.
  ProgressLine(std::ostream& err, bool terminal, const std::vector<std::string>& files, Clock clock,
               double delay = 0.5, int width = 80);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `done` bytes of the current file are scanned.
  void Progress(uint64_t done);
  // The current file is done (scanned, answered from its results file,
  // skipped or unreadable); the next one starts.
  void FileDone();
  // Takes the line off the terminal, so that other output starts on a clean
  // line; the next progress draws it again.
  void Clear();

  // True when `err` is standard error and that is a terminal.
  static bool IsTerminal(const std::ostream& err);
  // Columns of the terminal on standard error; 80 when unknown.
  static int TerminalWidth();
  // Seconds of a steady clock.
  static double SteadySeconds();

 private:
  void Draw(uint64_t done);

  std::ostream& err_;
  bool terminal_;
  std::vector<std::string> names_;
  std::vector<uint64_t> sizes_;
  Clock clock_;
  double delay_;
  int width_;
  double start_;
  double lastDraw_ = -1;
  size_t file_ = 0;
  uint64_t before_ = 0;  // bytes of the files already done
  uint64_t total_ = 0;
  bool shown_ = false;
};

}  // namespace zp::cli
