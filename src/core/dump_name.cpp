/*
 * Reads and writes the emulator's dump titles. ParseDumpName picks a parser by prefix:
 * ParseVramWrite reads the two 64-bit halves of an upload hash, and ParseTexture splits at dashes
 * and reads the fields in a fixed order. The number of fields depends on whether the mode has a
 * palette. The writers build titles in the same field order, so a title from TexUploadTitle reads
 * back through ParseTexture.
 */
#include "core/dump_name.h"

#include <charconv>
#include <vector>

#include "core/hex.h"

namespace zp {

namespace {

constexpr std::string_view kVramWritePrefix = "vram-write-";
constexpr size_t kHexDigits64 = 16;

// Empty parts are kept, so "a--b" gives "a", "", "b" and a doubled dash fails a field read instead
// of shifting the fields. On the last part dash is npos and substr clamps the length to the end.
std::vector<std::string_view> SplitDashes(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash - start));
    if (dash == std::string_view::npos) return parts;
    start = dash + 1;
  }
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// 1 to 16 hex digits and nothing else.
bool ReadHex64(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > kHexDigits64) return false;
  for (char c : text)
    if (!IsHexDigit(c)) return false;
  return std::from_chars(text.data(), text.data() + text.size(), value, 16).ec == std::errc();
}

bool ReadDecimal(std::string_view text, uint32_t& value) {
  // Nine digits at most, so even 999999999 fits a uint32_t and from_chars cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

// "<A>x<B>"
bool ReadSize(std::string_view text, uint32_t& a, uint32_t& b) {
  // Splits at the first 'x': "16x16" gives 16 and 16, while "16" and "x16" fail.
  const size_t x = text.find('x');
  return x != std::string_view::npos && ReadDecimal(text.substr(0, x), a) &&
         ReadDecimal(text.substr(x + 1), b);
}

Status Bad(std::string_view what) {
  return Status::Fail(std::string(what));
}

Result<DumpName> ParseVramWrite(std::string_view title) {
  DumpName n;
  n.kind = DumpKind::kVramWrite;
  // Only reached when the prefix is present, so the cut stays within the title.
  const std::string_view hex = title.substr(kVramWritePrefix.size());
  if (hex.size() != 2 * kHexDigits64) return Bad("a vram-write name needs 32 hex digits");
  if (!ReadHex64(hex.substr(0, kHexDigits64), n.upload.high) ||
      !ReadHex64(hex.substr(kHexDigits64), n.upload.low))
    return Bad("a vram-write name needs 32 hex digits");
  return n;
}

Result<DumpName> ParseTexture(std::string_view title) {
  const std::vector<std::string_view> p = SplitDashes(title);
  DumpName n;
  // SplitDashes returns at least one part, so p[0] exists even before the size check.
  n.kind = p[0] == "texupload" ? DumpKind::kTexUpload : DumpKind::kTexPage;
  if (p.size() < 2) return Bad("no texture mode");
  std::string_view mode = p[1];
  // "STP8" sets the flag and leaves "P8"; a bare "ST" leaves an empty mode and fails below.
  if (mode.starts_with("ST")) {
    n.semiTransparent = true;
    mode.remove_prefix(2);
  }
  if (mode == "P4") {
    n.mode = TextureMode::kP4;
  } else if (mode == "P8") {
    n.mode = TextureMode::kP8;
  } else if (mode == "C16") {
    n.mode = TextureMode::kC16;
  } else {
    return Bad("unknown texture mode \"" + std::string(p[1]) + "\"");
  }
  const bool palette = n.mode != TextureMode::kC16;
  // The counts include the kind token. Kind, mode, TEX, PAL, SWxSH, OX, OY, WxH, P<MIN> and MAX
  // make 10; C16 drops PAL and the range, which leaves 7.
  if (p.size() != (palette ? 10u : 7u))
    return Bad(palette ? "a P4 or P8 name has 10 fields" : "a C16 name has 7 fields");
  size_t at = 2;
  if (!ReadHex64(p[at++], n.texture)) return Bad("the texture hash is not 1 to 16 hex digits");
  if (palette && !ReadHex64(p[at++], n.palette))
    return Bad("the palette hash is not 1 to 16 hex digits");
  if (!ReadSize(p[at++], n.sourceWidth, n.sourceHeight)) return Bad("no upload size WxH");
  if (!ReadDecimal(p[at++], n.x) || !ReadDecimal(p[at++], n.y))
    return Bad("the position is not two numbers");
  if (!ReadSize(p[at++], n.width, n.height)) return Bad("no drawn size WxH");
  if (palette) {
    const std::string_view min = p[at++];
    if (!min.starts_with("P") || !ReadDecimal(min.substr(1), n.paletteMin) ||
        !ReadDecimal(p[at++], n.paletteMax))
      return Bad("no palette range P<min>-<max>");
    const uint32_t entries = n.mode == TextureMode::kP4 ? 16 : 256;
    // P4 allows 0-15 and P8 0-255, so "P0-15" passes for P4 and "P0-16" fails; a MIN above MAX
    // also fails.
    if (n.paletteMin > n.paletteMax || n.paletteMax >= entries)
      return Bad("the palette range is outside 0-" + std::to_string(entries - 1));
  }
  return n;
}

}  // namespace

std::string_view DumpTitle(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const size_t dot = path.rfind('.');
  // A dot at position 0 is not taken as an extension, so ".png" stays ".png" instead of becoming
  // empty.
  return dot == std::string_view::npos || dot == 0 ? path : path.substr(0, dot);
}

Result<DumpName> ParseDumpName(std::string_view title) {
  if (title.starts_with(kVramWritePrefix)) return ParseVramWrite(title);
  if (title.starts_with("texupload-") || title.starts_with("texpage-")) return ParseTexture(title);
  return Bad("not a dump name of the emulator");
}

std::string ModeText(TextureMode mode, bool semiTransparent) {
  const char* m = mode == TextureMode::kP4 ? "P4" : mode == TextureMode::kP8 ? "P8" : "C16";
  return (semiTransparent ? "ST" : "") + std::string(m);
}

std::string DumpKindText(const DumpName& name) {
  if (name.kind == DumpKind::kVramWrite) return "vram-write";
  return (name.kind == DumpKind::kTexUpload ? "texupload-" : "texpage-") +
         ModeText(name.mode, name.semiTransparent);
}

std::string VramWriteTitle(const Hash128& hash) {
  return std::string(kVramWritePrefix) + Hex(hash.high, 16) + Hex(hash.low, 16);
}

std::string TexUploadTitle(const DumpName& n) {
  // ST is never written, and a C16 name gets neither a palette hash nor a range, which matches the
  // 7 fields ParseTexture expects.
  std::string t = "texupload-" + ModeText(n.mode, false) + "-" + Hex(n.texture, 16) + "-";
  if (n.HasPalette()) t += Hex(n.palette, 16) + "-";
  t += std::to_string(n.sourceWidth) + "x" + std::to_string(n.sourceHeight) + "-" +
       std::to_string(n.x) + "-" + std::to_string(n.y) + "-" + std::to_string(n.width) + "x" +
       std::to_string(n.height);
  if (n.HasPalette()) t += "-P" + std::to_string(n.paletteMin) + "-" + std::to_string(n.paletteMax);
  return t;
}

}  // namespace zp
