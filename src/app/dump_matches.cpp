// The list of located emulator dumps: each dump's thumbnail and name, the
// find it was located in, where that find lies on the disc and the CLUT the
// emulator drew it through. Double-clicking a find's row opens it.
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/dialogs.h"

namespace zp::app {

// Table rows follow ask.rows in order, so a table row number is the index into ask.rows and is
// returned unchanged.
std::optional<int> QtDumpMatches(QWidget* owner, const DumpMatchesSpec& ask) {
  QDialog dialog(owner);
  dialog.setWindowTitle(QStringLiteral("Emulator Dumps"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(ask.summary, &dialog));

  constexpr int kThumb = 48;
  auto* table = new QTableWidget(int(ask.rows.size()), 5, &dialog);
  table->setHorizontalHeaderLabels({QStringLiteral("Dump"), QStringLiteral("Name"),
                                    QStringLiteral("Find"), QStringLiteral("Disc File"),
                                    QStringLiteral("CLUT")});
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setIconSize(QSize(kThumb, kThumb));
  // Each row is the thumbnail side plus 4 px tall, so a 48 px icon gets 52 px.
  table->verticalHeader()->setDefaultSectionSize(kThumb + 4);
  table->verticalHeader()->hide();
  for (int r = 0; r < int(ask.rows.size()); ++r) {
    const DumpMatchRow& row = ask.rows[size_t(r)];
    auto* thumb = new QTableWidgetItem;
    if (!row.thumbnail.isNull()) thumb->setIcon(QPixmap::fromImage(row.thumbnail));
    table->setItem(r, 0, thumb);
    table->setItem(r, 1, new QTableWidgetItem(row.dump));
    table->setItem(r, 2, new QTableWidgetItem(row.find));
    table->setItem(r, 3, new QTableWidgetItem(row.discFile));
    table->setItem(r, 4, new QTableWidgetItem(row.clut));
  }
  table->setColumnWidth(0, kThumb + 8);
  table->resizeColumnsToContents();
  layout->addWidget(table, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  std::optional<int> chosen;
  // A double-click on a row out of range or with opens false does nothing and leaves the list
  // open. Otherwise the row is recorded and the dialog is accepted.
  QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog, [&](int r) {
    if (r < 0 || r >= int(ask.rows.size()) || !ask.rows[size_t(r)].opens) return;
    chosen = r;
    dialog.accept();
  });
  dialog.resize(760, 420);
  // The Close button and closing the window both reject, giving nullopt. The dialog is accepted
  // only from the double-click, so chosen is always set when exec returns Accepted.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

}  // namespace zp::app
