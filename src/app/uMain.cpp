/*
 * Builds the main window's widgets into the shared MainState, wires their signals and event hooks
 * to the area handlers, and answers the window's shown and close events. BuildMainWindow creates
 * the state and the window and sets up the status bar. It then runs BuildMenu, BuildControls and
 * the two Connect functions before the Install steps, which use the controls they create; layout
 * and sizing come last. Every lambda captures the state by reference. The destructor therefore
 * stops the scan, the running work and the VRAM build before deleting the window through which
 * they are connected.
 */
#include "app/uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/gallery.h"
#include "app/image_wheel_zoom.h"
#include "app/main_borrow.h"
#include "app/main_context_menu.h"
#include "app/main_edit.h"
#include "app/main_entry.h"
#include "app/main_filter.h"
#include "app/main_image.h"
#include "app/main_layout.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_recent.h"
#include "app/main_scan.h"
#include "app/main_scan_run.h"
#include "app/main_state.h"
#include "app/main_status.h"
#include "app/main_vram.h"
#include "app/main_work.h"
#include "app/strings.h"
#include "app/widgets.h"

namespace zp::app {
namespace {

// Client-area size; BuildMainWindow adds the menu bar's height when it resizes the window.
constexpr int kClientWidth = 881;
constexpr int kClientHeight = 653;

// A plain frame used as a container; only a visible edge gets the sunken shadow.
QWidget* Panel(QWidget* parent, QFrame::Shape edge = QFrame::NoFrame) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(edge);
  if (edge != QFrame::NoFrame) frame->setFrameShadow(QFrame::Sunken);
  return frame;
}

template <typename Layout>
Layout* Docking(QWidget* panel, int border) {
  auto* layout = new Layout(panel);
  layout->setContentsMargins(border, border, border, border);
  layout->setSpacing(border);
  return layout;
}

// Places a label at x,y, sized to its text, for panels whose children are positioned by hand
// rather than by a layout.
QLabel* LabelAt(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Selection colours that stay the same without focus, as the lists show
// their selection also when another control has it.
void KeepSelectionColours(QWidget* view) {
  QPalette p = view->palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight,
             p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             p.color(QPalette::Active, QPalette::HighlightedText));
  view->setPalette(p);
}

// Makes a table a read-only list with whole-row, single selection and fixed rows of font height
// plus 4. widths sets the first columns in order; further columns keep their default width.
void ReportView(QTableView* view, std::initializer_list<int> widths) {
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(true);
  view->setWordWrap(false);
  view->setTabKeyNavigation(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
  view->horizontalHeader()->setHighlightSections(false);
  view->horizontalHeader()->setStretchLastSection(false);
  int column = 0;
  // Both callers give the view its columns before this runs, so the sections exist to be resized.
  for (int w : widths) view->horizontalHeader()->resizeSection(column++, w);
  KeepSelectionColours(view);
}

void BuildLeftColumn(MainState& s, QWidget* left) {
  auto* layout = Docking<QVBoxLayout>(left, 2);

  s.listTabs = new QTabWidget(left);
  s.listTabs->setFocusPolicy(Qt::NoFocus);
  s.listTabs->tabBar()->setFocusPolicy(Qt::NoFocus);
  s.listTabs->tabBar()->setExpanding(false);
  // For each list, the tab index, the slot in listViews and listModels, and ListId(i) are the same
  // number.
  const char* tabs[] = {"Good TIMs", "Bad TIMs"};
  for (int i = 0; i < 2; ++i) {
    auto* view = new QTableView(s.listTabs);
    // Parented to the view, so the model is deleted with it. It reads the list and the shared
    // filter.
    auto* model = new ResultListModel(s.lists[ListId(i)], s.filter, view);
    view->setModel(model);
    view->setItemDelegate(new CutOffTipDelegate(view));
    ReportView(view, {115, 75, 80});
    s.listViews[size_t(i)] = view;
    s.listModels[size_t(i)] = model;
    s.listTabs->addTab(view, QString::fromLatin1(tabs[i]));
  }
  layout->addWidget(s.listTabs, 1);

  QWidget* search = Panel(left, QFrame::Panel);
  search->setFixedHeight(28);
  auto* searchLayout = Docking<QHBoxLayout>(search, 2);
  auto* searchLabel = new QLabel(Str(kStrSearch), search);
  searchLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  s.searchField = new QLineEdit(search);
  s.searchField->setFixedWidth(129);
  s.searchField->setAlignment(Qt::AlignCenter);
  KeepSelectionColours(s.searchField);
  // The label takes the stretch and is right-aligned, which keeps the fixed-width field at the
  // right edge.
  searchLayout->addWidget(searchLabel, 1);
  searchLayout->addWidget(s.searchField);
  layout->addWidget(search);

  QWidget* counter = Panel(left);
  counter->setFixedHeight(28);
  auto* counterLayout = Docking<QHBoxLayout>(counter, 2);
  // Placeholder texts, shown until the first count and status update.
  s.counterLabel = new QLabel(QStringLiteral("0 (G)/0 (B)"), counter);
  s.counterLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  s.statusField = new QLabel(QStringLiteral("0000000000"), counter);
  s.statusField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  s.stopButton = new QPushButton(Str(kStrStop), counter);
  s.stopButton->setFixedWidth(90);
  s.stopButton->setEnabled(false);
  counterLayout->addWidget(s.counterLabel);
  counterLayout->addWidget(s.statusField, 1);
  counterLayout->addWidget(s.stopButton);
  layout->addWidget(counter);
}

QWidget* BuildInfoPage(MainState& s) {
  auto* page = new QWidget;
  auto* layout = Docking<QVBoxLayout>(page, 0);
  // Three columns. The base colour is replaced by the button colour below, so the table's empty
  // area matches the surrounding panels.
  s.infoView = new QTableWidget(0, 3, page);
  s.infoView->setHorizontalHeaderLabels({Str(kStrColBlock), Str(kStrColHex), Str(kStrColValue)});
  ReportView(s.infoView, {200, 90, 170});
  s.infoView->setBackgroundRole(QPalette::Button);
  QPalette p = s.infoView->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Button));
  s.infoView->setPalette(p);
  layout->addWidget(s.infoView, 1);

