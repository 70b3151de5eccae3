// The string table: the window caption, every column title, button,
// check-box and label text and every selector entry of the window, looked up
// by number when the window is built. The menu items' captions stand in
// their rows of the command table (commands.cpp).
#pragma once

#include <QString>
#include <string>

namespace zp::app {

enum StringId : int {
  kStrCaption,  // window caption
  kStrNoFile,   // status bar text with nothing open
  kStrColName,
  kStrColSize,
  kStrColResolution,
  kStrColBlock,
  kStrColHex,
  kStrColValue,
  kStrStop,
  kStrSaveChanges,
  kStrMinusOne,
  kStrPlusOne,
  kStrRandom,
  kStrTransparency,
  kStrGenPalette,
  kStrSearch,
  kStrValueDec,
  kStrPaletteOffset,
  kStrBitdepth,
  kStrClutIndex,
  kStrZoom,
  kStrDepthReal,                    // then "4-bit", "8-bit", "16-bit", "24-bit"
  kStrZoom100 = kStrDepthReal + 5,  // then 150% .. 400%, "Stretch"
  kStrColDiscFile = kStrZoom100 + 8,
  // The "VRAM" tab and borrowed palettes.
  kStrVram,
  kStrSource,
  kStrDecoded,
  kStrUseClut,
  kStrWordsAtOffset,
  kStrColClutOrigin,
  kStrColCluts,
  kStrClutNumber,
  kStrOffsetHex,
  kStrVramZoom1,                          // then "2x", "4x"
  kStrColSourceFile = kStrVramZoom1 + 3,  // the "Use CLUT..." chooser's lenders
  kStrCount,
};

inline constexpr int kDepthEntries = 5;
inline constexpr int kZoomEntries = 8;
inline constexpr int kVramZoomEntries = 3;

// The text of string `id`; empty for a number outside the table.
QString Str(int id);

// A text of the program's own (UTF-8), as the window shows it.
inline QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace zp::app
