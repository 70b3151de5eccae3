/*
 * Builds the window's menu bar from the command table and keeps each item's enabled state, as the
 * program sets it, apart from what Qt shows. BuildMenu must run first: it fills s.items with one
 * QAction per row and s.itemsOn with each row's state at start, and every other function indexes
 * both by item number, returning quietly for an item with no action. An item shows enabled only
 * when it and its drop-down are both on, except Exit and the drop-down it lies in. RunItem applies
 * the same test before calling a row's handler, so clicks and accelerators pass one gate.
 */
#include "app/main_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/main_state.h"

namespace zp::app {
namespace {

constexpr QKeyCombination kNoKeys = QKeyCombination();

// No range check: callers pass numbers taken from the table or already accepted by Valid.
const ItemRow& Row(int item) {
  return ItemRows()[size_t(item)];
}

// An item of the built menu.
bool Valid(const WindowState& s, int item) {
  return item >= 0 && size_t(item) < s.items.size() && s.items[size_t(item)];
}

// Exit works whatever else is off, and so does the drop-down it lies in.
bool AlwaysOn(int item) {
  return item == kItemExit || item == Row(kItemExit).menu;
}

void ShowEnabled(WindowState& s, int item) {
  QAction* action = s.items[size_t(item)];
  if (!action) return;
  const int menu = Row(item).menu;
  // A caption's menu is itself, so only its own flag counts; an item that is on under a menu that
  // is off shows disabled, and keeps its flag for when the menu comes back on.
  action->setEnabled(AlwaysOn(item) ||
                     (s.itemsOn[size_t(item)] && (menu == item || s.itemsOn[size_t(menu)])));
}

// Moves `action` of `menu` to just after `anchor`.
void PlaceAfter(QMenu* menu, QAction* action, QAction* anchor) {
  // Taken out first so the index of the anchor is read among the other actions only.
  menu->removeAction(action);
  const QList<QAction*> actions = menu->actions();
  const qsizetype at = actions.indexOf(anchor);
  // Example: actions [A, B, C] with anchor B at 1 go in before C; with anchor C at 2, 3 is not
  // below 3, so null appends at the end, as it does when the anchor is missing.
  menu->insertAction(at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr, action);
}

}  // namespace

int ItemWithCaption(std::string_view caption) {
  for (const ItemRow& row : ItemRows()) {
    if (caption == row.caption) return row.item;
  }
  return kUnnamed;
}

bool HasKeys(const ItemRow& row) {
  return row.keys != kNoKeys;
}

QString ItemCaption(const ItemRow& row) {
  QString caption = QString::fromUtf8(row.caption);
  if (HasKeys(row)) caption += u'\t' + QKeySequence(row.keys).toString(QKeySequence::PortableText);
  return caption;
}

void BuildMenu(MainState& s) {
  QMenuBar* bar = s.window->menuBar();
  // A row reads the actions of its menu and of its `after` item, so both must come before it in
  // the table.
  s.items.assign(ItemRows().size(), nullptr);
  s.itemsOn.assign(ItemRows().size(), false);
  for (const ItemRow& row : ItemRows()) {
    const QString caption = ItemCaption(row);
    QAction* action = nullptr;
    QMenu* menu = row.kind == ItemKind::kMenu ? nullptr : s.items[size_t(row.menu)]->menu();
    switch (row.kind) {
      case ItemKind::kMenu:
        // The caption's own action stands for the drop-down, so it is stored, enabled and checked
        // like any other item.
        action = bar->addMenu(caption)->menuAction();
        break;
      case ItemKind::kSeparator:
        action = menu->addSeparator();
        break;
      case ItemKind::kCommand:
      case ItemKind::kCheck:
        action = menu->addAction(caption);
        if (row.after >= 0) PlaceAfter(menu, action, s.items[size_t(row.after)]);
        // The handler goes through RunItem, so a click meets the same enabled test as an
        // accelerator; `s` is held by reference and must outlive the actions.
        QObject::connect(action, &QAction::triggered, s.window,
                         [&s, item = row.item] { RunItem(s, item); });
        break;
    }
    if (HasKeys(row)) {
      action->setShortcut(QKeySequence(row.keys));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    if (row.setting) {
      // The check mark shows the setting and a click changes it.
      action->setCheckable(true);
      action->setChecked(s.settings.*row.setting);
      // Each toggle writes the setting at once, so the check mark and the setting never drift
      // apart.
      QObject::connect(action, &QAction::toggled, s.window,
                       [&s, setting = row.setting](bool on) { s.settings.*setting = on; });
    }
    s.items[size_t(row.item)] = action;
    s.itemsOn[size_t(row.item)] = row.enabledAtStart;
    ShowEnabled(s, row.item);
  }
}

void SetItemEnabled(WindowState& s, int item, bool enabled) {
  if (!Valid(s, item)) return;
  s.itemsOn[size_t(item)] = enabled;
  ShowEnabled(s, item);
  // Only a drop-down's change reaches other items: each item under it is redrawn, since what it
  // shows depends on the menu's flag.
  if (Row(item).kind != ItemKind::kMenu) return;
  for (const ItemRow& row : ItemRows()) {
    if (row.menu == item && row.item != item) ShowEnabled(s, row.item);
  }
}

bool ItemEnabled(const WindowState& s, int item) {
  if (!Valid(s, item)) return false;
  return s.itemsOn[size_t(item)];
}

void SetItemChecked(WindowState& s, int item, bool checked) {
  if (!Valid(s, item)) return;
  // For a row with a setting, a change of the mark fires toggled, which writes that setting too.
  s.items[static_cast<size_t>(item)]->setChecked(checked);
}

bool ItemChecked(const WindowState& s, int item) {
  if (!Valid(s, item)) return false;
  return s.items[static_cast<size_t>(item)]->isChecked();
}

void ShowSettings(WindowState& s) {
  for (const ItemRow& row : ItemRows()) {
    if (row.setting) SetItemChecked(s, row.item, s.settings.*row.setting);
  }
}

void SetFindItemsEnabled(WindowState& s, bool enabled, bool hasImage) {
  for (const ItemRow& row : ItemRows()) {
    if (row.find == FindUse::kNone) continue;
    // Example: enabled with hasImage false turns kAnyFind items on and kImage items off; enabled
    // false turns every find item off, whatever hasImage is.
    SetItemEnabled(s, row.item, enabled && (row.find == FindUse::kAnyFind || hasImage));
  }
}

void RunItem(MainState& s, int item) {
  if (!Valid(s, item) || !ItemEnabled(s, item)) return;
  // A disabled drop-down menu keeps its items' accelerators alive in Qt;
  // the menu's state is what counts here, except for Exit, which always
  // works (a scan disables the "&File" menu).
  const int menu = Row(item).menu;
  if (menu != item && !AlwaysOn(item) && !ItemEnabled(s, menu)) return;
  // Rows with no handler, such as captions and separators, do nothing here.
  if (const ItemHandler handler = Row(item).handler) handler(s, item);
}

}  // namespace zp::app
