#include "app/back_color.h"

#include "app/settings.h"

namespace zp::app {

namespace {

// System colour indices as the setting stores them, with the palette role
// that plays the same part in a Qt style. Any other index is the button face.
struct SystemColour {
  uint32_t index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};
constexpr SystemColour kSystemColours[] = {
    {4, QPalette::Active, QPalette::Window},            // menu
    {5, QPalette::Active, QPalette::Base},              // window
    {7, QPalette::Active, QPalette::WindowText},        // menu text
    {8, QPalette::Active, QPalette::Text},              // window text
    {12, QPalette::Active, QPalette::Mid},              // application workspace
    {13, QPalette::Active, QPalette::Highlight},        // highlight
    {14, QPalette::Active, QPalette::HighlightedText},  // highlighted text
    {15, QPalette::Active, QPalette::Button},           // button face
    {16, QPalette::Active, QPalette::Dark},             // button shadow
    {17, QPalette::Disabled, QPalette::Text},           // grey text
    {18, QPalette::Active, QPalette::ButtonText},       // button text
    {20, QPalette::Active, QPalette::Light},            // button highlight
    {21, QPalette::Active, QPalette::Shadow},           // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight},         // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText},      // info text
    {24, QPalette::Active, QPalette::ToolTipBase},      // info background
    {26, QPalette::Active, QPalette::Link},             // hot-tracked item
};

}  // namespace

QColor ColorFromBackColor(uint32_t value, const QPalette& palette) {
  if (value & kSystemColourFlag) {
    const uint32_t index = value & 0xFFu;
    for (const SystemColour& c : kSystemColours) {
      if (c.index == index) return palette.color(c.group, c.role);
    }
    return palette.color(QPalette::Active, QPalette::Button);
  }
  return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                static_cast<int>((value >> 16) & 0xFFu));
}

uint32_t BackColorFromColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return static_cast<uint32_t>(rgb.red()) | static_cast<uint32_t>(rgb.green()) << 8 |
         static_cast<uint32_t>(rgb.blue()) << 16;
}

}  // namespace zp::app
