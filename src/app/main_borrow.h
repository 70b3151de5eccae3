// "Use CLUT..." of the image toolbar: a CLUT of another find chosen for a
// find drawn through its palette file.
#pragma once

namespace zp::app {

struct MainState;

// Adds the "Use CLUT..." button to the image toolbar.
void InstallUseClut(MainState& s);
// "Use CLUT...": lets the user choose a CLUT for the find on view and
// writes it as the find's palette file.
void UseClutCommand(MainState& s);

}  // namespace zp::app
