// The running scan: the worker thread, its copy of the result lists, and
// the rows it has found that the window has not shown yet.
#pragma once

#include <QPointer>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/iso9660.h"
#include "scan/result_lists.h"
#include "scan/scanner.h"

class QThread;
class QTimer;

namespace zp::app {

struct ScanRun {
  ~ScanRun();

  std::vector<std::string> paths;
  ScanOptions options;
  // "Auto TIM Extraction" as it is now: the worker reads it at every find.
  std::atomic<bool> autoExtract{false};
  // The worker appends to its own copy of the lists, so the window's lists
  // are only ever touched on the window's thread; the rows come over in
  // batches with their numbers already given.
  ResultLists lists;
  ScanSummary summary;
  // Rows the lists held when the run began: the rows from these on are its
  // finds.
  size_t goodAtStart = 0;
  size_t badAtStart = 0;

  std::mutex mutex;
  std::vector<ScanRow> pending;  // guarded by mutex

  // The disc trees of the scanned files, read by the worker for the rows'
  // disc files.
  iso::DiscTreeCache discTrees;

  QThread* thread = nullptr;
  QTimer* flushTimer = nullptr;
};

}  // namespace zp::app
