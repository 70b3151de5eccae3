// The rollback journal of a write into a container. Before the first byte
// of the container changes, the old bytes of every range about to change go
// to "<container>.zpjournal" beside it, with what identifies the container
// (its size and modification time); the journal and its folder are flushed,
// then the container is written and flushed, then the journal is deleted and
// the folder flushed. A journal found later belongs to a write that was cut
// short: putting its old bytes back returns the container to exactly what it
// was before that write.
//
// The file (all numbers little-endian):
//   8 bytes   "ZPJRNL1\n"
//   8         container size in bytes
//   8         modification time before the write: seconds since 1970
//   8         and nanoseconds
//   8         number of ranges N
//   N x 16    each range: container offset, length
//   ...       the old bytes of every range, in order
//   4         CRC-32 (zlib) of everything before it
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "io/write_guard.h"

namespace zp {

inline constexpr const char* kJournalExtension = ".zpjournal";
// No journal of this program is larger: the largest find spans about 1,500
// sectors.
inline constexpr uint64_t kJournalLimit = uint64_t{64} << 20;

// "<container>.zpjournal"
std::string JournalPathOf(const std::string& container);

struct JournalRange {
  uint64_t at = 0;
  std::vector<uint8_t> old;
};

struct Journal {
  uint64_t size = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;
  std::vector<JournalRange> ranges;
};

std::vector<uint8_t> EncodeJournal(const Journal& journal);
// nullopt for anything but a complete, undamaged journal whose ranges lie
// inside its container size.
std::optional<Journal> DecodeJournal(std::span<const uint8_t> bytes);

// With the lock held: when a journal lies beside the container, puts its old
// bytes back, flushes, deletes the journal and tells "An interrupted write to
// X was undone". A journal that does not match the container (another size,
// a modification time before the recorded one) or is damaged is left alone,
// and the failure says so. No journal: nothing happens.
Status RecoverLocked(const ContainerLock& lock, const Notice& notice);

// For everyone who opens a container: when a journal lies beside it, takes
// the lock (waiting as `options` say) and recovers as RecoverLocked. Without
// a journal nothing is opened.
Status RecoverInterruptedWrite(const std::string& container, const LockOptions& options,
                               const Notice& notice);

// Changes `after.size()` bytes at `at` in the locked container from
// `before` (what it holds now) to `after`, journaled as above, with SIGINT
// and SIGTERM held throughout. Then reads the bytes back; if they differ, the
// old bytes are put back and the write fails. `describe(written)` names what
// the first `written` bytes cover for messages. `st` is the container's
// status as the plan saw it.
// One run of a journaled write: the bytes at `at` now and afterwards.
struct JournalRun {
  uint64_t at = 0;
  std::span<const uint8_t> before;
  std::span<const uint8_t> after;
};

// WriteJournaled for several disjoint runs, written in order under one
// journal; `describe` is told how many bytes of the runs, counted in order,
// were written.
Status WriteJournaledRuns(const ContainerLock& lock, const struct stat& st,
                          std::span<const JournalRun> runs,
                          const std::function<std::string(uint64_t)>& describe,
                          const std::string& backupPath);

Status WriteJournaled(const ContainerLock& lock, const struct stat& st, uint64_t at,
                      std::span<const uint8_t> before, std::span<const uint8_t> after,
                      const std::function<std::string(uint64_t)>& describe,
                      const std::string& backupPath);

}  // namespace zp
