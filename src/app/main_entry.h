// Opening a find into the current entry: undoing an interrupted write
// before its container is read, the Info view with its header editor, the
// CLUT selector, and opening it again at another bit depth.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "view/entry.h"

namespace zp::app {

struct FindState;
struct MainState;
struct WindowState;

// Reads the find into the current entry and fills the Info view and the
// CLUT selector; false on any failure (nothing is shown for it). When the
// container cannot be read (gone, unreadable) the reason is put into
// `unreadable`, if given.
bool OpenEntryIntoState(MainState& s, const std::string& source, uint64_t offset,
                        uint64_t byteCount, OpenMode mode, std::string* unreadable = nullptr);
// Empties the current entry: header, CLUT, pixels, palette and images.
void EntryReset(MainState& s);
void ClearInfoView(FindState& s);
// The CLUT on view, from 0: the one picked in the CLUT selector, for every
// kind with a grid (kinds 161 and 241 too, as the colour edit writes there).
int ShownClut(const FindState& s);
// Empties and disables the value field and "Save Changes": another find is
// opened or a list changed, so the value typed belongs to no find on view.
void ClearHeaderEditor(FindState& s);
// The bit-depth selector: the find opened again as stored ("Real") or read
// at another depth.
void OnBitDepthChanged(MainState& s, int index);

// Where the notices of writes on the window's thread go (an interrupted
// write undone, a journal that cannot be applied): the status bar and
// standard error. Work on a worker thread uses WorkLink::Notice.
std::function<void(const std::string&)> WriteNotice(WindowState& s);
// Undoes an interrupted write to `container` before it is read, when no
// other writer holds it (the window's thread never waits), and tells the
// user in an "Information" box; a journal that cannot be applied is told
// through WriteNotice.
void RecoverBeforeReading(WindowState& s, const std::string& container);
// Whether a journal of an interrupted write lies beside `container`.
bool WriteInterruptedBeside(const std::string& container);
// Runs `then` at once when no interrupted write lies beside `container`;
// else first undoes it on a worker, waiting there for another writer
// (Stop ends the wait), tells what was done, then runs `then`.
void RecoverThen(MainState& s, const std::string& container, std::function<void(MainState&)> then);

}  // namespace zp::app
