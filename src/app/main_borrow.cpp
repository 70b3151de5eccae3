// "Use CLUT..." of the image toolbar: a find drawn through its palette file
// (kinds 41 and 81) borrows a CLUT of another find of the list, or 16 or 256
// words at an offset of its own container. The colours become its palette
// file, written as a row pick writes it, so rendering, "Random" and the
// exports go on unchanged.
#include <QCheckBox>
#include <QMainWindow>
#include <QPushButton>

#include "app/dialogs.h"
#include "app/main_borrow.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/strings.h"
#include "core/file_io.h"
#include "view/borrowed_palette.h"
#include "view/palette_file.h"
#include "view/vram.h"

namespace zp::app {

namespace {

// The finds of the current list in row order, as the readers address them.
std::vector<VramFind> ListFinds(const ListsState& s) {
  const ResultList& list = s.lists[s.currentList];
  std::vector<VramFind> finds;
  for (const ResultRow& row : list.rows) {
    const std::optional<size_t> index = RowIndexOfName(row.name());
    if (!index || *index >= list.size()) continue;
    finds.push_back({std::string(row.name()), list.sources[*index], list.offsets[*index],
                     SizeCellValue(row.size())});
  }
  return finds;
}

// The find on view through `words`, as the image view would draw it.
QImage Preview(const MainState& s, const std::vector<uint16_t>& words) {
  RenderSettings settings;
  settings.transparency = s.settings.blackTransp;
  settings.background = s.background.rgb();
  Result<Rendered> r = Render(s.entry, PaletteFromRow(BorrowedPaletteRow(words)), settings);
  if (!r) return QImage();
  const Image& d = r->display;
  QImage out(int(d.width), int(d.height), QImage::Format_RGB32);
  for (uint32_t y = 0; y < d.height; ++y)
    for (uint32_t x = 0; x < d.width; ++x) out.setPixel(int(x), int(y), d.At(x, y));
  return out;
}

}  // namespace

void InstallUseClut(MainState& s) {
  QWidget* palette = s.genPaletteButton->parentWidget();
  s.useClutButton = new QPushButton(Str(kStrUseClut), palette);
  s.useClutButton->setGeometry(120, 0, 96, s.genPaletteButton->height());
  s.useClutButton->setEnabled(false);
  QObject::connect(s.useClutButton, &QPushButton::clicked, s.window, [&s] { UseClutCommand(s); });
}

void UseClutCommand(MainState& s) {
  const int colours = BorrowedColourCount(s.entry.header.kind);
  if (colours == 0 || s.entrySource.empty() || s.busy || ScanRunning(s) || !s.dialogs.clut) return;
  const BigFileQuestion askBigFile = AskBigFile(s.dialogs, s.window);
  // The finds of a lenient scan lend their CLUTs as they open: leniently.
  const bool lenient = s.settings.lenient;
  const std::vector<VramFind> finds = ListFinds(s);
  VramBuildOptions read;
  read.confirmBigFile = askBigFile;
  read.lenient = lenient;
  Result<std::vector<VramPlacement>> placements = ReadVramPlacements(finds, read);
  if (!placements) return;
  // Placements and finds both keep list order; a name finds its find.
  std::vector<VramFind> lenders;
  ClutChooserSpec ask;
  size_t next = 0;
  for (const VramPlacement& p : *placements) {
    while (next < finds.size() && finds[next].name != p.name) ++next;
    if (next == finds.size()) break;
    if (!p.hasClut || p.clut.width < uint32_t(colours)) continue;
    lenders.push_back(finds[next]);
    ask.lenders.push_back({Q(p.name), Q(FileNamePart(p.source)),
                           QStringLiteral("%1, %2").arg(p.clut.x).arg(p.clut.y),
                           int(p.clut.height)});
  }
  // The lender last opened for a preview stays open.
  auto opened = std::make_shared<std::pair<int, Entry>>(-1, Entry{});
  auto lent = [lenders, opened, colours, lenient](int lender,
                                                  int clut) -> Result<std::vector<uint16_t>> {
    if (lender < 0 || size_t(lender) >= lenders.size()) return Status::Fail("No such find");
    if (opened->first != lender) {
      const VramFind& f = lenders[size_t(lender)];
      // The lenders' containers were read (and any big one agreed to) above.
      OpenOptions options;
      options.lenient = lenient;
      Result<Entry> e = OpenEntry(f.source, f.offset, f.size, options);
      if (!e) return e.status();
      *opened = {lender, std::move(*e)};
    }
    return LentClutWords(opened->second, clut, colours);
  };
  ask.preview = [&s, lent](int lender, int clut) {
    Result<std::vector<uint16_t>> words = lent(lender, clut);
    return words ? Preview(s, *words) : QImage();
  };
  const std::optional<ClutChoice> choice = s.dialogs.clut(s.window, ask);
  if (!choice) return;

  Result<std::vector<uint16_t>> words =
      choice->lender >= 0
          ? lent(choice->lender, choice->clut)
          : ReadContainerWords(s.entrySource, choice->offset, size_t(colours), askBigFile);
  if (!words) {
    if (!words.declined()) ShowError(s.dialogs, s.window, Q(words.message()));
    return;
  }
  const Status written = WritePaletteFile(
      PaletteFileName(s.workFolder, s.entrySource, s.entryRowName), BorrowedPaletteRow(*words));
  if (!written) {
    ShowError(s.dialogs, s.window, Q(written.message()));
    return;
  }
  s.imageBuilt = false;
  PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kReload);
  ImageRender(s, ImageShown::kVisible);
}

}  // namespace zp::app
