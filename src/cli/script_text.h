// Text for scripts and terminals: names go out of zorbitp-cli as bytes that
// a reader can always parse and turn back into the name.
//
// JSON strings are valid JSON whatever the bytes: '"', '\' and control
// characters are escaped as JSON does; a byte that is not part of valid
// UTF-8 becomes \udcXX, XX its value (0x80..0xFF) - the "surrogateescape"
// convention of Python (json.loads, then os.fsencode, gives the bytes
// back). Valid UTF-8 never produces such an escape, so nothing is ambiguous.
//
// TSV fields escape tab, newline, carriage return and backslash as \t, \n,
// \r and \\; nothing else changes.
//
// On a terminal, control characters (C0, DEL, C1) and bytes that are not
// valid UTF-8 are shown as \xHH, so no name can move the cursor or change
// the terminal's state.
#pragma once

#include <string>
#include <string_view>

namespace zp::cli {

std::string JsonString(std::string_view text);
std::string TsvField(std::string_view text);
std::string TerminalText(std::string_view text);

}  // namespace zp::cli
