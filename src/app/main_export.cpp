// The "&Operations" commands: PNG export of the find on view and of whole
// lists, "&Extract TIM...", the BMP round trip for editing and "&Replace
// TIM...". The file work is the io library's; here the dialogs, the
// messages, the progress and the list rows.
//
// Every message of success is shown only when every file it speaks of was
// written; a failure shows an "Error" box naming the file and the reason.
#include <sys/stat.h>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/main_entry.h"
#include "app/main_export.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/main_status.h"
#include "app/main_work.h"
#include "app/main_write.h"
#include "app/strings.h"
#include "app/widgets.h"
#include "core/container.h"
#include "core/file_io.h"
#include "core/work_folder.h"
#include "io/bmp_edit.h"
#include "io/entry_writer.h"
#include "io/export_png.h"
#include "io/ordered_jobs.h"
#include "io/png_writer.h"
#include "io/ppf.h"
#include "io/write_back.h"
#include "io/write_journal.h"
#include "view/palette_file.h"

namespace zp::app {
namespace {

void ShowGood(WindowState& s, const QString& text) {
  ShowMessage(s.dialogs, s.window, {QStringLiteral("Good"), text, MessageIcon::kInformation});
}

QString ImagesFolderText(const WindowState& s) {
  return QStringLiteral("File(s) succesfully saved at \"%1\" directory!")
      .arg(Q(s.workFolder + kImagesFolder + "/"));
}

// The k of the output names: the CLUT on view counted from 1, 0 without a
// CLUT selector.
int ClutNumber(const FindState& s) {
  return s.clutSelector->count() > 0 ? s.clutSelector->currentIndex() + 1 : 0;
}

// Encodes the current export image and writes it to `path` on a worker
// thread, then runs `then` with the outcome on the window's thread. The
// worker encodes its own copy, and the ready-to-paint flag is clear while
// it runs, so nothing that happens meanwhile rebuilds what it writes.
void WritePngThen(MainState& s, const std::string& path,
                  std::function<void(MainState&, Status)> then) {
  Image image = s.rendered.exported;
  s.readyToPaint = false;
  RunWork<Status>(
      s,
      [path, image = std::move(image)](WorkLink&) {
        if (image.pixels.empty())
          return Status::Fail("Cannot write \"" + path + "\": the find has no image to save");
        return WritePng(path, image);
      },
      [then = std::move(then)](MainState& st, Status written) {
        st.readyToPaint = true;
        then(st, std::move(written));
      });
}

// Renders the current entry through CLUT `clut` of the selector (none when
// it is empty) into a fresh export image, without drawing.
void RenderForExport(MainState& s, int clut) {
  if (s.clutSelector->count() > 0) s.clutSelector->setCurrentIndex(clut);
  s.imageBuilt = false;
  PaletteBuild(s, ClutGrid::kSkip, PaletteUse::kReload);
  ImageRender(s, ImageShown::kHidden);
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

void SavePngCommand(MainState& s) {
  if (s.busy || !s.entry.decoded()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  const std::string path = PngFileName(s.workFolder, find->source, find->rowName, ClutNumber(s));
  WritePngThen(s, path, [path](MainState& st, Status written) {
    if (!written) {
      ShowError(st.dialogs, st.window, Q(written.message()));
      return;
    }
    NoteExport(st.dialogs, path);
    ShowGood(st, QStringLiteral("File succesfully saved as:\r\n\"%1\"").arg(Q(path)));
  });
}

namespace {

void ShowFolderOutcome(MainState& s, const Status& written) {
  if (!written) {
    ShowError(s.dialogs, s.window, Q(written.message()));
    return;
  }
  NoteExport(s.dialogs, s.workFolder + kImagesFolder + "/");
  ShowGood(s, ImagesFolderText(s));
}

// "Save Image to PNGs (&All Palettes)" on a find with CLUTs: one file per
// CLUT, the next written when the last is, then the view back at the CLUT
// it showed.
struct PaletteRun {
  FindSelection find;
  int cluts = 0;
  int remembered = 0;  // the CLUT on view before
};

void WriteClutPng(MainState& s, const std::shared_ptr<PaletteRun>& run, int k) {
  RenderForExport(s, k);
  WritePngThen(s, PngFileName(s.workFolder, run->find.source, run->find.rowName, k + 1),
               [run, k](MainState& st, Status written) {
                 if (written && k + 1 < run->cluts) {
                   WriteClutPng(st, run, k + 1);
                   return;
                 }
                 RedrawThroughClut(st, run->remembered);
                 ShowFolderOutcome(st, written);
               });
}

}  // namespace

void SavePngAllPalettesCommand(MainState& s) {
  if (s.busy || !s.entry.decoded()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  const int cluts = s.clutSelector->count();
  if (cluts == 0) {
    WritePngThen(s, PngFileName(s.workFolder, find->source, find->rowName, 0), ShowFolderOutcome);
    return;
  }
  auto run = std::make_shared<PaletteRun>(PaletteRun{*find, cluts, s.clutSelector->currentIndex()});
  WriteClutPng(s, run, 0);
}

namespace {

// The batch's face of WorkProgress, on the window's thread: the progress
// bar counts the rows done, and Stop cancels.
class BatchProgress : public WorkProgress {
 public:
  explicit BatchProgress(MainState& s) : WorkProgress(&s.cancel), s_(s) {}
  void SetRange(uint64_t rows) override {
    s_.progressBar->setRange(0, int(std::max<uint64_t>(rows, 1)));
  }
  void SetValue(uint64_t done) override { s_.progressBar->setValue(int(done)); }

 private:
  MainState& s_;
};

// The batch of "&Save All Images" over the current list, a row at a time:
// the window's thread opens and renders each row, a pool of threads
// encodes the PNGs, and each file is written on the window's thread in the
// order of the rows, so files, counts, progress and the first failure are
// those of one file after another.
struct PngBatch {
  std::unique_ptr<BatchProgress> progress;
  ListId list = ListId::kGood;
  bool everyClut = false;
  size_t rows = 0;
  size_t row = 0;         // the row at work
  bool rowOpen = false;   // its find is open and its files are being added
  bool draining = false;  // waits for every file added to be written first
  int clut = 0;           // its CLUT at work, from 0
  int clutCount = 0;      // of the selector
  int files = 0;          // to write for the row
  std::string source;
  std::string rowName;
  size_t written = 0, notOpened = 0, noImage = 0, done = 0;
  Status failure = Status::Ok();
  // The row whose container an interrupted write was undone in (or tried).
  std::optional<size_t> recoveredRow;
  // The pieces given to the pool and those whose turn on this thread has
  // come; the batch ends when they are equal and no row is left.
  size_t added = 0, committed = 0;
  std::unique_ptr<OrderedJobs> jobs;
  std::unique_ptr<BusyScope> busy;
  bool ended = false;
  bool recovering = false;  // an interrupted write is undone first
  bool going = false;       // BatchGo runs (a dialog of it may run events)
};

void BatchGo(MainState& s, const std::shared_ptr<PngBatch>& b);
void BatchSteps(MainState& s, const std::shared_ptr<PngBatch>& b);

bool Stopping(const MainState& s, const PngBatch& b) {
  return b.progress->IsCancelled() || s.closing;
}

void BatchEnd(MainState& s, const std::shared_ptr<PngBatch>& keep) {
  PngBatch& b = *keep;
  if (b.ended) return;
  b.ended = true;
  b.jobs.reset();  // waits for the pieces still running; none is committed
  s.stopBatch = nullptr;
  const bool stopped = Stopping(s, b) && b.done + b.notOpened + b.noImage < b.rows;
  if (s.closing) return;
  EndOfRun(s);
  b.progress->SetValue(0);

  QString counts;
  const size_t skipped = b.notOpened + b.noImage;
  if (skipped) {
    counts += QStringLiteral("\r\n%1 skipped (%2 could not be opened, %3 without an image).")
                  .arg(Plural(skipped, "find was", "finds were"))
                  .arg(b.notOpened)
                  .arg(b.noImage);
  }
  if (stopped) {
    counts += QStringLiteral("\r\nStopped after %1 of %2 finds.").arg(b.done + skipped).arg(b.rows);
  }
  if (!b.failure) {
    ShowError(s.dialogs, s.window,
              Q(b.failure.message()) +
                  QStringLiteral("\r\nThe export stopped; %1 saved at \"%2\".")
                      .arg(Plural(b.written, "file was", "files were"))
                      .arg(Q(s.workFolder + kImagesFolder + "/")) +
                  counts);
  } else {
    ShowGood(s, ImagesFolderText(s) + counts);
  }
  b.busy.reset();  // last: the scans that arrived meanwhile start
}

// Adds a piece to the pool: `work` on a worker (nothing for a row that is
// only counted), `commit` in its turn. False when the batch has stopped.
bool BatchAdd(const std::shared_ptr<PngBatch>& b, OrderedJobs::Work work,
              std::function<bool()> commit) {
  ++b->added;
  return b->jobs->Add(std::move(work), [b, commit = std::move(commit)] {
    ++b->committed;
    return commit();
  });
}

enum class RowOpened { kOpen, kNotOpened, kNoImage, kRecovering };

// Opens the row at work, unless its container is first being recovered
// (the batch goes on when that ends).
RowOpened BatchOpenRow(MainState& s, const std::shared_ptr<PngBatch>& b) {
  ResultList& list = s.lists[b->list];
  EntryReset(s);
  const size_t i = b->row;
  const std::optional<size_t> index = RowIndexOfName(list.rows[i].name());
  if (!index || *index >= list.size()) {
    return RowOpened::kNotOpened;
  }
  s.selectedIndex = *index;
  s.entryRowName = list.rows[i].name();
  SelectListRow(s, int(i));
  b->source = list.sources[*index];
  b->rowName = s.entryRowName;
  if (b->recoveredRow != i && WriteInterruptedBeside(b->source)) {
    b->recoveredRow = i;
    b->recovering = true;
    RecoverThen(s, b->source, [b](MainState& st) {
      b->recovering = false;
      BatchGo(st, b);
    });
    return RowOpened::kRecovering;
  }
  if (!OpenEntryIntoState(s, b->source, list.offsets[*index], SizeCellValue(list.rows[i].size()),
                          OpenMode::kFull)) {
    return RowOpened::kNotOpened;
  }
  if (!s.entry.decoded()) {
    return RowOpened::kNoImage;
  }
  b->clutCount = s.clutSelector->count();
  b->files = b->everyClut && b->clutCount > 0 ? b->clutCount : 1;
  b->clut = 0;
  // A palette file made for this find is a file of its turn: the files
  // before it are written first, and a failure among them ends the batch
  // before it is made.
  const uint8_t kind = s.entry.header.kind;
  b->draining =
      UsesPaletteFile(kind) && !IsRegularFile(PaletteFileName(s.workFolder, b->source, b->rowName));
  return RowOpened::kOpen;
}

void BatchRowDone(PngBatch& b, size_t row) {
  ++b.done;
  b.progress->SetValue(row + 1);
}

// Writes the files whose turn has come, then opens, renders and hands to
// the pool the next file when the pool has room; ends the batch when every
// row is written, a file failed or Stop was pressed. Runs at the start,
// each time the pool has finished a piece, and after each file it hands
// over (a file at a time, so the window answers meanwhile).
void BatchGo(MainState& s, const std::shared_ptr<PngBatch>& b) {
  if (b->ended || b->recovering || b->going) return;
  b->going = true;
  BatchSteps(s, b);
  b->going = false;
}

// BatchGo again once the window has handled the events that came.
void BatchLater(MainState& s, const std::shared_ptr<PngBatch>& b) {
  Post(s, [&s, weak = std::weak_ptr<PngBatch>(b)] {
    if (std::shared_ptr<PngBatch> batch = weak.lock()) BatchGo(s, batch);
  });
}

void BatchSteps(MainState& s, const std::shared_ptr<PngBatch>& b) {
  if (!b->jobs->CommitReady()) {
    BatchEnd(s, b);
    return;
  }
  if (Stopping(s, *b)) {
    b->jobs->Cancel();
    BatchEnd(s, b);
    return;
  }
  // The pool is full: the next piece it ends brings the batch back here.
  if (!b->jobs->HasRoom()) return;
  if (!b->rowOpen) {
    const ResultList& list = s.lists[b->list];
    while (b->row < b->rows && !s.filter.Passes(list, list.rows[b->row])) ++b->row;  // hidden
    if (b->row >= b->rows) {
      if (b->committed == b->added) BatchEnd(s, b);
      return;  // the last files are written as the pool ends them
    }
    const RowOpened opened = BatchOpenRow(s, b);
    if (opened == RowOpened::kRecovering) return;
    if (opened != RowOpened::kOpen) {
      ++b->row;
      // The skip is counted in its turn, after the files before it.
      const bool going = BatchAdd(b, {}, [b, noImage = opened == RowOpened::kNoImage] {
        ++(noImage ? b->noImage : b->notOpened);
        return true;
      });
      if (!going) {
        BatchEnd(s, b);
        return;
      }
      BatchLater(s, b);
      return;
    }
    b->rowOpen = true;
  }
  if (b->draining) {
    if (b->committed < b->added) return;
    b->draining = false;
  }
  const size_t row = b->row;
  RenderForExport(s, b->clut);
  bool going = true;
  if (s.rendered.exported.pixels.empty()) {
    b->rowOpen = false;
    ++b->row;
    going = BatchAdd(b, {}, [b, row] {
      ++b->noImage;
      BatchRowDone(*b, row);
      return true;
    });
  } else {
    const int k = b->clutCount > 0 ? b->clut + 1 : 0;
    const bool last = b->clut + 1 >= b->files;
    auto png = std::make_shared<ExportPng>();
    png->path = PngFileName(s.workFolder, b->source, b->rowName, k);
    going = BatchAdd(
        b, [png, image = s.rendered.exported] { png->bytes = EncodePng(image); },
        [b, png, row, last] {
          if (Status st = png->Write(); !st) {
            b->failure = std::move(st);
            return false;
          }
          ++b->written;
          if (last) BatchRowDone(*b, row);
          return true;
        });
    if (last) {
      b->rowOpen = false;
      ++b->row;
    } else {
      ++b->clut;
    }
  }
  if (!going) {
    BatchEnd(s, b);
    return;
  }
  BatchLater(s, b);
}

}  // namespace

void SaveAllImagesCommand(MainState& s, int item) {
  if (s.busy || ScanRunning(s)) return;
  auto b = std::make_shared<PngBatch>();
  b->progress = std::make_unique<BatchProgress>(s);
  b->busy = std::make_unique<BusyScope>(s);
  b->list = s.currentList;
  b->everyClut = item == kItemSaveAllImagesAllPalettes;
  b->jobs = std::make_unique<OrderedJobs>(s.exportThreads, OrderedJobs::One::kOnWorker);
  b->jobs->OnWorkDone([&s, weak = std::weak_ptr<PngBatch>(b)] {
    Post(s, [&s, weak] {
      if (std::shared_ptr<PngBatch> batch = weak.lock()) BatchGo(s, batch);
    });
  });
  // The window holds the batch; closing it stops the pool and waits for it.
  s.stopBatch = [&s, b] {
    if (b->jobs) b->jobs->Cancel();
    BatchEnd(s, b);
  };
  s.cancel = false;
  b->progress->SetValue(0);
  s.stopButton->setEnabled(true);
  SetItemEnabled(s, kItemFile, false);
  SetListsEnabled(s, false);

  ResultList& list = s.lists[s.currentList];
  list.SortByName();  // row i is then the find at index i
  s.listModels[size_t(s.currentList)]->Reset();
  b->rows = list.rows.size();
  b->progress->SetRange(b->rows);
  BatchGo(s, b);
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
  // Read and written on the worker; nullopt: the big-file question said no.
  RunWork<std::optional<Status>>(
      s,
      [find = *find, path = chosen.toStdString()](WorkLink& link) -> std::optional<Status> {
        Result<uint64_t> size = RegularFileSize(find.source);
        if (size && !BigFileAccepted(link.BigFile(), find.source, *size)) return std::nullopt;
        return WriteEntry(find.source, find.offset, find.size, path);
      },
      [](MainState& st, std::optional<Status> written) {
        if (written && !*written) ShowError(st.dialogs, st.window, Q(written->message()));
      });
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
  ShowInformation(s.dialogs, s.window,
                  QStringLiteral("File \"%1\" succesfully saved!\r\n"
                                 "Now you can open this file in any graphics editor.")
                      .arg(Q(bmp)));
}

namespace {

// Lists the TIM a BMP was converted into as a new row of the current list,
// which becomes the current one.
void ListConvertedTim(MainState& s, const std::string& converted) {
  ShowInformation(s.dialogs, s.window, QStringLiteral("Operation is OK!"));
  s.imageBuilt = false;

  Result<uint64_t> size = RegularFileSize(converted);
  if (!size) return;
  if (!OpenEntryIntoState(s, converted, 0, *size, OpenMode::kFull)) return;
  const TimHeader& h = s.entry.header;
  std::string tail = s.currentList == ListId::kGood ? "_G" : "_B";
  if (!IsMixedKind(h.kind) && !NameSuffix(h.kind).empty())
    tail += "_" + std::string(NameSuffix(h.kind));
  char sizeText[32];
  std::snprintf(sizeText, sizeof sizeText, "%06" PRIX64, EntrySize(h));
  ResultList& list = s.lists[s.currentList];
  const int oldRows = int(list.rows.size());
  list.Append(tail, sizeText, std::to_string(h.widthPixels) + "x" + std::to_string(h.imageHeight),
              0, converted);
  s.listModels[size_t(s.currentList)]->RowsAppended(oldRows);
  UpdateCounter(s);
  // The new row stays the current one.
  SelectListRow(s, oldRows);
  OpenSelectedRow(s);
}

}  // namespace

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
  RunWork<Result<std::string>>(
      s, [bmp, lenient = s.settings.lenient](WorkLink&) { return ConvertBmpFile(bmp, lenient); },
      [](MainState& st, Result<std::string> converted) {
        if (!converted) {
          ShowError(st.dialogs, st.window, Q(converted.message()));
          return;
        }
        ListConvertedTim(st, *converted);
      });
}

void ReplaceTimCommand(MainState& s) {
  if (s.busy || ScanRunning(s)) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  const QString chosen =
      s.dialogs.file ? s.dialogs.file(s.window, OpenFileDialogSpec()) : QString();
  if (chosen.isEmpty()) return;
  const PatchChoice patch = ChoosePatch(s, find->source);
  if (patch.cancelled) return;
  RunWrite(
      s, WriteTargetOf(s, *find, patch), patch,
      [replacement = chosen.toStdString()](const FindTarget& t) {
        return WriteBack(WriteBackRequest{t, replacement});
      },
      [patch](MainState& st, Result<WriteBackResult> written) {
        if (!written) {
          if (!written.declined()) ShowError(st.dialogs, st.window, Q(written.message()));
          return;
        }
        if (written->unchanged) {
          ShowInformation(st.dialogs, st.window,
                          QStringLiteral("The TIM file changes nothing; nothing was written."));
          return;
        }
        if (patch.path) {
          ShowPatchWritten(st, *patch.path);
          return;
        }
        OpenSelectedRow(st);
        ShowInformation(st.dialogs, st.window,
                        QStringLiteral("TIM entry was replaced succefully!"));
      });
}

}  // namespace zp::app