  QWidget* strip = Panel(page, QFrame::Panel);
  strip->setFixedHeight(31);
  LabelAt(strip, Str(kStrValueDec), 10, 5)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  s.valueField = new QLineEdit(strip);
  // The strip has no layout, so the field is positioned by hand, with its height taken from its
  // own size hint.
  s.valueField->setGeometry(99, 4, 100, s.valueField->sizeHint().height());
  s.valueField->setEnabled(false);
  KeepSelectionColours(s.valueField);
  s.saveChangesButton = new QPushButton(Str(kStrSaveChanges), strip);
  s.saveChangesButton->move(207, 5);
  s.saveChangesButton->adjustSize();
  s.saveChangesButton->setEnabled(false);
  layout->addWidget(strip);
  return page;
}

// A combo box holding count consecutive strings starting at firstString; a count of 0 leaves it
// empty, as the CLUT selector is created.
QComboBox* Selector(QWidget* parent, int x, int y, int width, int firstString, int count) {
  auto* box = new QComboBox(parent);
  box->setGeometry(x, y, width, box->sizeHint().height());
  for (int i = 0; i < count; ++i) box->addItem(Str(firstString + i));
  return box;
}

// Two rows: the selector and palette groups side by side with a stretch between them, then the
// palette-offset strip. Inside each group, controls are placed at fixed positions.
QWidget* BuildImageToolbar(MainState& s, QWidget* page) {
  QWidget* toolbar = Panel(page);
  toolbar->setFixedHeight(83);
  auto* layout = Docking<QVBoxLayout>(toolbar, 2);
  auto* groups = new QHBoxLayout;
  groups->setSpacing(2);
  layout->addLayout(groups, 1);

  QWidget* selectors = Panel(toolbar);
  selectors->setFixedWidth(275);
  LabelAt(selectors, Str(kStrBitdepth), 185, 1);
  s.clutIndexLabel = LabelAt(selectors, Str(kStrClutIndex), 90, 1);
  LabelAt(selectors, Str(kStrZoom), 9, 1);
  s.bitDepthSelector = Selector(selectors, 185, 25, 84, kStrDepthReal, kDepthEntries);
  s.bitDepthSelector->setEnabled(false);
  s.clutSelector = Selector(selectors, 90, 25, 91, 0, 0);
  s.zoomSelector = Selector(selectors, 9, 25, 77, kStrZoom100, kZoomEntries);
  // The last of the 8 zoom entries is "Stretch" (kStrZoom100 + 7), so the view starts fitted to
  // its area.
  s.zoomSelector->setCurrentIndex(kZoomEntries - 1);
  groups->addWidget(selectors);
  groups->addStretch(1);

  QWidget* palette = Panel(toolbar);
  palette->setFixedWidth(224);
  s.randomCheck = new QCheckBox(Str(kStrRandom), palette);
  s.randomCheck->move(111, 28);
  s.randomCheck->adjustSize();
  s.randomCheck->setEnabled(false);
  s.transparencyCheck = new QCheckBox(Str(kStrTransparency), palette);
  s.transparencyCheck->move(12, 1);
  s.transparencyCheck->adjustSize();
  s.genPaletteButton = new QPushButton(Str(kStrGenPalette), palette);
  s.genPaletteButton->setGeometry(9, 26, 88, s.genPaletteButton->sizeHint().height());
  s.genPaletteButton->setEnabled(false);
  groups->addWidget(palette);

  QWidget* offsets = Panel(toolbar);
  offsets->setFixedHeight(25);
  LabelAt(offsets, Str(kStrPaletteOffset), 10, 5)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Starts at "0"; the key filter in ConnectImageEvents limits which characters can be typed.
  s.paletteOffsetField = new QLineEdit(QStringLiteral("0"), offsets);
  s.paletteOffsetField->setGeometry(165, 2, 61, 23);
  s.paletteOffsetField->setAlignment(Qt::AlignCenter);
  s.minusOneButton = new QPushButton(Str(kStrMinusOne), offsets);
  s.minusOneButton->setGeometry(124, 2, 36, 23);
  s.plusOneButton = new QPushButton(Str(kStrPlusOne), offsets);
  s.plusOneButton->setGeometry(233, 2, 36, 23);
  layout->addWidget(offsets);
  return toolbar;
}

