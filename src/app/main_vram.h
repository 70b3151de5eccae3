// The "VRAM" tab: the picture of video memory that the current list's finds
// of one source file make.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

namespace zp {
struct VramPicture;
}

namespace zp::app {

struct DisplayState;
struct MainState;

// Builds the "VRAM" page after the "CLUT" tab and connects it. The picture
// is built off the window's thread whenever the tab is on view and the list
// (or the chosen source file) has changed since the last build.
void InstallVramTab(MainState& s);
// Starts a build when the tab is on view and its picture is out of date.
void RefreshVramTab(MainState& s);
// True while a picture is being built.
bool VramBuilding(const DisplayState& s);
// Ends a running build and waits for it (the window closes).
void StopVramBuild(DisplayState& s);

// The readout text for word (x, y): "x, y" and the names of the finds
// whose image or CLUT rectangle holds it, the topmost last.
QString VramHoverText(const DisplayState& s, uint32_t x, uint32_t y);
// A click on word (x, y): the topmost find there becomes the current row of
// its list and is opened, as a click in the list would. False when no find
// is there.
bool OpenVramFindAt(MainState& s, uint32_t x, uint32_t y);

// The picture on view, for checks; null before the first build.
const VramPicture* VramPictureOnView(const DisplayState& s);
// Its raw rendering (one pixel per word) as shown at 1x; null before the
// first build.
const QImage* VramRawOnView(const DisplayState& s);

}  // namespace zp::app
