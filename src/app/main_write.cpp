// Where a write into the open find goes: its target, filled in one place,
// and the patch file that stands in for it when "Write Patches Instead of
// Images" is checked.
#include "app/main_write.h"

#include <QMainWindow>

#include "app/main_state.h"
#include "app/strings.h"
#include "core/file_io.h"

namespace zp::app {
namespace {

FileDialogSpec PatchDialogSpec(const std::string& container) {
  return {QStringLiteral("Please, select Patch File to write..."),
          QStringLiteral("PPF Patches (*.ppf)"),
          QStringLiteral("ppf"),
          true,
          Q(FileNamePart(container) + ".ppf"),
          true};
}

}  // namespace

PatchChoice ChoosePatch(MainState& s, const std::string& container) {
  PatchChoice c;
  if (!s.settings.writePatches) return c;
  const QString chosen =
      s.dialogs.file ? s.dialogs.file(s.window, PatchDialogSpec(container)) : QString();
  if (chosen.isEmpty()) {
    c.cancelled = true;
    return c;
  }
  c.path = chosen.toStdString();
  return c;
}

void ShowPatchWritten(MainState& s, const std::string& path) {
  ShowMessage(s.dialogs, s.window,
              {QStringLiteral("Information"),
               QStringLiteral("Patch file successfully saved as:\r\n\"%1\"").arg(Q(path)),
               MessageIcon::kInformation});
}

}  // namespace zp::app
