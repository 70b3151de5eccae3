// The "&Operations" commands: PNG export of the find on view and of whole
// lists, "&Extract TIM...", the BMP round trip for editing and "&Replace
// TIM...". The file work is the io library's; here the dialogs, the
// messages, the progress and the list rows.
//
// Every message of success is shown only when every file it speaks of was
// written; a failure shows an "Error" box naming the file and the reason.
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "app/main_areas.h"
#include "app/uMain.h"
#include "app/widgets.h"
#include "core/container.h"
#include "core/file_io.h"
#include "core/work_folder.h"
#include "io/bmp_edit.h"
#include "io/entry_writer.h"
#include "io/png_writer.h"
#include "io/write_back.h"
#include "io/write_journal.h"

namespace zp::app {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

void ShowGood(MainState& s, const QString& text) {
  ShowMessage(s.dialogs, s.window, {QStringLiteral("Good"), text, MessageIcon::kInformation});
}

void ShowInformation(MainState& s, const QString& text) {
  ShowMessage(s.dialogs, s.window,
              {QStringLiteral("Information"), text, MessageIcon::kInformation});
}

QString ImagesFolderText(const MainState& s) {
  return QStringLiteral("File(s) succesfully saved at \"%1\" directory!")
      .arg(Q(s.workFolder + kImagesFolder + "/"));
}

// The k of the output names: the CLUT on view counted from 1, 0 without a
// CLUT selector.
int ClutNumber(const MainState& s) {
  return s.clutSelector->count() > 0 ? s.clutSelector->currentIndex() + 1 : 0;
}

// Encodes the current export image and writes it to `path` on a worker
// thread of the highest priority, handling the window's events meanwhile.
// The worker encodes its own copy, and the ready-to-paint flag is clear
// while it runs, so nothing that happens meanwhile rebuilds what it writes.
Status WritePngWaiting(MainState& s, const std::string& path) {
  if (s.rendered.exported.pixels.empty())
    return Status::Fail("Cannot write \"" + path + "\": the find has no image to save");
  Image image = s.rendered.exported;
  Status result = Status::Ok();
  s.readyToPaint = false;
  QThread* worker = QThread::create([&result, &path, &image] { result = WritePng(path, image); });
  QEventLoop loop;
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker->start(QThread::HighestPriority);
  // The loop also ends when the application quits; the worker is waited
  // for in any case.
  if (!worker->isFinished()) loop.exec();
  worker->wait();
  delete worker;
  s.readyToPaint = true;
  return result;
}

// Renders the current entry through CLUT `clut` of the selector (none when
// it is empty) into a fresh export image, without drawing.
void RenderForExport(MainState& s, int clut) {
  if (s.clutSelector->count() > 0) s.clutSelector->setCurrentIndex(clut);
  s.imageBuilt = false;
  PaletteBuild(s, ClutGrid::kSkip, PaletteUse::kReload);
  ImageRender(s, ImageShown::kHidden);
}

// What the PNG commands hold still while they wait for their workers: the
// "&File" menu and the lists (the entry and the lists must stay as they
// are), Stop only for a batch.
void LockForExport(MainState& s, bool locked) {
  SetItemEnabled(s, kItemFile, !locked);
  SetListsEnabled(s, !locked);
}

bool Stopping(const MainState& s) {
  return s.stop.load() || s.closing;
}

// Reopens the current entry as it was before the every-CLUT loop and shows
// it through CLUT `clut`.
void RedrawThroughClut(MainState& s, int clut) {
  if (s.clutSelector->count() > clut) s.clutSelector->setCurrentIndex(clut);
  s.imageBuilt = false;
  PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kReload);
  ImageRender(s, ImageShown::kVisible);
}

