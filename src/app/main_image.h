// The image view: the palette build and the render of the current entry,
// the controls of the "Image" tab that change how it is shown, the
// "Use CLUT..." button's state and the background colour.
#pragma once

#include <QChar>
#include <QColor>
#include <QString>
#include <cstdint>

namespace zp::app {

struct DisplayState;
struct FindState;
struct MainState;

// Whether PaletteBuild paints the CLUT grid.
enum class ClutGrid : uint8_t { kSkip, kPaint };
// Whether PaletteBuild takes the palette afresh from the find's CLUT or its
// palette file, or keeps the one in use (the grid shows it as it is).
enum class PaletteUse : uint8_t { kReload, kKeep };
// Whether ImageRender shows the image control or only builds the image.
enum class ImageShown : uint8_t { kHidden, kVisible };

void PaletteBuild(MainState& s, ClutGrid grid, PaletteUse use);
void ImageRender(MainState& s, ImageShown shown);
// Sizes the image control from the zoom code and the open find's size (no
// rebuild).
void SizeImageControl(DisplayState& s, const FindState& find);
void ClearImageControl(DisplayState& s);
// Scroll bars only for a picture larger than the view: without a picture on
// show the image control takes no room and the bars are off.
void FitImageView(DisplayState& s);
// Selection changes of the zoom and CLUT selectors.
void OnZoomChanged(MainState& s, int index);
void OnClutChanged(MainState& s);
// The transparency check box and a click on the "Image" page.
void OnTransparencyClicked(MainState& s);
void OnBackgroundColour(MainState& s);
// "-1" (delta -1) and "+1" (delta +1).
void OnPaletteOffsetStep(MainState& s, int delta);
void OnPaletteOffsetKeyReleased(MainState& s);
// True when a typed character may reach the palette offset field.
bool PaletteOffsetCharAllowed(QChar c);
void OnRandomClicked(MainState& s);
void OnGenPalette(MainState& s);
void SetBackground(DisplayState& s, const QColor& colour);
// The value of the palette offset field: sign and digits up to the first
// other character; no digits read as 0.
int PaletteOffsetValue(const QString& text);
// Puts the mode byte stored in the container back into the open find's
// header, undoing a depth chosen for viewing (read by the lenient header
// rule when `lenient`); false when it cannot be read.
bool ReReadStoredMode(FindState& s, bool lenient);
// Enables "Use CLUT..." for a find drawn through its palette file (kinds 41
// and 81).
void UpdateUseClutButton(DisplayState& s, const FindState& find);

}  // namespace zp::app
