/*
 * Builds the texts and addresses behind the small "&File" and "&Help" commands: the About text,
 * the text printed for "--help", "-h" or "--version", and the help page. BuiltHelpPlaces gathers
 * the build's three documentation places. HelpAddress turns those places into one address. That
 * address feeds both AboutText, for its "Help:" line, and OpenHelp. None of these functions keeps
 * state, so the window may call them in any order.
 */
#include "app/aux_commands.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QtGlobal>

#include "core/file_io.h"
#include "core/work_folder.h"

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

// Lines are joined with CR LF. The last line, the program's folder, carries no line end of its
// own.
std::string AboutText(const std::string& programFile, const std::string& workFolder,
                      const std::string& helpAddress) {
  std::string text = "TIM Files Viewer - \"Zorbit+\"\r\n";
  text.append("Version: ").append(ZP_VERSION).append(" (").append(ZP_BUILD_DATE).append(")\r\n");
  text.append("Qt: ")
      .append(qVersion())
      .append(" (built with ")
      .append(QT_VERSION_STR)
      .append(")\r\n");
  // An empty address means HelpAddress found nothing, so the line points the reader to the README
  // or to --help instead.
  text += "Help: " +
          (helpAddress.empty() ? std::string("README.md of the source, or zorbitp --help")
                               : helpAddress) +
          "\r\n";
  text += "\r\n";
  for (const char* line : kCredits) text.append(line).append("\r\n");
  text += "Work Folder: \"" + workFolder + "\"\r\n";
  text += "Program Path:\r\n";
  // FolderPart keeps only the folder, so the program's own file name never shows here.
  text += "\"" + FolderPart(programFile) + "\"";
  return text;
}

// Only an exact match counts: "--HELP" or "--help=x" gives nullopt, and "-h" is the same as
// "--help".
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
    return std::string("zorbitp ")
        .append(ZP_VERSION)
        .append(" (built ")
        .append(ZP_BUILD_DATE)
        .append(")\n");
  }
  return std::nullopt;
}

HelpPlaces BuiltHelpPlaces() {
  return {ZP_HELP_URL, ZP_DOC_FROM_BIN, ZP_SOURCE_README};
}

std::string HelpAddress(const std::string& programPath, const HelpPlaces& places) {
  // A configured page wins outright, and no file check is made for it.
  if (!places.configured.empty()) return places.configured;
  const std::string folder = FolderPart(programPath);
  if (!folder.empty() && !places.docFromBin.empty()) {
    // The path is only checked, not resolved, until the file is known to exist. canonicalFilePath
    // then folds any ".." or links, so the URL names the real README.
    const std::string installed = folder + places.docFromBin + "/README.md";
    if (IsRegularFile(installed))
      return QUrl::fromLocalFile(QFileInfo(QString::fromStdString(installed)).canonicalFilePath())
          .toString(QUrl::FullyEncoded)
          .toStdString();
  }
  // The source README is offered only when InBuildTree holds for the program. Its path goes into
  // the URL as given, not made canonical.
  if (!places.sourceReadme.empty() && InBuildTree(programPath) &&
      IsRegularFile(places.sourceReadme))
    return QUrl::fromLocalFile(QString::fromStdString(places.sourceReadme))
        .toString(QUrl::FullyEncoded)
        .toStdString();
  return {};
}

bool OpenHelp(const std::string& address) {
  // An empty address means there is no help, so it is reported as a failure without asking the
  // desktop.
  if (address.empty()) return false;
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace zp::app