QWidget* BuildImagePage(MainState& s) {
  auto* page = new QWidget;
  auto* layout = Docking<QVBoxLayout>(page, 2);
  layout->addWidget(BuildImageToolbar(s, page));
  s.scrollArea = new QScrollArea(page);
  s.scrollArea->setFrameShape(QFrame::Panel);
  s.scrollArea->setFrameShadow(QFrame::Sunken);
  // The scroll area does not resize its widget, so the image control keeps the size chosen for the
  // zoom and scrolls when it is larger than the area.
  s.scrollArea->setWidgetResizable(false);
  s.scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  s.imageControl = new ImageControl(s.scrollArea);
  s.imageControl->resize(627, 496);
  // The control is given the address of the state's displayImage and starts hidden.
  s.imageControl->SetImage(&s.displayImage);
  s.scrollArea->setWidget(s.imageControl);
  s.imageControl->hide();
  // Runs after the control is placed in the scroll area, so it sees the final parent.
  FitImageView(s);
  layout->addWidget(s.scrollArea, 1);
  return page;
}

QWidget* BuildClutPage(MainState& s) {
  auto* page = new QWidget;
  auto* layout = Docking<QVBoxLayout>(page, 2);
  // Panel always creates a QFrame, so the cast holds.
  s.clutPanel = static_cast<QFrame*>(Panel(page, QFrame::Panel));
  auto* panelLayout = Docking<QVBoxLayout>(s.clutPanel, 2);
  auto* area = new QWidget(s.clutPanel);
  s.clutView = new ClutView(area);
  // The area has no layout, so the view keeps this fixed 255x800 geometry; it starts hidden.
  s.clutView->setGeometry(1, 1, 255, 800);
  s.clutView->hide();
  panelLayout->addWidget(area, 1);
  s.clutReadout = new QLabel(s.clutPanel);
  s.clutReadout->setFrameShape(QFrame::Panel);
  s.clutReadout->setFrameShadow(QFrame::Sunken);
  s.clutReadout->setFixedHeight(24);
  s.clutReadout->setAlignment(Qt::AlignCenter);
  panelLayout->addWidget(s.clutReadout);
  layout->addWidget(s.clutPanel, 1);
  return page;
}

