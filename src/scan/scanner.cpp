#include "scan/scanner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <thread>

#include "core/container.h"
#include "core/file_io.h"
#include "core/tim.h"
#include "core/work_folder.h"
#include "io/entry_writer.h"
#include "io/write_journal.h"
#include "scan/crc32.h"
#include "scan/file_holes.h"
#include "scan/offset_loop.h"
#include "scan/results_file.h"

namespace zp {

namespace {

// Indices between two looks at the stop request; 0xF00000 is a multiple, so
// every progress index starts a piece.
constexpr uint64_t kStopCheckIndices = uint64_t{1} << 20;
// Containers from this size on get their CRC on a second thread while the
// offset loop runs.
constexpr uint64_t kCrcThreadThreshold = uint64_t{4} << 20;
// Holes of sparse files from this size on are neither read nor examined.
constexpr uint64_t kMinimumHole = uint64_t{1} << 20;

std::string SizeText(uint64_t entrySize) {
  char text[32];
  std::snprintf(text, sizeof text, "%06" PRIX64, entrySize);
  return text;
}

std::string ResolutionText(const TimHeader& h) {
  return std::to_string(h.widthPixels) + "x" + std::to_string(h.imageHeight);
}

// Maps the page-cache pages of the container into the process up front, in
// pieces between which the stop request is looked at, leaving out the holes.
// Faulting them in one by one while reading costs more than the reading.
// False when stopped.
bool Prefault(const Container& c, const std::vector<ByteRange>& holes,
              const std::atomic<bool>& stop) {
#if defined(MADV_POPULATE_READ)
  constexpr int kPopulateRead = MADV_POPULATE_READ;
#else
  constexpr int kPopulateRead = 22;  // Linux 5.14 and later; older kernels refuse it
#endif
  constexpr uint64_t kPiece = uint64_t{64} << 20;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  uint64_t pos = 0;
  size_t hole = 0;
  while (pos < c.size) {
    if (stop.load(std::memory_order_relaxed)) return false;
    while (hole < holes.size() && holes[hole].end <= pos) ++hole;
    if (hole < holes.size() && holes[hole].begin <= pos) {
      pos = holes[hole].end;
      continue;
    }
    uint64_t end = std::min(pos + kPiece, c.size);
    if (hole < holes.size()) end = std::min(end, holes[hole].begin);
    uint64_t from = pos / page * page;  // the mapping starts on a page
    if (::madvise(const_cast<uint8_t*>(c.data) + from, static_cast<size_t>(end - from),
                  kPopulateRead) != 0)
      return true;  // not supported: the pages fault in as they are read
    pos = end;
  }
  return true;
}

// The CRC of a mapped container, on a helper thread when it is large.
class CrcJob {
 public:
  CrcJob(const Container& c, const std::vector<ByteRange>& holes, const std::atomic<bool>& stop) {
    if (c.size < kCrcThreadThreshold) {
      crc_ = Crc32Until(c.data, 0, c.size, holes, stop);
    } else {
      thread_ = std::thread(
          [this, c, &holes, &stop] { crc_ = Crc32Until(c.data, 0, c.size, holes, stop); });
    }
  }
  CrcJob(const CrcJob&) = delete;
  CrcJob& operator=(const CrcJob&) = delete;
  ~CrcJob() { Wait(); }
  // nullopt when the stop request cut it short.
  std::optional<uint32_t> Wait() {
    if (thread_.joinable()) thread_.join();
    return crc_;
  }

 private:
  std::optional<uint32_t> crc_;
  std::thread thread_;
};

// The indices [begin, end) whose candidate positions all lie in `hole`: in a
// raw image index i examines 24 + i, or 24 + i + 304 on a payload end.
ByteRange HoleIndices(const ByteRange& hole, bool raw) {
  if (!raw) return hole;
  uint64_t lead = sector::kPayloadOffset;
  uint64_t begin = hole.begin > lead ? hole.begin - lead : 0;
  uint64_t end = hole.end > lead + sector::kGap ? hole.end - lead - sector::kGap : 0;
  return {begin, std::max(begin, end)};
}

// One offset loop over a mapped container and what its finds turn into.
class LoopPass {
 public:
  LoopPass(const std::string& path, const Container& c, const ScanOptions& options,
           ResultLists& lists, ScanSink& sink)
      : path_(path), c_(c), options_(options), lists_(lists), sink_(sink) {
    std::string extracted = options.workFolder + kExtractedFolder + "/";
    extractFolder_ = extracted;
    // Containers inside the extracted folder are never extracted from.
    extractHere_ = options.autoExtract && FolderPart(path) != extracted;
  }

