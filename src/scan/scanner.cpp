#include "scan/scanner.h"

#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "core/container.h"
#include "core/file_io.h"
#include "core/tim.h"
#include "core/tim_check.h"
#include "core/work_folder.h"
#include "io/entry_writer.h"
#include "io/write_guard.h"
#include "io/write_journal.h"
#include "scan/file_holes.h"
#include "scan/file_walk.h"
#include "scan/offset_loop.h"
#include "scan/results_file.h"

namespace zp {

namespace {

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

// What the finds of a pass turn into: rows of the lists, records of the
// results file, extracted files; the progress goes to the sink.
class FindRecorder : public FindTaker {
 public:
  FindRecorder(const std::string& path, ContainerFile& file, const ScanOptions& options,
               ResultLists& lists, ScanSink& sink)
      : path_(path), c_(file.View()), options_(options), lists_(lists), sink_(sink) {
    std::string extracted = options.workFolder + kExtractedFolder + "/";
    extractFolder_ = extracted;
    // Containers inside the extracted folder are never extracted from.
    extractHere_ = FolderPart(path) != extracted;
  }

  bool Take(const LoopFind& find) override {
    Accept(find);
    return !sink_.IsCancelled();
  }
  void Progress(uint64_t index) override { sink_.SetValue(index); }

  const std::string& records() const { return records_; }

 private:
  void Accept(const LoopFind& f) {
    const TimHeader& h = f.header;
    bool good = ListedGood(h);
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
        Status s = MakeDirs(options_.workFolder +
                            (options_.lenient ? kLenientResultsFolder : kResultsFolder));
        if (!s) sink_.OnWriteFailed(s.message());
      }
      AppendResultsRecord(records_, id, count, tail, row.row.size(), row.row.resolution(),
                          f.offset);
    }
    const bool extract =
        options_.autoExtractNow ? options_.autoExtractNow->load() : options_.autoExtract;
    if (extract) Extract(row, entrySize);
    sink_.OnRow(row);
  }

