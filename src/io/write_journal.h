// The rollback journal of a write into a container. Before the first byte
// of the container changes, every range about to change goes to
// "<container>.zpjournal" beside the file itself (the container's path with
// symbolic links resolved), with its old and its new bytes and what
// identifies the file (its size, device and inode); the journal and its
// folder are flushed, then the container is written from the journal and
// flushed, read back, and the journal is deleted and the folder flushed. A
// journal found later belongs to a write that was cut short: putting its old
// bytes back returns the container to exactly what it was before that write.
//
// A journal is only ever applied to the file it was written for (same
// device, inode and size) and only where every byte of its ranges is still
// the write's old byte or its new byte - a write cut short leaves nothing
// else. A file changed since, by another write or another program, or a
// journal this program did not write for it, is reported and left alone.
//
// The file (all numbers little-endian):
//   8 bytes   "ZPJRNL2\n"
//   8         container size in bytes
//   8         container device
//   8         container inode
//   per range:
//     8       container offset
//     8       length L
//     L       the old bytes
//     L       the new bytes
//   8         number of ranges
//   4         CRC-32 (zlib) of everything before it
// It is written and read in bounded pieces: no size of write makes a
// journal too big to apply.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "io/write_guard.h"

namespace zp {

inline constexpr const char* kJournalExtension = ".zpjournal";

// "<container, links resolved>.zpjournal"; the path as given when it cannot
// be resolved.
std::string JournalPathOf(const std::string& container);

struct JournalRange {
  uint64_t at = 0;
  std::vector<uint8_t> before;  // the old bytes
  std::vector<uint8_t> after;   // the new bytes, as many
};

struct Journal {
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::vector<JournalRange> ranges;
};

// The journal of a write to the file `st` describes (size, device, inode);
// no ranges yet.
Journal JournalOf(const struct stat& st);

std::vector<uint8_t> EncodeJournal(const Journal& journal);
// nullopt for anything but a complete, undamaged journal whose ranges lie
// inside its container size. Reads what the recovery reads.
std::optional<Journal> DecodeJournal(std::span<const uint8_t> bytes);

// With the lock held: when a journal lies beside the container, and it
// belongs to this file and to a write of it that was cut short, puts its old
// bytes back, flushes, deletes the journal and tells "An interrupted write to
// X was undone". A journal that is damaged, of another file, or whose ranges
// hold bytes the write neither found nor wrote is left alone, and the
// failure says so and what to do. No journal: nothing happens.
Status RecoverLocked(const ContainerLock& lock, const Notice& notice);

// For everyone who opens a container: when a journal lies beside it, takes
// the lock (waiting as `options` say) and recovers as RecoverLocked. Without
// a journal nothing is opened. A journal in a folder that cannot be written
// is never applied (it could not be deleted afterwards): it is told through
// `notice` once per run of the program, and the container is read as it is.
Status RecoverInterruptedWrite(const std::string& container, const LockOptions& options,
                               const Notice& notice);

// One run of a journaled write: the bytes at `at` now and afterwards.
struct JournalRun {
  uint64_t at = 0;
  std::span<const uint8_t> before;
  std::span<const uint8_t> after;
};

// A journal being written, range by range, into a scratch file beside the
// container; Seal puts it in place. Memory stays bounded whatever the
// number and size of the ranges.
class JournalWriter {
 public:
  // `st`: the locked container's status as the plan saw it.
  static Result<JournalWriter> Begin(const ContainerLock& lock, const struct stat& st);
  // One range: `before.size()` bytes at `at`, now `before`, afterwards
  // `after` (as many bytes). Ranges must not overlap.
  Status Add(uint64_t at, std::span<const uint8_t> before, std::span<const uint8_t> after);
  uint64_t ranges() const { return count_; }
  uint64_t bytes() const { return bytes_; }

 private:
  friend Status WriteFromJournal(const ContainerLock& lock, JournalWriter&& journal,
                                 const std::function<std::string(uint64_t)>& describe,
                                 const std::string& backupPath);
  explicit JournalWriter(ScratchFile scratch) : scratch_(std::move(scratch)) {}
  // Journal bytes go out through a buffer of bounded size.
  Status Put(std::span<const uint8_t> bytes);
  Status Flush();
  std::vector<uint8_t> buffer_;
  // SIGINT and SIGTERM are held from the first journal byte to the end.
  std::unique_ptr<SignalHold> hold_ = std::make_unique<SignalHold>();
  std::string journalPath_;
  ScratchFile scratch_;
  uint64_t at_ = 0;
  uint64_t count_ = 0;
  uint64_t bytes_ = 0;
  uint32_t crc_ = 0;
};

// Seals the journal, then changes the container as it says, with SIGINT and
// SIGTERM held throughout: the new bytes, streamed from the journal, are
// written and flushed, read back and compared, and the journal is deleted.
// On a failure the old bytes are put back from the journal. `describe(n)`
// names what the first `n` bytes of the ranges, counted in order, cover.
// `backupPath` is named when the container could not be restored.
Status WriteFromJournal(const ContainerLock& lock, JournalWriter&& journal,
                        const std::function<std::string(uint64_t)>& describe,
                        const std::string& backupPath);

// WriteFromJournal of a journal of several disjoint runs, in order.
Status WriteJournaledRuns(const ContainerLock& lock, const struct stat& st,
                          std::span<const JournalRun> runs,
                          const std::function<std::string(uint64_t)>& describe,
                          const std::string& backupPath);

Status WriteJournaled(const ContainerLock& lock, const struct stat& st, uint64_t at,
                      std::span<const uint8_t> before, std::span<const uint8_t> after,
                      const std::function<std::string(uint64_t)>& describe,
                      const std::string& backupPath);

}  // namespace zp
