// "Lenient Header Check" in the window: where the item sits, what a scan
// with it ticked lists and draws, and the results files of both rules.
#include <QAction>
#include <QMenu>
#include <QTableWidget>

#include "app/main_menu.h"
#include "app_test_main.h"
#include "support/tim_builder.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// The real font whose flag word is 0x0048FE98, behind 16 bytes of zeros.
std::vector<uint8_t> DirtyFont() {
  std::vector<uint8_t> bytes(16, 0);
  std::vector<uint8_t> font = test::ReadRealTim("n00brom_font.tim");
  bytes.insert(bytes.end(), font.begin(), font.end());
  return bytes;
}

// The same with the flag word cleaned to its low four bits: mode 8.
std::vector<uint8_t> CleanFont() {
  std::vector<uint8_t> bytes = DirtyFont();
  bytes[16 + 4] = 0x08;
  bytes[16 + 5] = bytes[16 + 6] = bytes[16 + 7] = 0;
  return bytes;
}

QString LastInfoValue(const MainState& s) {
  const int last = s.infoView->rowCount() - 1;
  if (last < 0 || !s.infoView->item(last, 0) || !s.infoView->item(last, 2)) return {};
  return s.infoView->item(last, 0)->text() + ": " + s.infoView->item(last, 2)->text();
}

}  // namespace

class LenientTest : public QObject {
  Q_OBJECT

 private slots:
  void itemIsACheckItemOfConfigAndStartsUnticked() {
    Window w;
    MainState& s = *w.s;
    QAction* item = s.items[app::kItemLenient];
    QCOMPARE(item->text(), QString("&Lenient Header Check"));
    QVERIFY(item->isCheckable());
    QVERIFY(!s.settings.lenient);
    const QList<QAction*> config = s.items[app::kItemConfig]->menu()->actions();
    QVERIFY(config.indexOf(item) > config.indexOf(s.items[app::kItemAutoExtract]));
  }

  void lenientScanListsDrawsAndKeepsItsOwnResults() {
    Window w;
    MainState& s = *w.s;
    const std::string dirty = w.Path("FONT.BIN");
    test::WriteBytes(dirty, DirtyFont());

    // Strict: no find at all.
    QVERIFY(w.Scan({dirty}));
    QCOMPARE(int(s.lists.good.size() + s.lists.bad.size()), 0);

    s.items[app::kItemLenient]->trigger();
    QVERIFY(s.settings.lenient);
    QVERIFY(w.Scan({dirty}));  // not answered from the strict results file
    QCOMPARE(int(s.lists.good.size()), 0);
    QCOMPARE(int(s.lists.bad.size()), 1);
    QCOMPARE(std::string(s.lists.bad.rows[0].name()), std::string("000001_B_4c"));
    QCOMPARE(s.lists.bad.offsets[0], uint64_t{16});
    QVERIFY(test::Exists(w.Path("results-lenient/FONT.BIN.fsr")));

    w.Open(ListId::kBad, 0);
    QCOMPARE(LastInfoValue(s),
             QString("Check: flag word 0x0048FE98: bits above the mode are set (lenient find)"));
    QCOMPARE(s.infoView->item(5, 1)->text(), QString("98"));
    QCOMPARE(s.entry.header.kind, uint8_t(kKind4Clut));
    const Image drawn = s.rendered.exported;
    QCOMPARE(int(drawn.width), 64);
    QCOMPARE(int(drawn.height), 96);

    // The same texture with a clean flag word draws the same pixels.
    const std::string clean = w.Path("CLEAN.BIN");
    test::WriteBytes(clean, CleanFont());
    QVERIFY(w.Scan({clean}));
    QCOMPARE(int(s.lists.good.size()), 1);
    w.Open(ListId::kGood, 0);
    QCOMPARE(LastInfoValue(s), QString("Check: OK"));
    QVERIFY(s.rendered.exported.pixels == drawn.pixels);

    // Strict again: still no find in the dirty file; the clean one is
    // scanned, not answered from the lenient results file.
    s.items[app::kItemLenient]->trigger();
    const size_t bad = s.lists.bad.size();
    QVERIFY(w.Scan({dirty}));
    QCOMPARE(s.lists.bad.size(), bad);
    QVERIFY(!test::Exists(w.Path("results/CLEAN.BIN.fsr")));
    QVERIFY(w.Scan({clean}));
    QCOMPARE(int(s.lists.good.size()), 2);

    // Each rule keeps its own results file.
    QVERIFY(test::Exists(w.Path("results/CLEAN.BIN.fsr")));
    QVERIFY(test::Exists(w.Path("results-lenient/CLEAN.BIN.fsr")));
  }
};

ZP_APP_TEST("lenient_test", LenientTest);
#include "lenient_test.moc"
