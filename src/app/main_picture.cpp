// Editing in other programs from the window: "Save Image to In&dexed PNG..."
// and "Import P&NG...". The picture work is the io library's and runs on a
// worker thread; here the dialogs and the messages.
#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>

#include "app/main_entry.h"
#include "app/main_lists.h"
#include "app/main_picture.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/main_work.h"
#include "app/main_write.h"
#include "app/strings.h"
#include "app/widgets.h"
#include "core/file_io.h"
#include "io/picture_edit.h"
#include "io/ppf.h"
#include "view/entry.h"

namespace zp::app {
namespace {

// Starts where the find's indexed PNG is, with that file chosen, when there
// is one; else in the folder of the last export.
FileDialogSpec PngDialogSpec(const MainState& s, const FindSelection& find) {
  // The spec starts in the folder of the last export with no file chosen; an existing indexed PNG
  // of the find replaces both.
  FileDialogSpec ask{QStringLiteral("Please, select PNG Image for import..."),
                     QStringLiteral("PNG Images (*.png)"),
                     QStringLiteral("png"),
                     false,
                     QString(),
                     true,
                     s.dialogs.exportFolder};
  const TimHeader& h = s.entry.header;
  // The CLUT is counted from 1 and is 0 for a mode without one, the same numbering
  // SaveIndexedPngCommand gives its file; e.g. the second CLUT on view (ShownClut 1) gives 2.
  const std::string indexed = IndexedPngFileName(s.workFolder, find.source, find.offset, h.kind,
                                                 ModeHasClut(h.mode) ? ShownClut(s) + 1 : 0);
  if (IsRegularFile(indexed)) {
    ask.folder = Q(FolderPart(indexed));
    ask.fileName = Q(indexed);
  }
  return ask;
}

}  // namespace

void SaveIndexedPngCommand(MainState& s) {
  // Nothing happens while work is running or when no decoded find is on view.
  if (s.busy || !s.entry.decoded()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  // The find as stored: a depth chosen for viewing is not what goes back.
  const int clut = ShownClut(s);
  const bool transparency = s.settings.blackTransp;
  OpenOptions options;
  // Reopening with the same lenient check keeps a find the window could open from failing here.
  options.lenient = s.settings.lenient;  // as the find on view was opened
  RunWork<Result<std::string>>(
      s,
      [find = *find, palette = s.palette, work = s.workFolder, clut, transparency,
       options](WorkLink&) -> Result<std::string> {
        Result<Entry> stored = OpenEntry(find.source, find.offset, find.size, options);
        if (!stored) return stored.status();
        // Example: CLUT 0 on view gives k 1 and exports palette 0; a mode without a CLUT gives k
        // 0, and max(-1, 0) still passes 0.
        const int k = ModeHasClut(stored->header.mode) ? clut + 1 : 0;
        const std::string path =
            IndexedPngFileName(work, find.source, find.offset, stored->header.kind, k);
        Result<PngPicture> picture =
            ExportPicture(*stored, palette, std::max(k - 1, 0), transparency);
        // The message names the path the PNG would have gone to; a failed write is passed on as it
        // is.
        if (!picture) return Status::Fail("Cannot write \"" + path + "\": " + picture.message());
        if (Status written = WritePicture(path, *picture); !written) return written;
        return path;
      },
      [](MainState& st, Result<std::string> written) {
        if (!written) {
          ShowError(st.dialogs, st.window, Q(written.message()));
          return;
        }
        // The second callable gets the window state and the worker's result; only a written path
        // is noted and reported.
        NoteExport(st.dialogs, *written);
        ShowMessage(st.dialogs, st.window,
                    {QStringLiteral("Good"),
                     QStringLiteral("File succesfully saved as:\r\n\"%1\"").arg(Q(*written)),
                     MessageIcon::kInformation});
      });
}

void ImportPngCommand(MainState& s) {
  // Refused also while a scan runs, besides when busy or with no decoded find.
  if (s.busy || ScanRunning(s) || !s.entry.decoded()) return;
  const std::optional<FindSelection> find = SelectedFind(s);
  if (!find) return;
  // No file dialog hook, or a cancelled dialog, leaves the name empty and ends the command.
  const QString chosen =
      s.dialogs.file ? s.dialogs.file(s.window, PngDialogSpec(s, *find)) : QString();
  if (chosen.isEmpty()) return;
  // The patch choice comes after the PNG is picked; cancelling it stops before anything is read or
  // written.
  const PatchChoice patch = ChoosePatch(s, find->source);
  if (patch.cancelled) return;

  const int clut = ShownClut(s);
  PictureImport how;
  how.clut = clut;
  // Only for kinds that use a palette file, and only when the palette has rows, does its first row
  // go with the import.
  if (UsesPaletteFile(s.entry.header.kind) && !s.palette.rows.empty())
    how.paletteRow = s.palette.rows[0];
  RunWrite(
      s, WriteTargetOf(s, *find, patch), patch,
      [how, png = chosen.toStdString()](const FindTarget& t) -> Result<EditResult> {
        Result<PngPicture> picture = ReadPicture(png);
        if (!picture) return picture.status();
        return ImportPictureInto(t, *picture, how, png);
      },
      [clut, patch](MainState& st, Result<EditResult> imported) {
        if (!imported) {
          // A declined result ends without a message; any other failure is shown.
          if (!imported.declined()) ShowError(st.dialogs, st.window, Q(imported.message()));
          return;
        }
        // A note is printed even when the import succeeded.
        if (!imported->note.empty()) std::fprintf(stderr, "zorbitp: %s\n", imported->note.c_str());
        if (imported->unchanged) {
          ShowInformation(st.dialogs, st.window,
                          QStringLiteral("The PNG changes nothing; nothing was written."));
          return;
        }
        // With a patch chosen the result is reported by ShowPatchWritten and the row is not
        // reopened.
        if (patch.path) {
          ShowPatchWritten(st, *patch.path);
          return;
        }
        // The CLUT captured before the write puts the selector back where the user had it.
        ReopenSelectedRow(st, clut);
        ShowInformation(st.dialogs, st.window, QStringLiteral("PNG was imported successfully!"));
      });
}

}  // namespace zp::app
