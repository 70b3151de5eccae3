#include "app/main_layout.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>

#include "app/main_state.h"
#include "app/widgets.h"

namespace zp::app {
namespace {

// What each control of the image toolbar does, in the user's words.
void SetToolbarTips(MainState& s) {
  s.zoomSelector->setToolTip(
      QStringLiteral("Zoom of the picture; Stretch fits it to the view (Ctrl+wheel zooms too)"));
  s.clutSelector->setToolTip(QStringLiteral("The CLUT the picture is drawn through"));
  s.bitDepthSelector->setToolTip(
      QStringLiteral("Draws the pixels as another bit depth; Real is the depth the header gives"));
  s.transparencyCheck->setToolTip(QStringLiteral("Shows colour 0 (black) as transparent"));
  s.genPaletteButton->setToolTip(
      QStringLiteral("Writes a new random palette file for this find; Random draws through it"));
  s.randomCheck->setToolTip(
      QStringLiteral("Draws the picture through its palette file instead of its CLUT"));
  if (s.useClutButton)
    s.useClutButton->setToolTip(
        QStringLiteral("Draws the picture through a CLUT of another find, or through colour words "
                       "at an offset"));
  s.paletteOffsetField->setToolTip(
      QStringLiteral("Starts the palette this many colours later in the CLUT"));
  s.minusOneButton->setToolTip(QStringLiteral("Palette offset one colour back"));
  s.plusOneButton->setToolTip(QStringLiteral("Palette offset one colour on"));
}

// Tab walks the controls as they are laid out: left to right, top to
// bottom; the left column first.
void SetTabOrder(MainState& s) {
  std::vector<QWidget*> order = {s.listViews[0],       s.listViews[1],      s.searchField,
                                 s.stopButton,         s.infoView,          s.valueField,
                                 s.saveChangesButton,  s.zoomSelector,      s.clutSelector,
                                 s.bitDepthSelector,   s.transparencyCheck, s.useClutButton,
                                 s.genPaletteButton,   s.randomCheck,       s.minusOneButton,
                                 s.paletteOffsetField, s.plusOneButton,     s.scrollArea};
  std::erase(order, nullptr);
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// The Info view shows a cut-off cell whole in its tooltip; "Wrap Long
// Cells" in its context menu shows every cell whole, on as many lines as
// it needs.
void InstallInfoWrap(FindState& s) {
  QTableWidget* view = s.infoView;
  view->setItemDelegate(new CutOffTipDelegate(view));
  view->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* wrap = new QAction(QStringLiteral("&Wrap Long Cells"), view);
  wrap->setCheckable(true);
  view->addAction(wrap);
  QObject::connect(wrap, &QAction::toggled, view, [view](bool on) {
    view->setWordWrap(on);
    view->verticalHeader()->setSectionResizeMode(on ? QHeaderView::ResizeToContents
                                                    : QHeaderView::Fixed);
    if (on) return;
    const int line = view->fontMetrics().height() + 4;
    view->verticalHeader()->setDefaultSectionSize(line);
    for (int row = 0; row < view->rowCount(); ++row) view->setRowHeight(row, line);
  });
}

}  // namespace

void InstallLayout(MainState& s) {
  SetToolbarTips(s);
  SetTabOrder(s);
  InstallInfoWrap(s);
  ShowListWidth(s);
  // Laid out on the screen, the window knows its room (and its frame): the
  // width read from the settings and the window's size are set again.
  s.onShown.push_back([](MainState& st) {
    FitWindowToScreen(st);
    ShowListWidth(st);
  });
  QObject::connect(s.columns, &QSplitter::splitterMoved, s.window, [&s] {
    const QList<int> sizes = s.columns->sizes();
    if (!sizes.isEmpty() && sizes.front() > 0) s.settings.listWidth = uint32_t(sizes.front());
  });
}

void ShowListWidth(MainState& s) {
  // A shown window is laid out first, so the splitter's room is known.
  if (s.window->isVisible() && s.window->layout()) s.window->layout()->activate();
  const int width = int(std::min<uint32_t>(s.settings.listWidth, 1u << 16));
  const QList<int> sizes = s.columns->sizes();
  const int total = sizes.size() == 2 && sizes[0] + sizes[1] > 0 ? sizes[0] + sizes[1] : 881;
  s.columns->setSizes({width, std::max(1, total - width)});
}

void FitWindowToScreen(WindowState& s) {
  QMainWindow* window = s.window;
  QScreen* screen = window->screen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  // The frame the window system adds, as far as it is known before the
  // window is shown.
  const QSize frame = window->frameGeometry().size() - window->geometry().size();
  const QSize most = room.size() - frame;
  window->resize(window->size().boundedTo(most).expandedTo(window->minimumSizeHint()));
  QRect placed = window->frameGeometry();
  placed.moveCenter(room.center());
  placed.moveLeft(std::max(room.left(), placed.left()));
  placed.moveTop(std::max(room.top(), placed.top()));
  window->move(placed.topLeft());
}

}  // namespace zp::app
