// BIN bytes of a CHD image: hunks decoded on demand into a small cache, or
// ahead of a front-to-back reader by worker threads.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "core/chd.h"

namespace zp::chd {

namespace {

constexpr uint32_t kStreamWorkers = 2;
constexpr uint32_t kStreamSlots = 16;
// The cache of decoded hunks for reads here and there: a few MiB.
constexpr uint64_t kCacheBytes = 4 << 20;
constexpr uint32_t kMaxCachedHunks = 32;
// A read of this many hunks or more, with no stream running, is decoded by
// the stream's workers side by side (a large find opened in the window).
constexpr uint64_t kParallelReadHunks = 4;

}  // namespace

// Hunks in `order_` decoded by the workers into slot i % kStreamSlots for
// the i-th of them; the consumer takes them in ascending order and holds
// the last one taken until it asks for a later one.
class BinReader::Stream {
 public:
  Stream(const Image& image, int fd, std::vector<uint32_t> order)
      : image_(image), fd_(fd), order_(std::move(order)) {
    for (auto& slot : slots_) slot.bytes.resize(image_.hunkBytes());
    for (uint32_t w = 0; w < kStreamWorkers; ++w) workers_.emplace_back([this] { Work(); });
  }
  ~Stream() {
    {
      std::lock_guard lock(mutex_);
      cancel_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Hunk h decoded by the stream; nullopt when the stream has passed it or
  // does not hold it.
  std::optional<Result<const uint8_t*>> Take(uint32_t h) {
    auto it = std::lower_bound(order_.begin(), order_.end(), h);
    if (it == order_.end() || *it != h) return std::nullopt;
    size_t i = static_cast<size_t>(it - order_.begin());
    std::unique_lock lock(mutex_);
    if (i < held_) return std::nullopt;
    held_ = i;
    changed_.notify_all();
    Slot& slot = slots_[i % kStreamSlots];
    changed_.wait(lock, [&] { return slot.ready == i + 1; });
    if (!slot.status) return Result<const uint8_t*>(slot.status);
    return Result<const uint8_t*>(slot.bytes.data());
  }

 private:
  struct Slot {
    std::vector<uint8_t> bytes;
    size_t ready = 0;  // 1 + the order index it holds
    Status status = Status::Ok();
  };

  void Work() {
    Decoder decoder;
    std::vector<uint8_t> scratch(image_.hunkBytes());
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return cancel_ || claimed_ >= order_.size() || claimed_ < held_ + kStreamSlots;
        });
        if (cancel_ || claimed_ >= order_.size()) return;
        i = claimed_++;
      }
      Status s = image_.DecodeHunk(order_[i], decoder, fd_, scratch);
      {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[i % kStreamSlots];
        slot.bytes.swap(scratch);
        slot.status = std::move(s);
        slot.ready = i + 1;
      }
      changed_.notify_all();
    }
  }

  const Image& image_;
  int fd_;
  std::vector<uint32_t> order_;
  Slot slots_[kStreamSlots];
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t claimed_ = 0;  // order indices handed to workers
  size_t held_ = 0;     // the consumer's slot; earlier ones are free
  bool cancel_ = false;
  std::vector<std::thread> workers_;
};

BinReader::BinReader(std::shared_ptr<const Image> image, int fd)
    : image_(std::move(image)), fd_(fd) {
  uint64_t n = std::clamp<uint64_t>(kCacheBytes / image_->hunkBytes(), 2, kMaxCachedHunks);
  cache_.resize(static_cast<size_t>(n));
}

BinReader::~BinReader() = default;

void BinReader::StreamFrom(uint64_t begin, uint64_t end) {
  stream_.reset();
  const uint32_t perHunk = image_->framesPerHunk();
  std::vector<uint32_t> order;
  for (const Track& t : image_->tracks()) {
    uint64_t tEnd = t.binOffset + uint64_t{t.frames} * t.frameBytes;
    if (t.audio || t.frames == 0 || tEnd <= begin || t.binOffset >= end) continue;
    uint64_t from = std::max(begin, t.binOffset) - t.binOffset;
    uint64_t to = std::min(end, tEnd) - t.binOffset;
    uint32_t first = static_cast<uint32_t>((t.chdFrame + from / t.frameBytes) / perHunk);
    uint32_t last = static_cast<uint32_t>((t.chdFrame + (to - 1) / t.frameBytes) / perHunk);
    for (uint32_t h = first; h <= last; ++h)
      if (order.empty() || order.back() < h) order.push_back(h);
  }
  if (!order.empty()) stream_ = std::make_unique<Stream>(*image_, fd_, std::move(order));
}

