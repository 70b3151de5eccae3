#include "scan/scanner.h"

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/container.h"
#include "core/file_io.h"
#include "core/tim.h"
#include "core/tim_check.h"
#include "core/work_folder.h"
#include "io/entry_writer.h"
#include "io/write_journal.h"
#include "scan/crc32.h"
#include "scan/file_holes.h"
#include "scan/offset_loop.h"
#include "scan/piece_reader.h"
#include "scan/results_file.h"

namespace zp {

namespace {

// Indices between two looks at the stop request; 0xF00000 is a multiple, so
// every progress index starts a piece.
constexpr uint64_t kStopCheckIndices = uint64_t{1} << 20;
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

// The indices [begin, end) whose candidate positions all lie in `hole`: in a
// raw image index i examines 24 + i, or 24 + i + 304 on a payload end.
ByteRange HoleIndices(const ByteRange& hole, bool raw) {
  if (!raw) return hole;
  uint64_t lead = sector::kPayloadOffset;
  uint64_t begin = hole.begin > lead ? hole.begin - lead : 0;
  uint64_t end = hole.end > lead + sector::kGap ? hole.end - lead - sector::kGap : 0;
  return {begin, std::max(begin, end)};
}

// Where a walk of the offset loop hands its finds and its progress.
class WalkTarget {
 public:
  virtual ~WalkTarget() = default;
  // A find; false ends the walk.
  virtual bool OnFind(const LoopFind& find, uint64_t next) = 0;
  // Every index that is a multiple of kProgressInterval the walk reaches.
  virtual void OnProgress(uint64_t index) = 0;
};

// One offset loop over a container read window by window.
class LoopWalk {
 public:
  LoopWalk(const Container& c, bool lenient, WalkTarget& target)
      : c_(c), loop_(c, lenient), target_(target) {}

  // Puts the next window of the container in place.
  void SetWindow(const Container& c) {
    c_ = c;
    loop_.SetWindow(c);
  }
  OffsetLoop& loop() { return loop_; }
  // The first index whose candidate position may lie at or after `pos`.
  uint64_t IndexLimit(uint64_t pos) const { return loop_.IndexLimit(pos); }
  uint64_t EndIndex() const { return loop_.end(); }

  // Runs the loop over the indices below `limit`; false when the stop
  // request, the target or a failed read ended it. The request is looked at
  // every 2^20 indices and after every find.
  bool RunTo(uint64_t limit, const std::atomic<bool>& stop) {
    limit = std::min(limit, loop_.end());
    LoopFind find;
    while (loop_.next() < limit) {
      uint64_t i = loop_.next();
      if (i % kProgressInterval == 0) target_.OnProgress(i);
      if (stop.load(std::memory_order_relaxed)) return false;
      uint64_t piece = std::min(limit, (i / kStopCheckIndices + 1) * kStopCheckIndices);
      while (loop_.NextFind(piece, find)) {
        // A header read that failed gave zeros, not the file's bytes.
        if (c_.file && c_.file->failed()) return false;
        if (!target_.OnFind(find, loop_.next())) return false;
        if (stop.load(std::memory_order_relaxed)) return false;
      }
    }
    return !(c_.file && c_.file->failed());
  }

  // Moves past the indices whose positions all lie in `hole`, with the
  // progress reports they would have made; false when stopped.
  bool SkipHole(const ByteRange& hole, const std::atomic<bool>& stop) {
    uint64_t i = loop_.next();
    uint64_t target = std::min(HoleIndices(hole, c_.raw).end, loop_.end());
    if (i >= target) return true;
    if (i % kProgressInterval == 0) target_.OnProgress(i);
    if (stop.load(std::memory_order_relaxed)) return false;
    for (uint64_t m = (i / kProgressInterval + 1) * kProgressInterval; m < target;
         m += kProgressInterval)
      target_.OnProgress(m);
    loop_.SkipTo(target);
    return true;
  }

 private:
  Container c_;
  OffsetLoop loop_;
  WalkTarget& target_;
};

// The CRC of the pieces as they pass, when it is wanted.
class RunningCrc {
 public:
  explicit RunningCrc(bool wanted) : wanted_(wanted) {}
  void Add(const ReadPiece& piece) {
    if (!wanted_) return;
    uint64_t n = piece.end - piece.begin;
    if (piece.hole)
      crc_ = Crc32Combine(crc_, Crc32Zeros(n), n);
    else
      crc_ = Crc32Update(crc_, piece.bytes, static_cast<size_t>(n));
  }
  uint32_t value() const { return crc_; }

