// What keeps two writers of one container apart and a killed writer from
// leaving litter: the exclusive lock on the container, SIGINT and SIGTERM
// held while its bytes change, scratch files with unique names that remove
// themselves, and the clean-up of scratch files a killed run left behind.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/file_io.h"
#include "core/result.h"

namespace zp {

// A line for the user that is no failure: "An interrupted write to X was
// undone", "Waiting for ...". The CLI prints it on standard error, the
// window in its status bar.
using Notice = std::function<void(const std::string& text)>;

// How long a writer waits quietly for another one before it says so.
inline constexpr int kLockQuietMilliseconds = 1000;

struct LockOptions {
  bool wait = true;  // false: fail at once when another writer holds the lock
  Notice notice;     // told once when the wait passes kLockQuietMilliseconds
  // When set and it becomes true, a wait ends as a failure (Stop, the
  // window closes; see WorkProgress::cancel).
  const std::atomic<bool>* cancel = nullptr;
};

// The exclusive flock on a container, from Acquire to destruction. The
// container is opened for reading and writing (never created); only a
// regular file is accepted, checked before anything could block.
class ContainerLock {
 public:
  static Result<ContainerLock> Acquire(const std::string& path, const LockOptions& options);

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // When the lock was taken (CLOCK_REALTIME); scratch files older than this
  // belong to writers that are gone.
  const struct timespec& since() const { return since_; }

 private:
  FileHandle fd_;
  std::string path_;
  struct timespec since_ {};
};

// Holds SIGINT and SIGTERM from construction to destruction: one that
// arrives meanwhile is remembered and raised again at the end, so a write
// in progress always runs to its end. Nests and works across threads.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  // True when SIGINT or SIGTERM arrived during the hold: long work (the
  // backup copy, the wait for the lock) stops, removes what it made and
  // returns, and the signal takes its course when the hold ends.
  static bool Arrived();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

// A scratch file with a unique name (mkstemp) in a folder, removed when the
// object goes unless it was renamed into place. While it lives, the file
// carries an flock, so the clean-up of another run can tell it from a
// leftover.
class ScratchFile {
 public:
  // `stem` is the name before the six random characters, e.g.
  // "/work/presave." or "/disc/.GAME.BIN.zpjournal.".
  static Result<ScratchFile> Create(const std::string& stem);
  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&&) = delete;
  ~ScratchFile();

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // Makes the file hold exactly `bytes`, flushed to disk. The file stays
  // open (and locked) until the object goes.
  Status Write(std::span<const uint8_t> bytes);
  // Renames the finished file to `target` and flushes the folder; it is no
  // scratch file any more and is not removed at the end.
  Status RenameTo(const std::string& target);

 private:
  ScratchFile() = default;
  FileHandle fd_;
  std::string path_;
};

// Flushes the folder that holds `path` (its entries: a rename or a delete).
Status SyncFolderOf(const std::string& path);

// Removes scratch files this program leaves beside `container` when killed
// (".NAME.bak.XXXXXX", ".NAME.zpjournal.XXXXXX") and in `workFolder`
// ("presave.tmp", "presave.XXXXXX") - only regular files, never following a
// symbolic link, only ones last changed before `lockSince` and carrying no
// live flock. Each removal is told through `notice`. An empty workFolder
// skips that folder.
void RemoveStaleScratch(const std::string& container, const std::string& workFolder,
                        const struct timespec& lockSince, const Notice& notice);

// For a reader of `container` (a scan): removes the scratch files killed
// writes left beside it (".NAME.bak.XXXXXX", ".NAME.zpjournal.XXXXXX", of
// any container of its folder), each only while no writer holds its
// container's lock, by the rules above. A folder is looked at again only
// when its entries changed since.
void RemoveStaleScratchBeside(const std::string& container, const Notice& notice);

// Removes the scratch files of replaced output files (file_io's
// WriteFileReplacing: "." + name + ".XXXXXX") that end in `extension`
// (".fsr", ".ppf") from `folder`: regular files only, carrying no live
// flock, last changed more than a few seconds ago. Each folder once per
// run of the program.
void RemoveStaleOutputScratch(const std::string& folder, const std::string& extension,
                              const Notice& notice);

}  // namespace zp