QString Plural(size_t n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

BusyScope::BusyScope(MainState& s) : s_(s) {
  s_.busy = true;
}

BusyScope::~BusyScope() {
  s_.busy = false;
  if (!s_.closing) RunQueuedScans(s_);
}

std::function<void(const std::string&)> WriteNotice(MainState& s) {
  return [&s](const std::string& text) {
    std::fprintf(stderr, "zorbitp: %s\n", text.c_str());
    // Texts posted earlier go first; then this one shows at once, also while
    // the window waits for another writer.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    SetStatusText(s, Q(text));
    s.statusText->repaint();
  };
}

void RecoverBeforeReading(MainState& s, const std::string& container) {
  const auto notice = WriteNotice(s);
  // The opening itself sets the status bar afterwards: an undone write is
  // told in a box.
  const auto undone = [&s](const std::string& text) {
    std::fprintf(stderr, "zorbitp: %s\n", text.c_str());
    ShowInformation(s, Q(text));
  };
  if (Status r = RecoverInterruptedWrite(container, LockOptions{true, notice}, undone); !r)
    notice(r.message());
}

std::optional<FindSelection> SelectedFind(const MainState& s) {
  const ResultList& list = s.lists[s.currentList];
  const ResultRow* row = SelectedIndexRow(s);
  if (!row) return std::nullopt;
  FindSelection find{list.sources[s.selectedIndex], list.offsets[s.selectedIndex],
                     SizeCellValue(row->size), row->name, std::nullopt};
  if (auto seen = s.scanned.find(find.source); seen != s.scanned.end()) find.seen = seen->second;
  return find;
}

void SavePngCommand(MainState& s) {
  if (s.busy || !s.entry.decoded()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  BusyScope busy(s);
  LockForExport(s, true);
  const std::string path = PngFileName(s.workFolder, find->source, find->rowName, ClutNumber(s));
  const Status written = WritePngWaiting(s, path);
  LockForExport(s, false);
  if (s.closing) return;
  if (!written) {
    ShowError(s.dialogs, s.window, Q(written.message()));
    return;
  }
  ShowGood(s, QStringLiteral("File succesfully saved as:\r\n\"%1\"").arg(Q(path)));
}

void SavePngAllPalettesCommand(MainState& s) {
  if (s.busy || !s.entry.decoded()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  BusyScope busy(s);
  LockForExport(s, true);
  Status written = Status::Ok();
  const int cluts = s.clutSelector->count();
  if (cluts > 0) {
    const int remembered = s.clutSelector->currentIndex();
    for (int k = 0; k < cluts && written && !s.closing; ++k) {
      RenderForExport(s, k);
      written = WritePngWaiting(s, PngFileName(s.workFolder, find->source, find->rowName, k + 1));
    }
    if (!s.closing) RedrawThroughClut(s, remembered);
  } else {
    written = WritePngWaiting(s, PngFileName(s.workFolder, find->source, find->rowName, 0));
  }
  LockForExport(s, false);
  if (s.closing) return;
  if (!written) {
    ShowError(s.dialogs, s.window, Q(written.message()));
    return;
  }
  ShowGood(s, ImagesFolderText(s));
}

void SaveAllImagesCommand(MainState& s, int item) {
  if (s.busy || ScanRunning(s)) return;
  const bool everyClut = item == kItemSaveAllImagesAllPalettes;
  BusyScope busy(s);
  s.stop = false;
  LockForExport(s, true);
  s.progressBar->setValue(0);
  s.stopButton->setEnabled(true);

  ResultList& list = s.lists[s.currentList];
  list.SortByName();  // row i is then the find at index i
  s.listModels[size_t(s.currentList)]->Reset();
  const size_t rows = list.rows.size();
  s.progressBar->setRange(0, int(std::max<size_t>(rows, 1)));

  size_t written = 0, notOpened = 0, noImage = 0, done = 0;
  Status failure = Status::Ok();
  for (size_t i = 0; i < rows && failure; ++i) {
    if (Stopping(s)) break;
    EntryReset(s);
    const std::optional<size_t> index = RowIndexOfName(list.rows[i].name);
    if (!index || *index >= list.size()) {
      ++notOpened;
      continue;
    }
    s.selectedIndex = *index;
    s.entryRowName = list.rows[i].name;
    SelectListRow(s, int(i));
    const std::string source = list.sources[*index];
    if (!OpenEntryIntoState(s, source, list.offsets[*index], SizeCellValue(list.rows[i].size),
                            OpenMode::kFull)) {
      ++notOpened;
      continue;
    }
    if (!s.entry.decoded()) {
      ++noImage;
      continue;
    }
    const int cluts = s.clutSelector->count();
    const int count = everyClut && cluts > 0 ? cluts : 1;
    for (int k = 0; k < count && failure && !s.closing; ++k) {
      RenderForExport(s, k);
      if (s.rendered.exported.pixels.empty()) {
        ++noImage;
        break;
      }
      failure = WritePngWaiting(
          s, PngFileName(s.workFolder, source, s.entryRowName, cluts > 0 ? k + 1 : 0));
      if (failure) ++written;
    }
    if (!failure) break;
    ++done;
    s.progressBar->setValue(int(i + 1));
  }
  const bool stopped = Stopping(s) && done + notOpened + noImage < rows;
  if (s.closing) return;
  LockForExport(s, false);
  EndOfRun(s);
  s.progressBar->setValue(0);

  QString counts;
  const size_t skipped = notOpened + noImage;
  if (skipped) {
    counts += QStringLiteral("\r\n%1 skipped (%2 could not be opened, %3 without an image).")
                  .arg(Plural(skipped, "find was", "finds were"))
                  .arg(notOpened)
                  .arg(noImage);
  }
  if (stopped) {
    counts += QStringLiteral("\r\nStopped after %1 of %2 finds.").arg(done + skipped).arg(rows);
  }
  if (!failure) {
    ShowError(s.dialogs, s.window,
              Q(failure.message()) +
                  QStringLiteral("\r\nThe export stopped; %1 saved at \"%2\".")
                      .arg(Plural(written, "file was", "files were"))
                      .arg(Q(s.workFolder + kImagesFolder + "/")) +
                  counts);
    return;
  }
  ShowGood(s, ImagesFolderText(s) + counts);
}

void ExtractTimCommand(MainState& s) {
  if (s.busy) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  FileDialogSpec ask = OpenFileDialogSpec();
  ask.save = true;
  ask.confirmOverwrite = false;
  ask.fileName =
      QStringLiteral("%1_%2_%3%4.tim")
          .arg(Q(FileNamePart(find->source)))
          .arg(s.selectedIndex + 1)
          .arg(s.currentList == ListId::kGood ? QStringLiteral("G_") : QStringLiteral("B_"))
          .arg(Q(std::string(NameSuffix(s.entry.header.kind))));
  const QString chosen = s.dialogs.file ? s.dialogs.file(s.window, ask) : QString();
  if (chosen.isEmpty()) return;
  Result<uint64_t> size = RegularFileSize(find->source);
  if (size && !BigFileAccepted(AskBigFile(s.dialogs, s.window), find->source, *size)) return;
  const Status written = WriteEntry(find->source, find->offset, find->size, chosen.toStdString());
  if (!written) ShowError(s.dialogs, s.window, Q(written.message()));
}

void ExtractBmpCommand(MainState& s) {
  if (s.busy || !s.entry.decoded()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  const int k = ClutNumber(s);
  const std::string bmp = EditBaseName(s.workFolder, find->source, find->rowName, k) + ".bmp";
  Result<uint64_t> size = RegularFileSize(find->source);
  if (size && !BigFileAccepted(AskBigFile(s.dialogs, s.window), find->source, *size)) return;
  const Status written = WriteEditFiles(s.entry, std::max(0, k - 1), s.rendered.display,
                                        find->source, find->offset, bmp);
  if (!written) {
    ShowError(s.dialogs, s.window, Q(written.message()));
    return;
  }
  ShowInformation(s, QStringLiteral("File \"%1\" succesfully saved!\r\n"
                                    "Now you can open this file in any graphics editor.")
                         .arg(Q(bmp)));
}

void ConvertBmpCommand(MainState& s) {
  if (s.busy || ScanRunning(s)) return;
  const QString chosen = s.dialogs.file ? s.dialogs.file(s.window, BmpDialogSpec()) : QString();
  if (chosen.isEmpty()) return;
  const std::string bmp = chosen.toStdString();
  EntryReset(s);
  if (!IsRegularFile(TemplateTimPath(bmp))) {
    ShowMessage(s.dialogs, s.window,
                {QStringLiteral("Error"),
                 QStringLiteral("TIM File must be in the same directory as the BMP File!"),
                 MessageIcon::kWarning});
    return;
  }
  Result<std::string> converted = ConvertBmpFile(bmp);
  if (!converted) {
    ShowError(s.dialogs, s.window, Q(converted.message()));
    return;
  }
  ShowInformation(s, QStringLiteral("Operation is OK!"));
  s.imageBuilt = false;

  Result<uint64_t> size = RegularFileSize(*converted);
  if (!size) return;
  if (!OpenEntryIntoState(s, *converted, 0, *size, OpenMode::kFull)) return;
  const TimHeader& h = s.entry.header;
  std::string tail = s.currentList == ListId::kGood ? "_G" : "_B";
  if (!IsMixedKind(h.kind) && !NameSuffix(h.kind).empty())
    tail += "_" + std::string(NameSuffix(h.kind));
  char sizeText[32];
  std::snprintf(sizeText, sizeof sizeText, "%06" PRIX64, EntrySize(h));
  ResultList& list = s.lists[s.currentList];
  const int oldRows = int(list.rows.size());
  list.Append(tail, sizeText, std::to_string(h.widthPixels) + "x" + std::to_string(h.imageHeight),
              0, *converted);
  s.listModels[size_t(s.currentList)]->RowsAppended(oldRows);
  UpdateCounter(s);
  // The new row stays the current one.
  SelectListRow(s, oldRows);
  OpenSelectedRow(s);
}

void ReplaceTimCommand(MainState& s) {
  if (s.busy || ScanRunning(s)) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  const QString chosen =
      s.dialogs.file ? s.dialogs.file(s.window, OpenFileDialogSpec()) : QString();
  if (chosen.isEmpty()) return;
  BusyScope busy(s);
  WriteBackRequest rq;
  rq.container = find->source;
  rq.offset = find->offset;
  rq.entrySize = find->size;
  rq.replacement = chosen.toStdString();
  rq.backup = ItemChecked(s, kItemCreateBackup);
  rq.confirmBigFile = AskBigFile(s.dialogs, s.window);
  if (find->seen) {
    rq.expectRaw = find->seen->raw;
    rq.expectSize = find->seen->size;
  }
  rq.notice = WriteNotice(s);
  rq.workFolder = s.workFolder;
  Result<WriteBackResult> written = WriteBack(rq);
  if (!written) {
    if (!written.declined()) ShowError(s.dialogs, s.window, Q(written.message()));
    return;
  }
  OpenSelectedRow(s);
  ShowInformation(s, QStringLiteral("TIM entry was replaced succefully!"));
}

void ReopenSelectedRow(MainState& s, int clut) {
  OpenSelectedRow(s);
  if (clut > 0 && clut < s.clutSelector->count() && s.entry.decoded()) RedrawThroughClut(s, clut);
}

}  // namespace zp::app
