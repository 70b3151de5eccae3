// The status bar text, the "Image" tab's caption, and raising the window.
#pragma once

#include <QString>

namespace zp::app {

struct DisplayState;
struct WindowState;

// The status bar text; a path that does not fit loses its start.
void SetStatusText(WindowState& s, const QString& text);
// The caption of the "Image" tab; one that does not fit loses its middle.
void SetImageTabCaption(DisplayState& s, const QString& caption);
// Brings the window to the front, restored and active, as a file handed to
// it asks.
void RaiseWindow(WindowState& s);
// Fits the status text and the "Image" tab's caption to their room again
// (after a resize).
void FitStatusText(WindowState& s);
void FitImageTabCaption(DisplayState& s);

}  // namespace zp::app
