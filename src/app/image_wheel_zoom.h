// Ctrl+wheel on the image view: the zoom steps through the zoom selector's
// sizes (100% to 400%) around the point under the pointer, which stays
// where it is. From "Stretch" the first step goes to the size next above
// (or below) the stretched one.
#pragma once

#include <QPoint>

namespace zp::app {

struct MainState;

void InstallWheelZoom(MainState& s);
// Steps the zoom `steps` sizes up (positive) or down, keeping the image
// point at `anchor` (the scroll area's viewport coordinates) under it.
void WheelZoom(MainState& s, int steps, QPoint anchor);

}  // namespace zp::app
