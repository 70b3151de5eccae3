// PPF 3.0 patches of disc images: writing the changes of planned writes as
// a patch instead of making them, reading a patch, and applying or undoing
// one.
//
// A patch file: "PPF30", method 0x02, a 50-byte description, the image type
// (0x00 BIN, 0x01 GI), the block check flag, the undo flag, one unused byte;
// with the block check on, 1024 bytes of the target image from offset
// 0x9320 (BIN) or 0x80A0 (GI); then records of a 64-bit offset, a length of
// 1..255, the new bytes and, with undo data on, the old ones; an optional
// "@BEGIN_FILE_ID.DIZ" block ends them. All numbers little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "io/write_guard.h"

namespace zp {

namespace ppf {
inline constexpr char kMagic[5] = {'P', 'P', 'F', '3', '0'};
inline constexpr uint8_t kMethodPpf3 = 0x02;
inline constexpr size_t kDescriptionSize = 50;
inline constexpr uint8_t kImageBin = 0x00;
inline constexpr uint8_t kImageGi = 0x01;
inline constexpr size_t kHeaderSize = 60;
inline constexpr size_t kBlockCheckSize = 1024;
inline constexpr uint64_t kBlockCheckOffsetBin = 0x9320;
inline constexpr uint64_t kBlockCheckOffsetGi = 0x80A0;
inline constexpr size_t kMaxRecordLength = 255;
inline constexpr std::string_view kFileIdBegin = "@BEGIN_FILE_ID.DIZ";
}  // namespace ppf

struct PpfRecord {
  uint64_t offset = 0;
  std::vector<uint8_t> data;  // the new bytes
  std::vector<uint8_t> undo;  // the old bytes; empty without undo data
};

struct PpfPatch {
  std::string description;
  uint8_t imageType = ppf::kImageBin;
  bool blockCheck = false;
  std::vector<uint8_t> checkBytes;  // kBlockCheckSize bytes when blockCheck
  bool hasUndo = true;
  std::vector<PpfRecord> records;
};

std::vector<uint8_t> EncodePpf(const PpfPatch& patch);
// Refuses anything but a PPF 3.0 patch; `name` only goes into messages.
Result<PpfPatch> DecodePpf(std::span<const uint8_t> bytes, const std::string& name);

// The changes of several planned writes to one file, merged. Each write
// gives the file's bytes over a range now and after it; a range of a raw
// CD image covers whole sectors. Where two writes meet in one sector, the
// sector gets the user-data changes of both and its EDC and parity are
// regenerated over the result.
class ChangeSet {
 public:
  explicit ChangeSet(bool raw) : raw_(raw) {}
  void Add(uint64_t at, std::span<const uint8_t> before, std::span<const uint8_t> after);
  bool empty() const;
  // Records of every changed byte run (at most 255 bytes each), in file
  // order, with undo data.
  std::vector<PpfRecord> Records() const;

 private:
  struct Segment {
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
  };
  bool raw_;
  std::map<uint64_t, Segment> segments_;  // disjoint, by start
};

// A patch of `changes` to the image at `imagePath` (which is read for the
// block check when it is large enough to have one).
Result<PpfPatch> PatchOfChanges(const ChangeSet& changes, const std::string& imagePath,
                                const std::string& description);

Status WritePpf(const std::string& path, const PpfPatch& patch);

// PatchOfChanges with a description naming the container, written to
// `patchPath`; returns the patch written.
Result<PpfPatch> WritePatchOf(const std::string& patchPath, const std::string& container,
                              const ChangeSet& changes);

// A patch of one write planned with WriteBackRequest::planOnly, written to
// `patchPath`.
struct WriteBackResult;
Result<PpfPatch> WritePlannedPatch(const std::string& patchPath, const WriteBackResult& planned);

struct PpfApplied {
  size_t records = 0;
  uint64_t bytes = 0;
  // The image holds the patch's bytes already: nothing was written.
  bool unchanged = false;
};

// Applies the patch at `patchPath` to `imagePath`, or with `undo` puts its
// old bytes back. Refuses an image whose block-check bytes differ and, when
// the patch has undo data, one that does not hold the bytes the patch
// expects (another image, or one already patched or not yet patched).
//
// The image is written as every container is: locked against other writers
// (waiting for them as `lock` says), an interrupted earlier write undone
// first, the changed runs journaled so that a kill leaves the old or the new
// bytes, and read back afterwards.
Result<PpfApplied> ApplyPpf(const std::string& imagePath, const std::string& patchPath, bool undo,
                            const LockOptions& lock = {});

}  // namespace zp
