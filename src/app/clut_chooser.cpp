// The "Use CLUT..." chooser: a list of the finds that can lend a CLUT, the
// number of the CLUT, a preview of the find on view through it, and
// "Words at offset..." for CLUTs stored outside any TIM.
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/strings.h"
#include "app/widgets.h"

namespace zp::app {

namespace {

// An optional "$" or "0x", then hexadecimal digits; nothing else.
std::optional<uint64_t> HexOffset(QString text) {
  // Only one prefix is removed. "$$12" keeps a "$", which the digit check then turns down.
  // "0x1A2C" becomes "1A2C", which is 6700.
  text = text.trimmed();
  if (text.startsWith(QLatin1Char('$')))
    text.remove(0, 1);
  else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    text.remove(0, 2);
  // Digits only: no sign, no second prefix, nothing past 64 bits.
  if (text.isEmpty() || text.size() > 16) return std::nullopt;
  // Every character must be 0-9 or a-f in either case, so signs, blanks and a second prefix are
  // all rejected.
  for (const QChar c : text)
    if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
      return std::nullopt;
  bool ok = false;
  const qulonglong v = text.toULongLong(&ok, 16);
  // ok guards against any text that passed the character check but that toULongLong still cannot
  // read.
  if (!ok) return std::nullopt;
  return uint64_t(v);
}

}  // namespace

// The result is empty when the entry is a valid offset; otherwise it is a message for the user
// that quotes the trimmed entry.
QString OffsetEntryProblem(const QString& entry) {
  const QString text = entry.trimmed();
  if (text.isEmpty()) return QStringLiteral("Please enter an offset in hexadecimal, such as 1A2C.");
  if (HexOffset(text)) return {};
  return QStringLiteral(
             "\"%1\" is not a hexadecimal offset (digits 0-9 and A-F, "
             "optionally after $ or 0x; at most 16 digits).")
      .arg(text);
}

// Gives the chosen lender's row and a 0-based CLUT index, or row -1 with a file offset from "Words
// at offset...". Gives nullopt when the dialog is cancelled.
std::optional<ClutChoice> QtClutChooser(QWidget* owner, const ClutChooserSpec& ask) {
  QDialog dialog(owner);
  // The dialog title is the menu caption without its "...".
  dialog.setWindowTitle(Str(kStrUseClut).remove(QStringLiteral("...")));
  auto* layout = new QVBoxLayout(&dialog);
  auto* columns = new QHBoxLayout;
  layout->addLayout(columns, 1);

  // One row per lender, with the lender's index in ask.lenders as its row number. ask.preview and
  // the result both rely on that numbering.
  auto* table = new QTableWidget(int(ask.lenders.size()), 4, &dialog);
  table->setHorizontalHeaderLabels(
      {Str(kStrColName), Str(kStrColSourceFile), Str(kStrColClutOrigin), Str(kStrColCluts)});
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  for (int r = 0; r < int(ask.lenders.size()); ++r) {
    const ClutLender& l = ask.lenders[size_t(r)];
    table->setItem(r, 0, new QTableWidgetItem(l.name));
    table->setItem(r, 1, new QTableWidgetItem(l.source));
    table->setItem(r, 2, new QTableWidgetItem(l.origin));
    table->setItem(r, 3, new QTableWidgetItem(QString::number(l.cluts)));
  }
  // Columns as wide as their cells and their titles, whichever is wider.
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setMinimumWidth(320);
  columns->addWidget(table, 1);

  auto* side = new QVBoxLayout;
  auto* clutRow = new QHBoxLayout;
  clutRow->addWidget(new QLabel(Str(kStrClutNumber), &dialog));
  auto* clut = new QSpinBox(&dialog);
  // The spin box allows only 1 until a row becomes current and sets the real range.
  clut->setRange(1, 1);
  clutRow->addWidget(clut, 1);
  side->addLayout(clutRow);
  // The preview grows and shrinks with the dialog.
  auto* preview = new QLabel(&dialog);
  preview->setMinimumSize(128, 128);
  preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::Panel);
  preview->setFrameShadow(QFrame::Sunken);
  side->addWidget(preview, 1);
  columns->addLayout(side, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* words = buttons->addButton(Str(kStrWordsAtOffset), QDialogButtonBox::ActionRole);
  layout->addWidget(buttons);

  QImage shown;  // the preview at its own size
  // Always scales from `shown` at its own size, so repeated resizes never scale an already scaled
  // image.
  auto fitPreview = [&] {
    if (shown.isNull()) {
      preview->clear();
      return;
    }
    // Scaled to the room, keeping its shape; whole pixels stay sharp.
    const QSize room = preview->contentsRect().size();
    // For example, a 64x32 image in a 200x200 room fits as 200x100.
    const QSize fit = shown.size().scaled(room, Qt::KeepAspectRatio);
    preview->setPixmap(QPixmap::fromImage(shown.scaled(fit, Qt::KeepAspectRatio)));
  };
  auto showPreview = [&] {
    const int row = table->currentRow();
    // The spin box counts from 1, but the preview callback takes a 0-based CLUT index. With no row
    // or no callback, a null image clears the label.
    shown = row >= 0 && ask.preview ? ask.preview(row, clut->value() - 1) : QImage();
    fitPreview();
  };
  // Returning false lets the label still handle its own resize after the preview is refitted.
  new EventHook(preview, [&](QObject*, QEvent* e) {
    if (e->type() == QEvent::Resize) fitPreview();
    return false;
  });
  QObject::connect(table, &QTableWidget::currentCellChanged, &dialog, [&](int row) {
    // The range becomes the lender's CLUT count, but at least 1 even for a count of 0. Each new
    // row starts at its first CLUT.
    clut->setRange(1, row >= 0 ? std::max(1, ask.lenders[size_t(row)].cluts) : 1);
    clut->setValue(1);
    showPreview();
  });
  QObject::connect(clut, &QSpinBox::valueChanged, &dialog, [&] { showPreview(); });
  std::optional<ClutChoice> choice;
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // OK with no row selected does nothing, and the dialog stays open.
    if (table->currentRow() < 0) return;
    choice = ClutChoice{table->currentRow(), clut->value() - 1, 0};
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(words, &QPushButton::clicked, &dialog, [&] {
    QString text;
    // Asks again until the entry reads as an offset or the user cancels. Each new ask starts from
    // the last entry.
    for (;;) {
      bool ok = false;
      text = QInputDialog::getText(&dialog, Str(kStrWordsAtOffset).remove(QStringLiteral("...")),
                                   Str(kStrOffsetHex), QLineEdit::Normal, text, &ok);
      if (!ok) return;
      if (const std::optional<uint64_t> offset = HexOffset(text)) {
        // Row -1 marks a choice by offset, and no lender or CLUT number is taken.
        choice = ClutChoice{-1, 0, *offset};
        dialog.accept();
        return;
      }
      // Said, and asked again with the entry kept for mending.
      QMessageBox::warning(&dialog, QStringLiteral("Error"), OffsetEntryProblem(text));
    }
  });
  // Made after the connections, so currentCellChanged sets the first row's CLUT range and preview
  // before the dialog shows.
  if (!ask.lenders.empty()) table->setCurrentCell(0, 0);
  dialog.resize(680, 360);
  // A choice is returned only when the dialog is accepted. Escape or Cancel gives nullopt even if
  // a choice was set.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return choice;
}

}  // namespace zp::app