 private:
  bool wanted_;
  uint32_t crc_ = 0;
};

// How a walk over the pieces of a reader ended.
struct WalkEnd {
  bool finished = true;          // every index of the range was examined
  Status status = Status::Ok();  // a failed read of the pieces
};

// Walks the loop over the pieces `reader` hands out up to position `end`,
// adding them to the CRC: the indices whose positions lie below `end`, or
// every index left when `end` is the end of the file.
WalkEnd WalkPieces(PieceReader& reader, ContainerFile& file, uint64_t end, LoopWalk& walk,
                   RunningCrc& crc, const std::atomic<bool>& stop) {
  WalkEnd result;
  const uint64_t last = end == file.size() ? walk.EndIndex() : walk.IndexLimit(end);
  ReadPiece piece;
  while (result.finished && reader.Next(piece)) {
    crc.Add(piece);
    if (piece.hole) {
      result.finished = walk.SkipHole({piece.begin, piece.end}, stop);
    } else {
      walk.SetWindow(file.View(piece.bytes, piece.begin, piece.end));
      uint64_t limit = piece.end == end ? last : walk.IndexLimit(piece.end);
      result.finished = walk.RunTo(limit, stop);
    }
  }
  result.status = reader.status();
  if (!result.status) return result;
  if (reader.stopped()) result.finished = false;
  // A range that ends in a hole: its last indices read their bytes one by
  // one.
  walk.SetWindow(file.View());
  if (result.finished) result.finished = walk.RunTo(last, stop);
  return result;
}

// What the finds of a pass turn into: rows of the lists, records of the
// results file, extracted files.
class FindRecorder {
 public:
  FindRecorder(const std::string& path, ContainerFile& file, const ScanOptions& options,
               ResultLists& lists, ScanSink& sink)
      : path_(path), c_(file.View()), options_(options), lists_(lists), sink_(sink) {
    std::string extracted = options.workFolder + kExtractedFolder + "/";
    extractFolder_ = extracted;
    // Containers inside the extracted folder are never extracted from.
    extractHere_ = FolderPart(path) != extracted;
  }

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

  const std::string& records() const { return records_; }

 private:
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

// A walk whose finds become rows at once and whose progress goes to the
// sink: the whole file on one thread.
class RecordingTarget : public WalkTarget {
 public:
  RecordingTarget(FindRecorder& recorder, ScanSink& sink, uint64_t size,
                  const std::atomic<bool>& stop)
      : recorder_(recorder), sink_(sink), size_(size), stop_(stop) {}
  bool OnFind(const LoopFind& find, uint64_t) override {
    recorder_.Accept(find);
    return !stop_.load(std::memory_order_relaxed);
  }
  void OnProgress(uint64_t index) override { sink_.OnProgress(index, size_); }

 private:
  FindRecorder& recorder_;
  ScanSink& sink_;
  uint64_t size_;
  const std::atomic<bool>& stop_;
};

// The second half of a file, walked on a thread of its own from position
// `begin` with a reader of its own. Its finds wait in a short queue until the
// first half is done and the pass takes them in order.
class SecondHalf : public WalkTarget {
 public:
  struct Find {
    LoopFind find;
    uint64_t next = 0;  // the index the walk went on with
  };

  SecondHalf(ContainerFile file, const std::vector<ByteRange>& holes, const ScanOptions& options,
             const std::atomic<bool>& stop, uint64_t begin, bool crcWanted)
      : file_(std::move(file)),
        holes_(holes),
        options_(options),
        stop_(stop),
        begin_(begin),
        crc_(crcWanted),
        walk_(file_.View(), options.lenient, *this) {
    firstIndex_ = std::min(walk_.IndexLimit(begin), walk_.EndIndex());
    walk_.loop().SkipTo(firstIndex_);
    examined_.store(firstIndex_);
  }

  // The walk; on the second thread.
  void Run() {
    PieceReader reader(file_, holes_, options_.bufferBytes, stop_, begin_, 0, false);
    WalkEnd end = WalkPieces(reader, file_, file_.size(), walk_, crc_, stop_);
    if (end.finished) OnProgress(walk_.EndIndex());
    if (end.status && file_.failed()) end.status = file_.status();
    if (end.status && end.finished) end.status = file_.CheckUnchanged();
    {
      std::lock_guard lock(mutex_);
      end_ = end;
      done_ = true;
    }
    changed_.notify_all();
  }

