/*
 * Draws scan progress as one terminal line. The constructor records each file's size and display
 * name, but only when the output is a terminal. Progress and FileDone move a running byte count
 * through the files in order. Draw turns that count into a share of all bytes and a speed since
 * construction. Nothing is drawn before the start delay, and redraws come at most every tenth of a
 * second; Clear erases the line and resets that limit, so the next Draw shows at once.
 */
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/script_text.h"
#include "core/file_io.h"

namespace zp::cli {

namespace {

// Redraws come at most this often (seconds).
constexpr double kRedrawInterval = 0.1;

}  // namespace

ProgressLine::ProgressLine(std::ostream& err, bool terminal, const std::vector<std::string>& files,
                           Clock clock, double delay, int width)
    : err_(err),
      terminal_(terminal),
      clock_(std::move(clock)),
      delay_(delay),
      width_(width < 40 ? 40 : width),
      start_(clock_()) {
  // Off a terminal the lists stay empty, so Progress and FileDone return at once through their
  // size checks.
  if (!terminal_) return;
  for (const std::string& f : files) {
    Result<uint64_t> size = RegularFileSize(f);
    names_.push_back(TerminalText(FileNamePart(f)));
    // A size that cannot be read counts as 0, but the file keeps its slot so file_ still indexes
    // names_ and sizes_.
    sizes_.push_back(size ? *size : 0);
    total_ += sizes_.back();
  }
}

ProgressLine::~ProgressLine() {
  Clear();
}

bool ProgressLine::IsTerminal(const std::ostream& err) {
  return &err == &std::cerr && ::isatty(2) == 1;
}

int ProgressLine::TerminalWidth() {
  struct winsize ws {};
  if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

double ProgressLine::SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ProgressLine::Progress(uint64_t done) {
  if (!terminal_ || file_ >= sizes_.size()) return;
  // Capping at the listed size keeps a file that grew during the scan from counting more than its
  // share.
  Draw(before_ + std::min(done, sizes_[file_]));
}

void ProgressLine::FileDone() {
  if (!terminal_ || file_ >= sizes_.size()) return;
  before_ += sizes_[file_];
  ++file_;
  // Nothing is drawn after the last file; the destructor's Clear removes the line.
  if (file_ < sizes_.size()) Draw(before_);
}

void ProgressLine::Clear() {
  if (!shown_) return;
  err_ << "\r\033[K" << std::flush;
  shown_ = false;
  lastDraw_ = -1;
}

void ProgressLine::Draw(uint64_t done) {
  const double now = clock_();
  const double elapsed = now - start_;
  // With total_ at 0, because every file is empty or unreadable, nothing is drawn, and the
  // percentage never divides by zero.
  if (elapsed < delay_ || total_ == 0) return;
  if (lastDraw_ >= 0 && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  char figures[64];
  std::snprintf(figures, sizeof figures, "  %3d%%  %.1f MB/s", int(done * 100 / total_),
                double(done) / 1e6 / elapsed);
  // One column is left free: a line that fills the terminal would wrap, and
  // the next redraw would start on the wrong line.
  const size_t room = size_t(width_) - 1 - std::string(figures).size();
  std::string name = file_ < names_.size() ? names_[file_] : std::string();
  if (name.size() > room) {
    // Example: width 80 and figures "   42%  310.5 MB/s" (18 columns) give room 61; a 70-byte name
    // is cut at byte 12, so "..." plus 58 bytes fills 61 columns. The loop then moves the cut past
    // UTF-8 continuation bytes so no character is split.
    size_t cut = name.size() - (room - 3);
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    name = "..." + name.substr(cut);  // the end of a long name says the most
  }
  err_ << '\r' << name << figures << "\033[K" << std::flush;
  shown_ = true;
}

}  // namespace zp::cli
