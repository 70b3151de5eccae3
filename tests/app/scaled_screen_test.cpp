// The window on a small screen at twice the scale: a 1600 x 1000 screen at
// QT_SCALE_FACTOR=2 leaves 800 x 500 for it. It opens whole on the screen,
// with every control of the image toolbar inside it. The screen and the
// scale are set before the application starts, so this program has its own
// main().
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <fstream>

#include "app_test_main.h"
#include "window_harness.h"

using namespace zp;
using namespace zp::test;

namespace {

// Whether `inner` lies wholly inside the window's client area.
bool InsideWindow(QWidget* inner) {
  QWidget* window = inner->window();
  const QRect r(inner->mapTo(window, QPoint(0, 0)), inner->size());
  return window->rect().contains(r);
}

}  // namespace

class ScaledScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowOpensWholeOnAScaledSmallScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->availableGeometry().size(), QSize(800, 500));
    Window w;
    MainState& s = *w.s;
    QVERIFY2(screen->availableGeometry().contains(s.window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4; smallest %5x%6")
                            .arg(s.window->frameGeometry().x())
                            .arg(s.window->frameGeometry().y())
                            .arg(s.window->frameGeometry().width())
                            .arg(s.window->frameGeometry().height())
                            .arg(s.window->minimumSizeHint().width())
                            .arg(s.window->minimumSizeHint().height())));
    for (QWidget* control : std::initializer_list<QWidget*>{
             s.zoomSelector, s.clutSelector, s.bitDepthSelector, s.transparencyCheck,
             s.useClutButton, s.genPaletteButton, s.randomCheck, s.plusOneButton, s.stopButton}) {
      QVERIFY2(InsideWindow(control), control->metaObject()->className());
    }
  }
};

static int RunScaledScreenTest(int argc, char** argv) {
  QTemporaryDir folder(QDir::tempPath() + "/zp-scaled-XXXXXX");
  if (!folder.isValid()) return 1;
  const QString config = folder.filePath("screen.json");
  std::ofstream(config.toStdString())
      << R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1600, "height": 1000,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  ScaledScreenTest test;
  return QTest::qExec(&test, argc, argv);
}

ZP_APP_TEST_RUN("scaled_screen_test", &RunScaledScreenTest);

#include "scaled_screen_test.moc"
