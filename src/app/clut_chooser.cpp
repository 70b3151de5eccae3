// The "Use CLUT..." chooser: a list of the finds that can lend a CLUT, the
// number of the CLUT, a preview of the find on view through it, and
// "Words at offset..." for CLUTs stored outside any TIM.
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/strings.h"

namespace zp::app {

namespace {

// An optional "$" or "0x", then hexadecimal digits; nothing else.
std::optional<uint64_t> HexOffset(QString text) {
  text = text.trimmed();
  if (text.startsWith(QLatin1Char('$')))
    text.remove(0, 1);
  else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    text.remove(0, 2);
  bool ok = false;
  const qulonglong v = text.toULongLong(&ok, 16);
  if (!ok) return std::nullopt;
  return uint64_t(v);
}

}  // namespace

std::optional<ClutChoice> QtClutChooser(QWidget* owner, const ClutChooserSpec& ask) {
  QDialog dialog(owner);
  dialog.setWindowTitle(Str(kStrUseClut).remove(QStringLiteral("...")));
  auto* layout = new QVBoxLayout(&dialog);
  auto* columns = new QHBoxLayout;
  layout->addLayout(columns, 1);

  auto* table = new QTableWidget(int(ask.lenders.size()), 3, &dialog);
  table->setHorizontalHeaderLabels({Str(kStrColName), Str(kStrColClutOrigin), Str(kStrColCluts)});
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  for (int r = 0; r < int(ask.lenders.size()); ++r) {
    const ClutLender& l = ask.lenders[size_t(r)];
    table->setItem(r, 0, new QTableWidgetItem(l.name));
    table->setItem(r, 1, new QTableWidgetItem(l.origin));
    table->setItem(r, 2, new QTableWidgetItem(QString::number(l.cluts)));
  }
  table->resizeColumnsToContents();
  table->setMinimumWidth(320);
  columns->addWidget(table, 1);

  auto* side = new QVBoxLayout;
  auto* clutRow = new QHBoxLayout;
  clutRow->addWidget(new QLabel(Str(kStrClutNumber), &dialog));
  auto* clut = new QSpinBox(&dialog);
  clut->setRange(1, 1);
  clutRow->addWidget(clut, 1);
  side->addLayout(clutRow);
  auto* preview = new QLabel(&dialog);
  preview->setFixedSize(256, 256);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::Panel);
  preview->setFrameShadow(QFrame::Sunken);
  side->addWidget(preview);
  side->addStretch(1);
  columns->addLayout(side);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* words = buttons->addButton(Str(kStrWordsAtOffset), QDialogButtonBox::ActionRole);
  layout->addWidget(buttons);

  auto showPreview = [&] {
    const int row = table->currentRow();
    QImage image = row >= 0 && ask.preview ? ask.preview(row, clut->value() - 1) : QImage();
    if (image.isNull()) {
      preview->clear();
      return;
    }
    const QSize fit = image.size().scaled(preview->size(), Qt::KeepAspectRatio);
    preview->setPixmap(QPixmap::fromImage(
        image.scaled(image.width() <= fit.width() ? image.size() : fit, Qt::KeepAspectRatio)));
  };
  QObject::connect(table, &QTableWidget::currentCellChanged, &dialog, [&](int row) {
    clut->setRange(1, row >= 0 ? std::max(1, ask.lenders[size_t(row)].cluts) : 1);
    clut->setValue(1);
    showPreview();
  });
  QObject::connect(clut, &QSpinBox::valueChanged, &dialog, [&] { showPreview(); });
  std::optional<ClutChoice> choice;
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (table->currentRow() < 0) return;
    choice = ClutChoice{table->currentRow(), clut->value() - 1, 0};
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(words, &QPushButton::clicked, &dialog, [&] {
    bool ok = false;
    const QString text =
        QInputDialog::getText(&dialog, Str(kStrWordsAtOffset).remove(QStringLiteral("...")),
                              Str(kStrOffsetHex), QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    const std::optional<uint64_t> offset = HexOffset(text);
    if (!offset) return;
    choice = ClutChoice{-1, 0, *offset};
    dialog.accept();
  });
  if (!ask.lenders.empty()) table->setCurrentCell(0, 0);
  dialog.resize(680, 360);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return choice;
}

}  // namespace zp::app
