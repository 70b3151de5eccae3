// The image view: the palette build and the render of the current entry,
// and the controls of the "Image" tab that change how it is shown.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "app/main_image.h"
#include "app/main_state.h"
#include "app/main_status.h"
#include "app/strings.h"
#include "app/widgets.h"
#include "view/borrowed_palette.h"
#include "view/palette_file.h"

namespace zp::app {
namespace {

// One code per zoom selector entry, in the selector's order: OnZoomChanged maps an index to a code
// and SizeImageControl maps the code back to an index. The last entry is the fit-to-view code.
constexpr std::array<int, kZoomEntries> kZoomCodes = {10, 15, 20, 25, 30, 35, 40, kZoomStretch};
// Room kept for a scroll bar when the image is fitted to the view.
constexpr int kFitMargin = 15;

// Tests the whole list of the current tab, not the filtered view of it.
bool CurrentListEmpty(const ListsState& s) {
  return s.lists[s.currentList].empty();
}
std::string PaletteFileOfEntry(const MainState& s) {
  return PaletteFileName(s.workFolder, s.entrySource, s.entryRowName);
}

// Clearing imageBuilt makes ImageRender decode again instead of only resizing the control.
void Redraw(MainState& s) {
  s.imageBuilt = false;
  ImageRender(s, ImageShown::kVisible);
}

}  // namespace

// On a failed read the header is left unchanged. The high mode bits are cleared and restored only
// under the lenient rule.
bool ReReadStoredMode(FindState& s, bool lenient) {
  Result<uint8_t> mode = ReReadModeByte(s.entrySource, s.entryOffset);
  if (!mode) return false;
  TimHeader& h = s.entry.header;
  h.mode = *mode;
  h.modeHighBits = 0;
  if (lenient) KeepModeBits(h);
  return true;
}

// A null button is skipped. Otherwise the button is enabled only when the find's kind can borrow
// colours and the find has a source file.
void UpdateUseClutButton(DisplayState& s, const FindState& find) {
  if (s.useClutButton)
    s.useClutButton->setEnabled(BorrowedColourCount(find.entry.header.kind) != 0 &&
                                !find.entrySource.empty());
}

// Examples: "-12x" gives -12, "1.5" gives 1 (the dot ends the digits), and "+" or "abc" give 0.
// Once the value reaches 1000000000, further digits are dropped.
int PaletteOffsetValue(const QString& text) {
  int i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (v < 1000000000LL) v = v * 10 + (text[i].unicode() - u'0');
  }
  return int(negative ? -v : v);
}

// '.' may be typed even though PaletteOffsetValue stops at it, so "3.7" counts as 3. '+' is read
// by the parser but cannot be typed.
bool PaletteOffsetCharAllowed(QChar c) {
  // Editing keys (backspace, delete) arrive as control characters.
  if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  return c == u'-' || c == u'.' || (c >= u'0' && c <= u'9');
}

// With displayImage null, FitImageView shrinks the control to 0x0 and turns the scroll bars off.
void ClearImageControl(DisplayState& s) {
  s.displayImage = QImage();
  s.imageControl->update();
  FitImageView(s);
}

void FitImageView(DisplayState& s) {
  const bool picture = !s.imageControl->isHidden() && !s.displayImage.isNull();
  // A hidden control's size reaches the scroll area only once it is shown
  // again, so the scroll bars are switched off rather than left to its size.
  if (!picture) s.imageControl->resize(0, 0);
  // Bars appear as needed only while a picture is shown.
  const Qt::ScrollBarPolicy policy = picture ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  s.scrollArea->setHorizontalScrollBarPolicy(policy);
  s.scrollArea->setVerticalScrollBarPolicy(policy);
}

// Auto-fill makes the viewport paint its Window role in the chosen colour. ImageRender also reads
// s.background as the render background.
void SetBackground(DisplayState& s, const QColor& colour) {
  s.background = colour;
  QWidget* viewport = s.scrollArea->viewport();
  viewport->setBackgroundRole(QPalette::Window);
  viewport->setAutoFillBackground(true);
  QPalette p = viewport->palette();
  p.setColor(QPalette::Window, colour);
  viewport->setPalette(p);
}

