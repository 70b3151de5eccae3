// The menu of a find (a right click on a row of the lists or on a
// thumbnail of the gallery) and dragging a find out of the window.
#pragma once

#include <QPoint>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>

class QMenu;
class QWidget;

namespace zp::app {

struct MainState;

// Connects the menu and the drag to both lists.
void InstallFindMenus(MainState& s);

// The menu of the selected find: "&Open", "&Copy Offset", "Copy &Name",
// "Copy as &FILE@OFFSET", "Export &PNG To...", "Extract &TIM To...",
// "Open Containing Fol&der", then the "&Operations" items that act on a
// find. The caller owns it.
QMenu* BuildFindMenu(MainState& s, QWidget* parent);
// Builds the menu and shows it at `global` until it is closed.
void ShowFindMenu(MainState& s, QPoint global);

// The file a drag of the find at display position `listRow` of the current
// list carries: the PNG of its first CLUT, or with `tim` the find's bytes as
// a .tim, written to a scratch folder that is removed when the window goes.
// nullopt (after an error box) when it cannot be written.
std::optional<std::string> WriteDragFile(MainState& s, size_t listRow, bool tim);
// Drags that file out of `source` to a file manager or an image editor.
void StartFindDrag(MainState& s, QWidget* source, size_t listRow, bool tim);

// The folder "Export PNG To..." and "Extract TIM To..." last wrote to in this
// session; empty before.
QString FindExportFolder(const MainState& s);

}  // namespace zp::app
