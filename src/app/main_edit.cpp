// The two editors: the CLUT view of the "CLUT" tab (the grid of swatches,
// the hover readout, the row pick and the colour edit) and the header
// editor of the "Info" tab. Both write through a presave file and the
// write-back of the io library, then open the find again from its
// container.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdio>

#include "app/main_edit.h"
#include "app/main_entry.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/main_status.h"
#include "app/main_work.h"
#include "app/main_write.h"
#include "app/strings.h"
#include "app/widgets.h"
#include "io/entry_edit.h"
#include "io/ppf.h"
#include "view/palette_file.h"

namespace zp::app {
namespace {

// Index of the "CLUT" tab in the view tabs, whose caption shows the picked row.
constexpr int kClutTab = 2;
// Entries of the bit-depth selector ("4-bit" and "8-bit"); index 0, "Real", keeps the depth the
// header gives.
constexpr int kDepth4 = 1;
constexpr int kDepth8 = 2;

// Lays the shown CLUT out as a bitmap with one pixel per swatch, kColumns wide and rows = ceil(n /
// kColumns) high. It returns false when the find has no colours or the shown CLUT is past the
// palette's rows.
bool PaintClutView(MainState& s, bool rebuild) {
  ClutView* view = s.clutView;
  const int n = s.entry.header.clutColours;
  if (n <= 0) return false;
  const int rows = (n + ClutView::kColumns - 1) / ClutView::kColumns;
  // The bitmap is rebuilt only when asked, when it is empty or when the colour count changed.
  // Otherwise the existing bitmap is kept, along with any swatch set on it directly.
  if (rebuild || view->bitmap.isNull() || view->colours != n) {
    const size_t shown = size_t(ShownClut(s));
    if (shown >= s.palette.rows.size()) return false;
    const std::vector<Rgb>& colours = s.palette.rows[shown];
    QImage bitmap(ClutView::kColumns, rows, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    // Bounded by both n and the row's length, so swatches the row lacks stay black.
    for (int j = 0; j < n && size_t(j) < colours.size(); ++j) {
      const Rgb c = colours[size_t(j)];
      bitmap.setPixel(j % ClutView::kColumns, j / ClutView::kColumns, qRgb(c.r, c.g, c.b));
    }
    view->bitmap = std::move(bitmap);
    view->colours = n;
  }
  // The widget is sized to kSwatch pixels for each bitmap pixel.
  view->resize(ClutView::kColumns * ClutView::kSwatch, rows * ClutView::kSwatch);
  view->update();
  return true;
}

QRgb SwatchColour(const DisplayState& s, int swatch) {
  // Swatch index to bitmap pixel: column swatch % kColumns, row swatch / kColumns; with 16
  // columns, swatch 37 is (5, 2).
  return s.clutView->bitmap.pixel(swatch % ClutView::kColumns, swatch / ClutView::kColumns);
}

void OnClutHover(DisplayState& s, int swatch) {
  // A negative swatch or an empty bitmap leaves the last readout in place.
  if (swatch < 0 || s.clutView->bitmap.isNull()) return;
  s.clutReadout->setText(ClutReadoutText(SwatchColour(s, swatch)));
}

// A row of the grid becomes the 16-colour palette of the image.
void OnClutRowPick(MainState& s, int swatch) {
  if (swatch < 0 || s.busy || s.clutView->bitmap.isNull()) return;
  TimHeader& h = s.entry.header;
  const int depth = s.bitDepthSelector->currentIndex();
  // Index 1 means 4-bit and index 2 means 8-bit; any other index falls back to h.kind as the
  // depth, and only 4-bit goes on.
  const int d = depth == kDepth4 ? 4 : depth == kDepth8 ? 8 : h.kind;
  if (d != 4) return;
  const int row = swatch / ClutView::kColumns;
  s.viewTabs->setTabText(kClutTab, QStringLiteral("CLUT [%1]").arg(row + 1));

  std::vector<Rgb> colours;
  // Reads the row from the bitmap, so a colour painted there but not yet written is picked too.
  for (int x = 0; x < ClutView::kColumns; ++x) {
    const QRgb c = s.clutView->bitmap.pixel(x, row);
    colours.push_back(Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
  }
  const Status written = WritePaletteFile(
      PaletteFileName(s.workFolder, s.entrySource, s.entryRowName), PickedPaletteRow(colours));
  // On a failed write the header kind is left untouched.
  if (!written) {
    ShowError(s.dialogs, s.window, Q(written.message()));
    return;
  }
  // For the build and render below, the find counts as a 4-bit find without a CLUT; the two lines
  // after them restore the CLUT kind from the mode byte (8 gives kKind4Clut, 9 gives kKind8Clut).
  if (h.kind == kKind4Clut || h.kind == kKind8Clut) h.kind = kKind4NoClut;
  s.imageBuilt = false;
  PaletteBuild(s, ClutGrid::kSkip, PaletteUse::kReload);
  ImageRender(s, ImageShown::kVisible);
  if (h.mode == 8) h.kind = kKind4Clut;
  if (h.mode == 9) h.kind = kKind8Clut;
  // The picture keeps the picked colours, while the palette table holds
  // the CLUTs again: a later render without a palette build (zoom,
  // transparency, palette offset) shows the find through its CLUT rather
  // than looking for a CLUT row the picked palette does not have.
  if (h.kind == kKind4Clut || h.kind == kKind8Clut) s.palette = PaletteFromClut(s.entry);
  PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kKeep);
}

// An edit that leaves the find as it was writes nothing, and says so.
const QString kNothingChanged = QStringLiteral("The find holds this already; nothing was written");

void OnClutDoubleClick(MainState& s, int swatch) {
  if (swatch < 0 || s.busy || ScanRunning(s) || s.clutView->bitmap.isNull()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  // Keeps the window busy until this function returns, so a second double-click or a save cannot
  // start while the colour dialog is open.
  BusyScope busy(s);  // through the colour dialog
  const int row = swatch / ClutView::kColumns;
  s.dialogs.colourDialogCurrent = QColor(SwatchColour(s, swatch));
  // The dialog offers the whole row of the clicked swatch as its custom colours.
  for (int x = 0; x < ClutView::kColumns; ++x) {
    s.dialogs.customColours[size_t(x)] = QColor(s.clutView->bitmap.pixel(x, row));
  }
  const std::optional<QColor> chosen = ChooseColour(s.dialogs, s.window);
  if (!chosen) return;
  const PatchChoice patch = ChoosePatch(s, find->source);
  // Cancelling here, after a colour was chosen, leaves the grid unchanged because the swatch is
  // painted only below.
  if (patch.cancelled) return;
  // Each channel is rounded down to a multiple of 8, keeping its top five bits: 255 becomes 248
  // (0xF8) and 7 becomes 0.
  const uint8_t r = uint8_t(chosen->red() / 8 * 8);
  const uint8_t g = uint8_t(chosen->green() / 8 * 8);
  const uint8_t b = uint8_t(chosen->blue() / 8 * 8);
  s.clutView->bitmap.setPixel(swatch % ClutView::kColumns, row, qRgb(r, g, b));
  // The grid shows the new colour at once, before the write has run.
  PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kKeep);

  // The CLUT is taken now so the find reopens on the same one.
  const int clut = ShownClut(s);
  RunWrite(
      s, WriteTargetOf(s, *find, patch), patch,
      [clut, swatch, r, g, b](const FindTarget& t) {
        return EditClutColour(t, uint64_t(clut), uint64_t(swatch), r, g, b);
      },
      [clut, patch](MainState& st, Result<EditResult> edited) {
        // A declined write shows no box, but in every failure case the grid reloads from the
        // container, dropping the swatch painted above.
        if (!edited) {
          if (!edited.declined()) ShowError(st.dialogs, st.window, Q(edited.message()));
          // The grid shows the container's colours again.
          PaletteBuild(st, ClutGrid::kPaint, PaletteUse::kReload);
          return;
        }
        if (!edited->note.empty()) std::fprintf(stderr, "zorbitp: %s\n", edited->note.c_str());
        // The patch file is reported only when bytes actually changed.
        if (patch.path && !edited->unchanged) ShowPatchWritten(st, *patch.path);
        ReopenSelectedRow(st, clut);
        if (edited->unchanged) SetStatusText(st, kNothingChanged);
      });
}

// --- Header editor ----------------------------------------------------------

void OnInfoRowSelected(FindState& s) {
  const int row = s.infoView->currentRow();
  const QTableWidgetItem* block = row >= 0 ? s.infoView->item(row, 0) : nullptr;
  const QTableWidgetItem* hex = row >= 0 ? s.infoView->item(row, 1) : nullptr;
  const std::string name = block ? block->text().toStdString() : std::string();
  // A row whose block has no editable bits, or an empty row, turns the editor off and forgets the
  // field.
  if (!block || !hex || EditableFieldBits(name) == 0) {
    s.valueField->setEnabled(false);
    s.saveChangesButton->setEnabled(false);
    s.editedRow = 0;
    s.editedBlock.clear();
    return;
  }
  s.valueField->setEnabled(true);
  // The field shows the hex cell's value in decimal.
  s.valueField->setText(QString::number(SizeCellValue(hex->text().toStdString())));
  s.saveChangesButton->setEnabled(true);
  // Stored one higher than the table row, so 0 means no field is chosen.
  s.editedRow = row + 1;
  s.editedBlock = name;
  // The source and offset let OpenEntryIntoState clear the editor when a different find is opened.
  s.editedSource = s.entrySource;
  s.editedOffset = s.entryOffset;
}

void OnSaveChanges(MainState& s) {
  // An empty editedBlock means no editable row has been picked.
  if (s.busy || ScanRunning(s) || s.editedBlock.empty()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  const int clut = ShownClut(s);
  const int64_t value = PaletteOffsetValue(s.valueField->text());
  const PatchChoice patch = ChoosePatch(s, find->source);
  if (patch.cancelled) return;
  RunWrite(
      s, WriteTargetOf(s, *find, patch), patch,
      [block = s.editedBlock, value](const FindTarget& t) {
        return EditHeaderField(t, block, value);
      },
      [clut, patch](MainState& st, Result<EditResult> edited) {
        if (!edited) {
          // A declined write leaves the editor and the entry as they are; a real failure clears
          // both.
          if (edited.declined()) return;
          ShowError(st.dialogs, st.window, Q(edited.message()));
          ClearHeaderEditor(st);
          EntryReset(st);
          return;
        }
        if (!edited->note.empty()) std::fprintf(stderr, "zorbitp: %s\n", edited->note.c_str());
        if (patch.path && !edited->unchanged) ShowPatchWritten(st, *patch.path);
        ReopenSelectedRow(st, clut);
        if (edited->unchanged) SetStatusText(st, kNothingChanged);
      });
}

}  // namespace

QString ClutReadoutText(QRgb colour) {
  // Two upper-case hex digits per channel: qRgb(16, 128, 255) gives "R: 10; G: 80; B: FF".
  return QStringLiteral("R: %1; G: %2; B: %3")
      .arg(qRed(colour), 2, 16, QLatin1Char('0'))
      .arg(qGreen(colour), 2, 16, QLatin1Char('0'))
      .arg(qBlue(colour), 2, 16, QLatin1Char('0'))
      .toUpper();
}

void InstallEditors(MainState& s) {
  // The paint function is stored in the state for code elsewhere to call.
  s.paintClutView = PaintClutView;
  // Every hook captures the state by reference, so MainState has to outlive these widgets.
  s.clutView->onHover = [&s](int swatch) { OnClutHover(s, swatch); };
  s.clutView->onRelease = [&s](int swatch) { OnClutRowPick(s, swatch); };
  s.clutView->onDoubleClick = [&s](int swatch) { OnClutDoubleClick(s, swatch); };

  new EventHook(s.infoView->viewport(), [&s](QObject*, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton) OnInfoRowSelected(s);
    }
    // Returning false lets the table handle the click as usual after the selection is read.
    return false;
  });
  new EventHook(s.infoView, [&s](QObject*, QEvent* e) {
    if (e->type() == QEvent::KeyRelease) {
      auto* ke = static_cast<QKeyEvent*>(e);
      // Auto-repeats are skipped, so holding an arrow key updates the editor once, on release.
      if (!ke->isAutoRepeat() && (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down)) {
        OnInfoRowSelected(s);
      }
    }
    return false;
  });
  // The value field takes digits only.
  new EventHook(s.valueField, [](QObject*, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    const QString text = static_cast<QKeyEvent*>(e)->text();
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    // Control characters, such as Backspace (0x08) and Delete (0x7F), pass; returning true
    // swallows every other key that is not a digit.
    const bool editing = c.unicode() < 0x20 || c.unicode() == 0x7F;
    return !editing && !(c >= u'0' && c <= u'9');
  });
  QObject::connect(s.saveChangesButton, &QPushButton::clicked, s.window,
                   [&s] { OnSaveChanges(s); });
}

}  // namespace zp::app
