// The scan worker and the commands that start it. The worker runs the
// scanner on its own thread and reaches the controls only through calls
// queued to the window's thread; found rows are shown in batches.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <utility>

#include "app/dialogs.h"
#include "app/main_entry.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_scan.h"
#include "app/main_scan_run.h"
#include "app/main_state.h"
#include "app/main_status.h"
#include "app/main_work.h"
#include "core/cue_sheet.h"
#include "core/file_io.h"
#include "scan/folder_list.h"

namespace zp::app {
namespace {

constexpr int kFlushIntervalMs = 50;

void NoteScanNamed(MainState& s, const std::string& path) {
  for (auto& hook : s.onScanNamed) hook(s, path);
}

// Progress values of files larger than an int can count are scaled down.
int ProgressShift(uint64_t size) {
  int shift = 0;
  while ((size >> shift) > uint64_t(INT_MAX)) ++shift;
  return shift;
}

void FlushRows(MainState& s) {
  if (!s.scan) return;
  std::vector<ScanRow> rows;
  {
    std::lock_guard<std::mutex> lock(s.scan->mutex);
    rows.swap(s.scan->pending);
  }
  if (!rows.empty()) AppendRows(s, rows);
}

// The progress of a run over several files spans them all: each file takes
// its share of the bar by its size, and the status bar says which file of
// how many is at work. A run over one file shows that file's own progress.
struct FolderProgress {
  std::vector<uint64_t> sizes;  // by file, as the run began
  uint64_t total = 0;
  uint64_t done = 0;  // bytes of the files ended
  size_t ended = 0;   // files ended
  int shift = 0;

  explicit FolderProgress(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      Result<uint64_t> size = RegularFileSize(path);
      sizes.push_back(size ? *size : 0);
      total += sizes.back();
    }
    shift = ProgressShift(total);
  }
  bool Spans() const { return sizes.size() > 1; }
  // The bar's value at `index` of `size` examined in the file at work.
  int At(uint64_t index, uint64_t size) const {
    const uint64_t file = ended < sizes.size() ? sizes[ended] : 0;
    const double share = size ? double(std::min(index, size)) / double(size) : 0.0;
    return int((done + uint64_t(double(file) * share)) >> shift);
  }
};

// The scan's face in the window: the status field, the progress bar over
// the file or the files, "Current File" in the status bar and Stop.
class WindowSink : public ScanSink {
 public:
  WindowSink(MainState& s, ScanRun& run)
      : ScanSink(&s.cancel), s_(s), run_(run), folder_(run.paths) {}

  void SetStatus(std::string_view text) override {
    Post(s_, [&s = s_, t = QString::fromUtf8(text.data(), qsizetype(text.size()))] {
      s.statusField->setText(t);
    });
  }

  void OnPassStart(const std::string& path) override { path_ = path; }

  // The offset loop of the file starts.
  void SetRange(uint64_t size) override {
    size_ = size;
    const bool spans = folder_.Spans();
    const int range =
        spans ? int(folder_.total >> folder_.shift) : int(size >> ProgressShift(size));
    const int value = spans ? folder_.At(0, size) : 0;
    QString text = QStringLiteral("Current File: \"%1\"").arg(QString::fromStdString(path_));
    if (spans)
      text += QStringLiteral(" (file %1 of %2)").arg(folder_.ended + 1).arg(folder_.sizes.size());
    Post(s_, [&s = s_, range, value, text] {
      s.stopButton->setEnabled(true);
      s.progressBar->setRange(0, range);
      s.progressBar->setValue(value);
      s.statusField->setText(QStringLiteral("Scanning file..."));
      SetStatusText(s, text);
    });
  }

  void SetValue(uint64_t index) override {
    const int value =
        folder_.Spans() ? folder_.At(index, size_) : int(index >> ProgressShift(size_));
    Post(s_, [&s = s_, value] { s.progressBar->setValue(value); });
  }

  void OnPassEnd(const std::string&, PassResult) override {
    if (!folder_.Spans() || folder_.ended >= folder_.sizes.size()) return;
    folder_.done += folder_.sizes[folder_.ended++];
    const int range = int(folder_.total >> folder_.shift);
    const int value = int(folder_.done >> folder_.shift);
    Post(s_, [&s = s_, range, value] {
      s.progressBar->setRange(0, range);
      s.progressBar->setValue(value);
    });
  }

  void OnRow(const ScanRow& row) override {
    ScanRow shown = row;
    if (std::optional<iso::DiscPlace> place =
            run_.discTrees.PlaceOf(row.source, row.offset, SizeCellValue(row.row.size())))
      shown.discFile = iso::DiscFileText(*place);
    std::lock_guard<std::mutex> lock(run_.mutex);
    run_.pending.push_back(std::move(shown));
  }

