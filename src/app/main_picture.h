// Editing in other programs: "Save Image to Indexed PNG..." and "&Import
// PNG...".
#pragma once

namespace zp::app {

struct MainState;

void SaveIndexedPngCommand(MainState& s);
void ImportPngCommand(MainState& s);

}  // namespace zp::app
