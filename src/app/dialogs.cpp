/*
 * Provides the Qt versions of the functions in the Dialogs record, and the helpers the window
 * calls through that record. The anonymous helpers wrap QFileDialog, QInputDialog, QColorDialog
 * and QMessageBox, and QtDialogs packs them into a Dialogs value. The public helpers reach a
 * dialog only through the record, so a record with empty or scripted functions replaces every
 * dialog. The last folders are kept in function-local statics shared by the whole run. The colour,
 * big-file and export memory lives in the Dialogs record passed in.
 */
#include "app/dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QWidget>

namespace zp::app {
namespace {

// The final return covers a value outside the four enumerators, which the switch does not handle.
QMessageBox::Icon QtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kQuestion:
      return QMessageBox::Question;
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kError:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

// Returns the first selected path, or an empty string on cancel or an empty selection; lastFolder
// changes only on acceptance. An empty ask.folder starts in lastFolder, which every call of this
// function shares and which is empty until a first accepted choice.
QString QtFileDialog(QWidget* owner, const FileDialogSpec& ask) {
  // The file dialogs start in the folder they showed last.
  static QString lastFolder;
  QFileDialog dialog(owner, ask.title, ask.folder.isEmpty() ? lastFolder : ask.folder, ask.filter);
  dialog.setDefaultSuffix(ask.defaultSuffix);
  if (ask.save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !ask.confirmOverwrite);
    if (!ask.fileName.isEmpty()) dialog.selectFile(ask.fileName);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!ask.fileName.isEmpty()) dialog.selectFile(ask.fileName);
  }
  // The result is checked before the selection is read, so a cancelled dialog returns empty and
  // does not move lastFolder.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  lastFolder = dialog.directory().absolutePath();
  return dialog.selectedFiles().front();
}

QStringList QtFilesDialog(QWidget* owner, const FileDialogSpec& ask) {
  return QFileDialog::getOpenFileNames(owner, ask.title, QString(), ask.filter);
}

// Windows line ends in the label become plain newlines. The ok flag tells a cancel (nullopt) apart
// from an accepted empty line (an empty string).
std::optional<QString> QtTextDialog(QWidget* owner, const QString& title, const QString& label) {
  QString shown = label;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  bool ok = false;
  const QString typed =
      QInputDialog::getText(owner, title, shown, QLineEdit::Normal, QString(), &ok);
  if (!ok) return std::nullopt;
  return typed;
}

QString QtFolderDialog(QWidget* owner, const QString& title) {
  // Starts in the folder chosen last in this run.
  static QString lastFolder;
  const QString chosen = QFileDialog::getExistingDirectory(owner, title, lastFolder);
  // A cancel returns an empty string and keeps the previous starting folder.
  if (!chosen.isEmpty()) lastFolder = chosen;
  return chosen;
}

std::optional<QColor> QtColourDialog(QWidget* owner, const QColor& current) {
  QColorDialog dialog(current, owner);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  // A cancel gives nullopt, so ChooseColour leaves the remembered current colour as it was.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedColor();
}

