// The file names an emulator gives the textures it dumps and looks for
// among replacements (the title, without the extension):
//
//   vram-write-<HIGH><LOW>            a whole upload; XXH3-128 of its words,
//                                     the two halves as 16 hex digits each
//   texupload-<MODE>-<TEX>-<PAL>-<SW>x<SH>-<OX>-<OY>-<W>x<H>-P<MIN>-<MAX>
//   texpage-...                       the same fields for a texture page
//
// MODE is P4, P8 or C16, with "ST" before it in dumps of semi-transparent
// draws; C16 names have no PAL and no P range. TEX and PAL are XXH3-64
// (16 hex digits, upper case when written); the palette hash covers
// MAX - MIN + 1 words from entry 0 of the CLUT. Numbers are decimal.
// Tokens are case-sensitive; hex digits are read in either case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/texture_hash.h"

namespace zp {

enum class DumpKind : uint8_t { kVramWrite, kTexUpload, kTexPage };
enum class TextureMode : uint8_t { kP4, kP8, kC16 };

struct DumpName {
  DumpKind kind = DumpKind::kVramWrite;
  Hash128 upload;  // vram-write

  // texupload, texpage
  TextureMode mode = TextureMode::kP4;
  bool semiTransparent = false;  // the "ST" prefix
  uint64_t texture = 0;
  uint64_t palette = 0;  // P4, P8
  uint32_t sourceWidth = 0, sourceHeight = 0;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t paletteMin = 0, paletteMax = 0;  // P4, P8

  // Words the palette hash covers: MAX - MIN + 1 from entry 0.
  uint32_t PaletteWords() const { return paletteMax - paletteMin + 1; }
  bool HasPalette() const { return kind != DumpKind::kVramWrite && mode != TextureMode::kC16; }
};

// The title of a dump file: its file name without the folder and without
// the last extension ("a/b/vram-write-....png" -> "vram-write-...").
std::string_view DumpTitle(std::string_view path);

// Reads a title. Fails with a short reason for anything else.
Result<DumpName> ParseDumpName(std::string_view title);

// "P4", "STP8", "C16"...
std::string ModeText(TextureMode mode, bool semiTransparent);
// "vram-write", "texupload-P4", "texpage-STC16"...
std::string DumpKindText(const DumpName& name);

// The title of a whole upload: "vram-write-" + 32 upper-case hex digits.
std::string VramWriteTitle(const Hash128& hash);
// The title of a texupload name with every field as given (no ST prefix).
std::string TexUploadTitle(const DumpName& name);

}  // namespace zp
