// The "&Operations" commands: PNG export of the find on view and of whole
// lists, "&Extract TIM...", the BMP round trip for editing and "&Replace
// TIM...".
#pragma once

namespace zp::app {

struct MainState;

// "Save &Image to PNG (First Palette)" and "Save Image to PNGs (&All
// Palettes)".
void SavePngCommand(MainState& s);
void SavePngAllPalettesCommand(MainState& s);
// The two batch items share this handler: item 10 writes every CLUT, any
// other item the first.
void SaveAllImagesCommand(MainState& s, int item);
void ExtractTimCommand(MainState& s);
void ExtractBmpCommand(MainState& s);
void ConvertBmpCommand(MainState& s);
void ReplaceTimCommand(MainState& s);

}  // namespace zp::app
