/*
 * Writes, reads and applies PPF 3.0 patches. EncodePpf lays out the header, an optional block
 * check of bytes taken from the image, then records of a little-endian 64-bit offset, a length
 * byte, data and optional undo bytes. PpfStream reads that layout back through a bounded window,
 * over memory in DecodePpf and over a file in ApplyPpf. ChangeSet gathers writes as merged
 * segments of before and after bytes and turns them into patch records or journal runs. ApplyPpf
 * checks the whole patch before locking the image, then sends every change through the write
 * journal, streaming when records ascend without overlap and planning in memory with PlanPatch
 * otherwise.
 */
#include "io/ppf.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/container.h"
#include "core/ecc.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/sector.h"
#include "io/write_back.h"
#include "io/write_journal.h"

namespace zp {

namespace {

void PutLe64(std::vector<uint8_t>& out, uint64_t v) {
  // Little-endian: least significant byte first.
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint64_t LoadLe64(const uint8_t* p) {
  uint64_t v = 0;
  // Starts from p[7] so that p[0] ends up as the lowest byte.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t BlockCheckOffset(uint8_t imageType) {
  // Only the GI type uses its own offset; every other type uses the BIN offset.
  return imageType == ppf::kImageGi ? ppf::kBlockCheckOffsetGi : ppf::kBlockCheckOffsetBin;
}

}  // namespace

std::vector<uint8_t> EncodePpf(const PpfPatch& p) {
  std::vector<uint8_t> out(ppf::kMagic, ppf::kMagic + sizeof ppf::kMagic);
  out.push_back(ppf::kMethodPpf3);
  // The description is cut or padded with spaces to exactly kDescriptionSize bytes, so the fields
  // after it keep fixed positions.
  std::string description = p.description.substr(0, ppf::kDescriptionSize);
  description.resize(ppf::kDescriptionSize, ' ');
  out.insert(out.end(), description.begin(), description.end());
  out.push_back(p.imageType);
  out.push_back(p.blockCheck ? 1 : 0);
  out.push_back(p.hasUndo ? 1 : 0);
  out.push_back(0);
  if (p.blockCheck) {
    std::vector<uint8_t> check = p.checkBytes;
    // Missing block check bytes are padded with zeros, and extra ones are cut.
    check.resize(ppf::kBlockCheckSize);
    out.insert(out.end(), check.begin(), check.end());
  }
  for (const PpfRecord& r : p.records) {
    PutLe64(out, r.offset);
    // The length byte counts only the data; the undo bytes follow with no length of their own, so
    // a reader takes them to be as long as the data.
    out.push_back(uint8_t(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
    if (p.hasUndo) out.insert(out.end(), r.undo.begin(), r.undo.end());
  }
  return out;
}

namespace {

// A patch's bytes, read where asked.
using PatchRead = std::function<Status(uint64_t at, std::span<uint8_t> out)>;

// Reads a patch front to back through a window of bounded size: the header,
// then one record at a time. DecodePpf and the applier read through it.
class PpfStream {
 public:
  PpfStream(PatchRead read, uint64_t size, std::string name)
      : read_(std::move(read)), size_(size), name_(std::move(name)) {}

  // The header and block check; `p` gets everything but the records.
  Status ReadHead(PpfPatch& p) {
    // Fill stops at the end of the file, so Available is checked next for a patch shorter than a
    // header.
    if (Status s = Fill(ppf::kHeaderSize); !s) return s;
    const uint8_t* b = Here();
    if (Available() < ppf::kHeaderSize || std::memcmp(b, ppf::kMagic, sizeof ppf::kMagic) != 0)
      return Bad("it does not start with \"PPF30\"");
    if (b[5] != ppf::kMethodPpf3) return Bad("encoding method " + std::to_string(b[5]));
    // The description is kept raw, padding included.
    p.description.assign(reinterpret_cast<const char*>(b + 6), ppf::kDescriptionSize);
    p.imageType = b[56];
    if (p.imageType != ppf::kImageBin && p.imageType != ppf::kImageGi)
      return Bad("image type " + std::to_string(p.imageType));
    // Each flag must be exactly 0 or 1; any other value refuses the patch.
    if (b[57] > 1 || b[58] > 1) return Bad("block check or undo flag neither 0 nor 1");
    p.blockCheck = b[57] == 1;
    p.hasUndo = b[58] == 1;
    // Decides in Next whether each record carries n or 2n bytes after its 9-byte head.
    hasUndo_ = p.hasUndo;
    at_ += ppf::kHeaderSize;
    if (p.blockCheck) {
      if (Status s = Fill(ppf::kBlockCheckSize); !s) return s;
      if (Available() < ppf::kBlockCheckSize) return Bad("the block check is cut short");
      p.checkBytes.assign(Here(), Here() + ppf::kBlockCheckSize);
      at_ += ppf::kBlockCheckSize;
    }
    return Status::Ok();
  }

  // The next record into `r`; false after the last one.
  Result<bool> Next(PpfRecord& r) {
    // The records end at the end of the file, or earlier at the file-id block checked below.
    if (at_ >= size_) return false;
    constexpr size_t kLongest = 9 + 2 * ppf::kMaxRecordLength;
    // Brings the longest possible record, or the file-id marker, into the window, so each record
    // is parsed from memory after one Fill.
    if (Status s = Fill(std::max(kLongest, ppf::kFileIdBegin.size())); !s) return s;
    const uint8_t* b = Here();
    const std::string_view rest(reinterpret_cast<const char*>(b), Available());
    if (rest.substr(0, ppf::kFileIdBegin.size()) == ppf::kFileIdBegin) {
      // Moving to the end makes every later call return false too; whatever follows the marker is
      // not read as records.
      at_ = size_;
      return false;
    }
    if (Available() < 9) return Bad("a record is cut short at byte " + std::to_string(at_));
    r.offset = LoadLe64(b);
    const size_t n = b[8];
    const size_t need = hasUndo_ ? 2 * n : n;
    if (n == 0) return Bad("a record of length 0 at byte " + std::to_string(at_));
    // Available() is at least 9 here, so the subtraction cannot wrap.
    if (Available() - 9 < need)
      return Bad("a record is cut short at byte " + std::to_string(at_ + 9));
    // Offset plus length must not wrap past UINT64_MAX, which keeps the bounds checks of the
    // appliers valid.
    if (r.offset > UINT64_MAX - n) return Bad("a record past the largest offset");
    r.data.assign(b + 9, b + 9 + n);
    if (hasUndo_)
      r.undo.assign(b + 9 + n, b + 9 + 2 * n);
    else
      r.undo.clear();
    at_ += 9 + need;
    return true;
  }

 private:
  static constexpr size_t kWindow = size_t{256} << 10;

  Status Bad(const std::string& why) const {
    return Status::Fail("\"" + name_ + "\" is not a PPF 3.0 patch: " + why);
  }
  // Valid only after Fill has placed at_ inside the window.
  const uint8_t* Here() const { return window_.data() + (at_ - windowAt_); }
  uint64_t Available() const { return windowAt_ + window_.size() - at_; }
  // Makes the window hold `n` bytes from the position on, or all there are.
  Status Fill(uint64_t n) {
    // The request is clipped to the bytes left; the inner min keeps the subtraction from wrapping
    // when at_ has passed size_.
    const uint64_t want = std::min<uint64_t>(n, size_ - std::min(at_, size_));
    // When the wanted bytes are already in the window, nothing is read.
    if (at_ >= windowAt_ && at_ + want <= windowAt_ + window_.size()) return Status::Ok();
    windowAt_ = at_;
    // The window is at least 256 KiB but never reaches past the end of the patch: a 100-byte patch
    // read from 0 gets a 100-byte window.
    window_.resize(std::min<uint64_t>(std::max<uint64_t>(kWindow, want), size_ - at_));
    return read_(at_, window_);
  }

  PatchRead read_;
  uint64_t size_;
  std::string name_;
  bool hasUndo_ = false;
  uint64_t at_ = 0;
  uint64_t windowAt_ = 0;
  std::vector<uint8_t> window_;
};

}  // namespace

Result<PpfPatch> DecodePpf(std::span<const uint8_t> b, const std::string& name) {
  // Fill never asks past b.size(), so the copy stays inside the span.
  PatchRead read = [b](uint64_t at, std::span<uint8_t> out) {
    std::copy_n(b.data() + at, out.size(), out.data());
    return Status::Ok();
  };
  PpfStream stream(read, b.size(), name);
  PpfPatch p;
  if (Status s = stream.ReadHead(p); !s) return s;
  for (;;) {
    PpfRecord r;
    Result<bool> more = stream.Next(r);
    if (!more) return more.status();
    if (!*more) return p;
    p.records.push_back(std::move(r));
  }
}

void ChangeSet::Add(uint64_t at, std::span<const uint8_t> before, std::span<const uint8_t> after) {
  // Only the bytes both views cover count; an empty write changes nothing.
  const size_t n = std::min(before.size(), after.size());
  if (n == 0) return;
  uint64_t lo = at, hi = at + n;
  // Every segment that touches [lo, hi) joins the new one.
  auto first = segments_.upper_bound(lo);
  if (first != segments_.begin()) {
    auto prev = std::prev(first);
    if (prev->first + prev->second.before.size() > lo) first = prev;
  }
  auto last = first;
  while (last != segments_.end() && last->first < hi) ++last;
  for (auto it = first; it != last; ++it) {
    lo = std::min(lo, it->first);
    hi = std::max(hi, it->first + it->second.before.size());
  }
  Segment merged;
  merged.before.resize(hi - lo);
  merged.after.resize(hi - lo);
  // The file as it is: the new write's view, then the older segments',
  // which cover what the new write does not and agree where both read.
  std::copy(before.begin(), before.begin() + long(n), merged.before.begin() + long(at - lo));
  std::copy(before.begin(), before.begin() + long(n), merged.after.begin() + long(at - lo));
  for (auto it = first; it != last; ++it) {
    const uint64_t off = it->first - lo;
    std::copy(it->second.before.begin(), it->second.before.end(),
              merged.before.begin() + long(off));
    std::copy(it->second.after.begin(), it->second.after.end(), merged.after.begin() + long(off));
  }
  // Only the bytes the new write changes replace the merged after; where its after equals its
  // before, the older segment's after stands.
  for (size_t i = 0; i < n; ++i)
    if (after[i] != before[i]) merged.after[at - lo + i] = after[i];
  if (raw_) {
    // In a raw image, every sector lying wholly inside [lo, hi) gets its error-correction data
    // rebuilt in `after`; a sector only partly covered is left as it is. With lo = kSize + 5 and
    // hi = 3 * kSize, only the sector at 2 * kSize is rebuilt.
    for (uint64_t s = lo - lo % sector::kSize; s < hi; s += sector::kSize)
      if (s >= lo && s + sector::kSize <= hi)
        ecc::RegenerateDataSector(merged.after.data() + (s - lo));
  }
  segments_.erase(first, last);
  segments_.emplace(lo, std::move(merged));
}

bool ChangeSet::empty() const {
  // A set whose segments all match their before is still empty.
  for (const auto& [start, s] : segments_)
    if (s.before != s.after) return false;
  return true;
}

std::vector<PpfRecord> ChangeSet::Records() const {
  std::vector<PpfRecord> records;
  for (const auto& [start, s] : segments_) {
    size_t i = 0;
    while (i < s.before.size()) {
      if (s.before[i] == s.after[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < s.before.size() && s.before[j] != s.after[j] && j - i < ppf::kMaxRecordLength) ++j;
      PpfRecord r;
      r.offset = start + i;
      r.data.assign(s.after.begin() + long(i), s.after.begin() + long(j));
      r.undo.assign(s.before.begin() + long(i), s.before.begin() + long(j));
      records.push_back(std::move(r));
      i = j;
    }
  }
  return records;
}

std::vector<JournalRun> ChangeSet::Runs() const {
  std::vector<JournalRun> runs;
  for (const auto& [start, s] : segments_)
    if (s.before != s.after) runs.push_back({start, s.before, s.after});
  return runs;
}

Result<PpfPatch> PatchOfChanges(const ChangeSet& changes, const std::string& imagePath,
                                const std::string& description) {
  PpfPatch p;
  p.description = description;
  // Always a BIN-type patch with undo data, so it can be checked and undone.
  p.imageType = ppf::kImageBin;
  p.hasUndo = true;
  p.records = changes.Records();
  // Read as a container: the block check of a CHD image is its BIN's.
  Result<ContainerFile> image = ContainerFile::Open(imagePath);
  if (!image) return image.status();
  const uint64_t check = BlockCheckOffset(p.imageType);
  // An image too short to hold the block check gets a patch without one.
  if (image->size() >= check + ppf::kBlockCheckSize) {
    p.checkBytes.resize(ppf::kBlockCheckSize);
    if (Status s = image->Read(check, p.checkBytes); !s) return s;
    p.blockCheck = true;
  }
  return p;
}

Status WritePpf(const std::string& path, const PpfPatch& patch) {
  if (Status s = MakeDirs(FolderPart(path)); !s) return s;
  // Calls RemoveStaleOutputScratch on the patch's folder with ".ppf" before the replacing write.
  RemoveStaleOutputScratch(FolderPart(path), ".ppf", {});
  return WriteFileReplacing(path, EncodePpf(patch));
}

Result<PpfPatch> WritePatchOf(const std::string& patchPath, const std::string& container,
                              const ChangeSet& changes) {
  Result<PpfPatch> patch =
      PatchOfChanges(changes, container, "Zorbit+ patch of " + FileNamePart(container));
  if (!patch) return patch.status();
  if (Status s = WritePpf(patchPath, *patch); !s) return s;
  return patch;
}

Result<PpfPatch> WritePlannedPatch(const std::string& patchPath, const WriteBackResult& planned) {
  ChangeSet changes(planned.raw);
  // A change set holding one planned write-back, raw or not as the write-back says.
  changes.Add(planned.firstByte, planned.before, planned.after);
  return WritePatchOf(patchPath, planned.container, changes);
}

namespace {

// The changes of `patch` (or of its undo) as disjoint runs of the image: the
// bytes there now and afterwards. Records are applied in order (undo: in
// reverse), so records over the same bytes stack as they were made; with
// undo data each must find the bytes it expects. Runs the patch leaves as
// they are are left out.
Result<std::vector<RangeWrite>> PlanPatch(int fd, uint64_t size, const PpfPatch& patch, bool undo,
                                          const std::string& imagePath,
                                          const std::string& patchPath) {
  // First every record is checked against the image size, so a bad record fails before the image
  // is read.
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // [start, end)
  for (const PpfRecord& r : patch.records) {
    // A record must overwrite bytes the image has: the patch never grows it.
    if (r.offset > size || size - r.offset < r.data.size())
      return Status::Fail("\"" + patchPath + "\" changes bytes at " + OffsetText(r.offset) +
                          ", past the end of the " + std::to_string(size) + "-byte image \"" +
                          imagePath + "\"");
    if (!r.data.empty()) spans.emplace_back(r.offset, r.offset + r.data.size());
  }
  // After sorting, spans that overlap or touch merge into one run: [10,14), [14,16) and [20,22)
  // give runs [10,16) and [20,22).
  std::sort(spans.begin(), spans.end());
  std::vector<RangeWrite> runs;
  for (const auto& [start, end] : spans) {
    if (!runs.empty() && start <= runs.back().at + runs.back().before.size()) {
      RangeWrite& last = runs.back();
      last.before.resize(std::max<uint64_t>(last.before.size(), end - last.at));
      continue;
    }
    RangeWrite w;
    w.at = start;
    w.before.resize(end - start);
    runs.push_back(std::move(w));
  }
  for (RangeWrite& w : runs) {
    // Each run is read once from the image, and `after` starts as a copy of it.
    if (Status s = PreadExact(fd, w.before, w.at, imagePath, "it shrank"); !s) return s;
    w.after = w.before;
  }

  auto apply = [&](const PpfRecord& r) -> Status {
    // Finds the run holding the record, the last run starting at or before its offset; every
    // record lies inside one, since the runs cover all the spans.
    auto it = std::upper_bound(runs.begin(), runs.end(), r.offset,
                               [](uint64_t at, const RangeWrite& w) { return at < w.at; });
    RangeWrite& w = *std::prev(it);
    uint8_t* at = w.after.data() + (r.offset - w.at);
    // Undoing swaps the roles: the patch's data is what must be there now, and its undo bytes go
    // back.
    const std::vector<uint8_t>& expected = undo ? r.data : r.undo;
    const std::vector<uint8_t>& put = undo ? r.undo : r.data;
    // Expected bytes are compared only when the patch has undo data; otherwise records are written
    // without comparison.
    if (patch.hasUndo && !std::equal(expected.begin(), expected.end(), at))
      return Status::Fail("\"" + imagePath + "\" does not hold the expected bytes at " +
                          OffsetText(r.offset) + "; nothing was written");
    std::copy(put.begin(), put.end(), at);
    return Status::Ok();
  };
  if (undo) {
    // Undo walks the records backwards, so records over the same bytes unwind in the reverse of
    // the order they were applied.
    for (auto r = patch.records.rbegin(); r != patch.records.rend(); ++r)
      if (!r->data.empty())
        if (Status s = apply(*r); !s) return s;
  } else {
    for (const PpfRecord& r : patch.records)
      if (!r.data.empty())
        if (Status s = apply(r); !s) return s;
  }
  // A run whose records write back the bytes already there is dropped.
  std::erase_if(runs, [](const RangeWrite& w) { return w.before == w.after; });
  return runs;
}

}  // namespace

namespace {

// Whole runs of a patch's records go to the journal as one range up to this
// many bytes.
constexpr uint64_t kRunLimit = uint64_t{1} << 20;

std::string BytesText(uint64_t n) {
  // Uses "byte" for 1 and "bytes" for any other count.
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

Status OutsideImage(const PpfRecord& r, uint64_t size, const std::string& imagePath,
                    const std::string& patchPath) {
  return Status::Fail("\"" + patchPath + "\" changes bytes at " + OffsetText(r.offset) +
                      ", past the end of the " + std::to_string(size) + "-byte image \"" +
                      imagePath + "\"");
}

}  // namespace

Result<PpfApplied> ApplyPpf(const std::string& imagePath, const std::string& patchPath, bool undo,
                            const LockOptions& lockOptions) {
  // The patch is read as a stream of records, never whole: the memory a
  // patch needs does not grow with it (but for one whose records overlap or
  // go backwards, which is planned in memory).
  struct stat pst {};
  // The size taken here bounds every PpfStream over this patch; a patch that later grows or
  // shrinks makes a read fail.
  Result<FileHandle> patchFile = OpenRegularFile(patchPath, O_RDONLY, &pst);
  if (!patchFile) return patchFile.status();
  const int pfd = patchFile->get();
  const uint64_t patchSize = static_cast<uint64_t>(pst.st_size);
  // Each pass over the records gets a fresh stream that starts at the header.
  auto stream = [&] {
    return PpfStream(
        [pfd, &patchPath](uint64_t at, std::span<uint8_t> out) {
          return PreadExact(pfd, out, at, patchPath, "it changed while being read");
        },
        patchSize, patchPath);
  };
  // Every record is read once before the image is locked: a patch that is
  // none is refused without waiting.
  PpfPatch head;
  PpfApplied applied;
  // For example, records at 0 (4 bytes) then 4 (2 bytes) keep it true; a third record at 3 makes
  // it false.
  bool ordered = true;  // records ascending and apart: each byte changed once
  {
    PpfStream records = stream();
    if (Status s = records.ReadHead(head); !s) return s;
    if (undo && !head.hasUndo)
      return Status::Fail("\"" + patchPath + "\" holds no undo data; it cannot be undone");
    uint64_t end = 0;
    for (PpfRecord r;;) {
      Result<bool> more = records.Next(r);
      if (!more) return more.status();
      if (!*more) break;
      ++applied.records;
      applied.bytes += r.data.size();
      ordered = ordered && r.offset >= end;
      end = r.offset + r.data.size();
    }
  }

  // Locked from the first read to the check after the write.
  Result<ContainerLock> lock = ContainerLock::Acquire(imagePath, lockOptions);
  if (!lock) return lock.status();
  // Whatever RecoverLocked deals with is handled before any byte of the image is read for the
  // patch.
  if (Status s = RecoverLocked(*lock, lockOptions.notice); !s) return s;
  RemoveStaleScratch(imagePath, std::string(), lock->since(), lockOptions.notice);
  struct stat st {};
  if (::fstat(lock->fd(), &st) != 0)
    return Status::Fail(ErrnoMessage("Cannot open for writing", imagePath, errno));
  // The size comes from the locked descriptor, so it holds for every read below.
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const uint64_t check = BlockCheckOffset(head.imageType);
  const bool checkFits = size >= check + ppf::kBlockCheckSize;
  // The image's bytes of the block check; undoing, as they will be once
  // undone.
  std::vector<uint8_t> block(ppf::kBlockCheckSize);
  if (head.blockCheck && checkFits)
    if (Status s = PreadExact(lock->fd(), block, check, imagePath, "it shrank"); !s) return s;
  auto blockMatches = [&]() -> Status {
    // A patch without a block check always passes; an image too short to hold one fails a patch
    // that has one.
    if (!head.blockCheck || (checkFits && block == head.checkBytes)) return Status::Ok();
    return Status::Fail("\"" + patchPath + "\" was made for another image: the 1024 bytes at 0x" +
                        Hex(check) + " of \"" + imagePath + "\" differ from its block check");
  };
  // The block check is of the image the patch was made for.
  if (!undo)
    if (Status s = blockMatches(); !s) return s;
  auto describe = [](uint64_t written) { return BytesText(written); };

  // Overlapping or backward records are decoded whole and planned in memory, so each byte's final
  // value is known before anything is written.
  if (!ordered) {
    Result<std::vector<uint8_t>> bytes = ReadWholeFile(patchPath);
    if (!bytes) return bytes.status();
    Result<PpfPatch> patch = DecodePpf(*bytes, patchPath);
    if (!patch) return patch.status();
    Result<std::vector<RangeWrite>> writes =
        PlanPatch(lock->fd(), size, *patch, undo, imagePath, patchPath);
    if (!writes) return writes.status();
    // Planned bytes that fall inside the block-check area update `block` for the undo comparison.
    for (const RangeWrite& w : *writes)
      for (uint64_t i = 0; i < w.after.size(); ++i)
        if (w.at + i >= check && w.at + i < check + ppf::kBlockCheckSize && checkFits)
          block[w.at + i - check] = w.after[i];
    if (undo)
      if (Status s = blockMatches(); !s) return s;
    applied.unchanged = writes->empty();
    // A patch that changes no byte returns with nothing written and no journal.
    if (applied.unchanged) return applied;
    std::vector<JournalRun> runs;
    for (const RangeWrite& w : *writes) runs.push_back({w.at, w.before, w.after});
    if (Status s = WriteJournaledRuns(*lock, st, runs, describe, std::string()); !s) return s;
    return applied;
  }

  // A record must overwrite bytes the image has: the patch never grows it.
  {
    // A second pass checks every record against the image size, so a record past the end fails
    // before any journal exists.
    PpfStream records = stream();
    if (Status s = records.ReadHead(head); !s) return s;
    for (PpfRecord r;;) {
      Result<bool> more = records.Next(r);
      if (!more) return more.status();
      if (!*more) break;
      if (r.offset > size || size - r.offset < r.data.size())
        return OutsideImage(r, size, imagePath, patchPath);
    }
  }

  // Runs of adjoining records, read from the image, checked against the
  // bytes the patch expects there and changed, go to the journal.
  std::optional<JournalWriter> journal;
  RangeWrite run;
  // The journal is begun only for the first run that changes something; a run whose bytes are
  // unchanged is dropped. Either way the run is cleared for the next records.
  auto flush = [&]() -> Status {
    if (run.before != run.after) {
      if (!journal) {
        Result<JournalWriter> begun = JournalWriter::Begin(*lock, st);
        if (!begun)
          return Status::Fail(begun.message() + "; nothing was written to \"" + imagePath + "\"");
        journal.emplace(std::move(*begun));
      }
      if (Status s = journal->Add(run.at, run.before, run.after); !s)
        return Status::Fail(s.message() + "; nothing was written to \"" + imagePath + "\"");
    }
    run.before.clear();
    run.after.clear();
    return Status::Ok();
  };
  // A third pass reads each record again, this time with the image bytes beneath it.
  PpfStream records = stream();
  if (Status s = records.ReadHead(head); !s) return s;
  uint64_t end = 0;
  for (PpfRecord r;;) {
    Result<bool> more = records.Next(r);
    if (!more) return more.status();
    if (!*more) break;
    // The first pass found these records ascending and inside the image, so a failure here means
    // the patch file changed between passes.
    if (r.offset < end || r.offset > size || size - r.offset < r.data.size())
      return Status::Fail("Cannot read \"" + patchPath + "\": it changed while being read");
    end = r.offset + r.data.size();
    // A run closes at a gap or once it reaches kRunLimit: records at 100 (4 bytes) and 104 (2
    // bytes) join into one 6-byte run, and a record at 200 starts a new one.
    if (!run.before.empty() &&
        (r.offset != run.at + run.before.size() || run.before.size() >= kRunLimit))
      if (Status s = flush(); !s) return s;
    if (run.before.empty()) run.at = r.offset;
    const size_t from = run.before.size();
    const size_t n = r.data.size();
    run.before.resize(from + n);
    std::span<uint8_t> there(run.before.data() + from, n);
    // Reads exactly the record's bytes from the image onto the end of run.before.
    if (Status s = PreadExact(lock->fd(), there, r.offset, imagePath, "it shrank"); !s) return s;
    const std::vector<uint8_t>& expected = undo ? r.data : r.undo;
    const std::vector<uint8_t>& put = undo ? r.undo : r.data;
    if (head.hasUndo && !std::equal(expected.begin(), expected.end(), there.begin()))
      return Status::Fail("\"" + imagePath + "\" does not hold the expected bytes at " +
                          OffsetText(r.offset) + "; nothing was written");
    run.after.insert(run.after.end(), put.begin(), put.end());
    // Mirrors the record into `block`, so the undo comparison sees the block check as it will be.
    if (checkFits)
      for (uint64_t i = 0; i < n; ++i)
        if (r.offset + i >= check && r.offset + i < check + ppf::kBlockCheckSize)
          block[r.offset + i - check] = put[i];
  }
  // The last run still needs a flush after the loop ends.
  if (Status s = flush(); !s) return s;
  if (undo)
    if (Status s = blockMatches(); !s) return s;
  // No journal means no run changed a byte, so nothing is written.
  applied.unchanged = !journal;
  if (applied.unchanged) return applied;
  // The journal is handed over to write the image and check the write.
  if (Status s = WriteFromJournal(*lock, std::move(*journal), describe, std::string()); !s)
    return s;
  return applied;
}

}  // namespace zp
