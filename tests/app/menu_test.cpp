// The menu bar as the window builds it: every caption, accelerator and
// state at start, each item reachable by its number, and the accelerator
// text of each caption matching the keys that trigger it, in the menu and
// in the command table.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <set>

#include "app/commands.h"
#include "app/strings.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::testing;

namespace {

QString Flags(const QAction* a) {
  QString f;
  f += a->isEnabled() ? QChar('E') : QChar('-');
  if (a->isCheckable()) f += a->isChecked() ? QStringLiteral("X") : QStringLiteral("O");
  return f;
}

// One line per action, menus first: "caption|shortcut|flags", where the
// flags are E (enabled) or - and, for a check item, X (checked) or O.
QString MenuDump(QMainWindow* window) {
  QString dump;
  for (QAction* top : window->menuBar()->actions()) {
    dump += QStringLiteral("%1|%2\n").arg(top->text(), Flags(top));
    for (QAction* a : top->menu()->actions()) {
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

// The whole menu bar of a fresh window: as it has always been built, and
// "Lenient Header Check" at the end of &Config.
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
    "  Save Image to Indexed PNG...||-\n"
    "  -\n"
    "  E&xtract BMP for Edit...\tCtrl+B|Ctrl+B|-\n"
    "  Convert &BMP to TIM...\tCtrl+K|Ctrl+K|E\n"
    "  -\n"
    "  &Extract TIM...\tCtrl+E|Ctrl+E|-\n"
    "  &Replace TIM...\tCtrl+R|Ctrl+R|-\n"
    "  &Import PNG...||-\n"
    "&Config|E\n"
    "  &Check TIM Association at Start||EX\n"
    "  &Associate program with TIM||E\n"
    "  -\n"
    "  Create &Backup when Replace||EX\n"
    "  Write Patches Instead of Images||EO\n"
    "  -\n"
    "  Auto TIM &Extraction (extracted folder)||EO\n"
    "  -\n"
    "  Change Bac&kground Color||E\n"
    "  Clear Previous Scan &Results||E\n"
    "  Lenient Header Check||EO\n"
    "&Help|E\n"
    "  [Halvane] Forum...||E\n"
    "  -\n"
    "  &About Zorbit+...\tF1|F1|E\n";

}  // namespace

class MenuTest : public QObject {
  Q_OBJECT

 private slots:
  void menuBarAtStart() {
    Window w;
    QCOMPARE(MenuDump(w.s->window), QString(kMenuAtStart));
  }

  // Item numbers 0 to 30 count captions and separators in menu order; the
  // items added later stand after the item their row names: the action of
  // each number is the one at its place in the menu bar.
  void itemNumbersFollowTheMenuOrder() {
    Window w;
    std::vector<QAction*> order;
    for (QAction* top : w.s->window->menuBar()->actions()) {
      order.push_back(top);
      for (QAction* a : top->menu()->actions()) order.push_back(a);
    }
    const int kMenuOrder[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 31,
                              11, 12, 13, 14, 15, 16, 32, 17, 18, 19, 20, 21,
                              33, 22, 23, 24, 25, 26, 34, 27, 28, 29, 30};
    QCOMPARE(int(order.size()), app::kItemCount);
    QCOMPARE(int(std::size(kMenuOrder)), app::kItemCount);
    for (size_t at = 0; at < order.size(); ++at) {
      const int item = kMenuOrder[at];
      QVERIFY2(w.s->items[size_t(item)] == order[at], qPrintable(QString::number(item)));
      QCOMPARE(app::ItemRows()[size_t(item)].after >= 0, item > 30);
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

  // In the command table itself: each command has a handler, each row's
  // keys are the ones its caption names after the tab, and no two rows
  // share keys.
  void tableKeysMatchTheirCaptions() {
    std::set<int> taken;
    for (const app::ItemRow& row : app::ItemRows()) {
      // Exactly the commands run something.
      QCOMPARE(row.handler != nullptr, row.kind == app::ItemKind::kCommand);
      const QString caption = app::Str(row.caption);
      const qsizetype tab = caption.indexOf(QChar('\t'));
      const QString written = tab < 0 ? QString() : caption.mid(tab + 1);
      const QString keys = app::HasKeys(row)
                               ? QKeySequence(row.keys).toString(QKeySequence::PortableText)
                               : QString();
      QVERIFY2(keys == written, qPrintable(caption));
      if (app::HasKeys(row)) QVERIFY2(taken.insert(row.keys.toCombined()).second, qPrintable(keys));
    }
  }
};

QTEST_MAIN(MenuTest)
#include "menu_test.moc"
