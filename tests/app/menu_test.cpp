// The menu bar as the window builds it from the command table: every
// caption, accelerator and state at start as its row says, each item
// reachable by its number at the place its row gives it, the accelerator
// text of each caption matching the keys that trigger it, and the items
// users know keeping their texts.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <map>
#include <set>

#include "app/main_menu.h"
#include "app_test_main.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

QString Flags(const QAction* a) {
  QString f;
  f += a->isEnabled() ? QChar('E') : QChar('-');
  if (a->isCheckable()) f += a->isChecked() ? QStringLiteral("X") : QStringLiteral("O");
  return f;
}

// One line per action, menus first: "caption|shortcut|flags", where the
// flags are E (enabled) or - and, for a check item, X (checked) or O. Only
// the actions of `items` (item numbers) are listed.
QString MenuDump(QMainWindow* window, const std::vector<QAction*>& items, int firstItems) {
  const std::set<QAction*> listed(items.begin(), items.begin() + firstItems);
  QString dump;
  for (QAction* top : window->menuBar()->actions()) {
    dump += QStringLiteral("%1|%2\n").arg(top->text(), Flags(top));
    for (QAction* a : top->menu()->actions()) {
      if (!listed.count(a)) continue;
      if (a->isSeparator()) {
        dump += QStringLiteral("  -\n");
        continue;
      }
      dump += QStringLiteral("  %1|%2|%3\n")
                  .arg(a->text(), a->shortcut().toString(QKeySequence::PortableText), Flags(a));
    }
  }
  return dump;
}

// The menu bar of a fresh window as it has always been built, items 0 to 34
// (items added after them are not listed here).
constexpr int kItemsKnown = 35;
constexpr const char* kMenuAtStart =
    "&File|E\n"
    "  &Scan File...\tCtrl+S|Ctrl+S|E\n"
    "  Scan Directory...\tCtrl+D|Ctrl+D|E\n"
    "  -\n"
    "  &Close All\tCtrl+N|Ctrl+N|-\n"
    "  &Exit\tAlt+F4|Alt+F4|E\n"
    "&Operations|E\n"
    "  Save &Image to PNG (First Palette)\tCtrl+I|Ctrl+I|-\n"
    "  Save Image to PNGs (&All Palettes)\tCtrl+P|Ctrl+P|-\n"
    "  &Save All Images (First Palette)\tCtrl+Shift+I|Ctrl+Shift+I|-\n"
    "  Save All Images (All &Palettes)\tCtrl+Alt+P|Ctrl+Alt+P|-\n"
    "  Save Image to In&dexed PNG...||-\n"
    "  -\n"
    "  E&xtract BMP for Edit...\tCtrl+B|Ctrl+B|-\n"
    "  Convert &BMP to TIM...\tCtrl+K|Ctrl+K|E\n"
    "  -\n"
    "  &Extract TIM...\tCtrl+E|Ctrl+E|-\n"
    "  &Replace TIM...\tCtrl+R|Ctrl+R|-\n"
    "  Import P&NG...||-\n"
    "&Config|E\n"
    "  &Check TIM Association at Start||EX\n"
    "  &Associate program with TIM||E\n"
    "  -\n"
    "  Create &Backup when Replace||EX\n"
    "  &Write Patches Instead of Images||EO\n"
    "  -\n"
    "  Auto TIM &Extraction (extracted folder)||EO\n"
    "  -\n"
    "  Change Bac&kground Color||E\n"
    "  Clear Previous Scan &Results||E\n"
    "  &Lenient Header Check||EO\n"
    "&Help|E\n"
    "  [Halvane] Forum...||E\n"
    "  -\n"
    "  &About Zorbit+...\tF1|F1|E\n";

// The actions of the menu bar in the order the table gives: drop-down
// captions in row order, each followed by its items in row order, except
// that a row naming an item to follow stands right after that item.
std::vector<int> MenuOrderFromTable() {
  const auto rows = app::ItemRows();
  std::vector<int> order;
  for (const app::ItemRow& menu : rows) {
    if (menu.kind != app::ItemKind::kMenu) continue;
    order.push_back(menu.item);
    std::vector<int> items;
    for (const app::ItemRow& row : rows) {
      if (row.menu != menu.item || row.item == menu.item) continue;
      auto at = items.end();
      if (row.after >= 0) at = std::find(items.begin(), items.end(), row.after) + 1;
      items.insert(at, row.item);
    }
    order.insert(order.end(), items.begin(), items.end());
  }
  return order;
}

}  // namespace

class MenuTest : public QObject {
  Q_OBJECT

 private slots:
  void menuBarAtStart() {
    Window w;
    QCOMPARE(MenuDump(w.s->window, w.s->items, kItemsKnown), QString(kMenuAtStart));
  }

  // Item numbers 0 to 30 count captions and separators in menu order; the
  // items added later stand after the item their row names: the action of
  // each known number is the one at its place in the menu bar (items added
  // after these are left out).
  void itemNumbersFollowTheMenuOrder() {
    Window w;
    const std::set<QAction*> known(w.s->items.begin(), w.s->items.begin() + kItemsKnown);
    std::vector<QAction*> order;
    for (QAction* top : w.s->window->menuBar()->actions()) {
      order.push_back(top);
      for (QAction* a : top->menu()->actions())
        if (known.count(a)) order.push_back(a);
    }
    const int kMenuOrder[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 31,
                              11, 12, 13, 14, 15, 16, 32, 17, 18, 19, 20, 21,
                              33, 22, 23, 24, 25, 26, 34, 27, 28, 29, 30};
    QCOMPARE(int(order.size()), kItemsKnown);
    QCOMPARE(int(std::size(kMenuOrder)), kItemsKnown);
    for (size_t at = 0; at < order.size(); ++at) {
      const int item = kMenuOrder[at];
      QVERIFY2(w.s->items[size_t(item)] == order[at], qPrintable(QString::number(item)));
      QCOMPARE(app::ItemRows()[size_t(item)].after >= 0, item > 30);
    }
  }