// Returns without change on an empty list or a mixed mode, and hides the grid for any other kind
// outside the six listed. Palette-file kinds load or create their file and always return before
// painting, so they never show the grid. If that load fails, the previous s.palette stays and the
// error goes to stderr. kKeep skips every reload and goes straight to painting.
void PaletteBuild(MainState& s, ClutGrid grid, PaletteUse use) {
  const bool paint = grid == ClutGrid::kPaint;
  const bool keep = use == PaletteUse::kKeep;
  const TimHeader& h = s.entry.header;
  if (CurrentListEmpty(s) || IsMixedMode(h.mode)) return;
  if (!IsKindOneOf(
          h.kind, {kKind4Clut, kKind8Clut, kKind4NoClut, kKind8NoClut, kKind16Clut, kKind24Clut})) {
    s.clutView->hide();
    return;
  }
  if (!keep) {
    if (UsesPaletteFile(h.kind)) {
      Result<std::vector<Rgb>> row = LoadOrCreatePaletteFile(PaletteFileOfEntry(s));
      if (!row) {
        std::fprintf(stderr, "zorbitp: %s\n", row.message().c_str());
        s.clutView->hide();
        return;
      }
      s.palette = PaletteFromRow(std::move(row).value());
      s.randomCheck->setEnabled(true);
      s.genPaletteButton->setEnabled(true);
      s.clutView->hide();
      return;
    }
    s.palette = PaletteFromClut(s.entry);
    if (h.kind == kKind4Clut || h.kind == kKind8Clut) {
      s.randomCheck->setEnabled(true);
      s.genPaletteButton->setEnabled(true);
    }
  }
  // The grid shows only when painting was asked for, a painter callback is set and it reports
  // success. The callback's flag is true when the palette was just reloaded.
  const bool shown = paint && s.paintClutView && s.paintClutView(s, !keep);
  s.clutView->setVisible(shown);
}

void SizeImageControl(DisplayState& s, const FindState& find) {
  const int w = find.entry.header.widthPixels;
  const int h = find.entry.header.imageHeight;
  if (w <= 0 || h <= 0) return;
  QSize size;
  int index = kZoomEntries - 1;
  if (s.zoomCode == kZoomStretch) {
    const QSize client = s.scrollArea->maximumViewportSize();
    const int cw = client.width();
    const int ch = client.height();
    if (double(cw) / w >= double(ch) / h) {
      size = QSize((ch - kFitMargin) * w / h, ch - kFitMargin);
    } else {
      size = QSize(cw - kFitMargin, (cw - kFitMargin) * h / w);
    }
    size = size.expandedTo(QSize(0, 0));
  } else {
    // Codes 10..40 are tenths: 15 gives (3 * W) div 2, 20 gives 2 * W...
    size = QSize((s.zoomCode / 5) * w / 2, (s.zoomCode / 5) * h / 2);
    for (int i = 0; i < kZoomEntries; ++i) {
      if (kZoomCodes[size_t(i)] == s.zoomCode) index = i;
    }
  }
  s.imageControl->resize(size);
  s.zoomSelector->setCurrentIndex(index);
  s.imageControl->update();
}

// When the image is not yet built, the control is cleared and readyToPaint dropped before
// decoding. A failed Render therefore leaves both flags false, and the CLUT and offset handlers
// ignore input until a later render succeeds. A hidden or empty render still counts as built. An
// all-transparent result flags the check box and leaves imageBuilt false, so the next call decodes
// again.
void ImageRender(MainState& s, ImageShown shown) {
  UpdateUseClutButton(s, s);
  const TimHeader& h = s.entry.header;
  if (CurrentListEmpty(s) || IsMixedMode(h.mode)) return;
  if (!s.imageBuilt) {
    ClearImageControl(s);
    s.readyToPaint = false;
  }
  s.imageControl->setVisible(shown == ImageShown::kVisible);
  if (!s.imageBuilt) {
    RenderSettings settings;
    settings.clut = std::max(0, s.clutSelector->currentIndex());
    settings.paletteOffset = PaletteOffsetValue(s.paletteOffsetField->text());
    settings.transparency = s.settings.blackTransp;
    settings.background = s.background.rgb();
    Result<Rendered> rendered = Render(s.entry, s.palette, settings);
    if (!rendered) {
      s.rendered = Rendered{};
      s.imageBuilt = false;
      return;
    }
    s.rendered = std::move(rendered).value();
  }
  SizeImageControl(s, s);
  const Image& d = s.rendered.display;
  if (shown == ImageShown::kHidden || d.pixels.empty()) {
    s.imageBuilt = true;
    s.readyToPaint = true;
    return;
  }
  if (s.rendered.allTransparent()) {
    s.transparencyCheck->setText(QStringLiteral("Transparency (!!!)"));
    ClearImageControl(s);
    s.readyToPaint = true;
    s.imageBuilt = false;
    return;
  }
  // This QImage wraps the pixel buffer without copying it. That is why the control is cleared
  // above before s.rendered is replaced, which keeps displayImage from pointing into a freed
  // buffer. Each line is width * 4 bytes, one 32-bit word per pixel.
  s.displayImage = QImage(reinterpret_cast<const uchar*>(d.pixels.data()), int(d.width),
                          int(d.height), int(d.width * 4), QImage::Format_RGB32);
  s.imageControl->update();
  FitImageView(s);
  s.transparencyCheck->setText(Str(kStrTransparency));
  s.imageBuilt = true;
  s.readyToPaint = true;
}

