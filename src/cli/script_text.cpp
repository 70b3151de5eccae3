/*
 * Escapes names for three outputs. JsonString and TerminalText walk the text one UTF-8 sequence at
 * a time. Where Utf8Length finds no valid sequence they escape that single byte; valid sequences
 * are copied whole unless they are quotes, backslashes or control characters. TsvField works byte
 * by byte and needs no UTF-8 check, because the bytes it escapes never occur inside a multi-byte
 * sequence.
 */
#include "cli/script_text.h"

#include <cstdint>
#include <cstdio>

namespace zp::cli {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the byte
// there does not start one (overlong forms, surrogates and values above
// U+10FFFF are invalid).
size_t Utf8Length(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t lowest = 0;
  uint32_t cp = 0;
  // Lead bytes 0xC0 and 0xC1 fall to the final else, since they could only begin overlong two-byte
  // forms.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, lowest = 0x80, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, lowest = 0x800, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, lowest = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is invalid, so only its lead byte is escaped and
  // the walk goes on at the next byte.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Example: E0 80 80 decodes to 0, below 0x800, so it is rejected as overlong; ED A0 80 decodes
  // to 0xD800, a surrogate.
  if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

uint32_t CodePoint(std::string_view text, size_t i, size_t n) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (n == 1) return c;
  // n always comes from Utf8Length, so the bytes are already checked, and the lead-byte mask
  // matches the one used there.
  uint32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char esc[8];
  std::snprintf(esc, sizeof esc, format, value);
  out += esc;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text, i);
    if (n == 0) {
      AppendEscape(out, "\\udc%02x", c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      AppendEscape(out, "\\u%04x", c);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

std::string TsvField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    const uint32_t cp = n == 0 ? 0 : CodePoint(text, i, n);
    if (n == 0) {
      AppendEscape(out, "\\x%02X", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // C1 controls U+0080..U+009F arrive as two-byte sequences, and every byte is shown: U+0085
    // becomes \xC2\x85.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      for (size_t k = 0; k < n; ++k)
        AppendEscape(out, "\\x%02X", static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace zp::cli
