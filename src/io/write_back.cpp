/*
 * Replaces a find inside a container with a TIM file of the same size, and checks everything it
 * can before any byte changes. WriteBack validates the replacement, then takes or borrows the
 * container lock. ContainerKindForWrite decides whether the container is raw or plain. A ReadBytes
 * reader (the locked descriptor, or a CHD image's BIN) goes to PlanRaw or PlanPlain, which return
 * a Patch holding the bytes there now and afterwards. The find is then re-checked at its offset.
 * An unchanged or planOnly patch returns at that point; otherwise an optional backup is copied and
 * WriteJournaled writes the patch, with WrittenPart naming what a partial write covered.
 */
#include "io/write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "core/chd.h"
#include "core/container.h"
#include "core/ecc.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/tim_check.h"
#include "io/backup_copy.h"
#include "io/write_journal.h"
#include "view/entry.h"

namespace zp {

namespace {

// Reason text passed to PreadExact for every container read, in both the kind check and the
// planning reads.
constexpr std::string_view kChangedSinceScan = "it was changed after the scan";

// The bytes the container holds now over the range that will be written,
// and what it is to hold afterwards.
struct Patch {
  // File position of before[0] and after[0]; for a raw image this is always the start of a sector.
  uint64_t at = 0;
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
  // Raw image only: the rewritten sector numbers in piece order. Stays empty for a plain file.
  std::vector<uint64_t> sectors;
  // The find's bytes are the replacement's already.
  bool same = false;
};

// Reads the container's bytes at a position: the file's own, or for a CHD
// image those of its BIN.
using ReadBytes = std::function<Status(uint64_t at, std::span<uint8_t> out)>;

// Plans a raw-image patch over whole sectors. Each touched sector is read and must be Mode 2 Form
// 1. Its share of the replacement is copied into its user data and its EDC/ECC is regenerated, so
// before and after cover sectors first..last entirely.
Result<Patch> PlanRaw(const ReadBytes& read, const WriteBackRequest& rq,
                      const std::vector<uint8_t>& bytes, uint64_t fileSize) {
  // Example: offset = 10 * kSize + kPayloadEnd - 3 with 10 bytes gives (sector 10, 3 bytes from
  // source 0) and (sector 11, start 0, 7 bytes from source 3), so first is 10 and last is 11.
  std::vector<SectorPiece> pieces = RawSectorPieces(rq.offset, bytes.size());
  if (pieces.empty())
    return Status::Fail("Cannot write \"" + rq.container + "\": the find at 0x" + Hex(rq.offset) +
                        " does not start in the user data of a sector");
  uint64_t first = pieces.front().sector;
  uint64_t last = pieces.back().sector;
  // Only whole sectors count, so a trailing partial sector can never be written.
  uint64_t sectorCount = fileSize / sector::kSize;
  // The last touched sector must exist. When sectorCount is 0 the message names sector 0 rather
  // than wrapping below zero.
  if (last >= sectorCount)
    return Status::Fail("Cannot write \"" + rq.container + "\": the find at 0x" + Hex(rq.offset) +
                        " (" + std::to_string(bytes.size()) + " bytes) runs past its last sector " +
                        std::to_string(sectorCount == 0 ? 0 : sectorCount - 1));
  Patch p;
  p.at = first * sector::kSize;
  p.before.resize((last - first + 1) * sector::kSize);
  // One read covers all touched sectors; a failing read ends the plan before any sector is
  // checked.
  if (Status s = read(p.at, p.before); !s) return s;
  // Every touched sector is checked before any is modified, so one bad sector anywhere refuses the
  // whole find.
  for (uint64_t n = first; n <= last; ++n) {
    const uint8_t* s = p.before.data() + (n - first) * sector::kSize;
    if (!sector::IsMode2Form1(s))
      return Status::Fail("Cannot write \"" + rq.container + "\": sector " + std::to_string(n) +
                          " is not a Mode 2 Form 1 sector (mode " +
                          std::to_string(s[sector::kModeOffset]) + ", submode " + "0x" +
                          Hex(s[sector::kSubmodeOffset]) + "); the find cannot lie there");
  }
  // after starts as a copy, so sector headers and every byte outside the find keep their values.
  p.after = p.before;
  p.same = true;
  for (const SectorPiece& piece : pieces) {
    uint8_t* s = p.after.data() + (piece.sector - first) * sector::kSize;
    // same stays true only while every piece already holds its replacement bytes. The copy and the
    // regeneration still run, but WriteBack ignores after once same is set.
    p.same =
        p.same && std::memcmp(s + sector::kPayloadOffset + piece.start, bytes.data() + piece.source,
                              static_cast<size_t>(piece.length)) == 0;
    std::memcpy(s + sector::kPayloadOffset + piece.start, bytes.data() + piece.source,
                static_cast<size_t>(piece.length));
    // Pieces name distinct, ascending sectors, so each sector is regenerated once, after its only
    // copy.
    ecc::RegenerateSector(s);
    p.sectors.push_back(piece.sector);
  }
  return p;
}

// Plans a plain-file patch covering exactly the find's bytes at its offset. before is read from
// the container; after is the replacement itself.
Result<Patch> PlanPlain(const ReadBytes& read, const WriteBackRequest& rq,
                        const std::vector<uint8_t>& bytes, uint64_t fileSize) {
  // Two tests so that offset + size cannot overflow. With fileSize 100, offset 90 and 20 bytes,
  // 100 - 90 = 10 < 20 refuses; offset 101 is refused before the subtraction.
  if (rq.offset > fileSize || fileSize - rq.offset < bytes.size())
    return Status::Fail("Cannot write \"" + rq.container + "\": the find at 0x" + Hex(rq.offset) +
                        " (" + std::to_string(bytes.size()) + " bytes) runs past the end of the " +
                        std::to_string(fileSize) + "-byte file");
  Patch p;
  p.at = rq.offset;
  p.before.resize(bytes.size());
  if (Status s = read(p.at, p.before); !s) return s;
  p.after = bytes;
  // A plain patch is unchanged exactly when the container already holds the replacement bytes.
  p.same = p.before == p.after;
  return p;
}

// What the first `written` bytes of a patch cover: sectors of a raw image,
// else a byte range.
std::string WrittenPart(const Patch& p, uint64_t written, bool raw) {
  // written counts bytes from p.at and must be at least 1, because the last byte is p.at + written
  // - 1. Example: p.at = 10 * kSize and written = kSize + 1 ends in sector 11, giving "sectors
  // 10..11".
  if (raw) {
    const uint64_t first = p.at / sector::kSize;
    const uint64_t last = (p.at + written - 1) / sector::kSize;
    return first == last ? "sector " + std::to_string(first)
                         : "sectors " + std::to_string(first) + ".." + std::to_string(last);
  }
  // Both ends of the byte range are inclusive: the first and the last byte actually written.
  return "bytes 0x" + Hex(p.at) + "..0x" + Hex(p.at + written - 1);
}

}  // namespace

// The first piece runs from the find's position within its sector's user data to the end of that
// user data. Each later piece starts at user-data position 0 of the next sector and takes up to
// kPayloadSize bytes.
std::vector<SectorPiece> RawSectorPieces(uint64_t offset, uint64_t size) {
  std::vector<SectorPiece> pieces;
  uint64_t in = offset % sector::kSize;
  // A size of 0, or an offset outside [kPayloadOffset, kPayloadEnd) of its sector, yields no
  // pieces; PlanRaw reports this as a find not starting in user data.
  if (size == 0 || in < sector::kPayloadOffset || in >= sector::kPayloadEnd) return pieces;
  SectorPiece p;
  p.sector = offset / sector::kSize;
  p.start = in - sector::kPayloadOffset;
  p.length = std::min(size, sector::kPayloadEnd - in);
  p.source = 0;
  pieces.push_back(p);
  uint64_t done = p.length;
  // done counts the replacement bytes already assigned. Each piece's source equals that count, so
  // sources are contiguous and the lengths sum to size.
  while (done < size) {
    SectorPiece next;
    next.sector = pieces.back().sector + 1;
    next.start = 0;
    next.length = std::min(size - done, sector::kPayloadSize);
    next.source = done;
    pieces.push_back(next);
    done += next.length;
  }
  return pieces;
}

// Decides raw or plain from the locked descriptor itself: raw needs the sync pattern at byte 0 and
// a size that is a whole number of kSize sectors. st is filled by fstat and left for the caller,
// which uses its size and mode.
Result<bool> ContainerKindForWrite(const ContainerLock& lock, const std::optional<bool>& expectRaw,
                                   const std::optional<uint64_t>& expectSize, struct stat& st) {
  const std::string& path = lock.path();
  if (::fstat(lock.fd(), &st) != 0)
    return Status::Fail(ErrnoMessage("Cannot open for writing", path, errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  bool sync = false;
  // A file shorter than the sync pattern cannot start with it, so it counts as plain.
  if (size >= sector::kSyncSize) {
    uint8_t head[sector::kSyncSize];
    if (Status s = PreadExact(lock.fd(), head, 0, path, kChangedSinceScan); !s) return s;
    sync = sector::HasSync(head);
  }
  const bool raw = sync && size % sector::kSize == 0;
  auto kindText = [](bool r, uint64_t n) {
    return std::string(r ? "raw, " : "plain, ") + std::to_string(n) + " bytes";
  };
  // An unset expectation is not compared. In the message it shows as the current value, so only
  // the changed part differs between then and now.
  const bool kindChanged = expectRaw && *expectRaw != raw;
  if (kindChanged || (expectSize && *expectSize != size)) {
    const bool thenRaw = expectRaw ? *expectRaw : raw;
    const uint64_t thenSize = expectSize ? *expectSize : size;
    // When both kind and size changed, the kind change is the one named; both still appear in the
    // then/now text.
    std::string what = !kindChanged ? "changed its size"
                       : raw        ? "has become a raw CD image"
                                    : "is no longer a raw CD image";
    return Status::Fail("Cannot write \"" + path + "\": it " + what + " since the scan (then " +
                        kindText(thenRaw, thenSize) + "; now " + kindText(raw, size) +
                        "); scan it again");
  }
  // Reached only when no expectation was broken, for example with expectRaw unset or false while
  // the file starts with the sync pattern.
  if (sync && !raw)
    return Status::Fail("Cannot write \"" + path + "\": it starts like a raw CD image but its " +
                        std::to_string(size) + " bytes are not whole " +
                        std::to_string(sector::kSize) +
                        "-byte sectors; it is not written as a plain file");
  return raw;
}

std::string BackupPathOf(const std::string& container) {
  return container + ".bak";
}

LockOptions LockOptionsOf(const FindTarget& t) {
  // Without a progress object there is no cancel flag. The lock wait then ends only on the lock, a
  // held signal, a lock error or wait being false.
  return LockOptions{t.wait, t.notice, t.progress ? t.progress->cancel() : nullptr};
}

Result<WriteBackResult> WriteBack(const WriteBackRequest& rq) {
  // From the first step on, SIGINT and SIGTERM wait for the write to end or
  // stop it where nothing is changed yet (the lock wait, the backup copy);
  // what it made is removed before the signal takes its course.
  SignalHold hold;
  // The replacement first, completely: a TIM, of the find's size.
  OpenOptions replacementOptions;
  // The replacement's big-file question belongs to the caller; the container's question is
  // answered yes further down.
  replacementOptions.confirmBigFile = rq.confirmBigFile;
  replacementOptions.lenient = rq.lenient;
  Result<uint64_t> replacementSize = RegularFileSize(rq.replacement);
  if (!replacementSize)
    return Status::Fail(std::string(kBadTimMessage) + " (" + replacementSize.message() + ")");
  // Opened from offset 0 over its whole size. This runs before the size comparison, so a file that
  // fails here is reported as a bad TIM whatever its size.
  Result<Entry> opened = OpenEntry(rq.replacement, 0, *replacementSize, replacementOptions);
  if (!opened) {
    if (opened.declined())
      return Status::Declined("Nothing was written: \"" + rq.replacement + "\" is very big");
    return Status::Fail(std::string(kBadTimMessage) + " (" + opened.message() + ")");
  }
  if (*replacementSize != rq.entrySize)
    return Status::Fail(std::string(kSizeMismatchMessage) + " (\"" + rq.replacement + "\" has " +
                        std::to_string(*replacementSize) + " bytes, the find " +
                        std::to_string(rq.entrySize) + ")");
  // The bytes come from a second, separate read. The size check after it catches a file that grew
  // or shrank since it was checked.
  Result<std::vector<uint8_t>> bytes = ReadWholeFile(rq.replacement);
  if (!bytes) return bytes.status();
  if (bytes->size() != rq.entrySize)
    return Status::Fail("Cannot read \"" + rq.replacement + "\": it changed while being read");

  // Then the container: opened for writing, never created or truncated,
  // and locked until the end.
  std::optional<ContainerLock> ownLock;
  // A borrowed lock is taken to be recovered already, as FindTarget::lock states. Only a lock
  // taken here runs RecoverLocked and the stale-scratch removal.
  const ContainerLock* lock = rq.lock;
  if (!lock) {
    Result<ContainerLock> taken = ContainerLock::Acquire(rq.container, LockOptionsOf(rq));
    if (!taken) return taken.status();
    ownLock.emplace(std::move(*taken));
    lock = &*ownLock;
    if (Status s = RecoverLocked(*lock, rq.notice); !s) return s;
    // lock->since() is the cutoff: an unlocked scratch file last changed before this lock was
    // taken is left over from an earlier run.
    RemoveStaleScratch(rq.container, rq.workFolder, lock->since(), rq.notice);
  }
  struct stat st {};
  Result<bool> kind = ContainerKindForWrite(*lock, rq.expectRaw, rq.expectSize, st);
  if (!kind) return kind.status();
  bool raw = *kind;
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  const int fd = lock->fd();
  // Captures fd and rq by reference; that is sound only because every call happens inside this
  // function.
  ReadBytes read = [&](uint64_t at, std::span<uint8_t> out) {
    return PreadExact(fd, out, at, rq.container, kChangedSinceScan);
  };
  // A CHD image is only ever patched, in the bytes of its BIN.
  std::optional<ContainerFile> chdImage;
  // ContainerKindForWrite above looked at the CHD file itself, while the kind and size used for
  // planning come from the image's BIN.
  if (chd::IsChdFile(rq.container)) {
    if (!rq.planOnly)
      return Status::Fail("\"" + rq.container +
                          "\" is a CHD image and cannot be changed in place; write a patch for "
                          "its BIN with --patch OUT.ppf");
    Result<ContainerFile> image = ContainerFile::Open(rq.container);
    if (!image) return image.status();
    chdImage.emplace(std::move(*image));
    raw = chdImage->raw();
    fileSize = chdImage->size();
    // Reassigned so that both planners read the BIN's bytes. chdImage lives until the function
    // returns.
    read = [&](uint64_t at, std::span<uint8_t> out) { return chdImage->Read(at, out); };
  }
  Result<Patch> patch =
      raw ? PlanRaw(read, rq, *bytes, fileSize) : PlanPlain(read, rq, *bytes, fileSize);
  if (!patch) return patch.status();

  // The find must still be where it was listed: a TIM no larger than its size.
  OpenOptions containerOptions;
  // The container is opened only to re-check the find's header, so its big-file question is always
  // answered yes.
  containerOptions.confirmBigFile = [](const std::string&, uint64_t) { return true; };
  containerOptions.lenient = rq.lenient;
  Result<Entry> old = OpenEntry(rq.container, rq.offset, rq.entrySize, containerOptions);
  if (!old)
    return Status::Fail("Cannot write \"" + rq.container + "\": no TIM of " +
                        std::to_string(rq.entrySize) + " bytes at 0x" + Hex(rq.offset) +
                        " any more (" + old.message() + ")");
  // A header the scan lists as good says where the find ends; the write
  // never goes past it. (A header an edit left unlistable, or bad, keeps
  // the listed size, so that the inverse edit can still be made.)
  if (const TimHeader& h = old->header;
      FirstBrokenRule(h) != CheckRule::kIdWord && ListedGood(h) && EntrySize(h) < rq.entrySize)
    return Status::Fail("Cannot write \"" + rq.container + "\": the find at 0x" + Hex(rq.offset) +
                        " is " + std::to_string(EntrySize(h)) +
                        " bytes as its header describes it, not " + std::to_string(rq.entrySize) +
                        "; scan it again");

  WriteBackResult result;
  result.container = rq.container;
  result.raw = raw;
  result.offset = rq.offset;
  result.size = bytes->size();
  // Checked before planOnly, so a no-op plan also reports unchanged, with before and after left
  // empty.
  if (patch->same) {
    // Nothing to write: no backup is replaced and no sector rewritten.
    result.unchanged = true;
    return result;
  }
  result.firstByte = patch->at;
  result.endByte = patch->at + patch->after.size();
  result.sectors = patch->sectors;
  // planOnly returns here, so a CHD never reaches the backup or the write. From here on, fileSize
  // is always the locked file's own st_size.
  if (rq.planOnly) {
    result.before = std::move(patch->before);
    result.after = std::move(patch->after);
    return result;
  }

  if (rq.backup) {
    std::string backupPath = BackupPathOf(rq.container);
    // The copy is made while the lock is still held, so no other writer can change the container
    // between backup and write.
    if (Status s = CopyToBackup(fd, fileSize, st.st_mode, rq.container, backupPath, rq.progress);
        !s)
      return Status::Fail(s.message() + "; nothing was written to \"" + rq.container + "\"");
    result.backupPath = backupPath;
  }

  // WriteJournaled uses this to name what a partial write covered: sectors for a raw image, a byte
  // range otherwise.
  auto describe = [&](uint64_t written) { return WrittenPart(*patch, written, raw); };
  // The journal gets before as well as after, so an interrupted write can be rolled back.
  // backupPath is empty when rq.backup is unset.
  if (Status s = WriteJournaled(*lock, st, patch->at, patch->before, patch->after, describe,
                                result.backupPath);
      !s)
    return s;
  return result;
}

}  // namespace zp
