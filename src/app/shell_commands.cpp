#include "app/shell_commands.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMainWindow>
#include <QScrollArea>
#include <cstdio>
#include <memory>

#include "app/association.h"
#include "app/aux_commands.h"
#include "app/back_color.h"
#include "app/dialogs.h"
#include "app/main_image.h"
#include "app/main_layout.h"
#include "app/main_menu.h"
#include "app/main_state.h"
#include "app/settings.h"
#include "scan/results_file.h"

// The icon lives in a static library, whose resources are linked only when
// something names them.
static void InitIconResources() {
  Q_INIT_RESOURCE(zorbitp);
}

namespace zp::app {

// What the hooks and the commands share for one window.
struct ShellState {
  std::string programFile;
  // The colour the "BackColor" setting gave when it was read: while the
  // background still shows it, the setting is written back unchanged, so a
  // system colour stays a system colour.
  QColor backColorShown;
  bool settingsRead = false;
};

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

std::string IconSvg() {
  QFile file(QStringLiteral(":/zorbitp/zorbitp.svg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

bool AssociationOk(const ShellState& sh) {
  return AssociationInPlace(XdgPlacesFromEnvironment(), sh.programFile);
}

void AssociateNow(WindowState& s, const ShellState& sh) {
  Status done = Associate(XdgPlacesFromEnvironment(), sh.programFile, IconSvg());
  if (!done) ShowError(s.dialogs, s.window, QString::fromStdString(done.message()));
}

std::string SettingsPath(const WindowState& s) {
  return SettingsPathFor(s.programPath, s.workFolder);
}

void ReadSettings(MainState& s, ShellState& sh) {
  sh.settingsRead = true;
  s.settings = LoadSettings(SettingsPath(s));
  s.transparencyCheck->setChecked(s.settings.blackTransp);
  ShowSettings(s);
  ShowListWidth(s);
  SetBackground(s, ColorFromBackColor(s.settings.backColor, QApplication::palette()));
  sh.backColorShown = s.background;
}

// Asked once the window stands, so the question has a parent to sit on.
void CheckAssociation(WindowState& s, ShellState& sh) {
  if (s.settings.checkAssoc && !AssociationOk(sh)) {
    const auto answer =
        ShowMessage(s.dialogs, s.window,
                    {QStringLiteral("Information"), QString::fromUtf8(kAssociationQuestion),
                     MessageIcon::kQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes});
    if (answer == QMessageBox::Yes) AssociateNow(s, sh);
  }
  SetItemEnabled(s, kItemAssociate, !AssociationOk(sh));
}

void WriteSettings(MainState& s, const ShellState& sh) {
  // A colour left as it was read keeps its encoding (a system colour
  // stays one).
  Settings settings = s.settings;
  if (s.background != sh.backColorShown) settings.backColor = BackColorFromColor(s.background);
  // The window still stands while its close request runs, so the user is
  // told before it goes; the old file, if any, is left whole.
  if (Status saved = SaveSettings(SettingsPath(s), settings); !saved) {
    std::fprintf(stderr, "zorbitp: the settings were not saved: %s\n", saved.message().c_str());
    ShowError(s.dialogs, s.window,
              QStringLiteral("The settings were not saved:\r\n%1")
                  .arg(QString::fromStdString(saved.message())));
  }
}

}  // namespace

QIcon AppIcon() {
  InitIconResources();
  QIcon icon;
  for (int size : kIconSizes) {
    icon.addFile(QStringLiteral(":/zorbitp/zorbitp-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

void InstallShellCommands(MainState& s, const std::string& programFile) {
  s.shell = std::make_shared<ShellState>();
  s.shell->programFile = programFile;
  s.shell->backColorShown = s.background;

  s.window->setWindowIcon(AppIcon());
  QGuiApplication::setWindowIcon(s.window->windowIcon());
  QGuiApplication::setDesktopFileName(QString::fromUtf8(kIconName));

  s.onSettled.push_back([](MainState& st) { ReadSettings(st, *st.shell); });
  s.onShown.push_back([](MainState& st) {
    // A window shown without the start-up step reads them now.
    if (!st.shell->settingsRead) ReadSettings(st, *st.shell);
    CheckAssociation(st, *st.shell);
  });
  s.onClose.push_back([](MainState& st) { WriteSettings(st, *st.shell); });
}

void AssociateCommand(MainState& s) {
  if (!s.shell) return;
  AssociateNow(s, *s.shell);
  SetItemEnabled(s, kItemAssociate, !AssociationOk(*s.shell));
}

void ClearResultsCommand(MainState& s) {
  if (!s.shell) return;
  if (Status cleared = ClearResults(s.workFolder); !cleared) {
    ShowError(s.dialogs, s.window, QString::fromStdString(cleared.message()));
  }
}

void ForumCommand(MainState& s) {
  if (!s.shell) return;
  const std::string address = HelpAddress(s.shell->programFile);
  if (address.empty()) {
    ShowError(s.dialogs, s.window,
              QStringLiteral("The documentation is not installed with the program."));
  } else if (!OpenHelp(address)) {
    ShowError(s.dialogs, s.window,
              QStringLiteral("Cannot open \"%1\".").arg(QString::fromStdString(address)));
  }
}

void AboutCommand(MainState& s) {
  if (!s.shell) return;
  ShowMessage(s.dialogs, s.window,
              {QString::fromUtf8(kAboutCaption),
               QString::fromStdString(AboutText(s.shell->programFile, s.workFolder,
                                                HelpAddress(s.shell->programFile))),
               MessageIcon::kInformation});
}

}  // namespace zp::app