  void OnUnreadable(const std::string&, const std::string& reason) override {
    std::fprintf(stderr, "zorbitp: %s\n", reason.c_str());
    Ask(s_, s_.cancel, false, [&s = s_] {
      if (s.cancel || s.closing) return false;
      FlushRows(s);
      if (!s.lists[s.currentList].empty()) return false;
      ShowError(s.dialogs, s.window,
                QStringLiteral("Unable to open this file for scanning!\r\n"
                               "If it is image-file, try to unmount it in this programs:\r\n"
                               "[Daemon Tools], [Alcohol 120%] and etc."));
      return true;
    });
  }

  void OnWriteFailed(const std::string& message) override {
    std::fprintf(stderr, "zorbitp: %s\n", message.c_str());
  }

  void OnNotice(const std::string& text) override {
    std::fprintf(stderr, "zorbitp: %s\n", text.c_str());
    Post(s_, [&s = s_, t = QString::fromStdString(text)] { SetStatusText(s, t); });
  }

 private:
  MainState& s_;
  ScanRun& run_;
  FolderProgress folder_;
  std::string path_;   // of the pass at work
  uint64_t size_ = 0;  // of its file
};

void ScanFinished(MainState& s) {
  if (!s.scan || s.closing) return;
  s.scan->thread->wait();
  FlushRows(s);
  const ScanSummary& done = s.scan->summary;
  const ScanEnd end{s.scan->goodAtStart, s.scan->badAtStart, ScanName(s.scan->paths),
                    !done.stopped && done.scanned + done.fromCache > 0};
  s.scan.reset();
  EndOfScan(s, end);
  for (auto& hook : s.onScanEnd) hook(s);
  RunQueuedScans(s);
}

void StartWorker(MainState& s) {
  auto run = std::make_unique<ScanRun>();
  run->paths = s.scanList;
  run->options.workFolder = s.workFolder;
  run->autoExtract = s.settings.extractTims;
  run->options.autoExtractNow = &run->autoExtract;
  run->options.lenient = s.settings.lenient;
  // Asked on the scanning thread, answered on the window's.
  run->options.confirmBigFile = [&s](const std::string& path, uint64_t size) {
    return Ask(s, s.cancel, false, [&s, path, size] {
      if (s.cancel || s.closing) return false;
      return AskBigFile(s.dialogs, s.window)(path, size);
    });
  };
  run->lists = s.lists;
  run->goodAtStart = s.lists.good.size();
  run->badAtStart = s.lists.bad.size();
  ScanRun* r = run.get();
  s.scan = std::move(run);
  s.cancel = false;  // a Stop of an earlier run does not end this one

  r->flushTimer = new QTimer(s.window);
  r->flushTimer->setInterval(kFlushIntervalMs);
  QObject::connect(r->flushTimer, &QTimer::timeout, s.window, [&s] { FlushRows(s); });
  r->flushTimer->start();
  // Ticking the item during the scan counts from the next find on; the
  // connection ends with the run's timer.
  if (QAction* item = s.items[size_t(kItemAutoExtract)]) {
    QObject::connect(item, &QAction::toggled, r->flushTimer, [r](bool on) { r->autoExtract = on; });
  }

  r->thread = QThread::create([&s, r] {
    WindowSink sink(s, *r);
    r->summary = ScanFiles(r->paths, r->options, r->lists, sink);
  });
  QObject::connect(
      r->thread, &QThread::finished, s.window, [&s] { ScanFinished(s); }, Qt::QueuedConnection);
  r->thread->start(QThread::HighestPriority);
}

// A CUE sheet among `paths` stands for the BIN files of its data tracks; a
// sheet that cannot be used is shown in an Error box and left out.
std::vector<std::string> WithCueSheetsExpanded(WindowState& s, std::vector<std::string> paths) {
  std::vector<std::string> out;
  for (std::string& path : paths) {
    if (!IsCueSheetName(path) || !IsRegularFile(path)) {
      out.push_back(std::move(path));
      continue;
    }
    Result<std::vector<std::string>> bins = CueDataFiles(path);
    if (!bins) {
      ShowError(s.dialogs, s.window, QString::fromStdString(bins.message()));
      continue;
    }
    out.insert(out.end(), bins->begin(), bins->end());
  }
  return out;
}

std::vector<std::string> ToStd(const QStringList& names) {
  std::vector<std::string> out;
  for (const QString& n : names) out.push_back(QFileInfo(n).absoluteFilePath().toStdString());
  return out;
}

// Scans `list` now, or after the running scan.
void ScanOrQueue(MainState& s, std::vector<std::string> list) {
  if (ScanRunning(s) || s.busy) {
    s.queuedScans.push_back(std::move(list));
    return;
  }
  s.scanList = std::move(list);
  StartScan(s);
}

}  // namespace

