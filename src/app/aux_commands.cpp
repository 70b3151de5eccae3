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

bool OpenForum() {
  return QDesktopServices::openUrl(QUrl(QString::fromUtf8(kForumUrl)));
}

}  // namespace zp::app
