// Editing in other programs: "Save Image to In&dexed PNG..." and
// "Import P&NG...".
#pragma once

namespace zp::app {

struct MainState;

void SaveIndexedPngCommand(MainState& s);
void ImportPngCommand(MainState& s);

}  // namespace zp::app
