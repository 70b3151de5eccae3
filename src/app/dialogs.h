// Every modal dialog of the window goes through this one record of
// functions: the file dialogs, the folder chooser, the colour dialog and the
// message boxes. The window installs the Qt dialogs; tests install functions
// that answer without showing anything.
#pragma once

#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/container.h"

class QWidget;

namespace zp::app {

struct FileDialogSpec {
  QString title;
  QString filter;                // Qt form: "All Files (*)"
  QString defaultSuffix;         // added when the typed name has none
  bool save = false;             // save mode or open mode
  QString fileName;              // the name offered (save mode) or preselected
  bool confirmOverwrite = true;  // save mode: ask before replacing a file
  QString folder;                // where it starts; empty: where it was last
};

// The file dialogs of the window.
FileDialogSpec OpenFileDialogSpec();  // "Please, select PSX Image File..."
FileDialogSpec BmpDialogSpec();       // "Please, select Bitmap for import..."
inline constexpr const char* kFolderDialogTitle = "Please, select Directory for Scan...";

enum class MessageIcon { kInformation, kQuestion, kWarning, kError };

struct MessageSpec {
  QString caption;  // "Error", "Information", "Confirmation", "Good"...
  QString text;
  MessageIcon icon = MessageIcon::kInformation;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// The "Use CLUT..." chooser: the finds of the list that can lend a CLUT to
// the find on view, with a preview of the find through the highlighted one.
struct ClutLender {
  QString name;
  QString source;  // its container's file name
  QString origin;  // "x, y" of its CLUT block
  int cluts = 0;
};
struct ClutChooserSpec {
  std::vector<ClutLender> lenders;
  // The find on view drawn through CLUT `clut` (from 0) of lender `lender`;
  // a null image when it cannot be read.
  std::function<QImage(int lender, int clut)> preview;
};
struct ClutChoice {
  int lender = -1;      // -1: "Words at offset..."
  int clut = 0;         // from 0
  uint64_t offset = 0;  // "Words at offset...": where in the find's own container
};

// "Locate Emulator Dumps...": a row per find a dump was located in, and a
// row per dump that was not.
struct DumpMatchRow {
  QImage thumbnail;    // the dump made small; null when it cannot be read
  QString dump;        // its file name
  QString find;        // the find's Name, or why the dump was not found
  QString discFile;    // where on the disc the find lies, for a disc image
  QString clut;        // the CLUT it is drawn through
  bool opens = false;  // a find: double-clicking the row opens it
};
struct DumpMatchesSpec {
  QString summary;  // "12 of 14 dumps located."
  std::vector<DumpMatchRow> rows;
};

struct Dialogs {
  // The chosen file, or empty on cancel.
  std::function<QString(QWidget* owner, const FileDialogSpec& ask)> file;
  // The chosen folder, or empty on cancel.
  std::function<QString(QWidget* owner, const QString& title)> folder;
  // The chosen colour starting from `current`, or nothing on cancel.
  std::function<std::optional<QColor>(QWidget* owner, const QColor& current)> colour;
  // The button that closed the box.
  std::function<QMessageBox::StandardButton(QWidget* owner, const MessageSpec& ask)> message;
  // The chosen CLUT, or nothing on cancel.
  std::function<std::optional<ClutChoice>(QWidget* owner, const ClutChooserSpec& ask)> clut;
  // Several files to open; empty on cancel.
  std::function<QStringList(QWidget* owner, const FileDialogSpec& ask)> files;
  // A line typed after `label`; nothing on cancel.
  std::function<std::optional<QString>(QWidget* owner, const QString& title, const QString& label)>
      text;
  // The matches of located dumps; the row double-clicked (a row that
  // opens), or nothing when the list is closed.
  std::function<std::optional<int>(QWidget* owner, const DumpMatchesSpec& ask)> dumpMatches;

  // The colour dialog remembers its current colour and its 16 custom
  // colours (white until chosen) between uses.
  QColor colourDialogCurrent = Qt::black;
  std::array<QColor, 16> customColours;
  // The big files the user agreed to open in this run: each is asked about
  // once (a "No" is asked again, as the user may have changed their mind).
  std::set<std::string> bigFilesAccepted;
  // The folder the last export wrote into: the import and patch dialogs
  // start there.
  QString exportFolder;
};

// Notes the folder of `written`, a file an export wrote, as the last
// export's folder.
void NoteExport(Dialogs& dialogs, const std::string& written);

// Why `entry` is no offset for "Words at offset..." (hexadecimal, after an
// optional "$" or "0x"); empty when it is one.
QString OffsetEntryProblem(const QString& entry);

// The "Use CLUT..." chooser as a Qt dialog (clut_chooser.cpp).
std::optional<ClutChoice> QtClutChooser(QWidget* owner, const ClutChooserSpec& ask);

// The matches of located dumps as a Qt dialog (dump_matches.cpp).
std::optional<int> QtDumpMatches(QWidget* owner, const DumpMatchesSpec& ask);

// Dialogs shown with Qt's own dialogs.
Dialogs QtDialogs();

// Brings `owner` to the front, then shows the message through `dialogs`.
QMessageBox::StandardButton ShowMessage(Dialogs& dialogs, QWidget* owner, const MessageSpec& ask);
// A refusal: caption "Error", error icon, OK.
void ShowError(Dialogs& dialogs, QWidget* owner, const QString& text);
// A notice: caption "Information", information icon, OK.
void ShowInformation(Dialogs& dialogs, QWidget* owner, const QString& text);
// The colour dialog: updates the remembered colours on confirmation.
std::optional<QColor> ChooseColour(Dialogs& dialogs, QWidget* owner);

// The big-file question as the window asks it, in a message box; Yes
// answers true, at once for a file already accepted in this run.
BigFileQuestion AskBigFile(Dialogs& dialogs, QWidget* owner);

}  // namespace zp::app