void BuildControls(MainState& s) {
  auto* central = new QWidget(s.window);
  s.window->setCentralWidget(central);
  auto* outer = Docking<QVBoxLayout>(central, 1);
  // The left column is as wide as the user drags it (never narrower than
  // its controls need); the view area takes the rest.
  s.columns = new QSplitter(Qt::Horizontal, central);
  s.columns->setChildrenCollapsible(false);
  s.columns->setHandleWidth(3);
  outer->addWidget(s.columns, 1);

  auto* left = new QWidget(central);
  BuildLeftColumn(s, left);
  s.columns->addWidget(left);

  QWidget* viewArea = Panel(central);
  auto* viewLayout = Docking<QVBoxLayout>(viewArea, 2);
  s.viewTabs = new QTabWidget(viewArea);
  s.viewTabs->setFocusPolicy(Qt::NoFocus);
  s.viewTabs->tabBar()->setFocusPolicy(Qt::NoFocus);
  s.infoPage = BuildInfoPage(s);
  s.imagePage = BuildImagePage(s);
  s.clutPage = BuildClutPage(s);
  s.viewTabs->addTab(s.infoPage, QStringLiteral("Info"));
  s.viewTabs->addTab(s.imagePage, QStringLiteral("Image"));
  s.viewTabs->addTab(s.clutPage, QStringLiteral("CLUT"));
  viewLayout->addWidget(s.viewTabs);
  s.columns->addWidget(viewArea);
  // Only the view area grows when the window widens; the left column keeps the width it was
  // dragged to.
  s.columns->setStretchFactor(0, 0);
  s.columns->setStretchFactor(1, 1);
  left->lower();  // first of the splitter's children, as it is first on screen

  QWidget* progress = Panel(central);
  progress->setFixedHeight(22);
  auto* progressLayout = Docking<QVBoxLayout>(progress, 2);
  s.progressBar = new QProgressBar(progress);
  s.progressBar->setFixedHeight(18);
  s.progressBar->setRange(0, 100);
  s.progressBar->setValue(0);
  s.progressBar->setTextVisible(false);
  progressLayout->addWidget(s.progressBar);
  outer->addWidget(progress);
}

void ConnectListEvents(MainState& s) {
  // Stop ends a scan, a batch, and a wait of the running work for another
  // writer.
  QObject::connect(s.stopButton, &QPushButton::clicked, s.window, [&s] {
    s.cancel = true;
    if (s.work) s.work->cancel = true;
  });
  QObject::connect(s.listTabs, &QTabWidget::currentChanged, s.window,
                   [&s](int index) { OnListTabChanged(s, index); });
  for (int i = 0; i < 2; ++i) {
    QTableView* view = s.listViews[size_t(i)];
    const ListId list = ListId(i);
    // The hook sits on the viewport because that is where mouse events arrive. Returning false
    // still lets the view handle the release. The list is captured by value, so each hook reports
    // its own list.
    new EventHook(view->viewport(), [&s, list](QObject*, QEvent* e) {
      if (e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton) {
          OnListClicked(s, list);
        }
      }
      return false;
    });
    // Acts on release and skips auto-repeats, so holding an arrow key moves the selection without
    // opening each row it passes. The row is opened once the key is let go.
    new EventHook(view, [&s](QObject*, QEvent* e) {
      if (e->type() == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (!ke->isAutoRepeat() && (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down)) {
          OpenSelectedRow(s);
        }
      }
      return false;
    });
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, s.window,
                     [&s](int column) { SortCurrentList(s, column); });
  }
  QObject::connect(s.searchField, &QLineEdit::textChanged, s.window,
                   [&s](const QString& text) { SearchCurrentList(s, text); });
}

void ConnectImageEvents(MainState& s) {
  new EventHook(s.paletteOffsetField, [&s](QObject*, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
      const QString text = static_cast<QKeyEvent*>(e)->text();
      // Returning true swallows the press, so disallowed characters never reach the field; keys
      // without text, such as arrows, pass through.
      if (!text.isEmpty() && !PaletteOffsetCharAllowed(text.front())) return true;
    } else if (e->type() == QEvent::KeyRelease) {
      // On release the field already holds the edited text.
      OnPaletteOffsetKeyReleased(s);
    }
    return false;
  });
  QObject::connect(s.minusOneButton, &QPushButton::clicked, s.window,
                   [&s] { OnPaletteOffsetStep(s, -1); });
  QObject::connect(s.plusOneButton, &QPushButton::clicked, s.window,
                   [&s] { OnPaletteOffsetStep(s, +1); });
  QObject::connect(s.randomCheck, &QCheckBox::clicked, s.window, [&s] { OnRandomClicked(s); });
  // The check box shows the transparency setting and a click changes it.
  s.transparencyCheck->setChecked(s.settings.blackTransp);
  QObject::connect(s.transparencyCheck, &QCheckBox::toggled, s.window,
                   [&s](bool on) { s.settings.blackTransp = on; });
  // For a user click, Qt emits toggled before clicked, so the setting already holds the new value
  // when OnTransparencyClicked runs.
  QObject::connect(s.transparencyCheck, &QCheckBox::clicked, s.window,
                   [&s] { OnTransparencyClicked(s); });
  QObject::connect(s.genPaletteButton, &QPushButton::clicked, s.window, [&s] { OnGenPalette(s); });
  // activated fires only on a user's choice, so setting these selectors' indices from code does
  // not run the handlers.
  QObject::connect(s.zoomSelector, &QComboBox::activated, s.window,
                   [&s](int index) { OnZoomChanged(s, index); });
  QObject::connect(s.clutSelector, &QComboBox::activated, s.window,
                   [&s](int) { OnClutChanged(s); });
  QObject::connect(s.bitDepthSelector, &QComboBox::activated, s.window,
                   [&s](int index) { OnBitDepthChanged(s, index); });
  // A mouse press delivered to the page itself runs the same handler as a click on the
  // transparency check box.
  new EventHook(s.imagePage, [&s](QObject*, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) OnTransparencyClicked(s);
    return false;
  });
  // "Stretch" follows the size of the view; the image is only rescaled.
  new EventHook(s.scrollArea, [&s](QObject*, QEvent* e) {
    // Other zoom levels keep their fixed size, so only Stretch needs a refit on resize.
    if (e->type() == QEvent::Resize && s.zoomCode == kZoomStretch) SizeImageControl(s, s);
    return false;
  });
}

}  // namespace

