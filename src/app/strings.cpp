#include "app/strings.h"

#include <array>

namespace zp::app {
namespace {

constexpr std::array<const char*, kStrCount> kStrings = {
    // Menu items 0..30.
    "&File",
    "&Scan File...\tCtrl+S",
    "Scan Directory...\tCtrl+D",
    "-",
    "&Close All\tCtrl+N",
    "&Exit\tAlt+F4",
    "&Operations",
    "Save &Image to PNG (First Palette)\tCtrl+I",
    "Save Image to PNGs (&All Palettes)\tCtrl+P",
    "&Save All Images (First Palette)\tCtrl+Shift+I",
    "Save All Images (All &Palettes)\tCtrl+Alt+P",
    "-",
    "E&xtract BMP for Edit...\tCtrl+B",
    "Convert &BMP to TIM...\tCtrl+K",
    "-",
    "&Extract TIM...\tCtrl+E",
    "&Replace TIM...\tCtrl+R",
    "&Config",
    "&Check TIM Association at Start",
    "&Associate program with TIM",
    "-",
    "Create &Backup when Replace",
    "-",
    "Auto TIM &Extraction (extracted folder)",
    "-",
    "Change Bac&kground Color",
    "Clear Previous Scan &Results",
    "&Help",
    "[Halvane] Forum...",
    "-",
    "&About Zorbit+...\tF1",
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
    // Menu items added after item 30.
    "Save Image to Indexed PNG...",
    "&Import PNG...",
    "Write Patches Instead of Images",
    // Caption of menu item 31.
    "Lenient Header Check",
};

}  // namespace

QString Str(int id) {
  if (id < 0 || id >= kStrCount) return {};
  return QString::fromUtf8(kStrings[static_cast<size_t>(id)]);
}

}  // namespace zp::app
