#include "io/write_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/container.h"
#include "core/file_io.h"

namespace zp {

namespace {

constexpr char kMagic[8] = {'Z', 'P', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr uint64_t kFixedSize = 8 + 4 * 8;  // magic, size, mtime, count
constexpr uint64_t kRangeSize = 16;
constexpr uint64_t kCrcSize = 4;
// The container is written in pieces of this many bytes: a kill between
// two of them is one of the moments the journal has to cover.
constexpr uint64_t kWritePiece = 16 * sector::kSize;

void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t Crc(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB at once; journals stay far below.
  crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
  return static_cast<uint32_t>(crc);
}

bool Older(const struct timespec& t, int64_t seconds, int64_t nanoseconds) {
  return t.tv_sec < seconds || (t.tv_sec == seconds && t.tv_nsec < nanoseconds);
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

Status RemoveJournal(const std::string& journalPath) {
  if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT)
    return Status::Fail(ErrnoMessage("Cannot delete", journalPath, errno));
  return SyncFolderOf(journalPath);
}

// Writes `bytes` at `at` piece by piece; `written` counts what reached the
// file.
Status WritePieces(int fd, std::span<const uint8_t> bytes, uint64_t at, const std::string& path,
                   uint64_t& written) {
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

}  // namespace

std::string JournalPathOf(const std::string& container) {
  return container + kJournalExtension;
}

std::vector<uint8_t> EncodeJournal(const Journal& j) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  Put64(out, j.size);
  Put64(out, static_cast<uint64_t>(j.mtimeSeconds));
  Put64(out, static_cast<uint64_t>(j.mtimeNanoseconds));
  Put64(out, j.ranges.size());
  for (const JournalRange& r : j.ranges) {
    Put64(out, r.at);
    Put64(out, r.old.size());
  }
  for (const JournalRange& r : j.ranges) out.insert(out.end(), r.old.begin(), r.old.end());
  uint32_t crc = Crc(out);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return out;
}

std::optional<Journal> DecodeJournal(std::span<const uint8_t> in) {
  if (in.size() < kFixedSize + kCrcSize || in.size() > kJournalLimit) return std::nullopt;
  if (std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  const uint64_t body = in.size() - kCrcSize;
  if (Crc(in.first(body)) != LoadLe32(in.data() + body)) return std::nullopt;
  Journal j;
  j.size = Load64(in.data() + 8);
  j.mtimeSeconds = static_cast<int64_t>(Load64(in.data() + 16));
  j.mtimeNanoseconds = static_cast<int64_t>(Load64(in.data() + 24));
  const uint64_t count = Load64(in.data() + 32);
  if (count > (body - kFixedSize) / kRangeSize) return std::nullopt;
  uint64_t data = kFixedSize + count * kRangeSize;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* r = in.data() + kFixedSize + i * kRangeSize;
    JournalRange range;
    range.at = Load64(r);
    const uint64_t length = Load64(r + 8);
    if (length > body - data) return std::nullopt;
    if (range.at > j.size || length > j.size - range.at) return std::nullopt;
    range.old.assign(in.data() + data, in.data() + data + length);
    data += length;
    j.ranges.push_back(std::move(range));
  }
  if (data != body) return std::nullopt;
  return j;
}

Status RecoverLocked(const ContainerLock& lock, const Notice& notice) {
  const std::string& path = lock.path();
  const std::string journalPath = JournalPathOf(path);
  struct stat jst {};
  if (::lstat(journalPath.c_str(), &jst) != 0) {
    if (errno == ENOENT) return Status::Ok();
    return Status::Fail(ErrnoMessage("Cannot look at the journal", journalPath, errno));
  }
  const std::string leftAlone = "; it was left alone and " + Quoted(path) + " was not changed";
  Result<FileHandle> jf = OpenRegularFile(journalPath, O_RDONLY | O_NOFOLLOW, &jst);
  if (!jf)
    return Status::Fail("The journal " + Quoted(journalPath) +
                        " of an interrupted write cannot be read (" + jf.message() + ")" +
                        leftAlone);
  const uint64_t journalSize = static_cast<uint64_t>(jst.st_size);
  std::optional<Journal> journal;
  if (journalSize <= kJournalLimit) {
    std::vector<uint8_t> bytes(journalSize);
    if (Status s = PreadExact(jf->get(), bytes, 0, journalPath); !s)
      return Status::Fail(s.message() + leftAlone);
    journal = DecodeJournal(bytes);
  }
  if (!journal)
    return Status::Fail("The journal " + Quoted(journalPath) +
                        " of an interrupted write is damaged" + leftAlone);

  struct stat st {};
  if (::fstat(lock.fd(), &st) != 0) return Status::Fail(ErrnoMessage("Cannot read", path, errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size != journal->size)
    return Status::Fail("The journal " + Quoted(journalPath) + " does not match " + Quoted(path) +
                        " (written for " + std::to_string(journal->size) + " bytes, the file has " +
                        std::to_string(size) + ")" + leftAlone);
  if (Older(st.st_mtim, journal->mtimeSeconds, journal->mtimeNanoseconds))
    return Status::Fail("The journal " + Quoted(journalPath) + " does not match " + Quoted(path) +
                        " (the file is older than the write the journal was made for)" + leftAlone);

  {
    SignalHold hold;
    for (const JournalRange& r : journal->ranges)
      if (Status s = PwriteAll(lock.fd(), r.old, r.at, path); !s)
        return Status::Fail(s.message() + "; the journal " + Quoted(journalPath) +
                            " was kept to try again");
    if (::fsync(lock.fd()) != 0)
      return Status::Fail(ErrnoMessage("Cannot flush", path, errno) + "; the journal " +
                          Quoted(journalPath) + " was kept to try again");
    if (Status s = RemoveJournal(journalPath); !s) return s;
  }
  if (notice) notice("An interrupted write to " + Quoted(path) + " was undone");
  return Status::Ok();
}

Status RecoverInterruptedWrite(const std::string& container, const LockOptions& options,
                               const Notice& notice) {
  struct stat jst {};
  if (::lstat(JournalPathOf(container).c_str(), &jst) != 0) return Status::Ok();
  Result<ContainerLock> lock = ContainerLock::Acquire(container, options);
  if (!lock)
    return Status::Fail("An interrupted write to " + Quoted(container) +
                        " cannot be undone: " + lock.message());
  return RecoverLocked(*lock, notice);
}

Status WriteJournaledRuns(const ContainerLock& lock, const struct stat& st,
                          std::span<const JournalRun> runs,
                          const std::function<std::string(uint64_t)>& describe,
                          const std::string& backupPath) {
  const std::string& path = lock.path();
  const std::string journalPath = JournalPathOf(path);
  SignalHold hold;

  Journal j;
  j.size = static_cast<uint64_t>(st.st_size);
  j.mtimeSeconds = st.st_mtim.tv_sec;
  j.mtimeNanoseconds = st.st_mtim.tv_nsec;
  for (const JournalRun& r : runs)
    j.ranges.push_back({r.at, std::vector<uint8_t>(r.before.begin(), r.before.end())});
  {
    Result<ScratchFile> scratch =
        ScratchFile::Create(FolderPart(path) + "." + FileNamePart(path) + kJournalExtension + ".");
    if (!scratch)
      return Status::Fail(scratch.message() + "; nothing was written to " + Quoted(path));
    Status s = scratch->Write(EncodeJournal(j));
    if (s) s = scratch->RenameTo(journalPath);
    if (!s) {
      ::unlink(journalPath.c_str());
      return Status::Fail(s.message() + "; nothing was written to " + Quoted(path));
    }
  }

  // Puts the old bytes back over the first `written` bytes of the runs; the
  // journal goes once they are safe.
  auto undo = [&](uint64_t written) -> std::string {
    if (written == 0) {
      (void)RemoveJournal(journalPath);
      return "; the container was not changed";
    }
    const std::string part = describe(written);
    bool restored = true;
    uint64_t left = written;
    for (const JournalRun& r : runs) {
      if (left == 0) break;
      const uint64_t n = std::min<uint64_t>(left, r.before.size());
      restored = PwriteAll(lock.fd(), r.before.first(n), r.at, path).ok() && restored;
      left -= n;
    }
    if (restored && ::fsync(lock.fd()) == 0 && RemoveJournal(journalPath))
      return "; " + part + " had been written and were put back as they were";
    std::string where = backupPath.empty()
                            ? std::string()
                            : "; the backup " + Quoted(backupPath) + " holds it as it was";
    return "; " + part + " may be changed and could not be restored yet: the journal " +
           Quoted(journalPath) + " undoes the write the next time the file is opened" + where;
  };

  uint64_t total = 0;
  for (const JournalRun& r : runs) {
    uint64_t written = 0;
    if (Status s = WritePieces(lock.fd(), r.after, r.at, path, written); !s)
      return Status::Fail(s.message() + undo(total + written));
    total += written;
  }
  if (::fsync(lock.fd()) != 0)
    return Status::Fail(ErrnoMessage("Cannot flush", path, errno) + undo(total));

  for (const JournalRun& r : runs) {
    std::vector<uint8_t> check(r.after.size());
    if (Status s = PreadExact(lock.fd(), check, r.at, path); !s)
      return Status::Fail(s.message() + undo(total));
    if (!std::equal(check.begin(), check.end(), r.after.begin()))
      return Status::Fail("The bytes read back from " + Quoted(path) +
                          " differ from those written" + undo(total));
  }

  if (Status s = RemoveJournal(journalPath); !s)
    return Status::Fail(s.message() + "; the new bytes are in place, but the next opening of " +
                        Quoted(path) + " undoes them");
  return Status::Ok();
}

Status WriteJournaled(const ContainerLock& lock, const struct stat& st, uint64_t at,
                      std::span<const uint8_t> before, std::span<const uint8_t> after,
                      const std::function<std::string(uint64_t)>& describe,
                      const std::string& backupPath) {
  const JournalRun run{at, before, after};
  return WriteJournaledRuns(lock, st, std::span<const JournalRun>(&run, 1), describe, backupPath);
}

}  // namespace zp
