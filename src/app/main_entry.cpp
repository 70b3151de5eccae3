// Opening a find into the current entry: the header checks and unpacking
// come from the viewer; here the Info view, the CLUT selector, the status
// field and the items that work on an entry follow.
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QTableWidget>
#include <QWidget>

#include "app/main_areas.h"
#include "app/strings.h"
#include "app/uMain.h"
#include "app/widgets.h"

namespace zp::app {
namespace {

// The header's rows, then for a find of a disc image its disc file and its
// offset in that file (read afresh from the image: a few sectors).
void FillInfoView(MainState& s) {
  std::vector<InfoRow> rows = InfoRows(s.entry.header);
  iso::DiscTreeCache discs;
  if (std::optional<iso::DiscPlace> place =
          discs.PlaceOf(s.entrySource, s.entryOffset, EntrySize(s.entry.header))) {
    std::vector<InfoRow> disc = DiscInfoRows(*place);
    rows.insert(rows.end(), disc.begin(), disc.end());
  }
  s.infoView->setRowCount(int(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string* cells[] = {&rows[r].block, &rows[r].hex, &rows[r].value};
    for (int c = 0; c < 3; ++c) {
      s.infoView->setItem(int(r), c, new QTableWidgetItem(QString::fromStdString(*cells[c])));
    }
  }
}

bool ClutViewShownFor(uint8_t kind) {
  return kind == kKind4Clut || kind == kKind8Clut || kind == kKind16Clut || kind == kKind24Clut;
}

}  // namespace

void ClearInfoView(MainState& s) {
  s.infoView->clearContents();
  s.infoView->setRowCount(0);
}

bool OpenEntryIntoState(MainState& s, const std::string& source, uint64_t offset,
                        uint64_t byteCount, OpenMode mode) {
  const TimHeader kept = s.entry.header;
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
  OpenFailure failure = OpenFailure::kNone;
  Result<Entry> opened = OpenEntry(source, offset, byteCount, options, &failure);
  if (!opened) {
    if (!opened.declined() && failure != OpenFailure::kUnreadable) EntryReset(s);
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
  SetFindItemsEnabled(s, true);
  if (ClutViewShownFor(h.kind)) s.clutView->show();
  if (UsesPaletteFile(h.kind)) s.clutView->hide();
  SetItemEnabled(s, kItemCloseAll, true);
  return true;
}

}  // namespace zp::app
