#include "app/commands.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/main_areas.h"
#include "app/shell_commands.h"
#include "app/strings.h"
#include "app/uMain.h"

namespace zp::app {
namespace {

template <void (*Command)(MainState&)>
void Run(MainState& s, int) {
  Command(s);
}

// The menu bar, item by item: each item under `menu`, its caption the
// string of its own number.
constexpr ItemRow Menu(int item) {
  return {.item = item, .caption = item, .menu = item, .kind = ItemKind::kMenu};
}
constexpr ItemRow Separator(int menu, int item) {
  return {.item = item, .caption = item, .menu = menu, .kind = ItemKind::kSeparator};
}
constexpr ItemRow Check(int menu, int item, bool Settings::*setting) {
  return {
      .item = item, .caption = item, .menu = menu, .kind = ItemKind::kCheck, .setting = setting};
}
constexpr ItemRow Command(int menu, int item, QKeyCombination keys, ItemHandler handler,
                          FindUse find = FindUse::kNone) {
  return {.item = item,
          .caption = item,
          .menu = menu,
          .kind = ItemKind::kCommand,
          .keys = keys,
          .enabledAtStart = find == FindUse::kNone,
          .find = find,
          .handler = handler};
}
constexpr QKeyCombination kNoKeys = QKeyCombination();

// An item added later, captioned from the end of the string table and
// placed after `after` in its drop-down menu.
constexpr ItemRow Later(ItemRow row, int caption, int after) {
  row.caption = caption;
  row.after = after;
  return row;
}

constexpr int kFile = kItemFile;
constexpr int kOperations = kItemOperations;
constexpr int kConfig = kItemConfig;
constexpr int kHelp = kItemHelp;

constexpr std::array<ItemRow, kItemCount> kRows = {{
    Menu(kFile),
    Command(kFile, kItemScanFile, Qt::CTRL | Qt::Key_S, &Run<StartScan>),
    Command(kFile, kItemScanDirectory, Qt::CTRL | Qt::Key_D, &Run<ScanDirectoryCommand>),
    Separator(kFile, 3),
    {.item = kItemCloseAll,  // enabled once the lists hold something
     .caption = kItemCloseAll,
     .menu = kFile,
     .kind = ItemKind::kCommand,
     .keys = Qt::CTRL | Qt::Key_N,
     .enabledAtStart = false,
     .handler = &Run<CloseAllReset>},
    Command(kFile, kItemExit, Qt::ALT | Qt::Key_F4, &Run<ExitCommand>),

    Menu(kOperations),
    Command(kOperations, kItemSavePng, Qt::CTRL | Qt::Key_I, &Run<SavePngCommand>, FindUse::kImage),
    Command(kOperations, kItemSavePngAllPalettes, Qt::CTRL | Qt::Key_P,
            &Run<SavePngAllPalettesCommand>, FindUse::kImage),
    Command(kOperations, kItemSaveAllImages, Qt::CTRL | Qt::SHIFT | Qt::Key_I,
            &SaveAllImagesCommand, FindUse::kAnyFind),
    Command(kOperations, kItemSaveAllImagesAllPalettes, Qt::CTRL | Qt::ALT | Qt::Key_P,
            &SaveAllImagesCommand, FindUse::kAnyFind),
    Separator(kOperations, 11),
    Command(kOperations, kItemExtractBmp, Qt::CTRL | Qt::Key_B, &Run<ExtractBmpCommand>,
            FindUse::kImage),
    Command(kOperations, kItemConvertBmp, Qt::CTRL | Qt::Key_K, &Run<ConvertBmpCommand>),
    Separator(kOperations, 14),
    Command(kOperations, kItemExtractTim, Qt::CTRL | Qt::Key_E, &Run<ExtractTimCommand>,
            FindUse::kAnyFind),
    Command(kOperations, kItemReplaceTim, Qt::CTRL | Qt::Key_R, &Run<ReplaceTimCommand>,
            FindUse::kAnyFind),

    Menu(kConfig),
    Check(kConfig, kItemCheckAssociation, &Settings::checkAssoc),
    Command(kConfig, kItemAssociate, kNoKeys, &Run<AssociateCommand>),
    Separator(kConfig, 20),
    Check(kConfig, kItemCreateBackup, &Settings::createBak),
    Separator(kConfig, 22),
    Check(kConfig, kItemAutoExtract, &Settings::extractTims),
    Separator(kConfig, 24),
    Command(kConfig, kItemBackgroundColour, kNoKeys, &Run<OnBackgroundColour>),
    Command(kConfig, kItemClearResults, kNoKeys, &Run<ClearResultsCommand>),

    Menu(kHelp),
    Command(kHelp, kItemForum, kNoKeys, &Run<ForumCommand>),
    Separator(kHelp, 29),
    Command(kHelp, kItemAbout, Qt::Key_F1, &Run<AboutCommand>),

    Later(Command(kOperations, kItemSaveIndexedPng, kNoKeys, &Run<SaveIndexedPngCommand>,
                  FindUse::kImage),
          kStrSaveIndexedPng, kItemSaveAllImagesAllPalettes),
    Later(Command(kOperations, kItemImportPng, kNoKeys, &Run<ImportPngCommand>, FindUse::kImage),
          kStrImportPng, kItemReplaceTim),
    Later(Check(kConfig, kItemWritePatches, &Settings::writePatches), kStrWritePatches,
          kItemCreateBackup),
    Later(Check(kConfig, kItemLenient, &Settings::lenient), kStrLenientCheck, kItemClearResults),
}};

constexpr bool EachRowAtItsNumber() {
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].item != int(i)) return false;
  }
  return true;
}
static_assert(EachRowAtItsNumber(), "each row stands at the index of its item number");

