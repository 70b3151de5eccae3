// Opening a find into the current entry: the header checks and unpacking
// come from the viewer; here the Info view with its header editor, the CLUT
// selector, the status field and the items that work on an entry follow;
// an interrupted write beside the container is undone before it is read;
// and the bit-depth selector opens the find again at another depth.
#include <sys/stat.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "app/main_entry.h"
#include "app/main_image.h"
#include "app/main_menu.h"
#include "app/main_state.h"
#include "app/main_status.h"
#include "app/main_work.h"
#include "app/strings.h"
#include "app/widgets.h"
#include "io/write_journal.h"

namespace zp::app {
namespace {

constexpr int kClutTab = 2;

// The header's rows, then for a find of a disc image its disc file and its
// offset in that file (read afresh from the image: a few sectors), then the
// Check row.
void FillInfoView(FindState& s) {
  iso::DiscTreeCache discs;
  const std::vector<InfoRow> rows = FindInfoRows(
      s.entry.header, discs.PlaceOf(s.entrySource, s.entryOffset, EntrySize(s.entry.header)));
  s.infoView->setRowCount(int(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string* cells[] = {&rows[r].block, &rows[r].hex, &rows[r].value};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(*cells[c]));
      item->setToolTip(item->text());  // shown only while the cell cuts it off
      s.infoView->setItem(int(r), c, item);
    }
  }
}

bool Reopen(MainState& s, OpenMode mode) {
  return OpenEntryIntoState(s, s.entrySource, s.entryOffset, s.entryByteCount, mode);
}

void SetClutTabCaption(DisplayState& s, bool first) {
  s.viewTabs->setTabText(kClutTab, first ? QStringLiteral("CLUT [1]") : QStringLiteral("CLUT"));
}

void Redraw(MainState& s) {
  s.imageBuilt = false;
  ImageRender(s, ImageShown::kVisible);
}

// What the recovery on the worker did: the writes it undid and its outcome.
struct Recovery {
  std::vector<std::string> undone;
  Status status = Status::Ok();
};

bool ClutViewShownFor(uint8_t kind) {
  return kind == kKind4Clut || kind == kKind8Clut || kind == kKind16Clut || kind == kKind24Clut;
}

}  // namespace

void EntryReset(MainState& s) {
  s.entry = Entry{};
  s.palette = PaletteTable{};
  s.rendered = Rendered{};
  s.displayImage = QImage();
  if (s.imageControl) {
    s.imageControl->update();
    FitImageView(s);
  }
  if (s.clutView) {
    s.clutView->bitmap = QImage();
    s.clutView->colours = 0;
  }
  UpdateUseClutButton(s, s);
}

void ClearHeaderEditor(FindState& s) {
  s.valueField->clear();
  s.valueField->setEnabled(false);
  s.saveChangesButton->setEnabled(false);
  s.editedRow = 0;
  s.editedBlock.clear();
  s.editedSource.clear();
  s.editedOffset = 0;
}

int ShownClut(const FindState& s) {
  return std::max(0, s.clutSelector->currentIndex());
}

void ClearInfoView(FindState& s) {
  s.infoView->clearContents();
  s.infoView->setRowCount(0);
}

bool OpenEntryIntoState(MainState& s, const std::string& source, uint64_t offset,
                        uint64_t byteCount, OpenMode mode, std::string* unreadable) {
  const TimHeader kept = s.entry.header;
  // A value typed for another find must not be saved into this one; the
  // same find opened again (after its save) keeps the editor.
  if (source != s.editedSource || offset != s.editedOffset) ClearHeaderEditor(s);
  if (mode == OpenMode::kFull) EntryReset(s);
  s.readyToPaint = true;
  ClearInfoView(s);
  ClearImageControl(s);
  s.clutSelector->clear();
  s.clutIndexLabel->setText(Str(kStrClutIndex));
  s.clutIndexLabel->adjustSize();

  RecoverBeforeReading(s, source);
  OpenOptions options;
  options.mode = mode;
  options.kept = kept;
  options.confirmBigFile = AskBigFile(s.dialogs, s.window);
  options.lenient = s.settings.lenient;
  OpenFailure failure = OpenFailure::kNone;
  Result<Entry> opened = OpenEntry(source, offset, byteCount, options, &failure);
  if (!opened) {
    if (!opened.declined() && failure != OpenFailure::kUnreadable) EntryReset(s);
    if (failure == OpenFailure::kUnreadable && unreadable) *unreadable = opened.message();
    return false;
  }
  s.entry = std::move(opened).value();
  s.entrySource = source;
  s.entryOffset = offset;
  s.entryByteCount = byteCount;

  const TimHeader& h = s.entry.header;
  if (ModeHasClut(h.mode)) {
    for (int i = 1; i <= h.clutCount; ++i) s.clutSelector->addItem(QString::number(i));
    s.clutSelector->setCurrentIndex(0);
    s.clutIndexLabel->setText(QStringLiteral("Index (%1):").arg(h.clutCount));
    s.clutIndexLabel->adjustSize();
  }
  FillInfoView(s);
  s.statusField->setText(QStringLiteral("%1").arg(offset, 10, 16, QLatin1Char('0')).toUpper());
  // The mixed kinds have no image: nothing to draw into a PNG or a BMP.
  // The batch commands work on the whole list and stay available.
  SetFindItemsEnabled(s, true, s.entry.decoded());
  if (ClutViewShownFor(h.kind)) s.clutView->show();
  if (UsesPaletteFile(h.kind)) s.clutView->hide();
  SetItemEnabled(s, kItemCloseAll, true);
  return true;
}

