/*
 * Keeps the files and folders scanned by name, newest first, behind the "Open Recent" submenu and
 * saved with SaveRecent at the path SettingsPathFor gives. InstallRecentMenu creates the shared
 * RecentFiles, hooks every named scan to NoteRecent and, when the menu has that item, builds the
 * submenu. Until the onSettled callback runs, paths are only kept in memory; it then loads the
 * kept list, puts the noted paths in front and turns saving on. Choosing an entry scans it again,
 * and a file ScanNamedFile refuses is dropped from the list, the submenu and the saved file.
 */
#include "app/main_recent.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/main_menu.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/recent_list.h"
#include "core/file_io.h"

namespace zp::app {

struct RecentFiles {
  std::vector<std::string> paths;  // newest first
  bool settled = false;            // the settings file is known: changes are saved
  QMenu* menu = nullptr;
};

namespace {

std::string RecentFilePath(const WindowState& s) {
  return SettingsPathFor(s.programPath, s.workFolder);
}

void Save(MainState& s) {
  // Saving before the kept list is loaded would replace it with only the paths noted so far.
  if (!s.recent->settled) return;
  // A failed save is only printed; the list in memory stays as it is.
  if (Status saved = SaveRecent(RecentFilePath(s), s.recent->paths); !saved)
    std::fprintf(stderr, "zorbitp: %s\n", saved.message().c_str());
}

// Declared ahead because the actions FillMenu makes call it, and it calls FillMenu.
void OpenRecent(MainState& s, const std::string& path);

void FillMenu(MainState& s) {
  QMenu* menu = s.recent->menu;
  menu->clear();
  const std::vector<std::string>& paths = s.recent->paths;
  for (size_t i = 0; i < paths.size(); ++i) {
    // "&1 PATH" .. "1&0 PATH"; a '&' of the path is shown as it is.
    const QString number = i + 1 < 10 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
    QString shown = QString::fromStdString(paths[i]);
    // Doubled so Qt shows a path's '&' instead of taking it as an accelerator mark.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = menu->addAction(number + QLatin1Char(' ') + shown);
    // The path is copied into the lambda, so the action keeps it after the list changes.
    const std::string path = paths[i];
    QObject::connect(action, &QAction::triggered, s.window, [&s, path] { OpenRecent(s, path); });
  }
  // A disabled placeholder keeps the submenu from opening empty.
  if (paths.empty()) menu->addAction(QStringLiteral("(None)"))->setEnabled(false);
}

void OpenRecent(MainState& s, const std::string& path) {
  // A folder takes the same path as one dropped on the window.
  if (IsDirectory(path)) {
    OnFilesDropped(s, {QString::fromStdString(path)});
  } else if (!ScanNamedFile(s, QString::fromStdString(path))) {
    ShowError(s.dialogs, s.window,
              QStringLiteral("Cannot open \"%1\": it no longer exists.")
                  .arg(QString::fromStdString(path)));
    auto& paths = s.recent->paths;
    // Every copy of the path goes, then the menu and the saved file follow.
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    FillMenu(s);
    Save(s);
  }
}

}  // namespace

void InstallRecentMenu(MainState& s) {
  s.recent = std::make_shared<RecentFiles>();
  // Hooked before the item check, so paths are noted even when there is no submenu.
  s.onScanNamed.push_back([](MainState& st, const std::string& path) { NoteRecent(st, path); });
  QAction* item = s.items[kItemOpenRecent];
  if (!item) return;
  s.recent->menu = new QMenu(s.window);
  s.recent->menu->setObjectName(QStringLiteral("recentMenu"));
  item->setMenu(s.recent->menu);
  FillMenu(s);
  s.onSettled.push_back([](MainState& st) {
    // Paths chosen before the settings file was known go before the kept ones.
    std::vector<std::string> noted = std::move(st.recent->paths);
    st.recent->paths = LoadRecent(RecentFilePath(st));
    // Put first from oldest to newest, so the newest noted path ends at the front in the order
    // they were noted; the file is rewritten only if something was noted.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) PutFirst(st.recent->paths, *it);
    st.recent->settled = true;
    FillMenu(st);
    if (!noted.empty()) Save(st);
  });
}

void NoteRecent(MainState& s, const std::string& path) {
  // Ignored before InstallRecentMenu has run and for an empty path.
  if (!s.recent || path.empty()) return;
  PutFirst(s.recent->paths, path);
  if (s.recent->menu) FillMenu(s);
  Save(s);
}

void OpenNewestRecent(MainState& s) {
  if (s.recent && !s.recent->paths.empty()) OpenRecent(s, s.recent->paths.front());
}

QMenu* RecentMenu(const MainState& s) {
  return s.recent ? s.recent->menu : nullptr;
}

}  // namespace zp::app