  // Runs the loop; false when the stop request ended it. The request is
  // looked at every 2^20 indices and after every find.
  bool Run(const std::vector<ByteRange>& holes, const std::atomic<bool>& stop) {
    OffsetLoop loop(c_);
    LoopFind find;
    size_t hole = 0;
    while (!loop.done()) {
      uint64_t i = loop.next();
      if (i % kProgressInterval == 0) sink_.OnProgress(i, c_.size);
      if (stop.load(std::memory_order_relaxed)) return false;
      while (hole < holes.size() && HoleIndices(holes[hole], c_.raw).end <= i) ++hole;
      if (hole < holes.size() && HoleIndices(holes[hole], c_.raw).begin <= i) {
        uint64_t target = std::min(HoleIndices(holes[hole], c_.raw).end, loop.end());
        for (uint64_t m = (i / kProgressInterval + 1) * kProgressInterval; m < target;
             m += kProgressInterval)
          sink_.OnProgress(m, c_.size);
        loop.SkipTo(target);
        continue;
      }
      uint64_t limit = (i / kStopCheckIndices + 1) * kStopCheckIndices;
      if (hole < holes.size()) limit = std::min(limit, HoleIndices(holes[hole], c_.raw).begin);
      while (loop.NextFind(limit, find)) {
        Accept(find);
        if (stop.load(std::memory_order_relaxed)) return false;
      }
    }
    return true;
  }

  const std::string& records() const { return records_; }

 private:
  void Accept(const LoopFind& f) {
    const TimHeader& h = f.header;
    bool good = IsGood(h);
    ListId id = good ? ListId::kGood : ListId::kBad;
    std::string tail = std::string(good ? "_G_" : "_B_") + std::string(NameSuffix(h.kind));
    uint64_t entrySize = EntrySize(h);
    ScanRow row;
    row.list = id;
    row.kind = h.kind;
    row.offset = f.offset;
    row.source = path_;
    row.container = {c_.raw, c_.size};
    row.index = lists_[id].Append(tail, SizeText(entrySize), ResolutionText(h), f.offset, path_);
    row.row = lists_[id].rows.back();
    uint64_t& count = good ? goodCount_ : badCount_;
    ++count;
    if (options_.useCache) {
      if (!resultsFolderMade_) {
        resultsFolderMade_ = true;
        Status s = MakeDirs(options_.workFolder + kResultsFolder);
        if (!s) sink_.OnWriteFailed(s.message());
      }
      AppendResultsRecord(records_, id, count, tail, row.row.size, row.row.resolution, f.offset);
    }
    if (options_.autoExtract) Extract(row, entrySize);
    sink_.OnRow(row);
  }

  void Extract(const ScanRow& row, uint64_t entrySize) {
    if (!extractFolderMade_) {
      extractFolderMade_ = true;
      Status s = MakeDirs(extractFolder_);
      if (!s) sink_.OnWriteFailed(s.message());
    }
    if (!extractHere_ || !IsDirectory(extractFolder_)) return;
    std::string out = extractFolder_ + FileNamePart(path_) + "_" + row.row.name + ".tim";
    Result<std::vector<uint8_t>> bytes = GatherEntry(c_, row.offset, entrySize);
    if (!bytes) {
      sink_.OnWriteFailed("Cannot extract \"" + out + "\": " + bytes.message());
      return;
    }
    Status s = WriteFileReplacing(out, *bytes);
    if (!s) sink_.OnWriteFailed(s.message());
  }

