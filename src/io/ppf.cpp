#include "io/ppf.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint64_t LoadLe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t BlockCheckOffset(uint8_t imageType) {
  return imageType == ppf::kImageGi ? ppf::kBlockCheckOffsetGi : ppf::kBlockCheckOffsetBin;
}

}  // namespace

std::vector<uint8_t> EncodePpf(const PpfPatch& p) {
  std::vector<uint8_t> out(ppf::kMagic, ppf::kMagic + sizeof ppf::kMagic);
  out.push_back(ppf::kMethodPpf3);
  std::string description = p.description.substr(0, ppf::kDescriptionSize);
  description.resize(ppf::kDescriptionSize, ' ');
  out.insert(out.end(), description.begin(), description.end());
  out.push_back(p.imageType);
  out.push_back(p.blockCheck ? 1 : 0);
  out.push_back(p.hasUndo ? 1 : 0);
  out.push_back(0);
  if (p.blockCheck) {
    std::vector<uint8_t> check = p.checkBytes;
    check.resize(ppf::kBlockCheckSize);
    out.insert(out.end(), check.begin(), check.end());
  }
  for (const PpfRecord& r : p.records) {
    PutLe64(out, r.offset);
    out.push_back(uint8_t(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
    if (p.hasUndo) out.insert(out.end(), r.undo.begin(), r.undo.end());
  }
  return out;
}

Result<PpfPatch> DecodePpf(std::span<const uint8_t> b, const std::string& name) {
  auto bad = [&](const std::string& why) {
    return Status::Fail("\"" + name + "\" is not a PPF 3.0 patch: " + why);
  };
  if (b.size() < ppf::kHeaderSize || std::memcmp(b.data(), ppf::kMagic, sizeof ppf::kMagic) != 0)
    return bad("it does not start with \"PPF30\"");
  if (b[5] != ppf::kMethodPpf3) return bad("encoding method " + std::to_string(b[5]));
  PpfPatch p;
  p.description.assign(reinterpret_cast<const char*>(b.data() + 6), ppf::kDescriptionSize);
  p.imageType = b[56];
  if (p.imageType != ppf::kImageBin && p.imageType != ppf::kImageGi)
    return bad("image type " + std::to_string(p.imageType));
  if (b[57] > 1 || b[58] > 1) return bad("block check or undo flag neither 0 nor 1");
  p.blockCheck = b[57] == 1;
  p.hasUndo = b[58] == 1;
  size_t at = ppf::kHeaderSize;
  if (p.blockCheck) {
    if (b.size() - at < ppf::kBlockCheckSize) return bad("the block check is cut short");
    p.checkBytes.assign(b.begin() + long(at), b.begin() + long(at + ppf::kBlockCheckSize));
    at += ppf::kBlockCheckSize;
  }
  const std::string_view rest(reinterpret_cast<const char*>(b.data()), b.size());
  while (at < b.size()) {
    if (rest.substr(at, ppf::kFileIdBegin.size()) == ppf::kFileIdBegin) break;
    if (b.size() - at < 9) return bad("a record is cut short at byte " + std::to_string(at));
    PpfRecord r;
    r.offset = LoadLe64(b.data() + at);
    const size_t n = b[at + 8];
    at += 9;
    const size_t need = p.hasUndo ? 2 * n : n;
    if (n == 0) return bad("a record of length 0 at byte " + std::to_string(at - 9));
    if (b.size() - at < need) return bad("a record is cut short at byte " + std::to_string(at));
    if (r.offset > UINT64_MAX - n) return bad("a record past the largest offset");
    r.data.assign(b.begin() + long(at), b.begin() + long(at + n));
    if (p.hasUndo) r.undo.assign(b.begin() + long(at + n), b.begin() + long(at + 2 * n));
    at += need;
    p.records.push_back(std::move(r));
  }
  return p;
}

void ChangeSet::Add(uint64_t at, std::span<const uint8_t> before, std::span<const uint8_t> after) {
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
  for (size_t i = 0; i < n; ++i)
    if (after[i] != before[i]) merged.after[at - lo + i] = after[i];
  if (raw_) {
    for (uint64_t s = lo - lo % sector::kSize; s < hi; s += sector::kSize)
      if (s >= lo && s + sector::kSize <= hi &&
          sector::IsMode2Form1(merged.after.data() + (s - lo)))
        ecc::RegenerateSector(merged.after.data() + (s - lo));
  }
  segments_.erase(first, last);
  segments_.emplace(lo, std::move(merged));
}

bool ChangeSet::empty() const {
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

Result<PpfPatch> PatchOfChanges(const ChangeSet& changes, const std::string& imagePath,
                                const std::string& description) {
  PpfPatch p;
  p.description = description;
  p.imageType = ppf::kImageBin;
  p.hasUndo = true;
  p.records = changes.Records();
  // Read as a container: the block check of a CHD image is its BIN's.
  Result<ContainerFile> image = ContainerFile::Open(imagePath);
  if (!image) return image.status();
  const uint64_t check = BlockCheckOffset(p.imageType);
  if (image->size() >= check + ppf::kBlockCheckSize) {
    p.checkBytes.resize(ppf::kBlockCheckSize);
    if (Status s = image->Read(check, p.checkBytes); !s) return s;
    p.blockCheck = true;
  }
  return p;
}

Status WritePpf(const std::string& path, const PpfPatch& patch) {
  if (Status s = MakeDirs(FolderPart(path)); !s) return s;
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
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // [start, end)
  for (const PpfRecord& r : patch.records) {
    // A record must overwrite bytes the image has: the patch never grows it.
    if (r.offset > size || size - r.offset < r.data.size())
      return Status::Fail("\"" + patchPath + "\" changes bytes at 0x" + Hex(r.offset) +
                          ", past the end of the " + std::to_string(size) + "-byte image \"" +
                          imagePath + "\"");
    if (!r.data.empty()) spans.emplace_back(r.offset, r.offset + r.data.size());
  }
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
    if (Status s = PreadExact(fd, w.before, w.at, imagePath, "it shrank"); !s) return s;
    w.after = w.before;
  }

  auto apply = [&](const PpfRecord& r) -> Status {
    auto it = std::upper_bound(runs.begin(), runs.end(), r.offset,
                               [](uint64_t at, const RangeWrite& w) { return at < w.at; });
    RangeWrite& w = *std::prev(it);
    uint8_t* at = w.after.data() + (r.offset - w.at);
    const std::vector<uint8_t>& expected = undo ? r.data : r.undo;
    const std::vector<uint8_t>& put = undo ? r.undo : r.data;
    if (patch.hasUndo && !std::equal(expected.begin(), expected.end(), at))
      return Status::Fail("\"" + imagePath + "\" does not hold the expected bytes at 0x" +
                          Hex(r.offset) + "; nothing was written");
    std::copy(put.begin(), put.end(), at);
    return Status::Ok();
  };
  if (undo) {
    for (auto r = patch.records.rbegin(); r != patch.records.rend(); ++r)
      if (!r->data.empty())
        if (Status s = apply(*r); !s) return s;
  } else {
    for (const PpfRecord& r : patch.records)
      if (!r.data.empty())
        if (Status s = apply(r); !s) return s;
  }
  std::erase_if(runs, [](const RangeWrite& w) { return w.before == w.after; });
  return runs;
}

}  // namespace

Result<PpfApplied> ApplyPpf(const std::string& imagePath, const std::string& patchPath, bool undo,
                            const LockOptions& lockOptions) {
  Result<std::vector<uint8_t>> bytes = ReadWholeFile(patchPath);
  if (!bytes) return bytes.status();
  Result<PpfPatch> patch = DecodePpf(*bytes, patchPath);
  if (!patch) return patch.status();
  if (undo && !patch->hasUndo)
    return Status::Fail("\"" + patchPath + "\" holds no undo data; it cannot be undone");

  // Locked from the first read to the check after the write.
  Result<ContainerLock> lock = ContainerLock::Acquire(imagePath, lockOptions);
  if (!lock) return lock.status();
  if (Status s = RecoverLocked(*lock, lockOptions.notice); !s) return s;
  RemoveStaleScratch(imagePath, std::string(), lock->since(), lockOptions.notice);
  struct stat st {};
  if (::fstat(lock->fd(), &st) != 0)
    return Status::Fail(ErrnoMessage("Cannot open for writing", imagePath, errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The block check is of the image the patch was made for: undoing, of
  // the image as it will be once undone.
  auto checkBlock = [&](const std::vector<RangeWrite>* undone) -> Status {
    if (!patch->blockCheck) return Status::Ok();
    const uint64_t check = BlockCheckOffset(patch->imageType);
    std::vector<uint8_t> now(ppf::kBlockCheckSize);
    bool same = false;
    if (size >= check + ppf::kBlockCheckSize) {
      if (Status s = PreadExact(lock->fd(), now, check, imagePath, "it shrank"); !s) return s;
      for (const RangeWrite& w : undone ? *undone : std::vector<RangeWrite>{}) {
        for (uint64_t i = 0; i < w.after.size(); ++i) {
          const uint64_t at = w.at + i;
          if (at >= check && at < check + ppf::kBlockCheckSize) now[at - check] = w.after[i];
        }
      }
      same = now == patch->checkBytes;
    }
    if (same) return Status::Ok();
    return Status::Fail("\"" + patchPath + "\" was made for another image: the 1024 bytes at 0x" +
                        Hex(check) + " of \"" + imagePath + "\" differ from its block check");
  };
  if (!undo)
    if (Status s = checkBlock(nullptr); !s) return s;
  Result<std::vector<RangeWrite>> writes =
      PlanPatch(lock->fd(), size, *patch, undo, imagePath, patchPath);
  if (!writes) return writes.status();
  if (undo)
    if (Status s = checkBlock(&*writes); !s) return s;
  PpfApplied applied;
  applied.records = patch->records.size();
  for (const PpfRecord& r : patch->records) applied.bytes += r.data.size();
  applied.unchanged = writes->empty();
  if (applied.unchanged) return applied;

  std::vector<JournalRun> runs;
  for (const RangeWrite& w : *writes) runs.push_back({w.at, w.before, w.after});
  auto describe = [](uint64_t written) {
    return std::to_string(written) + (written == 1 ? " byte" : " bytes");
  };
  if (Status s = WriteJournaledRuns(*lock, st, runs, describe, std::string()); !s) return s;
  return applied;
}

}  // namespace zp
