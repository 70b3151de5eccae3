// What `zorbitp-cli COMMAND --help` prints below the command's usage line.
#pragma once

#include <string_view>

namespace zp::cli {

// The paragraph for the command named `name`; empty for an unknown name.
std::string_view CommandHelp(std::string_view name);

}  // namespace zp::cli
