// Thumbnails of finds for the gallery, without any toolkit: one find read
// and drawn through its first CLUT, shrunk to fit a square; and a cache of
// them that never holds more than a byte budget, dropping the least
// recently used first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "view/decode.h"

namespace zp::app {

// The thumbnail of the find at `offset` of `path`: its picture through its
// first CLUT (a grey ramp for finds shown through a palette file),
// transparent pixels in `background`, shrunk by whole-pixel sampling to fit
// `side` x `side` (never enlarged). Fails for mixed finds and finds that do
// not open.
Result<Image> RenderThumbnail(const std::string& path, uint64_t offset, uint64_t byteCount,
                              int side, bool lenient, uint32_t background = 0xFFEFEFEF);

// Shrinks `image` to fit `side` x `side`, keeping its proportions; an image
// that fits is returned as it is.
Image FitThumbnail(const Image& image, int side);

// Thumbnails by key, least recently used dropped first once their bytes
// pass the budget. A failed render is kept as an empty image, so it is not
// tried again while it is cached.
class ThumbnailCache {
 public:
  explicit ThumbnailCache(size_t budgetBytes) : budget_(budgetBytes) {}

  // The thumbnail of `key`, marked as just used; null when not cached.
  std::shared_ptr<const Image> Find(uint64_t key);
  bool Has(uint64_t key) const { return where_.count(key) != 0; }
  void Put(uint64_t key, std::shared_ptr<const Image> image);
  void Clear();
  void SetBudget(size_t budgetBytes);

  size_t bytes() const { return bytes_; }
  size_t budget() const { return budget_; }
  size_t size() const { return where_.size(); }

  // What one thumbnail counts against the budget: its pixels and a little
  // bookkeeping, so that even empty ones are bounded in number.
  static size_t CostOf(const Image& image);

 private:
  struct Held {
    uint64_t key;
    std::shared_ptr<const Image> image;
    size_t cost;
  };
  void Trim();

  size_t budget_;
  size_t bytes_ = 0;
  std::list<Held> order_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Held>::iterator> where_;
};

}  // namespace zp::app
