/*
 * Decides where the program keeps its settings and files, then finishes the window's start-up.
 * ChooseWorkPlace keeps the program's own folder when WorkFolderFor returns it; otherwise it
 * creates the returned folder and names a program path inside it. RunStartupStep stores that
 * choice in the state, runs the settled hooks and then the callback, and only after both scans a
 * file named on the command line.
 */
#include "app/startup.h"

#include <QMainWindow>

#include "app/dialogs.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "core/file_io.h"
#include "core/work_folder.h"

namespace zp::app {

namespace {
constexpr const char* kFallbackProgramName = "zorbitp";
}

WorkPlaceChoice ChooseWorkPlace(const std::string& programFile, const std::string& documents) {
  WorkPlaceChoice choice;
  const std::string folder = WorkFolderFor(programFile, documents);
  if (folder == FolderPart(programFile)) {
    choice.place = {programFile, folder};
    return choice;
  }
  std::string created = folder;
  while (created.size() > 1 && created.back() == '/') created.pop_back();
  // A failed MakeDirs is not an error when the folder exists as a directory. On failure the place
  // is still filled in below, but the caller stops on ok.
  if (!MakeDirs(created) && !IsDirectory(created)) {
    choice.ok = false;
    choice.failedFolder = created;
  }
  // The folder already ends in '/', so the name is appended directly.
  choice.place = {folder + kFallbackProgramName, folder};
  return choice;
}

bool RunStartupStep(MainState& s, const std::string& programFile, const std::string& documents,
                    const QStringList& arguments, const std::function<void()>& settled) {
  WorkPlaceChoice choice = ChooseWorkPlace(programFile, documents);
  if (!choice.ok) {
    ShowMessage(
        s.dialogs, s.window,
        {QStringLiteral("Error"),
         QStringLiteral("Can not create directory:\r\n\"%1\"\r\nThe program will be closed.")
             .arg(QString::fromStdString(choice.failedFolder)),
         MessageIcon::kError});
    return false;
  }
  s.programPath = choice.place.programPath;
  s.workFolder = choice.place.workFolder;
  // The settings decide how the scan of a named file runs (Auto TIM
  // Extraction), so they are in place before it starts.
  for (auto& hook : s.onSettled) hook(s);
  if (settled) settled();
  // Only the first argument is passed on; any further ones are ignored.
  if (!arguments.isEmpty()) ScanNamedFile(s, arguments.front());
  return true;
}

}  // namespace zp::app
