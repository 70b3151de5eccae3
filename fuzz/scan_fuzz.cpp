// The scanner over arbitrary bytes, against the plain per-index loop of the
// tests: the same finds in the same order, through the offset loop alone (in
// pieces of several sizes, with the vector filter the input picks) and
// through a whole scan pass of a file - results file written, the second
// pass answered from it, finds extracted and compared byte for byte.
//
// Byte 0 of the input steers, the rest is the container:
//   bit 0     a raw image: padded to whole sectors, the sync pattern put first
//   bits 1-2  vector filter (best, SSE2, none)
//   bits 3-4  piece size of the direct loop
//   bit 5     automatic extraction
//   bit 6     sparse: a 1 MiB hole between the two halves of the container
//   bit 7     small read buffers, sized by the low 7 bits of the last byte
// The last byte (which stays part of the container) steers too:
//   bit 7     the lenient header rule
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/chd.h"
#include "core/container.h"
#include "core/file_io.h"
#include "core/tim.h"
#include "core/tim_check.h"
#include "fuzz_support.h"
#include "scan/offset_loop.h"
#include "scan/results_file.h"
#include "scan/scanner.h"
#include "support/reference_scan.h"

namespace {

using zp::test::ReferenceFind;

constexpr uint64_t kHole = uint64_t{1} << 20;
constexpr uint64_t kPage = 4096;

using zp::fuzz::Check;

std::string WorkFolder() {
  static const std::string folder = zp::fuzz::ScratchFolder("scan_fuzz");
  return folder;
}

ReferenceFind FromLoop(const zp::LoopFind& f) {
  const zp::TimHeader& h = f.header;
  return {f.offset, h.kind, zp::ListedGood(h), zp::EntrySize(h), h.widthPixels, h.imageHeight};
}

std::vector<ReferenceFind> DirectLoop(const zp::Container& c, uint64_t chunk, bool lenient) {
  std::vector<ReferenceFind> finds;
  zp::OffsetLoop loop(c, lenient);
  zp::LoopFind f;
  while (!loop.done()) {
    uint64_t limit = (loop.next() / chunk + 1) * chunk;
    while (loop.NextFind(limit, f)) finds.push_back(FromLoop(f));
  }
  return finds;
}

// The stream bytes of a find gathered one cursor step at a time.
std::vector<uint8_t> StreamBytes(const zp::Container& c, uint64_t offset, uint64_t count) {
  std::vector<uint8_t> out;
  uint64_t p = offset;
  for (uint64_t n = 0; n < count; ++n) {
    p = zp::CursorStep(c, p);
    if (p >= c.size) return {};
    out.push_back(c.data[p]);
    ++p;
  }
  return out;
}

struct Sink : zp::ScanSink {
  std::vector<zp::ScanRow> rows;
  std::vector<std::string> failures;
  void OnRow(const zp::ScanRow& row) override { rows.push_back(row); }
  void OnWriteFailed(const std::string& message) override { failures.push_back(message); }
  // An empty file cannot be opened as a container, and one that starts
  // with the CHD tag is read as a CHD image, which these bytes rarely are.
  bool mayBeUnreadable = false;
  void OnUnreadable(const std::string&, const std::string& why) override {
    if (mayBeUnreadable) return;
    std::fprintf(stderr, "unreadable: %s\n", why.c_str());
    Check(false, "a regular file was unreadable");
  }
};

void CheckRows(const std::vector<zp::ScanRow>& rows, const std::vector<ReferenceFind>& expected) {
  Check(rows.size() == expected.size(), "number of finds of the scan pass");
  size_t good = 0;
  size_t bad = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    const zp::ScanRow& r = rows[k];
    const ReferenceFind& e = expected[k];
    Check(r.offset == e.offset, "offset of a find");
    Check(r.kind == e.kind, "kind of a find");
    Check((r.list == zp::ListId::kGood) == e.good, "list of a find");
    size_t& count = e.good ? good : bad;
    Check(r.index == count++, "row number of a find");
    char name[64];
    std::snprintf(name, sizeof name, "%06zu_%s_", r.index + 1, e.good ? "G" : "B");
    Check(r.row.name() == name + std::string(zp::NameSuffix(e.kind)), "name of a find");
    char size[32];
    std::snprintf(size, sizeof size, "%06" PRIX64, e.entrySize);
    Check(r.row.size() == size, "size text of a find");
    Check(r.row.resolution() == std::to_string(e.widthPixels) + "x" + std::to_string(e.height),
          "resolution of a find");
  }
}

