/*
 * Turns one find into a small picture and keeps such pictures under a byte budget. RenderThumbnail
 * opens the find and builds a palette: a grey ramp for kinds that use a palette file, its CLUT
 * otherwise. It then renders the find and shrinks the display image with FitThumbnail.
 * ThumbnailCache pairs a list kept in order of use with a map from key to list node. Find and Put
 * move an entry to the front, and Trim drops entries from the back until bytes_ is within budget_.
 */
#include "app/thumbnails.h"

#include <algorithm>

#include "view/entry.h"

namespace zp::app {

Image FitThumbnail(const Image& image, int side) {
  // A side below 1 is taken as 1, so the divisions below never divide by zero.
  const uint32_t limit = uint32_t(std::max(1, side));
  if (image.width <= limit && image.height <= limit) return image;
  const uint32_t longest = std::max(image.width, image.height);
  Image out;
  // Both sides scale by limit/longest, so the longer side becomes exactly limit: 640x480 at side
  // 128 gives 128x96. The 64-bit products avoid overflow, and the max keeps a very thin side at 1
  // pixel.
  out.width = std::max<uint32_t>(1, uint32_t(uint64_t(image.width) * limit / longest));
  out.height = std::max<uint32_t>(1, uint32_t(uint64_t(image.height) * limit / longest));
  out.pixels.resize(size_t(out.width) * out.height);
  for (uint32_t y = 0; y < out.height; ++y) {
    // Nearest-pixel sampling: output row y reads source row y*height/outHeight, which is always
    // below height; columns work the same way.
    const uint32_t sy = uint32_t(uint64_t(y) * image.height / out.height);
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint32_t sx = uint32_t(uint64_t(x) * image.width / out.width);
      out.pixels[size_t(y) * out.width + x] = image.At(sx, sy);
    }
  }
  return out;
}

Result<Image> RenderThumbnail(const std::string& path, uint64_t offset, uint64_t byteCount,
                              int side, bool lenient, uint32_t background) {
  OpenOptions options;
  options.lenient = lenient;
  Result<Entry> entry = OpenEntry(path, offset, byteCount, options);
  if (!entry) return Status::Fail(entry.message());
  if (!entry->decoded()) return Status::Fail(path + ": a mixed find has no picture");
  PaletteTable palette;
  if (UsesPaletteFile(entry->header.kind)) {
    // No palette file is read for a thumbnail: the indices as greys.
    const int colours = entry->header.kind == kKind4NoClut ? 16 : 256;
    std::vector<Rgb> ramp(256);
    for (int i = 0; i < 256; ++i) {
      const auto v = uint8_t(std::min(255, (i % colours) * 255 / (colours - 1)));
      ramp[size_t(i)] = {v, v, v};
    }
    palette = PaletteFromRow(std::move(ramp));
  } else {
    palette = PaletteFromClut(*entry);
  }
  RenderSettings settings;
  settings.background = background;
  Result<Rendered> rendered = Render(*entry, palette, settings);
  if (!rendered) return Status::Fail(rendered.message());
  return FitThumbnail(rendered->display, side);
}

size_t ThumbnailCache::CostOf(const Image& image) {
  return image.pixels.size() * sizeof(uint32_t) + 64;
}

std::shared_ptr<const Image> ThumbnailCache::Find(uint64_t key) {
  auto at = where_.find(key);
  if (at == where_.end()) return nullptr;
  // splice moves the node to the front without invalidating the iterator stored in where_.
  order_.splice(order_.begin(), order_, at->second);
  return at->second->image;
}

void ThumbnailCache::Put(uint64_t key, std::shared_ptr<const Image> image) {
  if (!image) return;
  // An existing entry for the key is removed first, so each key is held once and bytes_ stays the
  // sum of the held costs.
  if (auto at = where_.find(key); at != where_.end()) {
    bytes_ -= at->second->cost;
    order_.erase(at->second);
    where_.erase(at);
  }
  const size_t cost = CostOf(*image);
  order_.push_front({key, std::move(image), cost});
  where_[key] = order_.begin();
  bytes_ += cost;
  // When the new entry's cost alone exceeds the budget, Trim drops every entry, the new one
  // included.
  Trim();
}

void ThumbnailCache::Clear() {
  order_.clear();
  where_.clear();
  bytes_ = 0;
}

void ThumbnailCache::SetBudget(size_t budgetBytes) {
  budget_ = budgetBytes;
  Trim();
}

void ThumbnailCache::Trim() {
  // The back of order_ is the least recently used entry; its key is erased from where_ before the
  // node it points to is destroyed.
  while (bytes_ > budget_ && !order_.empty()) {
    bytes_ -= order_.back().cost;
    where_.erase(order_.back().key);
    order_.pop_back();
  }
}

}  // namespace zp::app
