// The state of the running work: scans (main_scan.cpp), exports and edits
// (main_work.cpp), and what holds the window meanwhile.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QProgressBar;
class QPushButton;

namespace zp::app {

struct ScanRun;
struct WorkRun;

// The running work: scans (main_scan.cpp), exports and edits
// (main_work.cpp), and what holds the window meanwhile.
struct WorkState {
  std::vector<std::string> scanList;
  // Stop pressed (or the window closing): the running scan, batch or
  // emulator work ends where it can.
  std::atomic<bool> cancel{false};
  std::unique_ptr<ScanRun> scan;  // the running scan worker, if any
  // Scan lists that arrived (drops, hand-overs) while a scan ran; each is
  // scanned in turn when the running scan ends.
  std::vector<std::vector<std::string>> queuedScans;
  bool closing = false;
  // The exports and edits running (their work on a worker thread, or their
  // steps between two pieces of work): while there is one, other commands
  // that change the entry or the lists do nothing, and scans are queued.
  int busy = 0;
  std::shared_ptr<WorkRun> work;  // the piece of work running, if any
  // Stops the running batch of "&Save All Images" and waits for its pool.
  std::function<void()> stopBatch;
  // The threads that encode the batch's PNGs; 0: one per core.
  unsigned exportThreads = 0;

  QPushButton* stopButton = nullptr;
  QProgressBar* progressBar = nullptr;
};

}  // namespace zp::app