void WriteContainer(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t holeBegin,
                    uint64_t holeEnd) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  auto put = [&](uint64_t from, uint64_t to) {
    if (from >= to) return;
    if (::pwrite(fd, bytes.data() + from, to - from, static_cast<off_t>(from)) !=
        static_cast<ssize_t>(to - from))
      std::abort();
  };
  put(0, holeBegin);
  put(holeEnd, bytes.size());
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) std::abort();
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const bool raw = control & 1;
  const zp::VectorFilter filter = static_cast<zp::VectorFilter>(((control >> 1) & 3) % 3);
  static const uint64_t kChunks[] = {uint64_t{1} << 40, 1, 7, 2352};
  const uint64_t chunk = kChunks[(control >> 3) & 3];
  const bool extract = control & 0x20;
  const bool sparse = control & 0x40;
  // Small read buffers put headers across the edges of the pieces.
  const uint8_t last = data[size - 1];
  const uint64_t bufferBytes = (control & 0x80) ? 1 + uint64_t{last & 0x7Fu} * 32 : 0;
  const bool lenient = last & 0x80;

  std::vector<uint8_t> bytes(data + 1, data + size);
  uint64_t holeBegin = 0;
  uint64_t holeEnd = 0;
  if (sparse) {
    size_t half = bytes.size() / 2;
    std::vector<uint8_t> tail(bytes.begin() + static_cast<std::ptrdiff_t>(half), bytes.end());
    bytes.resize((half + kPage - 1) / kPage * kPage);
    holeBegin = bytes.size();
    bytes.resize(bytes.size() + kHole);
    holeEnd = bytes.size();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
  }
  if (raw) {
    bytes.resize(std::max<uint64_t>(1, (bytes.size() + zp::sector::kSize - 1) / zp::sector::kSize) *
                 zp::sector::kSize);
    std::copy(zp::sector::kSync.begin(), zp::sector::kSync.end(), bytes.begin());
    if (holeBegin < zp::sector::kSyncSize) holeBegin = holeEnd = 0;
  }

  zp::SetVectorFilter(filter);

  // The offset loop alone, on the bytes as given.
  zp::Container c{bytes.data(), bytes.size(), raw};
  std::vector<ReferenceFind> expected = zp::test::ReferenceScan(c, lenient);
  Check(DirectLoop(c, chunk, lenient) == expected, "offset loop against the reference loop");

  // A whole pass over a file of these bytes, then the pass answered from its
  // results file.
  const std::string work = WorkFolder();
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string path = work + "container.bin";
  WriteContainer(path, bytes, holeBegin, holeEnd);
  zp::Container fileView{bytes.data(), bytes.size(),
                         zp::IsRawSectorImage(bytes.data(), bytes.size())};
  if (fileView.raw != raw) expected = zp::test::ReferenceScan(fileView, lenient);

  zp::ScanOptions options{work, true, extract};
  options.bufferBytes = bufferBytes;
  options.lenient = lenient;
  // Two halves side by side from a seam the input chooses (none at 0).
  if (size > 3)
    options.secondHalfAt = (uint64_t{data[size - 2]} << 8 | data[size - 3]) % (bytes.size() + 1);
  zp::ResultLists lists;
  Sink first;
  first.mayBeUnreadable = bytes.empty() || zp::chd::HasMagic(bytes.data(), bytes.size());
  zp::PassResult r = zp::ScanPass(path, options, lists, first);
  if (!bytes.empty() && first.mayBeUnreadable) {
    // The CHD reader has its own target; here it only has to answer.
    zp::SetVectorFilter(zp::VectorFilter::kBest);
    return 0;
  }
  if (bytes.empty()) {
    Check(r == zp::PassResult::kUnreadable && first.rows.empty(), "an empty file is unreadable");
    zp::SetVectorFilter(zp::VectorFilter::kBest);
    return 0;
  }
  Check(r == zp::PassResult::kScanned, "first pass scans");
  CheckRows(first.rows, expected);
  size_t cutOff = 0;
  for (const zp::ScanRow& row : first.rows) {
    if (!extract) break;
    std::string out = work + "extracted/container.bin_" + std::string(row.row.name()) + ".tim";
    uint64_t entrySize = std::strtoull(std::string(row.row.size()).c_str(), nullptr, 16);
    std::vector<uint8_t> want = StreamBytes(fileView, row.offset, entrySize);
    zp::Result<std::vector<uint8_t>> got = zp::ReadWholeFile(out);
    if (want.empty()) {
      ++cutOff;
      Check(!got.ok(), "a find running past the end was extracted");
    } else {
      Check(got.ok() && *got == want, "extracted bytes");
    }
  }

  Check(first.failures.size() == cutOff, "only finds cut off by the end fail to be written");

  zp::ResultLists again;
  Sink second;
  r = zp::ScanPass(path, options, again, second);
  // Without finds no results folder is made, so nothing can answer.
  Check(r == (expected.empty() ? zp::PassResult::kScanned : zp::PassResult::kFromCache),
        "second pass answered from the results file");
  CheckRows(second.rows, expected);
  zp::SetVectorFilter(zp::VectorFilter::kBest);
  return 0;
}
