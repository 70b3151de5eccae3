// What the window shows of its state in words: the status bar text and the
// caption of the "Image" tab, each fitted to its room; and bringing the
// window to the front.
#include "app/main_status.h"

#include <QLabel>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "app/main_image_state.h"
#include "app/main_window_state.h"

namespace zp::app {
namespace {

constexpr int kImageTab = 1;
constexpr const char* kFullTextProperty = "zpFullText";

}  // namespace

// The status text as it fits the status bar: a quoted path loses its start,
// so the file name stays in sight; the whole text is its tooltip then.
void FitStatusText(WindowState& s) {
  QLabel* label = s.statusText;
  const QString full = label->property(kFullTextProperty).toString();
  const QFontMetrics fm = label->fontMetrics();
  const int room = label->contentsRect().width();
  QString shown = full;
  if (fm.horizontalAdvance(full) > room) {
    const qsizetype quote = full.indexOf(u'"');
    if (quote >= 0) {
      const QString head = full.left(quote + 1);
      shown = head + fm.elidedText(full.mid(quote + 1), Qt::ElideLeft,
                                   std::max(0, room - fm.horizontalAdvance(head)));
    } else {
      shown = fm.elidedText(full, Qt::ElideRight, room);
    }
  }
  label->setText(shown);
  label->setToolTip(shown == full ? QString() : full);
}

// The "Image" tab's caption as it fits beside the other tabs: a long one
// loses its middle, and the whole caption is its tooltip then.
void FitImageTabCaption(DisplayState& s) {
  QTabBar* bar = s.viewTabs->tabBar();
  const QString full = bar->property(kFullTextProperty).toString();
  if (full.isEmpty()) return;
  const QFontMetrics fm = bar->fontMetrics();
  int others = 0;
  for (int i = 0; i < bar->count(); ++i) {
    if (i != kImageTab) others += bar->tabRect(i).width();
  }
  const int padding =
      bar->tabRect(kImageTab).width() - fm.horizontalAdvance(bar->tabText(kImageTab));
  // Room for the CLUT tab to grow to "CLUT [nnn]" without scrolling.
  const int spare = fm.horizontalAdvance(QStringLiteral(" [000]"));
  const int room = s.viewTabs->width() - others - padding - spare;
  const QString shown = fm.elidedText(full, Qt::ElideMiddle, std::max(0, room));
  if (bar->tabText(kImageTab) != shown) bar->setTabText(kImageTab, shown);
  bar->setTabToolTip(kImageTab, shown == full ? QString() : full);
}

void SetStatusText(WindowState& s, const QString& text) {
  s.statusText->setProperty(kFullTextProperty, text);
  FitStatusText(s);
}

void SetImageTabCaption(DisplayState& s, const QString& caption) {
  QTabBar* bar = s.viewTabs->tabBar();
  bar->setProperty(kFullTextProperty, caption);
  bar->setTabText(kImageTab, caption);
  FitImageTabCaption(s);
}

void RaiseWindow(WindowState& s) {
  QMainWindow* window = s.window;
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  if (window->isHidden()) return;
  window->raise();
  window->activateWindow();
}

}  // namespace zp::app