// Windows line ends in the text become plain newlines. A default button is set only when one is
// named, and the int from exec is cast back to the button that closed the box.
QMessageBox::StandardButton QtMessage(QWidget* owner, const MessageSpec& ask) {
  QString text = ask.text;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QtIcon(ask.icon), ask.caption, text, ask.buttons, owner);
  if (ask.defaultButton != QMessageBox::NoButton) box.setDefaultButton(ask.defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

// The positional fields are title, filter, defaultSuffix, open mode, no preselected name,
// confirmOverwrite true, and an empty folder, so the dialog starts where it was last.
FileDialogSpec OpenFileDialogSpec() {
  return {QStringLiteral("Please, select PSX Image File..."),
          QStringLiteral("All Files (*);;CUE sheets (*.cue);;CHD images (*.chd)"),
          QStringLiteral("tim"),
          false,
          QString(),
          true,
          QString()};
}

FileDialogSpec BmpDialogSpec() {
  return {QStringLiteral("Please, select Bitmap for import..."),
          QStringLiteral("Windows Bitmaps (*.bmp)"),
          QStringLiteral("bmp"),
          false,
          QString(),
          true,
          QString()};
}

// Fills every function slot of the record. The remembered colours, accepted big files and export
// folder keep their defaults.
Dialogs QtDialogs() {
  Dialogs d;
  d.file = QtFileDialog;
  d.folder = QtFolderDialog;
  d.colour = QtColourDialog;
  d.message = QtMessage;
  d.clut = QtClutChooser;
  d.files = QtFilesDialog;
  d.text = QtTextDialog;
  d.dumpMatches = QtDumpMatches;
  return d;
}

// Raises the owner's top-level window first. With no message function installed, nothing is shown
// and the answer is ask.defaultButton, so a plain error box answers NoButton.
QMessageBox::StandardButton ShowMessage(Dialogs& dialogs, QWidget* owner, const MessageSpec& ask) {
  if (owner) {
    QWidget* top = owner->window();
    top->raise();
    top->activateWindow();
  }
  if (!dialogs.message) return ask.defaultButton;
  return dialogs.message(owner, ask);
}

void ShowError(Dialogs& dialogs, QWidget* owner, const QString& text) {
  ShowMessage(dialogs, owner, {QStringLiteral("Error"), text, MessageIcon::kError});
}

void ShowInformation(Dialogs& dialogs, QWidget* owner, const QString& text) {
  ShowMessage(dialogs, owner, {QStringLiteral("Information"), text, MessageIcon::kInformation});
}

// Loads Qt's 16 process-wide custom colours from the record, turning invalid ones to white, and
// then runs the dialog. Afterwards the custom colours are copied back whether or not the user
// confirmed, while only a confirmed colour becomes the next starting colour. With no colour
// function it returns nullopt and touches nothing.
std::optional<QColor> ChooseColour(Dialogs& dialogs, QWidget* owner) {
  if (!dialogs.colour) return std::nullopt;
  for (int i = 0; i < 16; ++i) {
    QColor& c = dialogs.customColours[static_cast<size_t>(i)];
    if (!c.isValid()) c = Qt::white;
    QColorDialog::setCustomColor(i, c);
  }
  std::optional<QColor> chosen = dialogs.colour(owner, dialogs.colourDialogCurrent);
  for (int i = 0; i < 16; ++i) {
    dialogs.customColours[static_cast<size_t>(i)] = QColorDialog::customColor(i);
  }
  if (chosen) dialogs.colourDialogCurrent = *chosen;
  return chosen;
}

// Keeps only the containing folder as an absolute path: "/out/a.png" becomes "/out", and a
// relative path is resolved against the current directory.
void NoteExport(Dialogs& dialogs, const std::string& written) {
  dialogs.exportFolder = QFileInfo(QString::fromStdString(written)).absolutePath();
}

// The returned question holds a reference to `dialogs` and the `owner` pointer, so both must
// outlive every use of it. The size argument is ignored, and only a Yes is stored in
// bigFilesAccepted.
BigFileQuestion AskBigFile(Dialogs& dialogs, QWidget* owner) {
  return [&dialogs, owner](const std::string& path, uint64_t) {
    if (dialogs.bigFilesAccepted.count(path)) return true;
    MessageSpec ask{QStringLiteral("Confirmation"),
                    QStringLiteral("This image is very big (more then 746,9 MB)!\r\n"
                                   "Your system may not open this file.\r\n"
                                   "Do you still want to open it?"),
                    MessageIcon::kQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    const bool yes = ShowMessage(dialogs, owner, ask) == QMessageBox::Yes;
    if (yes) dialogs.bigFilesAccepted.insert(path);
    return yes;
  };
}

}  // namespace zp::app
