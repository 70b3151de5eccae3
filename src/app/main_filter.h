// The filter above the result lists: bit depth, CLUT, smallest width and
// height, and a text of the disc file. A change narrows both lists, the
// gallery, "Save All Images" and the VRAM tab at once, and the counter
// says how many rows are shown of how many.
#pragma once

namespace zp::app {

struct ListsState;

// Builds the filter's controls above the lists and connects them.
void InstallFilterBar(ListsState& s);
// Puts s.filter into effect: the lists show the rows that pass it, the
// selected find stays selected while it passes, the counter follows.
void ApplyFilter(ListsState& s);

}  // namespace zp::app