void OnZoomChanged(MainState& s, int index) {
  // -1 arrives when the selector is cleared or has no current item.
  if (index < 0 || index >= kZoomEntries) return;
  s.zoomCode = kZoomCodes[size_t(index)];
  // The decoded image is kept; only its size on screen changes.
  if (s.imageBuilt) {
    SizeImageControl(s, s);
  } else {
    ImageRender(s, ImageShown::kVisible);
  }
}

void OnClutChanged(MainState& s) {
  // Also filters out the selection changes made while the selector is being refilled.
  if (!s.readyToPaint) return;
  s.imageBuilt = false;
  PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kReload);
  ImageRender(s, ImageShown::kVisible);
}

void OnTransparencyClicked(MainState& s) {
  Redraw(s);
}

void OnBackgroundColour(MainState& s) {
  // No colour when the dialog is cancelled.
  std::optional<QColor> colour = ChooseColour(s.dialogs, s.window);
  if (!colour) return;
  SetBackground(s, *colour);
  if (s.readyToPaint) Redraw(s);
}

// The step wraps to 0 when it would reach ±n. With n = 16: 0 and -1 gives -1, -15 and -1 gives 0,
// 15 and +1 gives 0. Returning early on n == 0 avoids the modulo by zero.
void OnPaletteOffsetStep(MainState& s, int delta) {
  const int n = s.entry.header.clutColours;
  if (!s.readyToPaint || n == 0) return;
  const int v = PaletteOffsetValue(s.paletteOffsetField->text());
  int next = 0;
  if (delta < 0) {
    next = std::abs(v - 1) == n ? 0 : (v % n) - 1;
  } else {
    next = v + 1 == n ? 0 : (v % n) + 1;
  }
  s.paletteOffsetField->setText(QString::number(next));
  Redraw(s);
}

void OnPaletteOffsetKeyReleased(MainState& s) {
  if (!s.readyToPaint) return;
  const int n = s.entry.header.clutColours;
  // A typed offset whose size reaches the colour count falls back to 0. With n = 16, "16" becomes
  // "0" and "-15" stays. With n = 0, any text resets.
  if (std::abs(PaletteOffsetValue(s.paletteOffsetField->text())) >= n) {
    s.paletteOffsetField->setText(QStringLiteral("0"));
  }
  Redraw(s);
}

void OnRandomClicked(MainState& s) {
  TimHeader& h = s.entry.header;
  // Works only on headers with the TIM id. Re-reading the stored mode first undoes any depth
  // picked in the depth selector.
  if (h.id != tim::kId || !ReReadStoredMode(s, s.settings.lenient)) return;
  const uint8_t kindOfMode = IsMixedMode(h.mode) ? uint8_t{kKindNone} : KindOfMode(h.mode);
  // These kinds have no CLUT of their own, so the check is forced on.
  if (IsKindOneOf(kindOfMode, {kKind16, kKind24, kKind4NoClut, kKind8NoClut})) {
    s.randomCheck->setChecked(true);
  }
  s.imageBuilt = false;
  if (s.randomCheck->isChecked()) {
    // The CLUT kinds turn into their no-CLUT kinds, so the palette build takes the palette-file
    // path.
    if (h.kind == kKind4Clut) h.kind = kKind4NoClut;
    if (h.kind == kKind8Clut) h.kind = kKind8NoClut;
    PaletteBuild(s, ClutGrid::kSkip, PaletteUse::kReload);
  } else {
    using tim::Depth;
    // Unchecked, a mode byte that has the CLUT flag gets its CLUT kind back: 4- and 16-bit become
    // kKind4Clut, 8- and 24-bit become kKind8Clut.
    if (h.mode == tim::ModeByte(Depth::k4Bit, true) || h.mode == tim::ModeByte(Depth::k16Bit, true))
      h.kind = kKind4Clut;
    if (h.mode == tim::ModeByte(Depth::k8Bit, true) || h.mode == tim::ModeByte(Depth::k24Bit, true))
      h.kind = kKind8Clut;
    PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kReload);
  }
  ImageRender(s, ImageShown::kVisible);
}

void OnGenPalette(MainState& s) {
  // A find with no source file has nowhere to keep a palette file.
  if (s.entrySource.empty()) return;
  const std::vector<Rgb> row = RandomPaletteRow();
  Status written = WritePaletteFile(PaletteFileOfEntry(s), row);
  // The old palette file (or a fresh random one) stays in use.
  if (!written) ShowError(s.dialogs, s.window, QString::fromStdString(written.message()));
  // The rebuild runs even after a failed write, so the view follows whatever file the palette load
  // now finds or creates.
  s.imageBuilt = false;
  PaletteBuild(s, ClutGrid::kPaint, PaletteUse::kReload);
  ImageRender(s, ImageShown::kVisible);
}

}  // namespace zp::app
