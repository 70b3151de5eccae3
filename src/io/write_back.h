// The write-back: puts a TIM file of the same size in place of a find inside
// its container. A plain container is patched in place; in a raw CD image
// every sector that receives new bytes is read, its user data updated, its
// EDC and P/Q parity regenerated and written back, header untouched.
//
// Everything that can be checked is checked before the first byte is
// written: the replacement (a TIM, of the find's size), the container (still
// holding a TIM of that size where the find was, long enough, every touched
// sector a Mode 2 Form 1 sector) and the backup, when one is asked for. A
// failing write is undone as far as the file system lets us, and reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/result.h"
#include "core/work_progress.h"
#include "io/backup_copy.h"
#include "io/write_guard.h"

namespace zp {

// One sector's share of a find in a raw image: `length` replacement bytes,
// starting at replacement byte `source`, go to user-data position `start`
// of sector number `sector`.
struct SectorPiece {
  uint64_t sector = 0;
  uint64_t start = 0;
  uint64_t length = 0;
  uint64_t source = 0;
};

// Splits `size` stream bytes from container offset `offset` (a user-data
// position) into per-sector pieces, first sector first. Empty when `offset`
// is not on a user-data byte or `size` is 0.
std::vector<SectorPiece> RawSectorPieces(uint64_t offset, uint64_t size);

// A find inside its container and how a write into it goes: what every
// write path takes (a replace, an edit, an import), filled in one place per
// front end. A new way of writing finds is one field here.
struct FindTarget {
  std::string container;
  uint64_t offset = 0;     // container offset of the find's id byte
  uint64_t entrySize = 0;  // the find's entry size, as listed
  // Presave files go here, and leftover presave files of killed edits are
  // removed from here too.
  std::string workFolder;
  bool backup = false;  // copy the container to "<container>.bak" first
  // The find and the replacement are read by the lenient header rule.
  bool lenient = false;
  // Everything is read and checked as for a write, but neither the backup
  // nor the container is written; the result holds the bytes the write
  // would change (for a patch file).
  bool planOnly = false;
  // What the scan saw: when set, the container must still be (or not be) a
  // raw CD image, and still have this size; a file that changed kind or
  // size since is refused, the message naming both.
  std::optional<bool> expectRaw;
  std::optional<uint64_t> expectSize;
  // The container is locked for the whole read-check-backup-write-verify.
  // Without `wait`, another writer holding the lock fails the request at
  // once; with it, `notice` hears after a second that we wait.
  bool wait = true;
  // Recovered interrupted writes, removed leftovers, the wait for the lock.
  Notice notice;
  // A lock the caller already holds on the container, with an interrupted
  // write undone (the edits take it before they copy the find out, a batch
  // is planned under one lock); unset: taken here.
  const ContainerLock* lock = nullptr;
  // Asked about the container before an edit copies the find out, and
  // about the replacement file; a "No" writes nothing and fails with a
  // declined() Status. Unset: yes.
  BigFileQuestion confirmBigFile;
  // Told how far the backup copy has come; its cancel flag ends the wait
  // for the lock (see LockOptions).
  WorkProgress* progress = nullptr;
};

// How the lock on the target's container is taken.
LockOptions LockOptionsOf(const FindTarget& t);

// A write of a TIM file into a find: the target and the file.
struct WriteBackRequest : FindTarget {
  std::string replacement;  // path of the TIM file to put in its place
};

struct WriteBackResult {
  std::string container;
  bool raw = false;
  uint64_t offset = 0;
  uint64_t size = 0;
  // File positions written: [firstByte, endByte). For a raw image this spans
  // whole sectors, from the first touched sector's start to the last one's end.
  uint64_t firstByte = 0;
  uint64_t endByte = 0;
  // Raw image: the numbers of the sectors rewritten, ascending and contiguous.
  std::vector<uint64_t> sectors;
  std::string backupPath;  // empty when no backup was made
  // The replacement holds the bytes the find holds already: nothing was
  // written, no backup was made, and the fields below are empty.
  bool unchanged = false;
  // planOnly: the file's bytes [firstByte, endByte) now and after the write.
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
};

// The backup path of a container: its path with ".bak" appended.
std::string BackupPathOf(const std::string& container);

// Reads the replacement file and checks it ("Please, select good TIM file!",
// "TIM sizes must be equal!"), then, with the container locked, undoes an
// interrupted earlier write, removes leftovers, checks the container and
// writes the find through the rollback journal (io/write_journal.h). A
// replacement that changes no byte of the find writes nothing (`unchanged`).
// On
// failure the message says what failed; no container byte and no backup has
// been written unless the message says so.
Result<WriteBackResult> WriteBack(const WriteBackRequest& request);

// With the lock held: the container's status, and whether it is a raw CD
// image now. Refuses a container that is not what `expectRaw` and
// `expectSize` say the scan saw, and one that starts with the sync pattern
// but is not whole sectors (a raw image that gained or lost bytes), which
// must never be written as a plain file.
Result<bool> ContainerKindForWrite(const ContainerLock& lock, const std::optional<bool>& expectRaw,
                                   const std::optional<uint64_t>& expectSize, struct stat& st);

// One run of a file to overwrite: the bytes there now and the new ones.
struct RangeWrite {
  uint64_t at = 0;
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
};

// Refusal texts.
inline constexpr const char* kBadTimMessage = "Please, select good TIM file!";
inline constexpr const char* kSizeMismatchMessage = "TIM sizes must be equal!";

}  // namespace zp