Result<const uint8_t*> BinReader::Hunk(uint32_t h) {
  if (stream_)
    if (std::optional<Result<const uint8_t*>> r = stream_->Take(h)) return *r;
  h = image_->map()[h].source;  // copies share the cache entry
  ++clock_;
  Cached* victim = &cache_[0];
  for (Cached& c : cache_) {
    if (c.used != 0 && c.hunk == h) {
      c.used = clock_;
      return c.bytes.data();
    }
    if (c.used < victim->used) victim = &c;
  }
  victim->used = 0;
  victim->bytes.resize(image_->hunkBytes());
  if (Status s = image_->DecodeHunk(h, decoder_, fd_, victim->bytes); !s) return s;
  victim->hunk = h;
  victim->used = clock_;
  return victim->bytes.data();
}

Status BinReader::Read(uint64_t at, std::span<uint8_t> out) {
  if (!stream_ && out.size() >= kParallelReadHunks * image_->hunkBytes()) {
    StreamFrom(at, at + out.size());
    Status s = ReadInOrder(at, out);
    stream_.reset();
    return s;
  }
  return ReadInOrder(at, out);
}

Status BinReader::ReadInOrder(uint64_t at, std::span<uint8_t> out) {
  const uint32_t perHunk = image_->framesPerHunk();
  size_t done = 0;
  while (done < out.size()) {
    const Track& t = image_->TrackAt(at);
    uint64_t inTrack = at - t.binOffset;
    uint64_t frame = t.chdFrame + inTrack / t.frameBytes;
    uint32_t inFrame = static_cast<uint32_t>(inTrack % t.frameBytes);
    uint32_t h = static_cast<uint32_t>(frame / perHunk);
    Result<const uint8_t*> hunk = Hunk(h);
    if (!hunk) return hunk.status();
    // The rest of this hunk's frames of this track.
    uint64_t trackEnd = uint64_t{t.chdFrame} + t.frames;
    uint64_t hunkEnd = std::min<uint64_t>(uint64_t{h + 1} * perHunk, trackEnd);
    for (; frame < hunkEnd && done < out.size(); ++frame, inFrame = 0) {
      const uint8_t* src = *hunk + (frame - uint64_t{h} * perHunk) * kFrameBytes + inFrame;
      size_t take = std::min<size_t>(t.frameBytes - inFrame, out.size() - done);
      uint8_t* dst = out.data() + done;
      if (t.audio) {
        // Stored big-endian; the BIN has little-endian samples. A run that
        // starts or ends inside a sample takes its byte from the partner.
        for (size_t i = 0; i < take; ++i) {
          uint32_t pos = inFrame + static_cast<uint32_t>(i);
          dst[i] = src[static_cast<ptrdiff_t>(i) + ((pos & 1) ? -1 : 1)];
        }
      } else {
        std::memcpy(dst, src, take);
      }
      done += take;
      at += take;
    }
  }
  return Status::Ok();
}

Status BinReader::DecodeAll() {
  StreamFrom(0, image_->binSize());
  const uint32_t perHunk = image_->framesPerHunk();
  uint32_t last = UINT32_MAX;
  for (const Track& t : image_->tracks()) {
    if (t.audio || t.frames == 0) continue;
    uint32_t first = t.chdFrame / perHunk;
    uint32_t end = static_cast<uint32_t>((uint64_t{t.chdFrame} + t.frames - 1) / perHunk);
    for (uint32_t h = first; h <= end; ++h) {
      if (last != UINT32_MAX && h <= last) continue;
      last = h;
      if (Result<const uint8_t*> r = Hunk(h); !r) return r.status();
    }
  }
  stream_.reset();
  return Status::Ok();
}

}  // namespace zp::chd
