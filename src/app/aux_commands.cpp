#include "app/aux_commands.h"

#include <QDesktopServices>
#include <QUrl>

namespace zp::app {

namespace {

// Credits: a heading, four blocks of a role and two lines of details, the
// further regards.
constexpr const char* kCredits[] = {
    "Made by the Zorbit+ team:",
    "Programming: Zorbit+ developers",
    "  scanner, viewer, export and write-back",
    "  [Halvane] Forum (Help menu)",
    "",
    "Analysis: Zorbit+ developers",
    "  TIM layout, CD sectors, EDC and ECC",
    "  [Halvane] Forum (Help menu)",
    "",
    "Testing: Zorbit+ testers",
    "  textures from open PlayStation projects",
    "  [Halvane] Forum (Help menu)",
    "",
    "Testing: Zorbit+ testers",
    "  the Linux desktop and raw CD images",
    "  [Halvane] Forum (Help menu)",
    "",
    "Other Regards to:",
    "the authors of PSn00bSDK, n00brom, ps1-tests and psyqo",
    "",
};

}  // namespace

std::string AboutText(const std::string& workFolder) {
  std::string text = "TIM Files Viewer - \"Zorbit+\"\r\n";
  text += std::string("Version: ") + ZP_VERSION + " (" + ZP_BUILD_DATE + ")\r\n";
  text += "\r\n";
  for (const char* line : kCredits) text += std::string(line) + "\r\n";
  text += "Program Path:\r\n";
  text += "\"" + workFolder + "\"";
  return text;
}

std::optional<std::string> InfoOptionText(std::string_view argument) {
  if (argument == "--help" || argument == "-h") {
    return "Usage: zorbitp [FILE]\n"
           "The Zorbit+ window: finds, views, exports and replaces PlayStation TIM textures\n"
           "in files, folders and raw CD images.\n\n"
           "A FILE named here is scanned at start. While a window runs, a second start\n"
           "hands its FILE to that window and ends.\n\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n\n"
           "The command-line tool is zorbitp-cli (see zorbitp-cli --help).\n";
  }
  if (argument == "--version") {
    return std::string("zorbitp ") + ZP_VERSION + " (built " + ZP_BUILD_DATE + ")\n";
  }
  return std::nullopt;
}

bool OpenForum() {
  return QDesktopServices::openUrl(QUrl(QString::fromUtf8(kForumUrl)));
}

}  // namespace zp::app
