// The start-up step of the window: where the program writes (the work
// folder) and the file named on the command line.
#pragma once

#include <QStringList>
#include <functional>
#include <string>

namespace zp::app {

struct MainState;

struct WorkPlace {
  // The program file itself, or "<documents>/ZorbitPlus/zorbitp" when the
  // program's folder cannot be written to. The settings file is named after
  // it; no file of that name needs to exist.
  std::string programPath;
  std::string workFolder;  // its folder, ending in '/'
};

// Chooses the program path and the work folder for the program file at
// `programFile`, creating "<documents>/ZorbitPlus" when it is needed. Fails
// with that folder's path when it can be neither created nor found.
struct WorkPlaceChoice {
  WorkPlace place;
  bool ok = true;
  std::string failedFolder;
};
WorkPlaceChoice ChooseWorkPlace(const std::string& programFile, const std::string& documents);

// Sets the work place of the window, then runs `settled` (which starts
// serving second starts), then scans the first argument when it names an
// existing file. When the work folder cannot be created, shows "Can not
// create directory:" and returns false without running `settled`: the
// program is to end.
bool RunStartupStep(MainState& s, const std::string& programFile, const std::string& documents,
                    const QStringList& arguments, const std::function<void()>& settled = {});

}  // namespace zp::app
