#include "app/commands.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <array>

#include "app/strings.h"
#include "app/uMain.h"

namespace zp::app {
namespace {

// The menu template: an item number, or one of the marks below. An item
// followed by kOpen is a drop-down caption.
constexpr int kOpen = -1;
constexpr int kClose = -2;
constexpr int kEnd = -3;
constexpr std::array<int, 40> kTemplate = {
    0,   kOpen, 1,  2,  3,  4,      5,  kClose,                              // &File
    6,   kOpen, 7,  8,  9,  10,     11, 12,     13, 14, 15, 16,     kClose,  // &Operations
    17,  kOpen, 18, 19, 20, 21,     22, 23,     24, 25, 26, kClose,          // &Config
    27,  kOpen, 28, 29, 30, kClose,                                          // &Help
    kEnd};

struct Accelerator {
  int item;
  QKeyCombination keys;
};
const std::array<Accelerator, 13>& Accelerators() {
  static const std::array<Accelerator, 13> table = {{
      {kItemScanFile, Qt::CTRL | Qt::Key_S},
      {kItemScanDirectory, Qt::CTRL | Qt::Key_D},
      {kItemCloseAll, Qt::CTRL | Qt::Key_N},
      {kItemExit, Qt::ALT | Qt::Key_F4},
      {kItemSavePng, Qt::CTRL | Qt::Key_I},
      {kItemSavePngAllPalettes, Qt::CTRL | Qt::Key_P},
      {kItemSaveAllImages, Qt::CTRL | Qt::SHIFT | Qt::Key_I},
      {kItemSaveAllImagesAllPalettes, Qt::CTRL | Qt::ALT | Qt::Key_P},
      {kItemExtractBmp, Qt::CTRL | Qt::Key_B},
      {kItemConvertBmp, Qt::CTRL | Qt::Key_K},
      {kItemExtractTim, Qt::CTRL | Qt::Key_E},
      {kItemReplaceTim, Qt::CTRL | Qt::Key_R},
      {kItemAbout, Qt::Key_F1},
  }};
  return table;
}

constexpr std::array<int, 8> kInitiallyDisabled = {kItemCloseAll,
                                                   kItemSavePng,
                                                   kItemSavePngAllPalettes,
                                                   kItemSaveAllImages,
                                                   kItemSaveAllImagesAllPalettes,
                                                   kItemExtractBmp,
                                                   kItemExtractTim,
                                                   kItemReplaceTim};

// Check items and their state before the settings are read.
struct CheckItem {
  int item;
  bool checked;
};
constexpr std::array<CheckItem, 3> kCheckItems = {{
    {kItemCheckAssociation, true},
    {kItemCreateBackup, true},
    {kItemAutoExtract, false},
}};

bool Valid(int item) {
  return item >= 0 && item < kItemCount;
}

// The drop-down caption an item lies under (the caption itself for a
// caption).
int MenuOf(int item) {
  int caption = -1;
  for (size_t i = 0; i < kTemplate.size() && kTemplate[i] != kEnd; ++i) {
    int v = kTemplate[i];
    if (v >= 0 && i + 1 < kTemplate.size() && kTemplate[i + 1] == kOpen) caption = v;
    if (v == item) return caption;
  }
  return -1;
}

}  // namespace

void BuildMenu(MainState& s) {
  QMenuBar* bar = s.window->menuBar();
  QMenu* menu = nullptr;
  for (size_t i = 0; i < kTemplate.size() && kTemplate[i] != kEnd; ++i) {
    const int v = kTemplate[i];
    if (v == kOpen || v == kClose) {
      if (v == kClose) menu = nullptr;
      continue;
    }
    const QString caption = Str(v);
    QAction* action = nullptr;
    if (i + 1 < kTemplate.size() && kTemplate[i + 1] == kOpen) {
      menu = bar->addMenu(caption);
      action = menu->menuAction();
    } else if (caption == QLatin1String("-")) {
      action = menu->addSeparator();
    } else {
      action = menu->addAction(caption);
      QObject::connect(action, &QAction::triggered, s.window, [&s, v] { RunItem(s, v); });
    }
    s.items[static_cast<size_t>(v)] = action;
  }
  for (const Accelerator& a : Accelerators()) {
    QAction* action = s.items[static_cast<size_t>(a.item)];
    action->setShortcut(QKeySequence(a.keys));
    action->setShortcutContext(Qt::WindowShortcut);
  }
  for (const CheckItem& c : kCheckItems) {
    QAction* action = s.items[static_cast<size_t>(c.item)];
    action->setCheckable(true);
    action->setChecked(c.checked);
  }
  for (int item : kInitiallyDisabled) SetItemEnabled(s, item, false);
}

void SetItemEnabled(MainState& s, int item, bool enabled) {
  if (!Valid(item) || !s.items[static_cast<size_t>(item)]) return;
  s.items[static_cast<size_t>(item)]->setEnabled(enabled);
}

bool ItemEnabled(const MainState& s, int item) {
  if (!Valid(item) || !s.items[static_cast<size_t>(item)]) return false;
  return s.items[static_cast<size_t>(item)]->isEnabled();
}

void SetItemChecked(MainState& s, int item, bool checked) {
  if (!Valid(item) || !s.items[static_cast<size_t>(item)]) return;
  s.items[static_cast<size_t>(item)]->setChecked(checked);
}

bool ItemChecked(const MainState& s, int item) {
  if (!Valid(item) || !s.items[static_cast<size_t>(item)]) return false;
  return s.items[static_cast<size_t>(item)]->isChecked();
}

void RunItem(MainState& s, int item) {
  if (!Valid(item) || !ItemEnabled(s, item)) return;
  // A disabled drop-down menu keeps its items' accelerators alive in Qt;
  // the menu's state is what counts here.
  const int menu = MenuOf(item);
  if (menu >= 0 && menu != item && !ItemEnabled(s, menu)) return;
  const ItemHandler& handler = s.itemHandlers[static_cast<size_t>(item)];
  if (handler) handler(s, item);
}

}  // namespace zp::app
