// Where a write into the find on view (a replace, an edit, an import)
// goes. Its target is filled in one place for every such command: which
// container and find, what the scan saw of it, and the settings that change
// how finds are written; a new write option is one line here. With "Write
// Patches Instead of Images" checked, a patch file stands in for the write.
#pragma once

#include <optional>
#include <string>

#include "app/main_work.h"
#include "app/settings.h"

namespace zp::app {

struct MainState;

// With "Write Patches Instead of Images" checked, or always for a CHD
// image, the patch file a write into `container` goes to, asked in a save
// dialog; `cancelled` when that dialog was cancelled. Otherwise: no path,
// not cancelled.
struct PatchChoice {
  std::optional<std::string> path;
  bool cancelled = false;
};
PatchChoice ChoosePatch(MainState& s, const std::string& container);
// Says that the patch file `path` was written.
void ShowPatchWritten(MainState& s, const std::string& path);

// `Target` is a write request of the io library (WriteBackRequest,
// EditTarget); `planOnly` when the write goes to a patch file instead.
template <typename Target, typename Find>
Target WriteTargetOf(const Find& find, const Settings& settings, const std::string& workFolder,
                     bool planOnly) {
  Target t;
  t.container = find.source;
  t.offset = find.offset;
  t.entrySize = find.size;
  t.workFolder = workFolder;
  if (find.seen) {
    t.expectRaw = find.seen->raw;
    t.expectSize = find.seen->size;
  }
  t.backup = settings.createBak;
  t.lenient = settings.lenient;
  t.planOnly = planOnly;
  return t;
}

// On the worker: the target's questions, the backup copy's progress and the
// notices reach the window through `link`, and closing the window ends a
// wait for the lock.
template <typename Target>
void LinkToWindow(Target& t, const WorkLink& link) {
  t.confirmBigFile = link.BigFile();
  t.backupProgress = link.Progress();
  t.notice = link.Notices();
  t.giveUp = &link.GiveUp();
}

}  // namespace zp::app
