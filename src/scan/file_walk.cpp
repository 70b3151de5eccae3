#include "scan/file_walk.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/file_io.h"
#include "core/sector.h"
#include "scan/crc32.h"
#include "scan/offset_loop.h"
#include "scan/piece_reader.h"

namespace zp {

namespace {

// Indices between two looks at the cancel flag; 0xF00000 is a multiple, so
// every progress index starts a piece.
constexpr uint64_t kStopCheckIndices = uint64_t{1} << 20;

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

  // Runs the loop over the indices below `limit`; false when a cancel,
  // the target or a failed read ended it. The flag is looked at
  // every 2^20 indices and after every find.
  bool RunTo(uint64_t limit, const WorkProgress& progress) {
    limit = std::min(limit, loop_.end());
    LoopFind find;
    while (loop_.next() < limit) {
      uint64_t i = loop_.next();
      if (i % kProgressInterval == 0) target_.OnProgress(i);
      if (progress.IsCancelled()) return false;
      uint64_t piece = std::min(limit, (i / kStopCheckIndices + 1) * kStopCheckIndices);
      while (loop_.NextFind(piece, find)) {
        // A header read that failed gave zeros, not the file's bytes.
        if (c_.file && c_.file->failed()) return false;
        if (!target_.OnFind(find, loop_.next())) return false;
        if (progress.IsCancelled()) return false;
      }
    }
    return !(c_.file && c_.file->failed());
  }

  // Moves past the indices whose positions all lie in `hole`, with the
  // progress reports they would have made; false when cancelled.
  bool SkipHole(const ByteRange& hole, const WorkProgress& progress) {
    uint64_t i = loop_.next();
    uint64_t target = std::min(HoleIndices(hole, c_.raw).end, loop_.end());
    if (i >= target) return true;
    if (i % kProgressInterval == 0) target_.OnProgress(i);
    if (progress.IsCancelled()) return false;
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
                   RunningCrc& crc, const WorkProgress& progress) {
  WalkEnd result;
  const uint64_t last = end == file.size() ? walk.EndIndex() : walk.IndexLimit(end);
  ReadPiece piece;
  while (result.finished && reader.Next(piece)) {
    crc.Add(piece);
    if (piece.hole) {
      result.finished = walk.SkipHole({piece.begin, piece.end}, progress);
    } else {
      walk.SetWindow(file.View(piece.bytes, piece.begin, piece.heldEnd));
      uint64_t limit = piece.end == end ? last : walk.IndexLimit(piece.end);
      result.finished = walk.RunTo(limit, progress);
    }
  }
  result.status = reader.status();
  if (!result.status) return result;
  if (reader.cancelled()) result.finished = false;
  // A range that ends in a hole: its last indices read their bytes one by
  // one.
  walk.SetWindow(file.View());
  if (result.finished) result.finished = walk.RunTo(last, progress);
  return result;
}

// A walk of the whole file on one thread: its finds and progress go to the
// taker as they come.
class WholeTarget : public WalkTarget {
 public:
  explicit WholeTarget(FindTaker& taker) : taker_(taker) {}
  bool OnFind(const LoopFind& find, uint64_t) override { return taker_.Take(find); }
  void OnProgress(uint64_t index) override { taker_.Progress(index); }

 private:
  FindTaker& taker_;
};

// The second half of a file, walked on a thread of its own from position
// `begin` with a reader of its own. Its finds wait in a short queue until the
// first half is done; then they are taken in order.
class SecondHalf : public WalkTarget {
 public:
  struct Find {
    LoopFind find;
    uint64_t next = 0;  // the index the walk went on with
  };

  SecondHalf(ContainerFile file, const std::vector<ByteRange>& holes, const ScanOptions& options,
             const WorkProgress& progress, uint64_t begin, bool crcWanted)
      : file_(std::move(file)),
        holes_(holes),
        options_(options),
        progress_(progress),
        begin_(begin),
        crc_(crcWanted),
        walk_(file_.View(), options.lenient, *this) {
    firstIndex_ = std::min(walk_.IndexLimit(begin), walk_.EndIndex());
    walk_.loop().SkipTo(firstIndex_);
    examined_.store(firstIndex_);
  }

