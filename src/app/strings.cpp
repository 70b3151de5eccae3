#include "app/strings.h"

#include <array>

namespace zp::app {
namespace {

constexpr std::array<const char*, kStrCount> kStrings = {
    // Window.
    "Zorbit+",
    "No File Opened...",
    // Columns.
    "Name",
    "Size",
    "Resolution",
    "Block",
    "Value (HEX)",
    "Value (or Size)",
    // Buttons and check boxes.
    "Stop",
    "Save Changes",
    "-1",
    "+1",
    "Random",
    "Transparency",
    "Gen palette",
    // Labels.
    "Search #:",
    "Value (DEC):",
    "Palette Offset:",
    "Bitdepth:",
    "Index (0):",
    "Zoom:",
    // Bit-depth selector.
    "Real",
    "4-bit",
    "8-bit",
    "16-bit",
    "24-bit",
    // Zoom selector.
    "100%",
    "150%",
    "200%",
    "250%",
    "300%",
    "350%",
    "400%",
    "Stretch",
    // The result lists' fourth column, shown for finds of disc images.
    "Disc File",
    // The "VRAM" tab and borrowed palettes.
    "VRAM",
    "Source:",
    "Decoded",
    "Use CLUT...",
    "Words at offset...",
    "CLUT Origin",
    "CLUTs",
    "CLUT:",
    "Offset (hex):",
    // VRAM zoom selector.
    "1x",
    "2x",
    "4x",
    "Source File",
};

}  // namespace

QString Str(int id) {
  if (id < 0 || id >= kStrCount) return {};
  return QString::fromUtf8(kStrings[static_cast<size_t>(id)]);
}

}  // namespace zp::app
