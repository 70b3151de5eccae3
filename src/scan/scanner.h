// One scan pass over a container file: CRC-32 and the results cache, then
// the offset loop that looks for TIM headers at every candidate position.
// Plain C++; the window and the command line adapt the sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/container.h"
#include "core/work_progress.h"
#include "scan/result_lists.h"

namespace zp {

// The progress is reported at every index that is a multiple of this.
inline constexpr uint64_t kProgressInterval = 0xF00000;

struct ScanOptions {
  std::string workFolder;    // ends in '/'; results/ and extracted/ go below it
  bool useCache = true;      // read and write results files
  bool autoExtract = false;  // write every find to workFolder + "extracted/"
  // When set, read at every find in place of autoExtract: a switch flipped
  // while the scan runs takes effect from the next find on.
  const std::atomic<bool>* autoExtractNow = nullptr;
  // Asked on the scanning thread about files above kBigFileLimit; a "No"
  // skips the file. Unset: yes.
  BigFileQuestion confirmBigFile = {};
  // Bytes read at a time (0: the default, a few hundred KiB); small values
  // let the tests put headers across the edges of the pieces.
  uint64_t bufferBytes = 0;
  // Also list, in the bad list, the finds whose flag word has bits above the
  // mode set (ExamineCandidate). Its results files live in "results-lenient/".
  bool lenient = false;
  // Files from kHalvesThreshold bytes on are scanned in two halves side by
  // side, the second half from the middle. Non-zero: every file larger than
  // this is split here, so the tests can put the seam where they like.
  uint64_t secondHalfAt = 0;
};

// Files from this size on are scanned in two halves on two threads.
inline constexpr uint64_t kHalvesThreshold = uint64_t{8} << 20;

enum class PassResult { kScanned, kFromCache, kSkipped, kUnreadable, kStopped };

// What a pass saw of a container; a later write refuses one that has
// changed since.
struct ContainerSeen {
  bool raw = false;
  uint64_t size = 0;
};

// A row the pass added to one of the lists.
struct ScanRow {
  ListId list = ListId::kGood;
  size_t index = 0;  // row number - 1
  ResultRow row;
  // The disc file holding the find, "(outside any file)", or empty when its
  // container is no disc image. Worked out when the row is shown; results
  // files do not keep it.
  std::string discFile = {};
  uint8_t kind = 0;
  uint64_t offset = 0;
  std::string source;
  ContainerSeen container;
};

// What the pass reports while it runs, called on the scanning thread. It is
// the pass's WorkProgress: the texts of the status field ("Calculating
// CRC32", "Scanning file...", "0000000000") come through SetStatus; when
// the offset loop of a file starts, the range is set to the file's size (Stop
// may be enabled then), and the value follows every kProgressInterval
// examined indices. Its cancel flag ends the pass as stopped.
class ScanSink : public WorkProgress {
 public:
  using WorkProgress::WorkProgress;
  // The pass over `path` begins (each pass, before anything else of it).
  virtual void OnPassStart(const std::string& /*path*/) {}
  virtual void OnRow(const ScanRow& /*row*/) {}
  // The file cannot be read (missing, a folder, a FIFO, empty, a read that
  // fails) or changed while it was being read.
  virtual void OnUnreadable(const std::string& /*path*/, const std::string& /*reason*/) {}
  // A results file or an extracted .tim could not be written.
  virtual void OnWriteFailed(const std::string& /*message*/) {}
  // A line for the user that is no failure: an interrupted write to the
  // container was undone before the pass (or could not be).
  virtual void OnNotice(const std::string& /*text*/) {}
  // The pass over `path` has ended (every outcome).
  virtual void OnPassEnd(const std::string& /*path*/, PassResult /*result*/) {}
};

// Scans one file, appending its finds to `lists`. A file that cannot be read
// is reported through OnUnreadable and never answered from a results file. A
// stopped pass writes no results file, so a later scan never trusts a
// partial one.
PassResult ScanPass(const std::string& path, const ScanOptions& options, ResultLists& lists,
                    ScanSink& sink);

struct ScanSummary {
  size_t scanned = 0;
  size_t fromCache = 0;
  size_t skipped = 0;
  size_t unreadable = 0;
  bool stopped = false;
};

// Runs ScanPass over every path in order, up to the first stopped pass.
// The sink's cancel flag is the caller's to clear before a new run.
ScanSummary ScanFiles(const std::vector<std::string>& paths, const ScanOptions& options,
                      ResultLists& lists, ScanSink& sink);

}  // namespace zp
