// Where a write into the find on view (a replace, an edit, an import)
// goes, and how it runs. Its target is filled in one place for every such
// command (WriteTargetOf): which container and find, what the scan saw of
// it, and the settings that change how finds are written; a new write
// option is one line there. With "Write Patches Instead of Images" checked,
// a patch file stands in for the write.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/main_lists.h"
#include "app/main_work.h"
#include "io/entry_edit.h"
#include "io/ppf.h"
#include "io/write_back.h"

namespace zp::app {

struct MainState;
struct WindowState;

// With "Write Patches Instead of Images" checked, or always for a CHD
// image, the patch file a write into `container` goes to, asked in a save
// dialog; `cancelled` when that dialog was cancelled. Otherwise: no path,
// not cancelled.
struct PatchChoice {
  std::optional<std::string> path;
  bool cancelled = false;
};
PatchChoice ChoosePatch(WindowState& s, const std::string& container);
// Says that the patch file `path` was written.
void ShowPatchWritten(WindowState& s, const std::string& path);

// The write target of `find`: its container and place, what the scan saw
// of the container, and the settings that change how finds are written;
// planned only when `patch` names a patch file.
FindTarget WriteTargetOf(const WindowState& s, const FindSelection& find, const PatchChoice& patch);

// On the worker: the target's questions, the backup copy's progress and the
// notices reach the window through `link`, and closing the window ends a
// wait for the lock.
void LinkToWindow(FindTarget& t, const WorkLink& link);

inline const WriteBackResult& WriteBackOf(const WriteBackResult& r) {
  return r;
}
inline const WriteBackResult& WriteBackOf(const EditResult& r) {
  return r.writeBack;
}

// Runs `write(target)` (a write-back or an edit: Result<WriteBackResult>
// or Result<EditResult>) on a worker thread, linked to the window; with a
// patch file chosen, the planned write is saved there. Then
// `apply(s, outcome)` runs here.
template <typename Write, typename Apply>
void RunWrite(MainState& s, FindTarget target, const PatchChoice& patch, Write write, Apply apply) {
  using Outcome = std::invoke_result_t<Write&, const FindTarget&>;
  RunWork<Outcome>(
      s,
      [target = std::move(target), patch,
       write = std::move(write)](WorkLink& link) mutable -> Outcome {
        LinkToWindow(target, link);
        Outcome written = write(std::as_const(target));
        if (written && patch.path && !written->unchanged) {
          Result<PpfPatch> saved = WritePlannedPatch(*patch.path, WriteBackOf(*written));
          if (!saved) return saved.status();
        }
        return written;
      },
      std::move(apply));
}

}  // namespace zp::app
