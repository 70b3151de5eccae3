// The two editors: the CLUT view of the "CLUT" tab (grid, hover readout,
// row pick, colour edit) and the header editor of the "Info" tab.
#pragma once

#include <QColor>
#include <QString>

namespace zp::app {

struct MainState;

// Connects the CLUT view (hover, row pick, colour edit) and the header
// editor of the "Info" tab.
void InstallEditors(MainState& s);
// The hover readout of a colour: "R: F9; G: 00; B: 00".
QString ClutReadoutText(QRgb colour);

}  // namespace zp::app