MainState::MainState() = default;

MainState::~MainState() {
  // closing is set first, so anything that runs during the waits sees that the window is going
  // away.
  closing = true;
  StopScanAndWait(*this);
  StopWorkAndWait(*this);
  StopVramBuild(*this);
  // Runs last, after all background work has stopped. The window owns every widget the state
  // points to, so none of them may be used after this.
  delete window;
}

std::unique_ptr<MainState> BuildMainWindow(Dialogs dialogs) {
  auto state = std::make_unique<MainState>();
  // s refers to the heap object owned by state, so the references the lambdas capture stay valid
  // after the unique_ptr is returned.
  MainState& s = *state;
  s.dialogs = std::move(dialogs);
  auto* window = new MainWindow;
  window->onShown = [&s] { OnShown(s); };
  window->onClose = [&s] { OnCloseRequest(s); };
  window->onDrop = [&s](const QStringList& names) { OnFilesDropped(s, names); };
  s.window = window;
  window->setWindowTitle(Str(kStrCaption));
  window->setAcceptDrops(true);

  s.statusText = new QLabel(window);
  // The text is fitted to the room it gets; it never widens the window.
  s.statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  s.statusText->setMinimumWidth(1);
  window->statusBar()->addWidget(s.statusText, 1);
  // The status label is in place before the resize hook is installed.
  SetStatusText(s, Str(kStrNoFile));
  new EventHook(s.statusText, [&s](QObject*, QEvent* e) {
    if (e->type() == QEvent::Resize) FitStatusText(s);
    return false;
  });

  // The menu and controls must exist before the Connect and Install steps, which attach to them.
  BuildMenu(s);
  BuildControls(s);
  ConnectListEvents(s);
  ConnectImageEvents(s);
  InstallEditors(s);
  InstallVramTab(s);
  InstallFilterBar(s);
  InstallGallery(s);
  InstallFindMenus(s);
  InstallWheelZoom(s, s);
  InstallRecentMenu(s);
  InstallUseClut(s);
  InstallScanQueue(s);
  // The background is the scroll area's button colour, taken once all Install steps have run.
  s.background = s.scrollArea->palette().color(QPalette::Button);
  SetBackground(s, s.background);
  s.viewTabs->setCurrentWidget(s.imagePage);
  new EventHook(s.viewTabs, [&s](QObject*, QEvent* e) {
    // Refits the "Image" tab caption whenever the tab widget changes size.
    if (e->type() == QEvent::Resize) FitImageTabCaption(s);
    return false;
  });

  InstallLayout(s);
  // The menu bar's height is added so that the client area below it keeps the 881x653 size.
  window->resize(kClientWidth, kClientHeight + window->menuBar()->sizeHint().height());
  // Runs after the resize, so it can shrink a window that is larger than the screen.
  FitWindowToScreen(s);
  return state;
}

void OnShown(MainState& s) {
  for (auto& hook : s.onShown) hook(s);
}

void OnCloseRequest(MainState& s) {
  // Guards against a second close request, and against one arriving after the destructor has set
  // the flag.
  if (s.closing) return;
  s.closing = true;
  // The close hooks run before the scan and the work are stopped and waited for.
  for (auto& hook : s.onClose) hook(s);
  StopScanAndWait(s);
  StopWorkAndWait(s);
}

}  // namespace zp::app
