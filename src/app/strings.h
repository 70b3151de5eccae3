// The string table: every caption, column title, button, check-box and label
// text and every selector entry of the window, looked up by number when the
// window is built. Numbers 0 to 30 are the captions of the menu items with
// the same numbers; items added later have theirs after the other strings.
#pragma once

#include <QString>

namespace zp::app {

enum StringId : int {
  // 0..30: menu item captions (see commands.h)
  kStrCaption = 31,  // window caption
  kStrNoFile,        // status bar text with nothing open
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
  kStrVramZoom1,  // then "2x", "4x"
  // Captions of the menu items added after item 30.
  kStrSaveIndexedPng = kStrVramZoom1 + 3,
  kStrImportPng,
  kStrWritePatches,
  kStrLenientCheck,  // caption of menu item 31
  kStrCount,
};

inline constexpr int kDepthEntries = 5;
inline constexpr int kZoomEntries = 8;
inline constexpr int kVramZoomEntries = 3;

// The text of string `id`; empty for a number outside the table.
QString Str(int id);

}  // namespace zp::app