  const std::string& path_;
  Container c_;
  const ScanOptions& options_;
  ResultLists& lists_;
  ScanSink& sink_;
  std::string extractFolder_;
  bool extractHere_ = false;
  bool resultsFolderMade_ = false;
  bool extractFolderMade_ = false;
  uint64_t goodCount_ = 0;
  uint64_t badCount_ = 0;
  std::string records_;
};

void LoadRecords(const std::string& path, std::string_view text, const Container& c,
                 ResultLists& lists, ScanSink& sink) {
  WalkResults(text, c.size, [&](const ResultsRecordView& r) {
    ScanRow row;
    row.container = {c.raw, c.size};
    row.list = r.list;
    row.kind = r.kind;
    row.offset = r.offset;
    row.source = path;
    row.index = lists[r.list].Append(r.nameTail, std::string(r.size), std::string(r.resolution),
                                     r.offset, path);
    row.row = lists[r.list].rows.back();
    sink.OnRow(row);
  });
}

PassResult RunPass(const std::string& path, const ScanOptions& options,
                   const std::atomic<bool>& stop, ResultLists& lists, ScanSink& sink) {
  // A write to this container that was cut short is undone before reading.
  const Notice notice = [&sink](const std::string& text) { sink.OnNotice(text); };
  if (Status s = RecoverInterruptedWrite(path, LockOptions{true, notice}, notice); !s)
    sink.OnNotice(s.message());
  Result<uint64_t> fileSize = RegularFileSize(path);
  if (!fileSize) {
    sink.OnUnreadable(path, fileSize.message());
    return PassResult::kUnreadable;
  }
  if (!BigFileAccepted(options.confirmBigFile, path, *fileSize)) return PassResult::kSkipped;
  // The container is mapped before the results file is consulted: a file
  // that cannot be read must never be answered from one.
  Result<MappedFile> map = MappedFile::Open(path);
  if (!map) {
    sink.OnUnreadable(path, map.message());
    return PassResult::kUnreadable;
  }
  Container c{map->data(), map->size(), IsRawSectorImage(map->data(), map->size())};
  std::vector<ByteRange> holes = FileHoles(path, c.size, kMinimumHole);
  if (!Prefault(c, holes, stop)) return PassResult::kStopped;
  std::optional<uint32_t> crc;
  std::optional<CrcJob> crcJob;
  if (options.useCache) {
    sink.OnStatus("Calculating CRC32");
    std::optional<std::vector<uint8_t>> cachedBytes = ReadResultsText(options.workFolder, path);
    const std::string_view cachedText =
        cachedBytes ? std::string_view(reinterpret_cast<const char*>(cachedBytes->data()),
                                       cachedBytes->size())
                    : std::string_view();
    std::optional<uint32_t> cachedCrc;
    if (cachedBytes) cachedCrc = WalkResults(cachedText, c.size, {});
    if (cachedCrc) {
      // A well-formed results file: its CRC decides, so compute it first.
      crc = Crc32Parallel(c.data, c.size, holes, stop);
      if (!crc) return PassResult::kStopped;
      sink.OnStatus("0000000000");
      if (*crc == *cachedCrc) {
        LoadRecords(path, cachedText, c, lists, sink);
        return PassResult::kFromCache;
      }
    } else {
      // No results file can be trusted whatever the CRC is: scan at once and
      // let the CRC for the new file run beside the loop.
      crcJob.emplace(c, holes, stop);
      sink.OnStatus("0000000000");
    }
  }

  sink.OnScanStart(path, c.size);
  sink.OnStatus("Scanning file...");
  LoopPass pass(path, c, options, lists, sink);
  bool finished = pass.Run(holes, stop);
  if (crcJob) crc = crcJob->Wait();
  if (!finished || (options.useCache && !crc)) return PassResult::kStopped;
  map->Release();
  if (options.useCache) {
    Status s = WriteResultsFile(options.workFolder, path, ResultsHeader(*crc) + pass.records());
    if (!s) sink.OnWriteFailed(s.message());
  }
  return PassResult::kScanned;
}

}  // namespace

PassResult ScanPass(const std::string& path, const ScanOptions& options,
                    const std::atomic<bool>& stop, ResultLists& lists, ScanSink& sink) {
  PassResult result = RunPass(path, options, stop, lists, sink);
  sink.OnPassEnd(path, result);
  return result;
}

ScanSummary ScanFiles(const std::vector<std::string>& paths, const ScanOptions& options,
                      std::atomic<bool>& stop, ResultLists& lists, ScanSink& sink) {
  stop.store(false);
  ScanSummary summary;
  for (const std::string& path : paths) {
    switch (ScanPass(path, options, stop, lists, sink)) {
      case PassResult::kScanned:
        ++summary.scanned;
        break;
      case PassResult::kFromCache:
        ++summary.fromCache;
        break;
      case PassResult::kSkipped:
        ++summary.skipped;
        break;
      case PassResult::kUnreadable:
        ++summary.unreadable;
        break;
      case PassResult::kStopped:
        summary.stopped = true;
        return summary;
    }
  }
  return summary;
}

}  // namespace zp
