// The PPF reader and applier. Whatever the reader accepts must write out
// and read back to the same patch; applied to a small image it either is
// refused and leaves the image as it was, or writes exactly its records
// and, with undo data, undoes to the image it started from.
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "fuzz_support.h"
#include "io/ppf.h"

namespace {

using zp::fuzz::Check;

std::string Folder() {
  static const std::string folder = zp::fuzz::ScratchFolder("ppf_fuzz");
  return folder;
}

bool SameRecords(const zp::PpfPatch& a, const zp::PpfPatch& b) {
  if (a.records.size() != b.records.size()) return false;
  for (size_t i = 0; i < a.records.size(); ++i)
    if (a.records[i].offset != b.records[i].offset || a.records[i].data != b.records[i].data ||
        a.records[i].undo != b.records[i].undo)
      return false;
  return true;
}

// An image with a recognisable byte at every offset.
std::vector<uint8_t> Image() {
  std::vector<uint8_t> image(40000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + (i >> 8));
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zp::Result<zp::PpfPatch> p = zp::DecodePpf({data, size}, "fuzz.ppf");
  if (!p) return 0;
  const std::vector<uint8_t> bytes = zp::EncodePpf(*p);
  zp::Result<zp::PpfPatch> again = zp::DecodePpf(bytes, "again.ppf");
  Check(again.ok() && SameRecords(*p, *again) && again->hasUndo == p->hasUndo &&
            again->blockCheck == p->blockCheck && again->checkBytes == p->checkBytes,
        "written and read back");

  const std::string image = Folder() + "image.bin";
  const std::string patch = Folder() + "patch.ppf";
  const std::vector<uint8_t> start = Image();
  Check(zp::WriteFileReplacing(image, start).ok(), "image written");
  Check(zp::WriteFileReplacing(patch, bytes).ok(), "patch written");
  zp::Result<zp::PpfApplied> applied = zp::ApplyPpf(image, patch, false);
  zp::Result<std::vector<uint8_t>> now = zp::ReadWholeFile(image);
  Check(now.ok() && now->size() == start.size(), "the image keeps its size");
  if (!applied) {
    Check(*now == start, "a refused patch changes nothing");
    return 0;
  }
  std::vector<uint8_t> expected = start;
  for (const zp::PpfRecord& r : p->records)
    std::copy(r.data.begin(), r.data.end(), expected.begin() + long(r.offset));
  Check(*now == expected, "exactly the records written");
  if (!p->hasUndo) return 0;
  zp::Result<zp::PpfApplied> undone = zp::ApplyPpf(image, patch, true);
  zp::Result<std::vector<uint8_t>> after = zp::ReadWholeFile(image);
  Check(after.ok(), "image read");
  if (undone) {
    // Records over the same bytes unwind in reverse; their undo data are
    // the bytes before each, so the start comes back only when they agree.
    std::vector<uint8_t> unwound = expected;
    for (size_t i = p->records.size(); i-- > 0;) {
      const zp::PpfRecord& r = p->records[i];
      std::copy(r.undo.begin(), r.undo.end(), unwound.begin() + long(r.offset));
    }
    Check(*after == unwound, "undo writes the undo data");
  } else {
    Check(*after == expected, "a refused undo changes nothing");
  }
  return 0;
}
