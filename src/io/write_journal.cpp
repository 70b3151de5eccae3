/*
 * Keeps a rollback journal for each write into a container, and uses it both to carry the write
 * out and to undo one that was cut short. A write builds the journal through JournalWriter (Begin,
 * then Add per range) in a scratch file. WriteFromJournal seals it with its count and CRC and
 * renames it beside the container, then streams the new bytes from it into the container, flushes,
 * reads them back and deletes it; on a failure the same journal's old bytes are put back.
 * WalkJournal is the one parser: recovery, writing, verifying and DecodeJournal all walk the
 * ranges through it with different visitors. RecoverLocked and RecoverInterruptedWrite find a
 * journal a killed write left and undo it through UndoFrom, always with the container's lock held.
 */
#include "io/write_journal.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include "core/container.h"
#include "core/file_io.h"
#include "core/hex.h"

namespace zp {

namespace {

// A file that does not start with these eight bytes counts as damaged and is never applied.
constexpr char kMagic[8] = {'Z', 'P', 'J', 'R', 'N', 'L', '2', '\n'};
// 32 bytes. Example: one range of 4 bytes makes a journal of 32 + 16 + 4 + 4 + 12 = 68 bytes,
// whose ranges end at 56 and whose CRC covers the first 64.
constexpr uint64_t kHeadSize = 8 + 3 * 8;  // magic, size, device, inode
constexpr uint64_t kRangeHeadSize = 16;    // offset, length
constexpr uint64_t kTailSize = 8 + 4;      // count, CRC
// Journals and containers are read and written in pieces of this many
// bytes at most: memory stays bounded whatever a write changes.
constexpr uint64_t kPiece = uint64_t{1} << 20;
// The container is written in pieces of this many bytes: a kill between
// two of them is one of the moments the journal has to cover.
constexpr uint64_t kWritePiece = 16 * sector::kSize;

// Little-endian: 0x0102 becomes the bytes 02 01 followed by six zeros, the order Load64 reads
// back.
void Put64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t b[8];
  Put64(b, v);
  out.insert(out.end(), b, b + 8);
}

// Starts at the last byte and shifts it up, so p[0] ends lowest; the inverse of Put64.
uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Called first with an empty span to get zlib's starting value, then fed piece by piece; chaining
// gives the same CRC as one call over all the bytes.
uint32_t CrcUpdate(uint32_t crc, std::span<const uint8_t> bytes) {
  // Pieces stay far below the 4 GiB zlib takes at once.
  return static_cast<uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// A journal that is already gone counts as removed; the folder is flushed so the deletion is on
// disk before the write is treated as finished.
Status RemoveJournal(const std::string& journalPath) {
  if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT)
    return Status::Fail(ErrnoMessage("Cannot delete", journalPath, errno));
  return SyncFolderOf(journalPath);
}

// Writes `bytes` at `at` piece by piece; `written` counts what reached the
// file.
Status WritePieces(int fd, std::span<const uint8_t> bytes, uint64_t at, const std::string& path,
                   uint64_t& written) {
  // PwriteAll reports through `put` what got out even when it fails, so `written` tells the caller
  // how far the container changed, which decides whether an undo is needed.
  written = 0;
  while (written < bytes.size()) {
    const uint64_t n = std::min<uint64_t>(kWritePiece, bytes.size() - written);
    uint64_t put = 0;
    Status s = PwriteAll(fd, bytes.subspan(written, n), at + written, path, &put);
    written += put;
    if (!s) return s;
  }
  return Status::Ok();
}

// Reads `out.size()` bytes of a journal at `at`.
using JournalRead = std::function<Status(uint64_t at, std::span<uint8_t> out)>;
// One range of a journal: its container offset, length, and where its old
// bytes start in the journal (the new ones follow them).
using RangeVisit = std::function<Status(uint64_t at, uint64_t length, uint64_t oldAt)>;

// The three fields of the journal's head, as read back.
struct JournalHead {
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Checks a journal of `total` bytes - magic, CRC (when `checkCrc`), every
// range inside the recorded size, the ranges ending exactly at the count,
// which matches them - and visits its ranges in order. A failure is a read
// error (or a visit's); nullopt a damaged journal.
Result<std::optional<JournalHead>> WalkJournal(const JournalRead& read, uint64_t total,
                                               bool checkCrc, const RangeVisit& visit) {
  using Damaged = std::optional<JournalHead>;
  // Too short to hold a head and a tail: damage, not a read error.
  if (total < kHeadSize + kTailSize) return Damaged();
  uint8_t head[kHeadSize];
  if (Status s = read(0, head); !s) return s;
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return Damaged();
  uint8_t tail[kTailSize];
  const uint64_t end = total - kTailSize;  // where the ranges end
  if (Status s = read(end, tail); !s) return s;
  // The CRC covers everything up to and including the count (end + 8), not its own four bytes, and
  // is read in pieces of at most kPiece.
  if (checkCrc) {
    std::vector<uint8_t> piece(std::min<uint64_t>(kPiece, end + 8));
    uint32_t crc = CrcUpdate(0, {});
    for (uint64_t at = 0; at < end + 8; at += piece.size()) {
      std::span<uint8_t> part(piece.data(), std::min<uint64_t>(piece.size(), end + 8 - at));
      if (Status s = read(at, part); !s) return s;
      crc = CrcUpdate(crc, part);
    }
    if (crc != LoadLe32(tail + 8)) return Damaged();
  }
  JournalHead j;
  j.size = Load64(head + 8);
  j.device = Load64(head + 16);
  j.inode = Load64(head + 24);
  const uint64_t count = Load64(tail);
  uint64_t pos = kHeadSize;
  // pos never passes end: each step checks the room left before it advances, so end - pos cannot
  // wrap.
  for (uint64_t i = 0; i < count; ++i) {
    if (end - pos < kRangeHeadSize) return Damaged();
    uint8_t r[kRangeHeadSize];
    if (Status s = read(pos, r); !s) return s;
    const uint64_t at = Load64(r);
    const uint64_t length = Load64(r + 8);
    pos += kRangeHeadSize;
    // Compares with half the room rather than doubling length, so a huge length cannot overflow;
    // e.g. 10 bytes left admit a length of at most 5.
    if (length > (end - pos) / 2) return Damaged();
    // The range must lie inside the recorded container size, tested without computing at + length.
    if (at > j.size || length > j.size - at) return Damaged();
    if (visit)
      if (Status s = visit(at, length, pos); !s) return s;
    pos += 2 * length;
  }
  // Bytes left between the last range and the count mean the count is wrong.
  if (pos != end) return Damaged();
  return Damaged(j);
}

// The journal beside a container, open.
struct OpenJournal {
  std::string path;
  FileHandle fd;
  uint64_t total = 0;
};

// The reader refers to `j`, so that OpenJournal must outlive it.
JournalRead ReaderOf(const OpenJournal& j) {
  return
      [&j](uint64_t at, std::span<uint8_t> out) { return PreadExact(j.fd.get(), out, at, j.path); };
}

// What is left to say after a journal was not applied.
std::string NotApplied(const std::string& path) {
  return "; it was not applied. If " + Quoted(path) +
         " is as it should be, delete the journal; otherwise restore the file from its backup";
}

// With the lock held: undoes the write the journal at `j` records, after
// checking that it is this file's and that every byte of its ranges is the
// write's old or new byte.
Status UndoFrom(const ContainerLock& lock, OpenJournal& j) {
  const std::string& path = lock.path();
  const JournalRead read = ReaderOf(j);
  // The first walk checks the CRC and the structure only; if it fails nothing in the container is
  // touched. A failed Result is a read error, an empty optional damage, hence the two messages.
  Result<std::optional<JournalHead>> head = WalkJournal(read, j.total, true, {});
  if (!head)
    return Status::Fail("The journal " + Quoted(j.path) +
                        " of an interrupted write cannot be read (" + head.message() + ")" +
                        NotApplied(path));
  if (!*head)
    return Status::Fail("The journal " + Quoted(j.path) + " of an interrupted write is damaged" +
                        NotApplied(path));
  // Identity is checked against the locked, open file, so a journal is never applied to another
  // file that took this path.
  struct stat st {};
  if (::fstat(lock.fd(), &st) != 0) return Status::Fail(ErrnoMessage("Cannot read", path, errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if ((*head)->device != static_cast<uint64_t>(st.st_dev) ||
      (*head)->inode != static_cast<uint64_t>(st.st_ino))
    return Status::Fail("The journal " + Quoted(j.path) + " was not written for " + Quoted(path) +
                        " (it names another file)" + NotApplied(path));
  if ((*head)->size != size)
    return Status::Fail("The journal " + Quoted(j.path) + " does not match " + Quoted(path) +
                        " (written for " + std::to_string((*head)->size) + " bytes, the file has " +
                        std::to_string(size) + ")" + NotApplied(path));

  // Every byte must be the write's old or new one: anything else was
  // written since, and putting old bytes there would lose it.
  std::vector<uint8_t> now, old, fresh;
  // The second walk compares every byte, in pieces of at most kPiece, with the old byte and the
  // new byte; the first byte that is neither stops everything before any write.
  auto check = [&](uint64_t at, uint64_t length, uint64_t oldAt) -> Status {
    for (uint64_t done = 0; done < length;) {
      const uint64_t n = std::min(kPiece, length - done);
      now.resize(n);
      old.resize(n);
      fresh.resize(n);
      if (Status s = PreadExact(lock.fd(), now, at + done, path); !s) return s;
      if (Status s = read(oldAt + done, old); !s) return s;
      if (Status s = read(oldAt + length + done, fresh); !s) return s;
      for (uint64_t i = 0; i < n; ++i)
        if (now[i] != old[i] && now[i] != fresh[i])
          return Status::Fail("The journal " + Quoted(j.path) + " does not match " + Quoted(path) +
                              ": byte 0x" + Hex(at + done + i) +
                              " is neither the old nor the new byte of the interrupted write (the "
                              "file was changed since)" +
                              NotApplied(path));
      done += n;
    }
    return Status::Ok();
  };
  if (Result<std::optional<JournalHead>> checked = WalkJournal(read, j.total, false, check);
      !checked)
    return checked.status();

  // Signals are held only once every check has passed: from here the container changes and the
  // undo must run to its end.
  SignalHold hold;
  // Only the bytes that differ are written: the write may have stopped
  // half-way for want of room, where the old bytes still stand.
  auto undo = [&](uint64_t at, uint64_t length, uint64_t oldAt) -> Status {
    for (uint64_t done = 0; done < length;) {
      const uint64_t n = std::min(kPiece, length - done);
      old.resize(n);
      now.resize(n);
      if (Status s = read(oldAt + done, old); !s) return s;
      if (Status s = PreadExact(lock.fd(), now, at + done, path); !s) return s;
      // Writes only from the first to the last differing byte of each piece. Example: old 1 2 3 4
      // and now 1 9 9 4 give from = 1 and a span of two old bytes, written at at + done + 1.
      const auto first = std::mismatch(old.begin(), old.end(), now.begin()).first;
      if (first != old.end()) {
        // base() of the reverse position is one past the last byte that differs.
        const auto last = std::mismatch(old.rbegin(), old.rend(), now.rbegin()).first.base();
        const uint64_t from = static_cast<uint64_t>(first - old.begin());
        const std::span<const uint8_t> changed(&*first, static_cast<size_t>(last - first));
        if (Status s = PwriteAll(lock.fd(), changed, at + done + from, path); !s) return s;
      }
      done += n;
    }
    return Status::Ok();
  };
  // The structure was checked by the first walk, so this one skips the CRC.
  if (Result<std::optional<JournalHead>> undone = WalkJournal(read, j.total, false, undo); !undone)
    return Status::Fail(undone.message() + "; the journal " + Quoted(j.path) +
                        " was kept to try again");
  // The journal goes only after the old bytes are flushed; if this fails the journal stays, and a
  // retry still passes the byte check since every byte is now an old one.
  if (::fsync(lock.fd()) != 0)
    return Status::Fail(ErrnoMessage("Cannot flush", path, errno) + "; the journal " +
                        Quoted(j.path) + " was kept to try again");
  return RemoveJournal(j.path);
}

// Looks at the journal without following a link; a missing journal is an empty optional, not a
// failure.
Result<std::optional<OpenJournal>> OpenJournalOf(const std::string& path) {
  OpenJournal j;
  j.path = JournalPathOf(path);
  struct stat jst {};
  if (::lstat(j.path.c_str(), &jst) != 0) {
    if (errno == ENOENT) return std::optional<OpenJournal>();
    return Status::Fail(ErrnoMessage("Cannot look at the journal", j.path, errno));
  }
  Result<FileHandle> fd = OpenRegularFile(j.path, O_RDONLY | O_NOFOLLOW, &jst);
  if (!fd)
    return Status::Fail("The journal " + Quoted(j.path) +
                        " of an interrupted write cannot be read (" + fd.message() + ")" +
                        NotApplied(path));
  j.fd = std::move(*fd);
  // The size taken by lstat before opening becomes the journal's total.
  j.total = static_cast<uint64_t>(jst.st_size);
  return std::optional<OpenJournal>(std::move(j));
}

// Journals already told about in this run (a folder that cannot be written).
std::mutex gToldMutex;
// Journal paths already reported, guarded by gToldMutex so callers on several threads report each
// path once per run.
std::set<std::string> gTold;

}  // namespace

std::string JournalPathOf(const std::string& container) {
  char resolved[PATH_MAX];
  // When realpath fails, e.g. for a file that does not exist, the path as given is used.
  if (::realpath(container.c_str(), resolved) != nullptr)
    return std::string(resolved) + kJournalExtension;
  return container + kJournalExtension;
}

Journal JournalOf(const struct stat& st) {
  Journal j;
  j.size = static_cast<uint64_t>(st.st_size);
  j.device = static_cast<uint64_t>(st.st_dev);
  j.inode = static_cast<uint64_t>(st.st_ino);
  return j;
}

// Builds a whole journal in memory in the same layout JournalWriter streams out.
std::vector<uint8_t> EncodeJournal(const Journal& j) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  Put64(out, j.size);
  Put64(out, j.device);
  Put64(out, j.inode);
  for (const JournalRange& r : j.ranges) {
    Put64(out, r.at);
    Put64(out, r.before.size());
    out.insert(out.end(), r.before.begin(), r.before.end());
    // The new bytes are copied and resized to the old length: shorter ones get zeros appended,
    // longer ones are cut, so each range holds exactly 2L bytes. Example: 4 old bytes and 2 new
    // ones give two zeros after the new ones.
    std::vector<uint8_t> after = r.after;
    after.resize(r.before.size());
    out.insert(out.end(), after.begin(), after.end());
  }
  Put64(out, j.ranges.size());
  const uint32_t crc = CrcUpdate(CrcUpdate(0, {}), out);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return out;
}

std::optional<Journal> DecodeJournal(std::span<const uint8_t> in) {
  // Checks bounds without computing at + size; a read past the end fails, which DecodeJournal
  // turns into nullopt.
  auto read = [in](uint64_t at, std::span<uint8_t> out) {
    if (at > in.size() || out.size() > in.size() - at)
      return Status::Fail("the journal ended early");
    std::copy_n(in.data() + at, out.size(), out.data());
    return Status::Ok();
  };
  Journal j;
  auto visit = [&](uint64_t at, uint64_t length, uint64_t oldAt) {
    JournalRange r;
    r.at = at;
    // Copies straight from `in`: WalkJournal visits a range only after checking its 2 * length
    // bytes lie before the count.
    r.before.assign(in.data() + oldAt, in.data() + oldAt + length);
    r.after.assign(in.data() + oldAt + length, in.data() + oldAt + 2 * length);
    j.ranges.push_back(std::move(r));
    return Status::Ok();
  };
  Result<std::optional<JournalHead>> head = WalkJournal(read, in.size(), true, visit);
  // A read error and damage both become nullopt.
  if (!head || !*head) return std::nullopt;
  j.size = (*head)->size;
  j.device = (*head)->device;
  j.inode = (*head)->inode;
  return j;
}

Status RecoverLocked(const ContainerLock& lock, const Notice& notice) {
  // Scratch journals of killed writes lie beside the real file, which a
  // symbolic link may put into another folder than the writer's sweep.
  if (const std::string real = JournalPathOf(lock.path()); real != lock.path() + kJournalExtension)
    RemoveStaleScratch(real.substr(0, real.size() - std::string_view(kJournalExtension).size()),
                       std::string(), lock.since(), notice);
  Result<std::optional<OpenJournal>> j = OpenJournalOf(lock.path());
  if (!j) return j.status();
  // No journal: nothing to undo and nothing to tell.
  if (!*j) return Status::Ok();
  if (Status s = UndoFrom(lock, **j); !s) return s;
  if (notice) notice("An interrupted write to " + Quoted(lock.path()) + " was undone");
  return Status::Ok();
}

Status RecoverInterruptedWrite(const std::string& container, const LockOptions& options,
                               const Notice& notice) {
  const std::string journalPath = JournalPathOf(container);
  struct stat jst {};
  // Any lstat failure, not only a missing journal, lets the container be opened without taking the
  // lock.
  if (::lstat(journalPath.c_str(), &jst) != 0) return Status::Ok();
  // A journal that could not be deleted once applied would be applied
  // again on every opening: one in a folder that cannot be written is only
  // told about.
  const std::string folder = FolderPart(journalPath);
  // An empty folder part means the current folder.
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
    std::lock_guard<std::mutex> guard(gToldMutex);
    // insert reports true only the first time a path is seen, so each journal is told about once.
    if (gTold.insert(journalPath).second && notice)
      notice("The journal " + Quoted(journalPath) +
             " lies in a folder that cannot be written; it " + "was not applied and " +
             Quoted(container) + " is read as it is");
    return Status::Ok();
  }
  Result<ContainerLock> lock = ContainerLock::Acquire(container, options);
  if (!lock)
    return Status::Fail("An interrupted write to " + Quoted(container) +
                        " cannot be undone: " + lock.message());
  return RecoverLocked(*lock, notice);
}

Result<JournalWriter> JournalWriter::Begin(const ContainerLock& lock, const struct stat& st) {
  const std::string journalPath = JournalPathOf(lock.path());
  // The stem ".NAME.zpjournal." in the resolved folder gives the scratch names RemoveStaleScratch
  // sweeps, so a killed run's half-written journal is removed later and is never read as a real
  // journal.
  Result<ScratchFile> scratch =
      ScratchFile::Create(FolderPart(journalPath) + "." + FileNamePart(journalPath) + ".");
  if (!scratch) return scratch.status();
  // Empties the file so the writes, which start at offset zero, leave nothing else behind.
  if (::ftruncate(scratch->fd(), 0) != 0)
    return Status::Fail(ErrnoMessage("Cannot write", scratch->path(), errno));
  JournalWriter w(std::move(*scratch));
  w.journalPath_ = journalPath;
  w.crc_ = CrcUpdate(0, {});
  std::vector<uint8_t> head(kMagic, kMagic + sizeof kMagic);
  Put64(head, static_cast<uint64_t>(st.st_size));
  Put64(head, static_cast<uint64_t>(st.st_dev));
  Put64(head, static_cast<uint64_t>(st.st_ino));
  // The head goes through Put so the CRC covers it from the first byte.
  if (Status s = w.Put(head); !s) return s;
  return w;
}

Status JournalWriter::Put(std::span<const uint8_t> bytes) {
  // The CRC is updated over the bytes as given, before buffering, so it follows the file's order.
  crc_ = CrcUpdate(crc_, bytes);
  while (!bytes.empty()) {
    // Example: with kPiece - 10 bytes buffered and 30 coming, 10 fill the buffer, it is flushed,
    // and 20 stay buffered.
    const uint64_t n = std::min<uint64_t>(bytes.size(), kPiece - buffer_.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
    bytes = bytes.subspan(n);
    if (buffer_.size() == kPiece)
      if (Status s = Flush(); !s) return s;
  }
  return Status::Ok();
}

Status JournalWriter::Flush() {
  // at_ is the file offset of the buffer's first byte; afterwards it counts every byte written,
  // which becomes the journal's total.
  if (Status s = PwriteAll(scratch_.fd(), buffer_, at_, scratch_.path()); !s) return s;
  at_ += buffer_.size();
  buffer_.clear();
  return Status::Ok();
}

Status JournalWriter::Add(uint64_t at, std::span<const uint8_t> before,
                          std::span<const uint8_t> after) {
  uint8_t head[kRangeHeadSize];
  Put64(head, at);
  // The length field is before.size(); at most that many new bytes follow the old ones.
  Put64(head + 8, before.size());
  if (Status s = Put(head); !s) return s;
  if (Status s = Put(before); !s) return s;
  if (Status s = Put(after.first(std::min(after.size(), before.size()))); !s) return s;
  ++count_;
  bytes_ += before.size();
  return Status::Ok();
}

Status WriteFromJournal(const ContainerLock& lock, JournalWriter&& journal,
                        const std::function<std::string(uint64_t)>& describe,
                        const std::string& backupPath) {
  const std::string& path = lock.path();
  // Moving into a local keeps the writer, its SignalHold and its scratch file until return, so
  // signals stay held throughout and an unsealed scratch file goes on an early return.
  JournalWriter w = std::move(journal);
  const std::string journalPath = w.journalPath_;
  {
    uint8_t tail[kTailSize];
    Put64(tail, w.count_);
    // The count goes through Put so the CRC covers it; the CRC bytes are appended to the buffer
    // directly, outside the CRC.
    Status s = w.Put(std::span<const uint8_t>(tail, 8));
    const uint32_t crc = w.crc_;
    for (int i = 0; i < 4; ++i) tail[8 + i] = static_cast<uint8_t>(crc >> (8 * i));
    w.buffer_.insert(w.buffer_.end(), tail + 8, tail + 12);
    if (s) s = w.Flush();
    // The journal is flushed before the rename, and RenameTo flushes the folder, so the journal is
    // on disk before any container byte changes.
    if (s && ::fsync(w.scratch_.fd()) != 0)
      s = Status::Fail(ErrnoMessage("Cannot write", w.scratch_.path(), errno));
    if (s) s = w.scratch_.RenameTo(journalPath);
    if (!s) {
      ::unlink(journalPath.c_str());
      return Status::Fail(s.message() + "; nothing was written to " + Quoted(path));
    }
  }
  OpenJournal j;
  j.path = journalPath;
  // After the rename the scratch object still holds the file open; a duplicate descriptor reads it
  // back. If dup fails, j.fd stays empty and the write stops before touching the container.
  j.fd = FileHandle(::dup(w.scratch_.fd()));
  // at_ after the last flush is the sealed journal's full size.
  j.total = w.at_;
  const JournalRead read = ReaderOf(j);

  // Puts the old bytes back over what was written; the journal goes once
  // they are safe.
  uint64_t total = 0;
  auto undo = [&]() -> std::string {
    // Nothing reached the container, so the journal is simply deleted.
    if (total == 0) {
      (void)RemoveJournal(journalPath);
      return "; the container was not changed";
    }
    const std::string part = describe(total);
    // UndoFrom checks the journal and every byte again before putting old bytes back; when it
    // fails the journal stays for the next opening.
    if (j.fd && UndoFrom(lock, j))
      return "; " + part + " had been written and were put back as they were";
    std::string where = backupPath.empty()
                            ? std::string()
                            : "; the backup " + Quoted(backupPath) + " holds it as it was";
    return "; " + part + " may be changed and could not be restored yet: the journal " +
           Quoted(journalPath) + " undoes the write the next time the file is opened" + where;
  };
  if (!j.fd) return Status::Fail(ErrnoMessage("Cannot read", journalPath, errno) + undo());

  std::vector<uint8_t> piece, check;
  // New bytes lie after the old ones, at oldAt + length; they are read in kPiece pieces and
  // written in kWritePiece pieces.
  auto write = [&](uint64_t at, uint64_t length, uint64_t oldAt) -> Status {
    for (uint64_t done = 0; done < length;) {
      const uint64_t n = std::min(kPiece, length - done);
      piece.resize(n);
      if (Status s = read(oldAt + length + done, piece); !s) return s;
      uint64_t put = 0;
      Status s = WritePieces(lock.fd(), piece, at + done, path, put);
      // total grows even when a write failed part-way, so undo() knows the container changed.
      total += put;
      if (!s) return s;
      done += n;
    }
    return Status::Ok();
  };
  if (Result<std::optional<JournalHead>> r = WalkJournal(read, j.total, false, write); !r)
    return Status::Fail(r.message() + undo());
  if (::fsync(lock.fd()) != 0)
    return Status::Fail(ErrnoMessage("Cannot flush", path, errno) + undo());

  bool differs = false;
  // Once a difference is found, each loop ends at once; the walk still passes the remaining ranges
  // without reading them.
  auto verify = [&](uint64_t at, uint64_t length, uint64_t oldAt) -> Status {
    for (uint64_t done = 0; done < length && !differs;) {
      const uint64_t n = std::min(kPiece, length - done);
      piece.resize(n);
      check.resize(n);
      if (Status s = read(oldAt + length + done, piece); !s) return s;
      if (Status s = PreadExact(lock.fd(), check, at + done, path); !s) return s;
      differs = piece != check;
      done += n;
    }
    return Status::Ok();
  };
  if (Result<std::optional<JournalHead>> r = WalkJournal(read, j.total, false, verify); !r)
    return Status::Fail(r.message() + undo());
  if (differs)
    return Status::Fail("The bytes read back from " + Quoted(path) + " differ from those written" +
                        undo());

  // The journal is still there and every byte now is its new byte, so it passes UndoFrom's checks
  // and the next opening would undo the write; the message says so.
  if (Status s = RemoveJournal(journalPath); !s)
    return Status::Fail(s.message() + "; the new bytes are in place, but the next opening of " +
                        Quoted(path) + " undoes them");
  return Status::Ok();
}

Status WriteJournaledRuns(const ContainerLock& lock, const struct stat& st,
                          std::span<const JournalRun> runs,
                          const std::function<std::string(uint64_t)>& describe,
                          const std::string& backupPath) {
  // A failure before sealing leaves the container untouched; the writer's scratch file goes with
  // w.
  Result<JournalWriter> w = JournalWriter::Begin(lock, st);
  if (!w) return Status::Fail(w.message() + "; nothing was written to " + Quoted(lock.path()));
  for (const JournalRun& r : runs)
    if (Status s = w->Add(r.at, r.before, r.after); !s)
      return Status::Fail(s.message() + "; nothing was written to " + Quoted(lock.path()));
  return WriteFromJournal(lock, std::move(*w), describe, backupPath);
}

Status WriteJournaled(const ContainerLock& lock, const struct stat& st, uint64_t at,
                      std::span<const uint8_t> before, std::span<const uint8_t> after,
                      const std::function<std::string(uint64_t)>& describe,
                      const std::string& backupPath) {
  // One run as a one-element span; `run` lives until the call returns.
  const JournalRun run{at, before, after};
  return WriteJournaledRuns(lock, st, std::span<const JournalRun>(&run, 1), describe, backupPath);
}

}  // namespace zp
