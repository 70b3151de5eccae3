// Ctrl+wheel on the image view: the zoom steps through the zoom selector's
// sizes (100% to 400%) around the point under the pointer, which stays
// where it is. From "Stretch" the first step goes to the size next above
// (or below) the stretched one.
#pragma once

#include <QPoint>

namespace zp::app {

struct DisplayState;
struct FindState;

void InstallWheelZoom(DisplayState& s, const FindState& find);
// Steps the zoom `steps` sizes up (positive) or down, keeping the image
// point at `anchor` (the scroll area's viewport coordinates) under it.
// The image is the open find's, `find`.
void WheelZoom(DisplayState& s, const FindState& find, int steps, QPoint anchor);

}  // namespace zp::app