  // The walk; on the second thread.
  void Run() {
    PieceReader reader(file_, holes_, options_.bufferBytes, progress_, begin_, 0, false);
    WalkEnd end = WalkPieces(reader, file_, file_.size(), walk_, crc_, progress_);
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
  const WorkProgress& progress_;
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

// The first half's walk: its finds go to the taker at once; the progress
// of both halves goes to it as one count of examined indices.
class FirstHalfTarget : public WalkTarget {
 public:
  FirstHalfTarget(FindTaker& taker, SecondHalf& second, uint64_t endIndex)
      : taker_(taker), second_(second), endIndex_(endIndex) {}
  bool OnFind(const LoopFind& find, uint64_t) override { return taker_.Take(find); }
  void OnProgress(uint64_t index) override { Report(index); }
  // Reports the multiples of kProgressInterval up to the indices both
  // halves have examined, `first` of them the first half's.
  void Report(uint64_t first) {
    const uint64_t examined = first + second_.examined();
    for (; next_ <= examined && next_ < endIndex_; next_ += kProgressInterval)
      taker_.Progress(next_);
  }

 private:
  FindTaker& taker_;
  SecondHalf& second_;
  uint64_t endIndex_;
  uint64_t next_ = 0;
};

// The CRC of positions [begin, end) of the file, read piece by piece on the
// calling thread; nullopt when cancelled.
Result<std::optional<uint32_t>> RangeCrc(ContainerFile& file, const std::vector<ByteRange>& holes,
                                         const ScanOptions& options, const WorkProgress& progress,
                                         uint64_t begin, uint64_t end) {
  PieceReader reader(file, holes, options.bufferBytes, progress, begin, end, false);
  RunningCrc crc(true);
  ReadPiece piece;
  while (reader.Next(piece)) crc.Add(piece);
  if (!reader.status()) return reader.status();
  if (reader.cancelled()) return std::optional<uint32_t>();
  return std::optional<uint32_t>(crc.value());
}

// Where the second half of a file begins, or 0 when the file is walked as
// one. A large file whose bytes are in the page cache is walked in halves,
// each read and walked by its own thread: reading is copying memory then,
// and two threads copy faster than one. A file that must come from its
// device is read as one stream, which a disk or a CD drive serves best.
uint64_t SecondHalfStart(const ScanOptions& options, ContainerFile& file) {
  const uint64_t size = file.size();
  if (options.secondHalfAt != 0) return options.secondHalfAt < size ? options.secondHalfAt : 0;
  // A CHD image's decoder threads are the parallel part of its walk.
  if (file.chd()) return 0;
  if (size < kHalvesThreshold || !MostlyInPageCache(file.fd(), size)) return 0;
  return size / 2 / 4096 * 4096;
}

// The file on the calling thread; with the CRC to compute beside the loop,
// a second thread reads ahead (the loop alone costs less than a hand-over
// between threads saves).
WalkOutcome WalkWhole(ContainerFile& file, const std::vector<ByteRange>& holes,
                      const ScanOptions& options, const WorkProgress& progress, bool crcWanted,
                      FindTaker& taker) {
  WholeTarget target(taker);
  LoopWalk walk(file.View(), options.lenient, target);
  RunningCrc crc(crcWanted);
  PieceReader reader(file, holes, options.bufferBytes, progress, 0, 0, crcWanted);
  WalkEnd end = WalkPieces(reader, file, file.size(), walk, crc, progress);
  return {end.finished, end.status, crc.value()};
}

// The file in two halves side by side. The first half's finds go to the
// taker as they come; the second half's wait in its queue and follow them. The second walk starts
// at the first index of its half, but the first walk may have gone past that index after a find
// near its end: the second half's finds at indices the first walk passed over are dropped, and
// where such a find made the second walk jump past indices the first walk now reaches, the first
// walk examines them itself. From the first index both walks examine, they are one walk.
WalkOutcome WalkInHalves(ContainerFile& file, const std::vector<ByteRange>& holes,
                         const ScanOptions& options, const WorkProgress& progress, uint64_t half,
                         bool crcWanted, FindTaker& taker) {
  Result<ContainerFile> twin = file.Twin();
  if (!twin) return {false, twin.status()};
  SecondHalf second(std::move(*twin), holes, options, progress, half, crcWanted);
  std::thread thread([&second] { second.Run(); });
  struct Joiner {
    SecondHalf& second;
    std::thread& thread;
    ~Joiner() {
      second.Abandon();
      if (thread.joinable()) thread.join();
    }
  } joiner{second, thread};

  FirstHalfTarget target(taker, second, OffsetLoop(file.View()).end());
  LoopWalk walk(file.View(), options.lenient, target);
  RunningCrc crc(crcWanted);
  WalkEnd first;
  {
    PieceReader reader(file, holes, options.bufferBytes, progress, 0, half, false);
    first = WalkPieces(reader, file, half, walk, crc, progress);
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
      if (!taker.Take(find)) return {false};
      next = loop.next();
    } else {
      next = covered;
    }
  }
  if (file.failed()) return {false, file.status()};
  // From here on the second half's finds are the pass's own.
  while (have) {
    if (!taker.Take(taken.find)) return {false};
    have = second.Take(taken, report);
  }
  thread.join();
  const WalkEnd& end = second.end();
  if (!end.status) return {false, end.status};
  if (!end.finished) return {false};
  target.Report(next);
  return {true, Status::Ok(), Crc32Combine(crc.value(), second.crc(), file.size() - half)};
}

}  // namespace

WalkOutcome WalkFile(ContainerFile& file, const std::vector<ByteRange>& holes,
                     const ScanOptions& options, const WorkProgress& progress, bool crcWanted,
                     FindTaker& taker) {
  const uint64_t second = SecondHalfStart(options, file);
  return second != 0 ? WalkInHalves(file, holes, options, progress, second, crcWanted, taker)
                     : WalkWhole(file, holes, options, progress, crcWanted, taker);
}

// The CRC of a CHD image's own bytes, as they lie on disk.
Result<std::optional<uint32_t>> ChdFileCrc(ContainerFile& file, const WorkProgress& progress) {
  Result<std::optional<uint32_t>> crc =
      Crc32OfOpenFile(file.fd(), file.path(), file.diskSize(), kChangedWhileRead, progress);
  if (!crc || !*crc) return crc;
  if (Status s = file.CheckUnchanged(); !s) return s;
  return crc;
}

Result<std::optional<uint32_t>> FileCrc(ContainerFile& file, const std::vector<ByteRange>& holes,
                                        const ScanOptions& options, const WorkProgress& progress) {
  if (file.chd()) return ChdFileCrc(file, progress);
  const uint64_t size = file.size();
  Result<std::optional<uint32_t>> crc = std::optional<uint32_t>();
  if (size < kHalvesThreshold || !MostlyInPageCache(file.fd(), size)) {
    crc = RangeCrc(file, holes, options, progress, 0, size);
  } else {
    const uint64_t half = size / 2 / 4096 * 4096;
    Result<std::optional<uint32_t>> second = std::optional<uint32_t>();
    std::thread helper([&] { second = RangeCrc(file, holes, options, progress, half, size); });
    crc = RangeCrc(file, holes, options, progress, 0, half);
    helper.join();
    if (crc && !second) crc = second.status();
    if (crc && *crc && !*second) crc = std::optional<uint32_t>();
    if (crc && *crc) crc = std::optional<uint32_t>(Crc32Combine(**crc, **second, size - half));
  }
  if (!crc || !*crc) return crc;
  if (Status s = file.CheckUnchanged(); !s) return s;
  return crc;
}

}  // namespace zp