  void Extract(const ScanRow& row, uint64_t entrySize) {
    if (!extractFolderMade_) {
      extractFolderMade_ = true;
      Status s = MakeDirs(extractFolder_);
      if (!s) sink_.OnWriteFailed(s.message());
    }
    if (!extractHere_ || !IsDirectory(extractFolder_)) return;
    std::string out =
        extractFolder_ + FileNamePart(path_) + "_" + std::string(row.row.name()) + ".tim";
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

// True when the header at a record's offset is one the scan lists as good
// and its size is not the record's: no scan of these bytes wrote that
// record, and a write of the listed size would run over what follows the
// find. A header the scan does not list as good (an edit may leave one so)
// leaves the listed size in force.
bool ContradictsHeader(const Container& c, const ResultsRecordView& r, bool lenient) {
  if (IsPayloadEnd(c, r.offset)) return false;
  TimHeader h;
  if (!ExamineCandidate(c, r.offset, h, lenient) || !ListedGood(h)) return false;
  uint64_t listed = 0;
  const char* end = r.size.data() + r.size.size();
  if (std::from_chars(r.size.data(), end, listed, 16).ptr != end) return true;
  return listed != EntrySize(h);
}

// Fills the lists from a results file already found well formed, then hands
// its rows to the sink in the file's order. When the file no longer reads
// the same, or a record's size contradicts the header at its offset, the
// lists are left as they were, nothing is handed on, and false is returned.
bool LoadRecords(const std::string& path, const ResultsReader& results, size_t records,
                 const Container& c, bool lenient, ResultLists& lists, ScanSink& sink) {
  const size_t before[2] = {lists.good.size(), lists.bad.size()};
  // Per record, in the file's order: its list and its kind.
  struct Made {
    uint8_t list;
    uint8_t kind;
  };
  std::vector<Made> made;
  made.reserve(records);
  bool contradicted = false;
  std::optional<uint32_t> crc = results.Walk(c.size, [&](const ResultsRecordView& r) {
    if (contradicted || (contradicted = ContradictsHeader(c, r, lenient))) return;
    lists[r.list].Append(r.nameTail, r.size, r.resolution, r.offset, path);
    made.push_back({static_cast<uint8_t>(r.list), r.kind});
  });
  if (!crc || contradicted) {
    lists.good.Truncate(before[0]);
    lists.bad.Truncate(before[1]);
    return false;
  }
  // A sort moves the rows before these only: an appended row stands at its
  // own index.
  size_t next[2] = {before[0], before[1]};
  for (const Made& m : made) {
    const ListId id = ListId(m.list);
    const size_t k = m.list;
    ScanRow row;
    row.container = {c.raw, c.size};
    row.list = id;
    row.kind = m.kind;
    row.index = next[k];
    row.offset = lists[id].offsets[row.index];
    row.source = path;
    row.row = lists[id].rows[row.index];
    ++next[k];
    sink.OnRow(row);
  }
  return true;
}

PassResult Unreadable(const std::string& path, const Status& why, ScanSink& sink) {
  sink.OnUnreadable(path, why.message());
  return PassResult::kUnreadable;
}

PassResult RunPass(const std::string& path, const ScanOptions& options, ResultLists& lists,
                   ScanSink& sink) {
  // A write to this container that was cut short is undone before reading.
  const Notice notice = [&sink](const std::string& text) { sink.OnNotice(text); };
  // One that cannot be undone leaves the file as it is, possibly part
  // written: it is neither scanned nor cached.
  if (Status s = RecoverInterruptedWrite(path, LockOptions{true, notice, sink.cancel()}, notice);
      !s) {
    if (sink.IsCancelled()) return PassResult::kStopped;
    return Unreadable(path, s, sink);
  }
  Result<uint64_t> fileSize = RegularFileSize(path);
  if (!fileSize) return Unreadable(path, fileSize.status(), sink);
  // Scratch files killed writes left beside the container go too.
  RemoveStaleScratchBeside(path, notice);
  if (!BigFileAccepted(options.confirmBigFile, path, *fileSize)) return PassResult::kSkipped;
  // The file is opened before the results file is consulted: a file that
  // cannot be read must never be answered from one.
  Result<ContainerFile> opened = ContainerFile::Open(path);
  if (!opened) return Unreadable(path, opened.status(), sink);
  ContainerFile& file = *opened;
  // A CHD image's audio tracks are left out like holes, as CUE sheets leave
  // them out.
  std::vector<ByteRange> holes;
  if (file.chd()) {
    for (auto [begin, end] : file.chd()->AudioRanges()) holes.push_back({begin, end});
  } else {
    holes = FileHoles(path, file.size(), kMinimumHole);
  }
  std::optional<uint32_t> knownCrc;  // of a results file that did not match
  if (options.useCache) {
    sink.SetStatus("Calculating CRC32");
    std::optional<ResultsReader> cached =
        ResultsReader::Open(options.workFolder, path, options.lenient, options.bufferBytes);
    std::optional<uint32_t> cachedCrc;
    size_t listed[2] = {0, 0};  // records of the good and the bad list
    if (cached)
      cachedCrc = cached->Walk(file.size(),
                               [&listed](const ResultsRecordView& r) { ++listed[size_t(r.list)]; });
    if (cachedCrc) {
      // A well-formed results file: its CRC decides, so compute it first.
      Result<std::optional<uint32_t>> crc = FileCrc(file, holes, options, sink);
      if (!crc) return Unreadable(path, crc.status(), sink);
      if (!*crc) return PassResult::kStopped;
      sink.SetStatus("0000000000");
      if (**crc == *cachedCrc) {
        lists.good.Reserve(listed[size_t(ListId::kGood)]);
        lists.bad.Reserve(listed[size_t(ListId::kBad)]);
        if (LoadRecords(path, *cached, listed[0] + listed[1], file.View(), options.lenient, lists,
                        sink))
          return PassResult::kFromCache;
        // The results file changed under the pass, or a find's header
        // contradicts its listed size: scanned as one that does not match.
      }
      knownCrc = **crc;
    } else {
      // No results file can be trusted whatever the CRC is: the CRC for the
      // new file is computed on the bytes the loop reads.
      sink.SetStatus("0000000000");
    }
  }

  if (options.useCache && !knownCrc && file.chd()) {
    // Results of a CHD image are kept under the CRC of the image itself.
    Result<std::optional<uint32_t>> crc = FileCrc(file, holes, options, sink);
    if (!crc) return Unreadable(path, crc.status(), sink);
    if (!*crc) return PassResult::kStopped;
    knownCrc = **crc;
  }
  sink.SetRange(file.size());
  sink.SetStatus("Scanning file...");
  const bool crcWanted = options.useCache && !knownCrc;
  FindRecorder recorder(path, file, options, lists, sink);
  WalkOutcome walked = WalkFile(file, holes, options, sink, crcWanted, recorder);
  if (!walked.status) return Unreadable(path, walked.status, sink);
  if (file.failed()) return Unreadable(path, file.status(), sink);
  if (!walked.finished) return PassResult::kStopped;
  if (Status s = file.CheckUnchanged(); !s) return Unreadable(path, s, sink);
  if (options.useCache) {
    Status s = WriteResultsFile(options.workFolder, path,
                                ResultsHeader(knownCrc.value_or(walked.crc)) + recorder.records(),
                                options.lenient);
    if (!s) sink.OnWriteFailed(s.message());
  }
  return PassResult::kScanned;
}

}  // namespace

PassResult ScanPass(const std::string& path, const ScanOptions& options, ResultLists& lists,
                    ScanSink& sink) {
  sink.OnPassStart(path);
  PassResult result = RunPass(path, options, lists, sink);
  sink.OnPassEnd(path, result);
  return result;
}

ScanSummary ScanFiles(const std::vector<std::string>& paths, const ScanOptions& options,
                      ResultLists& lists, ScanSink& sink) {
  ScanSummary summary;
  for (const std::string& path : paths) {
    switch (ScanPass(path, options, lists, sink)) {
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
