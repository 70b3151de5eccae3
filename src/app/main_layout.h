// How the window's parts share the screen: the left column's width (kept in
// the settings), the window's size on a small or scaled screen, the order
// the Tab key walks the controls in, and the tooltips that say what each
// control of the image toolbar does.
#pragma once

namespace zp::app {

struct MainState;
struct WindowState;

// Tooltips, the Tab order, the Info view's cut-off tips and its "Wrap Long
// Cells" item, and the splitter bound to the list-width setting.
void InstallLayout(MainState& s);
// Puts the left column at the width the settings hold (after they are read).
void ShowListWidth(MainState& s);
// Sizes the window to its default size or the screen's free room, whichever
// is smaller, and centres it there.
void FitWindowToScreen(WindowState& s);

}  // namespace zp::app