  bool OnFind(const LoopFind& find, uint64_t next) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kQueuedFinds || abandoned_; });
    if (abandoned_) return false;
    queue_.push_back({find, next});
    lock.unlock();
    changed_.notify_all();
    return true;
  }
  void OnProgress(uint64_t index) override {
    examined_.store(index, std::memory_order_relaxed);
    changed_.notify_all();
  }

  // The next find in order, waiting for it; false when the walk has ended
  // and every find was taken. `onWait` runs whenever the walk moved on.
  template <typename OnWait>
  bool Take(Find& find, OnWait onWait) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!queue_.empty()) {
        find = queue_.front();
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return true;
      }
      if (done_) return false;
      changed_.wait(lock);
      lock.unlock();
      onWait();
      lock.lock();
    }
  }
  // Ends the walk early: the pass will not take its finds.
  void Abandon() {
    {
      std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    changed_.notify_all();
  }

  uint64_t firstIndex() const { return firstIndex_; }
  // Indices examined so far, counted from firstIndex().
  uint64_t examined() const { return examined_.load(std::memory_order_relaxed) - firstIndex_; }
  // After Run(): how the walk ended, and the CRC of the half.
  const WalkEnd& end() const { return end_; }
  uint32_t crc() const { return crc_.value(); }

 private:
  static constexpr size_t kQueuedFinds = 4096;

  ContainerFile file_;
  const std::vector<ByteRange>& holes_;
  const ScanOptions& options_;
  const std::atomic<bool>& stop_;
  uint64_t begin_;
  RunningCrc crc_;
  LoopWalk walk_;
  uint64_t firstIndex_ = 0;
  std::atomic<uint64_t> examined_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Find> queue_;
  bool done_ = false;
  bool abandoned_ = false;
  WalkEnd end_;
};

// The first half's walk: its finds become rows at once; the progress of
// both halves goes to the sink as one count of examined indices.
class FirstHalfTarget : public WalkTarget {
 public:
  FirstHalfTarget(FindRecorder& recorder, SecondHalf& second, ScanSink& sink, uint64_t size,
                  uint64_t endIndex, const std::atomic<bool>& stop)
      : recorder_(recorder),
        second_(second),
        sink_(sink),
        size_(size),
        endIndex_(endIndex),
        stop_(stop) {}
  bool OnFind(const LoopFind& find, uint64_t) override {
    recorder_.Accept(find);
    return !stop_.load(std::memory_order_relaxed);
  }
  void OnProgress(uint64_t index) override { Report(index); }
  // Reports the multiples of kProgressInterval up to the indices both
  // halves have examined, `first` of them the first half's.
  void Report(uint64_t first) {
    const uint64_t examined = first + second_.examined();
    for (; next_ <= examined && next_ < endIndex_; next_ += kProgressInterval)
      sink_.OnProgress(next_, size_);
  }

 private:
  FindRecorder& recorder_;
  SecondHalf& second_;
  ScanSink& sink_;
  uint64_t size_;
  uint64_t endIndex_;
  const std::atomic<bool>& stop_;
  uint64_t next_ = 0;
};

