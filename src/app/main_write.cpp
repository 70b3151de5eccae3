// Where a write into the open find goes: its target, filled in one place,
// and the patch file that stands in for it when "Write Patches Instead of
// Images" is checked.
#include "app/main_write.h"

#include <QMainWindow>

#include "app/main_window_state.h"
#include "app/strings.h"
#include "core/chd.h"
#include "core/file_io.h"

namespace zp::app {
namespace {

// Starts in the folder of the last export.
FileDialogSpec PatchDialogSpec(const WindowState& s, const std::string& container) {
  return {QStringLiteral("Please, select Patch File to write..."),
          QStringLiteral("PPF Patches (*.ppf)"),
          QStringLiteral("ppf"),
          true,
          Q(FileNamePart(container) + ".ppf"),
          true,
          s.dialogs.exportFolder};
}

}  // namespace

PatchChoice ChoosePatch(WindowState& s, const std::string& container) {
  PatchChoice c;
  // A CHD image is never written in place: its edits always go to a patch
  // of its BIN.
  if (!s.settings.writePatches && !chd::IsChdFile(container)) return c;
  const QString chosen =
      s.dialogs.file ? s.dialogs.file(s.window, PatchDialogSpec(s, container)) : QString();
  if (chosen.isEmpty()) {
    c.cancelled = true;
    return c;
  }
  c.path = chosen.toStdString();
  return c;
}

FindTarget WriteTargetOf(const WindowState& s, const FindSelection& find,
                         const PatchChoice& patch) {
  FindTarget t;
  t.container = find.source;
  t.offset = find.offset;
  t.entrySize = find.size;
  t.workFolder = s.workFolder;
  if (find.seen) {
    t.expectRaw = find.seen->raw;
    t.expectSize = find.seen->size;
  }
  t.backup = s.settings.createBak;
  t.lenient = s.settings.lenient;
  t.planOnly = patch.path.has_value();
  return t;
}

void LinkToWindow(FindTarget& t, const WorkLink& link) {
  t.confirmBigFile = link.BigFile();
  t.progress = &link.Progress();
  t.notice = link.Notices();
}

void ShowPatchWritten(WindowState& s, const std::string& path) {
  ShowInformation(s.dialogs, s.window,
                  QStringLiteral("Patch file successfully saved as:\r\n\"%1\"").arg(Q(path)));
}

}  // namespace zp::app