std::function<void(const std::string&)> WriteNotice(WindowState& s) {
  return [&s](const std::string& text) {
    std::fprintf(stderr, "zorbitp: %s\n", text.c_str());
    SetStatusText(s, Q(text));
  };
}

void RecoverBeforeReading(WindowState& s, const std::string& container) {
  const auto notice = WriteNotice(s);
  // The opening itself sets the status bar afterwards: an undone write is
  // told in a box. The window's thread never waits for the lock: a journal
  // whose container another writer holds is left to RecoverThen.
  const auto undone = [&s](const std::string& text) {
    std::fprintf(stderr, "zorbitp: %s\n", text.c_str());
    ShowInformation(s.dialogs, s.window, Q(text));
  };
  if (Status r = RecoverInterruptedWrite(container, LockOptions{false, notice}, undone); !r)
    notice(r.message());
}

bool WriteInterruptedBeside(const std::string& container) {
  struct stat st {};
  return ::lstat(JournalPathOf(container).c_str(), &st) == 0;
}

void RecoverThen(MainState& s, const std::string& container, std::function<void(MainState&)> then) {
  if (!WriteInterruptedBeside(container)) {
    then(s);
    return;
  }
  // The wait for another writer runs on the worker; Stop (or closing the
  // window) ends it.
  const bool stopWasOn = s.stopButton->isEnabled();
  s.stopButton->setEnabled(true);
  RunWork<Recovery>(
      s,
      [container](WorkLink& link) {
        Recovery r;
        const Notice notice = link.Notices();
        r.status =
            RecoverInterruptedWrite(container, LockOptions{true, notice, link.Progress().cancel()},
                                    [&r](const std::string& text) { r.undone.push_back(text); });
        return r;
      },
      [then = std::move(then), stopWasOn](MainState& st, Recovery r) {
        st.stopButton->setEnabled(stopWasOn);
        for (const std::string& text : r.undone) {
          std::fprintf(stderr, "zorbitp: %s\n", text.c_str());
          ShowInformation(st.dialogs, st.window, Q(text));
        }
        if (!r.status) WriteNotice(st)(r.status.message());
        then(st);
      });
}

void OnBitDepthChanged(MainState& s, int index) {
  TimHeader& h = s.entry.header;
  if (h.id != tim::kId || !ReReadStoredMode(s, s.settings.lenient)) return;
  const uint8_t m = h.mode;
  if (IsMixedMode(m)) return;
  const uint8_t a = KindOfMode(m);
  const bool plain = m < 4;
  const bool withClut = m >= 8 && m <= 11;
  switch (index) {
    case 0: {  // "Real"
      if (!Reopen(s, OpenMode::kFull)) return;
      PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kReload);
      Redraw(s);
      s.randomCheck->setChecked(a == kKind4NoClut || a == kKind8NoClut);
      s.randomCheck->setEnabled(!IsKindOneOf(a, {kKind16, kKind24, kKind16Clut, kKind24Clut}));
      SetClutTabCaption(s, a == kKind4Clut);
      return;
    }
    case 1: {  // "4-bit"
      if (plain) {
        h.mode = tim::ModeByte(tim::Depth::k4Bit, withClut);
        s.randomCheck->setChecked(true);
        s.randomCheck->setEnabled(false);
      } else if (withClut) {
        h.mode = tim::ModeByte(tim::Depth::k4Bit, withClut);
        s.randomCheck->setChecked(false);
      }
      if (!Reopen(s, OpenMode::kKeepIdFlags)) return;
      if (IsKindOneOf(a, {kKind4Clut, kKind8Clut, kKind8NoClut})) h.kind = kKind4NoClut;
      if (IsKindOneOf(a, {kKind16Clut, kKind24Clut})) h.kind = kKind4Clut;
      OnRandomClicked(s);
      if (!s.randomCheck->isChecked()) SetClutTabCaption(s, true);
      return;
    }
    case 2: {  // "8-bit"
      if (plain) {
        h.mode = tim::ModeByte(tim::Depth::k8Bit, withClut);
        s.randomCheck->setEnabled(false);
      } else if (withClut) {
        h.mode = tim::ModeByte(tim::Depth::k8Bit, withClut);
        s.randomCheck->setEnabled(true);
      }
      if (!Reopen(s, OpenMode::kKeepIdFlags)) return;
      if (IsKindOneOf(a, {kKind4Clut, kKind8Clut, kKind4NoClut})) h.kind = kKind8NoClut;
      if (IsKindOneOf(a, {kKind16Clut, kKind24Clut})) h.kind = kKind8Clut;
      OnRandomClicked(s);
      SetClutTabCaption(s, false);
      return;
    }
    case 3:    // "16-bit"
    case 4: {  // "24-bit"
      const bool sixteen = index == 3;
      if (plain || withClut)
        h.mode = tim::ModeByte(sixteen ? tim::Depth::k16Bit : tim::Depth::k24Bit, withClut);
      s.imageBuilt = false;
      if (!Reopen(s, OpenMode::kKeepIdFlags)) return;
      h.kind = sixteen ? kKind16 : kKind24;
      ImageRender(s, ImageShown::kVisible);
      s.randomCheck->setEnabled(false);
      s.randomCheck->setChecked(false);
      s.genPaletteButton->setEnabled(false);
      SetClutTabCaption(s, false);
      return;
    }
    default:
      return;
  }
}

}  // namespace zp::app
