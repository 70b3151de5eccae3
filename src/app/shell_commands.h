// The window's side of the settings, the .tim association and the small
// commands of the "&Config" and "&Help" menus.
#pragma once

#include <QIcon>
#include <string>

namespace zp::app {

struct MainState;

inline constexpr const char* kAssociationQuestion =
    "TIM associations was changed by other program.\r\n"
    "Do you want to associate Zorbit with *.TIM files?";

// The program's icon, in every size it ships.
QIcon AppIcon();

// Reads the settings when the window is first shown (and asks about the
// association while item 18 is checked and the check fails), writes them
// when the window closes, lets the four commands below act, and gives the
// window the program's icon. `programFile` is the program file the desktop
// entry is to run.
void InstallShellCommands(MainState& s, const std::string& programFile);

// "&Associate program with TIM", "Clear Previous Scan &Results",
// "[Halvane] Forum..." and "&About Zorbit+...". Each does nothing until
// InstallShellCommands has run.
void AssociateCommand(MainState& s);
void ClearResultsCommand(MainState& s);
void ForumCommand(MainState& s);
void AboutCommand(MainState& s);

}  // namespace zp::app