ScanRun::~ScanRun() {
  if (thread) {
    thread->wait();
    delete thread;
  }
  delete flushTimer;
}

bool ScanRunning(const WorkState& s) {
  return s.scan != nullptr;
}

void StartScan(MainState& s) {
  if (s.closing) return;
  if (ScanRunning(s) || s.busy) {
    if (!s.scanList.empty()) s.queuedScans.push_back(std::exchange(s.scanList, {}));
    return;
  }
  if (s.bitDepthSelector->currentIndex() != 0) {
    s.bitDepthSelector->setCurrentIndex(0);
    OnBitDepthChanged(s, 0);
  }
  if (s.scanList.empty()) {
    const QString file =
        s.dialogs.file ? s.dialogs.file(s.window, OpenFileDialogSpec()) : QString();
    if (file.isEmpty()) return;
    const std::string path = QFileInfo(file).absoluteFilePath().toStdString();
    NoteScanNamed(s, path);
    std::vector<std::string> chosen = WithCueSheetsExpanded(s, {path});
    if (chosen.empty()) return;
    // A file handed over or dropped while the dialog was open may have
    // started a scan meanwhile.
    if (ScanRunning(s)) {
      s.queuedScans.push_back(std::move(chosen));
      return;
    }
    s.scanList = std::move(chosen);
  }
  EntryReset(s);
  ClearImageControl(s);
  SetItemEnabled(s, kItemFile, false);
  SetListsEnabled(s, false);
  StartWorker(s);
}

void ScanDirectoryCommand(MainState& s) {
  if (!s.dialogs.folder) return;
  const QString folder = s.dialogs.folder(s.window, QString::fromLatin1(kFolderDialogTitle));
  if (folder.isEmpty()) return;
  NoteScanNamed(s, QFileInfo(folder).absoluteFilePath().toStdString());
  ScanOrQueue(s, ScanListFromFolder(s, QFileInfo(folder).absoluteFilePath().toStdString()));
}

std::vector<std::string> ScanListFromFolder(MainState& s, const std::string& folder) {
  s.statusField->setText(QStringLiteral("Getting Filelist..."));
  s.statusField->repaint();
  FolderListing listing = ListFolderTree(folder);
  for (const std::string& error : listing.errors)
    std::fprintf(stderr, "zorbitp: %s\n", error.c_str());
  s.statusField->setText(QStringLiteral("0000000000"));
  return std::move(listing.files);
}

void OnFilesDropped(MainState& s, const QStringList& names) {
  if (names.isEmpty() || s.closing) return;
  RaiseWindow(s);
  std::vector<std::string> dropped = ToStd(names);
  NoteScanNamed(s, QFileInfo(names.front()).absoluteFilePath().toStdString());
  if (IsRegularFile(dropped.front())) {
    std::vector<std::string> files = WithCueSheetsExpanded(s, std::move(dropped));
    if (!files.empty()) ScanOrQueue(s, std::move(files));
    return;
  }
  ScanOrQueue(s, ScanListFromFolder(s, dropped.front()));
}

bool ScanNamedFile(MainState& s, const QString& name) {
  if (name.isEmpty() || s.closing) return false;
  const std::string path = QFileInfo(name).absoluteFilePath().toStdString();
  if (!IsRegularFile(path)) return false;
  NoteScanNamed(s, path);
  std::vector<std::string> files = WithCueSheetsExpanded(s, {path});
  if (!files.empty()) ScanOrQueue(s, std::move(files));
  return true;
}

void OnHandOver(MainState& s, const QStringList& arguments) {
  if (!arguments.isEmpty() && ScanNamedFile(s, arguments.front())) RaiseWindow(s);
}

void RunQueuedScans(MainState& s) {
  while (!s.scan && !s.busy && !s.closing && !s.queuedScans.empty()) {
    std::vector<std::string> next = std::move(s.queuedScans.front());
    s.queuedScans.erase(s.queuedScans.begin());
    if (next.empty()) continue;
    s.scanList = std::move(next);
    StartScan(s);
  }
}

void InstallScanQueue(MainState& s) {
  s.onIdle.push_back([](MainState& st) { RunQueuedScans(st); });
}

void StopScanAndWait(WorkState& s) {
  if (!s.scan) return;
  s.cancel = true;
  s.scan.reset();  // waits for the worker
}

}  // namespace zp::app