// Fills the lists from a results file already found well formed, then hands
// its rows to the sink in the file's order. When the file no longer reads
// the same, the lists are left as they were, nothing is handed on, and false
// is returned.
bool LoadRecords(const std::string& path, const ResultsReader& results, size_t records,
                 const Container& c, ResultLists& lists, ScanSink& sink) {
  const size_t before[2] = {lists.good.size(), lists.bad.size()};
  // Per record, in the file's order: its list and its kind.
  struct Made {
    uint8_t list;
    uint8_t kind;
  };
  std::vector<Made> made;
  made.reserve(records);
  std::optional<uint32_t> crc = results.Walk(c.size, [&](const ResultsRecordView& r) {
    lists[r.list].Append(r.nameTail, r.size, r.resolution, r.offset, path);
    made.push_back({static_cast<uint8_t>(r.list), r.kind});
  });
  if (!crc) {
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

// The CRC of positions [begin, end) of the file, read piece by piece on the
// calling thread; nullopt when stopped.
Result<std::optional<uint32_t>> RangeCrc(ContainerFile& file, const std::vector<ByteRange>& holes,
                                         const ScanOptions& options, const std::atomic<bool>& stop,
                                         uint64_t begin, uint64_t end) {
  PieceReader reader(file, holes, options.bufferBytes, stop, begin, end, false);
  RunningCrc crc(true);
  ReadPiece piece;
  while (reader.Next(piece)) crc.Add(piece);
  if (!reader.status()) return reader.status();
  if (reader.stopped()) return std::optional<uint32_t>();
  return std::optional<uint32_t>(crc.value());
}

// The CRC of the whole file; a large one in two halves side by side, each
// read and summed by its own thread, the two CRCs combined.
Result<std::optional<uint32_t>> FileCrc(ContainerFile& file, const std::vector<ByteRange>& holes,
                                        const ScanOptions& options, const std::atomic<bool>& stop) {
  const uint64_t size = file.size();
  Result<std::optional<uint32_t>> crc = std::optional<uint32_t>();
  if (size < kHalvesThreshold) {
    crc = RangeCrc(file, holes, options, stop, 0, size);
  } else {
    const uint64_t half = size / 2 / 4096 * 4096;
    Result<std::optional<uint32_t>> second = std::optional<uint32_t>();
    std::thread helper([&] { second = RangeCrc(file, holes, options, stop, half, size); });
    crc = RangeCrc(file, holes, options, stop, 0, half);
    helper.join();
    if (crc && !second) crc = second.status();
    if (crc && *crc && !*second) crc = std::optional<uint32_t>();
    if (crc && *crc) crc = std::optional<uint32_t>(Crc32Combine(**crc, **second, size - half));
  }
  if (!crc || !*crc) return crc;
  if (Status s = file.CheckUnchanged(); !s) return s;
  return crc;
}

// How the offset loop's walk over a whole file ended.
struct WalkOutcome {
  bool finished = true;
  Status status = Status::Ok();
  uint32_t crc = 0;  // of the file, when it was wanted
};

// Where the second half of a file begins, or 0 when the file is walked as
// one: halves for large files, each half read and walked by its own thread.
uint64_t SecondHalfStart(const ScanOptions& options, uint64_t size) {
  if (options.secondHalfAt != 0) return options.secondHalfAt < size ? options.secondHalfAt : 0;
  if (size < kHalvesThreshold) return 0;
  return size / 2 / 4096 * 4096;
}

// The file on the calling thread; with the CRC to compute beside the loop,
// a second thread reads ahead (the loop alone costs less than a hand-over
// between threads saves).
WalkOutcome WalkWhole(ContainerFile& file, const std::vector<ByteRange>& holes,
                      const ScanOptions& options, const std::atomic<bool>& stop, bool crcWanted,
                      FindRecorder& recorder, ScanSink& sink) {
  RecordingTarget target(recorder, sink, file.size(), stop);
  LoopWalk walk(file.View(), options.lenient, target);
  RunningCrc crc(crcWanted);
  PieceReader reader(file, holes, options.bufferBytes, stop, 0, 0, crcWanted);
  WalkEnd end = WalkPieces(reader, file, file.size(), walk, crc, stop);
  return {end.finished, end.status, crc.value()};
}

// The file in two halves side by side. The first half's finds become rows
// as they come; the second half's wait in its queue and become rows after
// them. The second walk starts at the first index of its half, but the
// first walk may have gone past that index after a find near its end: the
// second half's finds at indices the first walk passed over are dropped,
// and where such a find made the second walk jump past indices the first
// walk now reaches, the first walk examines them itself. From the first
// index both walks examine, they are one walk.
WalkOutcome WalkInHalves(ContainerFile& file, const std::vector<ByteRange>& holes,
                         const ScanOptions& options, const std::atomic<bool>& stop, uint64_t half,
                         bool crcWanted, FindRecorder& recorder, ScanSink& sink) {
  Result<ContainerFile> twin = file.Twin();
  if (!twin) return {false, twin.status()};
  SecondHalf second(std::move(*twin), holes, options, stop, half, crcWanted);
  std::thread thread([&second] { second.Run(); });
  struct Joiner {
    SecondHalf& second;
    std::thread& thread;
    ~Joiner() {
      second.Abandon();
      if (thread.joinable()) thread.join();
    }
  } joiner{second, thread};

  FirstHalfTarget target(recorder, second, sink, file.size(), OffsetLoop(file.View()).end(), stop);
  LoopWalk walk(file.View(), options.lenient, target);
  RunningCrc crc(crcWanted);
  WalkEnd first;
  {
    PieceReader reader(file, holes, options.bufferBytes, stop, 0, half, false);
    first = WalkPieces(reader, file, half, walk, crc, stop);
  }
  if (!first.status || !first.finished || file.failed()) return {false, first.status};

  // The seam: indices before `next` were examined by the first walk; the
  // second walk examined every index from `covered` on, apart from those a
  // find of its own made it jump over.
  OffsetLoop& loop = walk.loop();
  uint64_t next = loop.next();
  uint64_t covered = second.firstIndex();
  auto report = [&] { target.Report(next); };
  SecondHalf::Find taken;
  bool have = false;
  for (;;) {
    while (true) {
      if (!have && !(have = second.Take(taken, report))) break;
      if (taken.find.index >= next) break;
      covered = taken.next;
      have = false;
    }
    if (covered <= next) break;
    LoopFind find;
    if (loop.NextFind(covered, find)) {
      if (file.failed()) return {false, file.status()};
      recorder.Accept(find);
      if (stop.load()) return {false};
      next = loop.next();
    } else {
      next = covered;
    }
  }
  if (file.failed()) return {false, file.status()};
  // From here on the second half's finds are the pass's own.
  while (have) {
    recorder.Accept(taken.find);
    if (stop.load()) return {false};
    have = second.Take(taken, report);
  }
  thread.join();
  const WalkEnd& end = second.end();
  if (!end.status) return {false, end.status};
  if (!end.finished) return {false};
  target.Report(next);
  return {true, Status::Ok(), Crc32Combine(crc.value(), second.crc(), file.size() - half)};
}

PassResult Unreadable(const std::string& path, const Status& why, ScanSink& sink) {
  sink.OnUnreadable(path, why.message());
  return PassResult::kUnreadable;
}

PassResult RunPass(const std::string& path, const ScanOptions& options,
                   const std::atomic<bool>& stop, ResultLists& lists, ScanSink& sink) {
  // A write to this container that was cut short is undone before reading.
  const Notice notice = [&sink](const std::string& text) { sink.OnNotice(text); };
  if (Status s = RecoverInterruptedWrite(path, LockOptions{true, notice, &stop}, notice); !s) {
    if (stop.load()) return PassResult::kStopped;
    sink.OnNotice(s.message());
  }
  Result<uint64_t> fileSize = RegularFileSize(path);
  if (!fileSize) return Unreadable(path, fileSize.status(), sink);
  if (!BigFileAccepted(options.confirmBigFile, path, *fileSize)) return PassResult::kSkipped;
  // The file is opened before the results file is consulted: a file that
  // cannot be read must never be answered from one.
  Result<ContainerFile> opened = ContainerFile::Open(path);
  if (!opened) return Unreadable(path, opened.status(), sink);
  ContainerFile& file = *opened;
  std::vector<ByteRange> holes = FileHoles(path, file.size(), kMinimumHole);
  std::optional<uint32_t> knownCrc;  // of a results file that did not match
  if (options.useCache) {
    sink.OnStatus("Calculating CRC32");
    std::optional<ResultsReader> cached =
        ResultsReader::Open(options.workFolder, path, options.lenient, options.bufferBytes);
    std::optional<uint32_t> cachedCrc;
    size_t listed[2] = {0, 0};  // records of the good and the bad list
    if (cached)
      cachedCrc = cached->Walk(file.size(),
                               [&listed](const ResultsRecordView& r) { ++listed[size_t(r.list)]; });
    if (cachedCrc) {
      // A well-formed results file: its CRC decides, so compute it first.
      Result<std::optional<uint32_t>> crc = FileCrc(file, holes, options, stop);
      if (!crc) return Unreadable(path, crc.status(), sink);
      if (!*crc) return PassResult::kStopped;
      sink.OnStatus("0000000000");
      if (**crc == *cachedCrc) {
        lists.good.Reserve(listed[size_t(ListId::kGood)]);
        lists.bad.Reserve(listed[size_t(ListId::kBad)]);
        if (LoadRecords(path, *cached, listed[0] + listed[1], file.View(), lists, sink))
          return PassResult::kFromCache;
        // The results file changed under the pass: scanned as one that does
        // not match.
      }
      knownCrc = **crc;
    } else {
      // No results file can be trusted whatever the CRC is: the CRC for the
      // new file is computed on the bytes the loop reads.
      sink.OnStatus("0000000000");
    }
  }

  sink.OnScanStart(path, file.size());
  sink.OnStatus("Scanning file...");
  const bool crcWanted = options.useCache && !knownCrc;
  FindRecorder recorder(path, file, options, lists, sink);
  const uint64_t second = SecondHalfStart(options, file.size());
  WalkOutcome walked =
      second != 0 ? WalkInHalves(file, holes, options, stop, second, crcWanted, recorder, sink)
                  : WalkWhole(file, holes, options, stop, crcWanted, recorder, sink);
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