// Only commands have keys or work on a find; only check items show a
// setting; every item lies under a drop-down caption made before it, and
// after an item of that menu when its row names one. (That
// exactly the commands have handlers is checked by a test: with the
// sanitizers on, a function's address is no constant to compare.)
constexpr bool RowsAreWhole() {
  for (const ItemRow& row : kRows) {
    if (row.menu < 0 || row.menu > row.item) return false;
    if (kRows[size_t(row.menu)].kind != ItemKind::kMenu) return false;
    if ((row.kind == ItemKind::kMenu) != (row.menu == row.item)) return false;
    const bool command = row.kind == ItemKind::kCommand;
    if (!command && (row.keys != kNoKeys || row.find != FindUse::kNone)) return false;
    if ((row.kind == ItemKind::kCheck) != (row.setting != nullptr)) return false;
    // An item goes after one of its own menu that is made before it.
    if (row.after >= 0 && (row.after >= row.item || row.after == row.menu ||
                           kRows[size_t(row.after)].menu != row.menu))
      return false;
  }
  return true;
}
static_assert(RowsAreWhole(), "a row's columns fit its kind");

bool Valid(int item) {
  return item >= 0 && item < kItemCount;
}

// Exit works whatever else is off, and so does the drop-down it lies in.
bool AlwaysOn(int item) {
  return item == kItemExit || item == kRows[size_t(kItemExit)].menu;
}

void ShowEnabled(MainState& s, int item) {
  QAction* action = s.items[size_t(item)];
  if (!action) return;
  const int menu = kRows[size_t(item)].menu;
  action->setEnabled(AlwaysOn(item) ||
                     (s.itemsOn[size_t(item)] && (menu == item || s.itemsOn[size_t(menu)])));
}

// Moves `action` of `menu` to just after `anchor`.
void PlaceAfter(QMenu* menu, QAction* action, QAction* anchor) {
  menu->removeAction(action);
  const QList<QAction*> actions = menu->actions();
  const qsizetype at = actions.indexOf(anchor);
  menu->insertAction(at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr, action);
}

}  // namespace

std::span<const ItemRow> ItemRows() {
  return kRows;
}

bool HasKeys(const ItemRow& row) {
  return row.keys != kNoKeys;
}

void BuildMenu(MainState& s) {
  QMenuBar* bar = s.window->menuBar();
  for (const ItemRow& row : kRows) {
    const QString caption = Str(row.caption);
    QAction* action = nullptr;
    QMenu* menu = row.kind == ItemKind::kMenu ? nullptr : s.items[size_t(row.menu)]->menu();
    switch (row.kind) {
      case ItemKind::kMenu:
        action = bar->addMenu(caption)->menuAction();
        break;
      case ItemKind::kSeparator:
        action = menu->addSeparator();
        break;
      case ItemKind::kCommand:
      case ItemKind::kCheck:
        action = menu->addAction(caption);
        if (row.after >= 0) PlaceAfter(menu, action, s.items[size_t(row.after)]);
        QObject::connect(action, &QAction::triggered, s.window,
                         [&s, item = row.item] { RunItem(s, item); });
        break;
    }
    if (HasKeys(row)) {
      action->setShortcut(QKeySequence(row.keys));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    if (row.setting) {
      action->setCheckable(true);
      action->setChecked(FlagDefault(row.setting));
    }
    s.items[size_t(row.item)] = action;
    s.itemsOn[size_t(row.item)] = row.enabledAtStart;
    ShowEnabled(s, row.item);
  }
}

void SetItemEnabled(MainState& s, int item, bool enabled) {
  if (!Valid(item) || !s.items[static_cast<size_t>(item)]) return;
  s.itemsOn[size_t(item)] = enabled;
  ShowEnabled(s, item);
  if (kRows[size_t(item)].kind != ItemKind::kMenu) return;
  for (const ItemRow& row : kRows) {
    if (row.menu == item && row.item != item) ShowEnabled(s, row.item);
  }
}

bool ItemEnabled(const MainState& s, int item) {
  if (!Valid(item) || !s.items[static_cast<size_t>(item)]) return false;
  return s.itemsOn[size_t(item)];
}

void SetItemChecked(MainState& s, int item, bool checked) {
  if (!Valid(item) || !s.items[static_cast<size_t>(item)]) return;
  s.items[static_cast<size_t>(item)]->setChecked(checked);
}

bool ItemChecked(const MainState& s, int item) {
  if (!Valid(item) || !s.items[static_cast<size_t>(item)]) return false;
  return s.items[static_cast<size_t>(item)]->isChecked();
}

bool LenientChecked(const MainState& s) {
  return ItemChecked(s, kItemLenient);
}

void SetFindItemsEnabled(MainState& s, bool enabled) {
  for (const ItemRow& row : kRows) {
    if (row.find == FindUse::kNone) continue;
    SetItemEnabled(s, row.item, enabled && (row.find == FindUse::kAnyFind || s.entry.decoded()));
  }
}

void RunItem(MainState& s, int item) {
  if (!Valid(item) || !ItemEnabled(s, item)) return;
  // A disabled drop-down menu keeps its items' accelerators alive in Qt;
  // the menu's state is what counts here, except for Exit, which always
  // works (a scan disables the "&File" menu).
  const int menu = kRows[size_t(item)].menu;
  if (menu != item && !AlwaysOn(item) && !ItemEnabled(s, menu)) return;
  if (const ItemHandler handler = kRows[size_t(item)].handler) handler(s, item);
}

}  // namespace zp::app
