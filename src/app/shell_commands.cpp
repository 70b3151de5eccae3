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
#include "app/commands.h"
#include "app/dialogs.h"
#include "app/main_areas.h"
#include "app/settings.h"
#include "app/uMain.h"
#include "scan/results_file.h"

// The icon lives in a static library, whose resources are linked only when
// something names them.
static void InitIconResources() {
  Q_INIT_RESOURCE(zorbitp);
}

namespace zp::app {

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// What the hooks share for one window.
struct ShellState {
  std::string programFile;
  // "BackColor" as read, and the colour it gave: while the background still
  // shows that colour, the value is written back unchanged, so a system
  // colour stays a system colour.
  uint32_t backColor = kDefaultBackColor;
  QColor backColorShown;
};

std::string IconSvg() {
  QFile file(QStringLiteral(":/zorbitp/zorbitp.svg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

bool AssociationOk(const ShellState& sh) {
  return AssociationInPlace(XdgPlacesFromEnvironment(), sh.programFile);
}

void AssociateNow(MainState& s, const ShellState& sh) {
  Status done = Associate(XdgPlacesFromEnvironment(), sh.programFile, IconSvg());
  if (!done) ShowError(s.dialogs, s.window, QString::fromStdString(done.message()));
}

std::string SettingsPath(const MainState& s) {
  return SettingsPathFor(s.programPath, s.workFolder);
}

void ReadSettings(MainState& s, ShellState& sh) {
  const Settings settings = LoadSettings(SettingsPath(s));
  s.transparencyCheck->setChecked(settings.blackTransp);
  SetItemChecked(s, kItemAutoExtract, settings.extractTims);
  SetItemChecked(s, kItemCheckAssociation, settings.checkAssoc);
  SetItemChecked(s, kItemCreateBackup, settings.createBak);
  sh.backColor = settings.backColor;
  SetBackground(s, ColorFromBackColor(settings.backColor, QApplication::palette()));
  sh.backColorShown = s.background;

  if (ItemChecked(s, kItemCheckAssociation) && !AssociationOk(sh)) {
    const auto answer =
        ShowMessage(s.dialogs, s.window,
                    {QStringLiteral("Information"), QString::fromUtf8(kAssociationQuestion),
                     MessageIcon::kQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes});
    if (answer == QMessageBox::Yes) AssociateNow(s, sh);
  }
  SetItemEnabled(s, kItemAssociate, !AssociationOk(sh));
}

void WriteSettings(MainState& s, const ShellState& sh) {
  Settings settings;
  settings.blackTransp = s.transparencyCheck->isChecked();
  settings.extractTims = ItemChecked(s, kItemAutoExtract);
  settings.checkAssoc = ItemChecked(s, kItemCheckAssociation);
  settings.createBak = ItemChecked(s, kItemCreateBackup);
  settings.backColor =
      s.background == sh.backColorShown ? sh.backColor : BackColorFromColor(s.background);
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
  auto sh = std::make_shared<ShellState>();
  sh->programFile = programFile;
  sh->backColorShown = s.background;

  s.window->setWindowIcon(AppIcon());
  QGuiApplication::setWindowIcon(s.window->windowIcon());
  QGuiApplication::setDesktopFileName(QString::fromUtf8(kIconName));

  s.onShown.push_back([sh](MainState& st) { ReadSettings(st, *sh); });
  s.onClose.push_back([sh](MainState& st) { WriteSettings(st, *sh); });

  // Items 18, 21 and 23 are checkable actions: a click flips them and the
  // code that depends on them reads them when it runs.
  s.itemHandlers[kItemAssociate] = [sh](MainState& st, int) {
    AssociateNow(st, *sh);
    SetItemEnabled(st, kItemAssociate, !AssociationOk(*sh));
  };
  s.itemHandlers[kItemClearResults] = [](MainState& st, int) {
    if (Status cleared = ClearResults(st.workFolder); !cleared) {
      ShowError(st.dialogs, st.window, QString::fromStdString(cleared.message()));
    }
  };
  s.itemHandlers[kItemForum] = [](MainState& st, int) {
    if (!OpenForum()) {
      ShowError(st.dialogs, st.window,
                QStringLiteral("Cannot open \"%1\" in a web browser.").arg(kForumUrl));
    }
  };
  s.itemHandlers[kItemAbout] = [](MainState& st, int) {
    ShowMessage(st.dialogs, st.window,
                {QString::fromUtf8(kAboutCaption), QString::fromStdString(AboutText(st.workFolder)),
                 MessageIcon::kInformation});
  };
}

}  // namespace zp::app
