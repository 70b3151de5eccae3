// The "BackColor" setting as a Qt colour and back. A direct colour is
// 0x00BBGGRR; with the top bit set the low byte names a system colour, which
// is taken from the application's palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

namespace zp::app {

QColor ColorFromBackColor(uint32_t value, const QPalette& palette);

// The direct-colour encoding of `color` (alpha dropped).
uint32_t BackColorFromColor(const QColor& color);

}  // namespace zp::app