  // Each row of the table made one action: its caption with the text of its
  // keys, its keys, its check mark and state at start, and its place: under
  // its drop-down menu, in row order, or after the item its row names.
  void builtMenuFollowsTheTable() {
    Window w;
    const auto rows = app::ItemRows();
    QCOMPARE(int(rows.size()), app::kItemCount);
    QCOMPARE(int(w.s->items.size()), app::kItemCount);
    std::vector<QAction*> order;
    for (QAction* top : w.s->window->menuBar()->actions()) {
      order.push_back(top);
      for (QAction* a : top->menu()->actions()) order.push_back(a);
    }
    const std::vector<int> expected = MenuOrderFromTable();
    QCOMPARE(order.size(), expected.size());
    for (size_t at = 0; at < order.size(); ++at) {
      QVERIFY2(w.s->items[size_t(expected[at])] == order[at], qPrintable(QString::number(at)));
    }
    const app::Settings defaults;
    for (const app::ItemRow& row : rows) {
      const QAction* a = w.s->items[size_t(row.item)];
      const QString name = QString::number(row.item);
      QVERIFY2(a, qPrintable(name));
      QCOMPARE(a->isSeparator(), row.kind == app::ItemKind::kSeparator);
      if (row.kind == app::ItemKind::kSeparator) continue;
      QCOMPARE(a->text(), app::ItemCaption(row));
      QCOMPARE(a->text().section(QChar('\t'), 0, 0), QString::fromUtf8(row.caption));
      QCOMPARE(a->shortcut(), app::HasKeys(row) ? QKeySequence(row.keys) : QKeySequence());
      QCOMPARE(a->isCheckable(), row.kind == app::ItemKind::kCheck);
      if (row.setting) QCOMPARE(a->isChecked(), defaults.*row.setting);
      // Nothing is open yet, so the items that work on a find are off.
      QCOMPARE(app::ItemEnabled(*w.s, row.item), row.enabledAtStart);
      QCOMPARE(row.enabledAtStart && row.find != app::FindUse::kNone, false);
      if (row.kind == app::ItemKind::kMenu) {
        QVERIFY2(w.s->window->menuBar()->actions().contains(const_cast<QAction*>(a)),
                 qPrintable(name));
      } else {
        QVERIFY2(w.s->items[size_t(row.menu)]->menu()->actions().contains(const_cast<QAction*>(a)),
                 qPrintable(name));
      }
    }
  }

  // Alt and a letter reaches one item of an open menu: no two items of a
  // drop-down menu (nor two drop-down captions) underline the same letter.
  void noTwoItemsOfAMenuShareAMnemonic() {
    Window w;
    auto mnemonic = [](const QString& caption) {
      const QString text = caption.section(QChar('\t'), 0, 0);
      for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QChar('&')) continue;
        if (text[i + 1] != QChar('&')) return text[i + 1].toLower();
        ++i;  // "&&" is a plain ampersand
      }
      return QChar();
    };
    std::vector<QList<QAction*>> menus{w.s->window->menuBar()->actions()};
    for (QAction* top : w.s->window->menuBar()->actions()) menus.push_back(top->menu()->actions());
    for (const QList<QAction*>& menu : menus) {
      std::map<QChar, QString> taken;
      for (QAction* a : menu) {
        const QChar key = mnemonic(a->text());
        if (key.isNull()) continue;
        const auto [at, fresh] = taken.emplace(key, a->text());
        QVERIFY2(fresh, qPrintable(a->text() + " and " + at->second));
      }
    }
  }

  // The text after the tab of a caption is what the user reads; the keys
  // that run the item must say the same.
  void captionAcceleratorTextMatchesItsKeys() {
    Window w;
    for (int i = 0; i < app::kItemCount; ++i) {
      const QAction* a = w.s->items[size_t(i)];
      const QString caption = a->text();
      const qsizetype tab = caption.indexOf(QChar('\t'));
      const QString written = tab < 0 ? QString() : caption.mid(tab + 1);
      QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), written);
      QCOMPARE(a->shortcut(), QKeySequence::fromString(written, QKeySequence::PortableText));
    }
  }

  // In the command table itself: exactly the commands have a handler, no
  // caption types its keys (their text is made from the keys), no two rows
  // share keys, and each item is found by its caption (no two items share
  // one; separators aside).
  void tableRowsAreWhole() {
    std::set<int> taken;
    int at = 0;
    for (const app::ItemRow& row : app::ItemRows()) {
      QCOMPARE(row.item, at++);
      if (row.kind != app::ItemKind::kSeparator)
        QCOMPARE(app::ItemWithCaption(row.caption), row.item);
      QCOMPARE(row.handler != nullptr, row.kind == app::ItemKind::kCommand);
      QVERIFY2(row.caption && *row.caption, qPrintable(QString::number(row.item)));
      QVERIFY2(!QString::fromUtf8(row.caption).contains(QChar('\t')), row.caption);
      if (app::HasKeys(row)) QVERIFY2(taken.insert(row.keys.toCombined()).second, row.caption);
    }
    QCOMPARE(app::ItemWithCaption("&Scan File...\tCtrl+S"), app::kUnnamed);
    QCOMPARE(app::ItemWithCaption("No Such Item"), app::kUnnamed);
  }
};

ZP_APP_TEST("menu_test", MenuTest);
#include "menu_test.moc"
