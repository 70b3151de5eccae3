// The serial an emulator files a disc's textures under, taken from the BOOT
// line of the disc's SYSTEM.CNF:
//   1. spaces and bytes 0x09-0x0D are dropped from each line; the key ends
//      at the first '='; "BOOT" is matched in any case;
//   2. a leading "cdrom:" (as written, lower case) is cut, then any leading
//      '\' or '/', then everything from the last ';'; the rest names the
//      executable, which must be on the disc;
//   3. of that, the text after the last '\' is kept, every '.' deleted,
//      '_' turned into '-', and all of it upper-cased:
//      "BOOT = cdrom:\SLUS_005.94;1" gives SLUS-00594.
// A disc without SYSTEM.CNF or a BOOT line is named by a hash of its
// executable and volume, and the emulator's game list may file a disc under
// another release's serial; neither can be worked out here, so those discs
// need the serial from the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/iso9660.h"
#include "core/result.h"

namespace zp {

// Steps 1 and 2 on the text of SYSTEM.CNF: the executable's path on the
// disc, or nullopt when no line has the key BOOT.
std::optional<std::string> BootFileOfSystemCnf(std::string_view text);

// Step 3 on that path.
std::string SerialOfBootFile(std::string_view bootFile);

// The largest SYSTEM.CNF read; a real one holds a few short lines.
inline constexpr uint64_t kMaxSystemCnfBytes = 64 * 1024;

// The serial of the disc image at `image` with the file system `tree`.
// Fails, saying why, when the disc has no SYSTEM.CNF, no BOOT line, the
// executable is not on the disc, or the serial would not be a plain folder
// name.
Result<std::string> DiscSerial(const std::string& image, const iso::DiscTree& tree);

}  // namespace zp
