/*
 * Builds the filter bar above the result lists and puts its settings into effect. FilterBar holds
 * the bar's controls, and ListsState keeps it alive through s.filterBar. Any change to a control
 * reads every control again into s.filter through FilterOfBar, then calls ApplyFilter. ApplyFilter
 * resets both list models so they show only the passing rows. It carries each list's selection
 * across the reset by list row, because view rows shift when rows are hidden, and then updates the
 * counter.
 */
#include "app/main_filter.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/main_lists.h"
#include "app/main_lists_state.h"
#include "app/widgets.h"

namespace zp::app {

// Only pointers to the bar's widgets. They are children of panel, so Qt's parent chain deletes
// them and this struct never does.
struct FilterBar {
  QWidget* panel = nullptr;
  QComboBox* depth = nullptr;
  QComboBox* clut = nullptr;
  QSpinBox* minWidth = nullptr;
  QSpinBox* minHeight = nullptr;
  QLineEdit* discText = nullptr;
};

namespace {

// The depth selector's entries and the depth bits each lets through.
struct DepthEntry {
  const char* text;
  uint8_t depths;
};
// The combo box is filled in this order and FilterOfBar indexes this array by the combo's current
// index, so the two must stay in step; the first entry passes every depth.
constexpr DepthEntry kDepthEntries[] = {
    {"Any depth", kEveryDepth}, {"4-bit", kDepth4},   {"8-bit", kDepth8},
    {"16-bit", kDepth16},       {"24-bit", kDepth24}, {"Mixed", kDepthMixed},
};
// The combo's index is cast straight to ClutWanted, so this order must follow that type's values.
constexpr const char* kClutEntries[] = {"Any CLUT", "With CLUT", "Without CLUT"};

// The range starts at 0, and 0 shows as the prefix followed by "any", e.g. "Min W any".
QSpinBox* SizeBox(QWidget* parent, const QString& prefix, const QString& tip) {
  auto* box = new QSpinBox(parent);
  box->setRange(0, 99999);
  box->setPrefix(prefix);
  box->setSpecialValueText(prefix + QStringLiteral("any"));
  box->setToolTip(tip);
  return box;
}

// The filter as the controls give it.
FindFilter FilterOfBar(const FilterBar& bar) {
  FindFilter f;
  // A combo with no current item reports -1; clamping to 0 keeps it from indexing before the
  // array.
  f.depths = kDepthEntries[std::max(0, bar.depth->currentIndex())].depths;
  f.clut = ClutWanted(std::max(0, bar.clut->currentIndex()));
  f.minWidth = uint32_t(bar.minWidth->value());
  f.minHeight = uint32_t(bar.minHeight->value());
  // Trimmed so that typed spaces alone do not narrow the lists.
  f.discText = bar.discText->text().trimmed().toStdString();
  return f;
}

}  // namespace

void ApplyFilter(ListsState& s) {
  // The open find stays selected when it passes.
  std::array<size_t, 2> selected{SIZE_MAX, SIZE_MAX};
  // Selections are read as list rows before the reset, since the view row of the same find changes
  // once the filter hides other rows.
  for (size_t i = 0; i < 2; ++i) {
    const QModelIndexList rows = s.listViews[i]->selectionModel()->selectedRows();
    if (!rows.isEmpty()) selected[i] = s.listModels[i]->ListRow(rows.front().row());
  }
  s.listModels[0]->Reset();
  s.listModels[1]->Reset();
  for (size_t i = 0; i < 2; ++i) {
    // ViewRow is negative for a find the filter now hides, and such a list is left without a
    // selection.
    const int row = selected[i] == SIZE_MAX ? -1 : s.listModels[i]->ViewRow(selected[i]);
    if (row < 0) continue;
    const QModelIndex index = s.listModels[i]->index(row, 0);
    QItemSelectionModel* model = s.listViews[i]->selectionModel();
    model->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection made one line above.
    model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    s.listViews[i]->scrollTo(index, QAbstractItemView::EnsureVisible);
  }
  UpdateCounter(s);
}

void InstallFilterBar(ListsState& s) {
  s.filterBar = std::make_shared<FilterBar>();
  FilterBar& bar = *s.filterBar;
  // The panel goes into the widget that holds the list tabs; if that widget's layout is not a
  // QBoxLayout, the panel is built but never placed.
  QWidget* left = s.listTabs->parentWidget();
  bar.panel = new QWidget(left);
  bar.panel->setObjectName(QStringLiteral("filterBar"));
  auto* rows = new QVBoxLayout(bar.panel);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  auto* first = new QHBoxLayout;
  auto* second = new QHBoxLayout;
  rows->addLayout(first);
  rows->addLayout(second);

  bar.depth = new QComboBox(bar.panel);
  bar.depth->setObjectName(QStringLiteral("filterDepth"));
  for (const DepthEntry& e : kDepthEntries) bar.depth->addItem(QString::fromLatin1(e.text));
  bar.depth->setToolTip(QStringLiteral("List only the finds of this bit depth"));
  bar.clut = new QComboBox(bar.panel);
  bar.clut->setObjectName(QStringLiteral("filterClut"));
  for (const char* e : kClutEntries) bar.clut->addItem(QString::fromLatin1(e));
  bar.clut->setToolTip(QStringLiteral("List only the finds with or without a CLUT"));
  first->addWidget(bar.depth, 1);
  first->addWidget(bar.clut, 1);

  bar.minWidth = SizeBox(bar.panel, QStringLiteral("Min W "),
                         QStringLiteral("List only the finds at least this wide (pixels)"));
  bar.minWidth->setObjectName(QStringLiteral("filterMinWidth"));
  bar.minHeight = SizeBox(bar.panel, QStringLiteral("Min H "),
                          QStringLiteral("List only the finds at least this high (pixels)"));
  bar.minHeight->setObjectName(QStringLiteral("filterMinHeight"));
  bar.discText = new QLineEdit(bar.panel);
  bar.discText->setObjectName(QStringLiteral("filterDiscFile"));
  bar.discText->setPlaceholderText(QStringLiteral("Disc file"));
  bar.discText->setClearButtonEnabled(true);
  bar.discText->setToolTip(
      QStringLiteral("List only the finds in disc files whose path has this text"));
  second->addWidget(bar.minWidth);
  second->addWidget(bar.minHeight);
  second->addWidget(bar.discText, 1);

  if (auto* column = qobject_cast<QBoxLayout*>(left->layout())) column->insertWidget(0, bar.panel);

  // s is captured by reference, so it must outlive the bar; bar.panel is the connections' context,
  // so they end when the panel is destroyed.
  auto changed = [&s] {
    s.filter = FilterOfBar(*s.filterBar);
    ApplyFilter(s);
  };
  QObject::connect(bar.depth, &QComboBox::currentIndexChanged, bar.panel, changed);
  QObject::connect(bar.clut, &QComboBox::currentIndexChanged, bar.panel, changed);
  QObject::connect(bar.minWidth, &QSpinBox::valueChanged, bar.panel, changed);
  QObject::connect(bar.minHeight, &QSpinBox::valueChanged, bar.panel, changed);
  QObject::connect(bar.discText, &QLineEdit::textChanged, bar.panel, changed);
}

}  // namespace zp::app
