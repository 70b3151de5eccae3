#include "view/vram.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/file_io.h"
#include "core/hex.h"

namespace zp {

VramPicture::VramPicture() : words(vram::kWords, 0), owners(vram::kWords, 0) {}

VramRect Intersection(const VramRect& a, const VramRect& b) {
  const uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const uint64_t x1 = std::min(uint64_t(a.x) + a.width, uint64_t(b.x) + b.width);
  const uint64_t y1 = std::min(uint64_t(a.y) + a.height, uint64_t(b.y) + b.height);
  if (x1 <= x0 || y1 <= y0) return VramRect{};
  return VramRect{uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
}

namespace {

const VramRect kWholeVram{0, 0, vram::kWidth, vram::kHeight};

// Copies a block of `width` x `height` words to (x, y), clipped to video
// memory; `owner` marks the words written.
void Blit(VramPicture& p, const VramRect& block, std::span<const uint16_t> data, uint32_t owner) {
  const VramRect shown = Intersection(block, kWholeVram);
  if (shown.empty()) return;
  for (uint32_t row = 0; row < shown.height; ++row) {
    const uint64_t from = uint64_t(row) * block.width;  // shown.y == block.y, shown.x == block.x
    if (from >= data.size()) break;
    const size_t count = std::min<uint64_t>(shown.width, data.size() - from);
    const size_t to = size_t(shown.y + row) * vram::kWidth + shown.x;
    std::copy_n(data.begin() + from, count, p.words.begin() + to);
    std::fill_n(p.owners.begin() + to, count, owner);
  }
}

void SetRectangles(VramPlacement& p, const TimHeader& h) {
  p.kind = h.kind;
  p.image = {h.imageOrgX, h.imageOrgY, h.imageWidth, h.imageHeight};
  p.imageShown = Intersection(p.image, kWholeVram);
  p.hasClut = HasClut(h);
  if (p.hasClut) {
    p.clut = {h.clutOrgX, h.clutOrgY, h.clutColours, h.clutCount};
    p.clutShown = Intersection(p.clut, kWholeVram);
  }
}

}  // namespace

void PlaceFind(VramPicture& picture, VramPlacement placement, const TimHeader& header,
               std::span<const uint16_t> clutWords, std::span<const uint16_t> imageWords) {
  const uint32_t owner = uint32_t(picture.placements.size() + 1) * 2;
  SetRectangles(placement, header);
  std::vector<uint16_t> firstClut;
  if (placement.hasClut) {
    Blit(picture, placement.clut, clutWords, owner + 1);
    firstClut.assign(clutWords.begin(),
                     clutWords.begin() + std::min<size_t>(header.clutColours, clutWords.size()));
  }
  Blit(picture, placement.image, imageWords, owner);
  picture.placements.push_back(std::move(placement));
  picture.firstCluts.push_back(std::move(firstClut));
}

namespace {

// `count` bytes of the TIM stream from `cursor` on, stepping over sector
// gaps; fewer when the container ends first.
std::vector<uint8_t> ReadStream(const Container& c, uint64_t& cursor, uint64_t count) {
  std::vector<uint8_t> out;
  out.reserve(count);
  while (out.size() < count) {
    cursor = CursorStep(c, cursor);
    if (cursor >= c.size) break;
    const uint64_t run = std::min(RunEnd(c, cursor) - cursor, count - out.size());
    const size_t at = out.size();
    out.resize(at + run);
    if (!CopyPositions(c, cursor, run, out.data() + at)) break;  // the file keeps the failure
    cursor += run;
  }
  return out;
}

std::vector<uint16_t> ReadWords(const Container& c, uint64_t& cursor, uint64_t count) {
  std::vector<uint8_t> bytes = ReadStream(c, cursor, count * 2);
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i) words[i] = LoadLe16(&bytes[2 * i]);
  return words;
}

// The header of the find at `offset`, checked as the opening checks it
// (by the lenient header rule when `lenient`). Without `clut` and `image`
// only the header is read.
Status ReadFind(const Container& c, const VramFind& f, bool lenient, TimHeader& h,
                std::vector<uint16_t>* clut, std::vector<uint16_t>* image) {
  uint64_t cursor = f.offset;
  ReadHeaderBlock(h, c, cursor, HeaderBlock::kIdFlags);
  if (lenient) KeepModeBits(h);
  if (h.id != tim::kId || h.version > 1 || !IsTimMode(h.mode))
    return Status::Fail("not a TIM header at offset " + OffsetText(f.offset));
  if (ModeHasClut(h.mode)) {
    ReadHeaderBlock(h, c, cursor, HeaderBlock::kClut);
    if (!HasClut(h) || h.clutColours > tim::kMaxClutColours || h.clutCount > tim::kMaxClutCount)
      return Status::Fail("a CLUT of " + std::to_string(h.clutColours) + " x " +
                          std::to_string(h.clutCount) + " colours");
    if (clut) {
      *clut = ReadWords(c, cursor, ClutWords(h));
    } else {
      cursor = SkipStreamBytes(c, cursor, 2 * ClutWords(h));
    }
  }
  ReadHeaderBlock(h, c, cursor, HeaderBlock::kImage);
  if (h.imageWidth == 0 || h.imageHeight == 0 || h.imageWidth > tim::kMaxImageWidth ||
      h.imageHeight > tim::kMaxImageHeight)
    return Status::Fail("an image of " + std::to_string(h.imageWidth) + " x " +
                        std::to_string(h.imageHeight) + " units");
  if (EntrySize(h) > f.size)
    return Status::Fail("the header claims more than the " + std::to_string(f.size) +
                        " bytes listed");
  h.kind = kKindNone;
  SetKindFromMode(h);
  SetWidthFromMode(h);
  if (image) *image = ReadWords(c, cursor, uint64_t(h.imageWidth) * h.imageHeight);
  return Status::Ok();
}

}  // namespace

namespace {

// The bytes read in one piece when a find is not in the piece at hand but
// close after it.
constexpr uint64_t kPiece = uint64_t{64} << 10;

// Reads every find in order and hands it to `place`. The bytes are read
// with pread in pieces as the finds come; one container is open at a time,
// so a list that moves between many files never holds many of them open.
template <typename Place>
Status WalkFinds(const std::vector<VramFind>& finds, const VramBuildOptions& options, bool withData,
                 std::vector<std::string>& skipped, Place place) {
  std::optional<ContainerFile> file;
  std::string openPath;
  Status openStatus = Status::Ok();
  std::set<std::string> asked;  // containers whose size was checked
  std::vector<uint8_t> buffer;  // positions [base, base + size) of the open file
  uint64_t base = 0;
  if (options.progress) options.progress->SetRange(finds.size());
  for (size_t done = 0; done < finds.size(); ++done) {
    const VramFind& f = finds[done];
    if (options.progress) {
      if (options.progress->IsCancelled())
        return Status::Declined("The picture of video memory was cancelled");
      options.progress->SetValue(done);
    }
    if (!file || openPath != f.source) {
      file.reset();
      buffer.clear();
      openPath = f.source;
      openStatus = Status::Ok();
      Result<uint64_t> size = RegularFileSize(f.source);
      if (size && asked.insert(f.source).second &&
          !BigFileAccepted(options.confirmBigFile, f.source, *size))
        return Status::Declined("Reading \"" + f.source + "\" was declined");
      Result<ContainerFile> opened = ContainerFile::Open(f.source);
      if (opened)
        file.emplace(std::move(*opened));
      else
        openStatus = opened.status();
    }
    if (!file) {
      skipped.push_back(f.name + ": " + openStatus.message());
      continue;
    }
    if (file->failed()) {
      skipped.push_back(f.name + ": " + file->status().message());
      continue;
    }
    // The positions the find spans as listed, at most the largest TIM; a
    // header that sends the readers further is read on demand. Finds of a
    // list in file order often lie close together: one read of a piece then
    // serves all that lie in it. Finds far apart or in another order are
    // read alone.
    const uint64_t begin = std::min(f.offset, file->size());
    const uint64_t end =
        std::min(StreamEnd(file->raw(), begin, std::min(f.size, tim::kMaxEntrySize)), file->size());
    if (buffer.empty() || begin < base || end > base + buffer.size()) {
      // Close after the piece at hand: the list walks forward through the file.
      const bool forward =
          !buffer.empty() && begin >= base && begin - base < buffer.size() + kPiece;
      base = begin;
      const uint64_t piece = forward ? std::max(end, begin + kPiece) : end;
      buffer.resize(size_t(std::min(piece, file->size()) - begin));
      if (Status r = file->Read(base, buffer); !r) {
        buffer.clear();
        skipped.push_back(f.name + ": " + r.message());
        continue;
      }
    }
    const Container window = file->View(buffer.data(), base, base + buffer.size());
    TimHeader h;
    std::vector<uint16_t> clut, image;
    Status s = ReadFind(window, f, options.lenient, h, withData ? &clut : nullptr,
                        withData ? &image : nullptr);
    // A read that failed on the way makes whatever it gave meaningless.
    if (file->failed()) {
      skipped.push_back(f.name + ": " + file->status().message());
      continue;
    }
    if (!s) {
      skipped.push_back(f.name + ": \"" + f.source + "\": " + s.message());
      continue;
    }
    VramPlacement p;
    p.name = f.name;
    p.source = f.source;
    p.discFile = f.discFile;
    p.offset = f.offset;
    place(std::move(p), h, clut, image);
  }
  if (options.progress) options.progress->SetValue(finds.size());
  return Status::Ok();
}

}  // namespace

Result<VramPicture> BuildVramPicture(const std::vector<VramFind>& finds,
                                     const VramBuildOptions& options) {
  VramPicture picture;
  Status s = WalkFinds(finds, options, true, picture.skipped,
                       [&](VramPlacement p, const TimHeader& h, const std::vector<uint16_t>& clut,
                           const std::vector<uint16_t>& image) {
                         PlaceFind(picture, std::move(p), h, clut, image);
                       });
  if (!s) return s;
  return picture;
}

Result<std::vector<VramPlacement>> ReadVramPlacements(const std::vector<VramFind>& finds,
                                                      const VramBuildOptions& options) {
  std::vector<std::string> skipped;
  std::vector<VramPlacement> out;
  Status s = WalkFinds(finds, options, false, skipped,
                       [&](VramPlacement p, const TimHeader& h, const std::vector<uint16_t>&,
                           const std::vector<uint16_t>&) {
                         SetRectangles(p, h);
                         out.push_back(std::move(p));
                       });
  if (!s) return s;
  return out;
}

int VramDepth(uint8_t kind) {
  switch (kind) {
    case kKind4Clut:
    case kKind4NoClut:
      return 4;
    case kKind8Clut:
    case kKind8NoClut:
      return 8;
    case kKind16:
    case kKind16Clut:
      return 16;
    case kKind24:
    case kKind24Clut:
      return 24;
    default:
      return 0;
  }
}

Image RenderVramRaw(const VramPicture& picture) {
  Image out{vram::kWidth, vram::kHeight, std::vector<uint32_t>(vram::kWords, 0xFF000000u)};
  for (uint32_t i = 0; i < vram::kWords; ++i)
    if (picture.owners[i] != 0) out.pixels[i] = Argb(VramColour(picture.words[i]));
  return out;
}

Image RenderVramDecoded(const VramPicture& picture) {
  constexpr uint32_t kScale = vram::kDecodedScale;
  Image out{vram::kWidth * kScale, vram::kHeight,
            std::vector<uint32_t>(size_t(vram::kWords) * kScale, 0xFF000000u)};
  for (uint32_t i = 0; i < vram::kWords; ++i) {
    const uint32_t owner = picture.owners[i];
    if (owner == 0) continue;
    const uint16_t w = picture.words[i];
    uint32_t* px = &out.pixels[size_t(i) * kScale];
    const size_t index = owner / 2 - 1;
    const int depth = (owner & 1) ? 0 : VramDepth(picture.placements[index].kind);
    const std::vector<uint16_t>& clut = picture.firstCluts[index];
    // An index drawn through the find's first CLUT, or as a grey level.
    auto indexed = [&](uint32_t v, uint32_t levels) {
      if (clut.empty()) {
        const uint8_t grey = static_cast<uint8_t>(v * 255 / (levels - 1));
        return Argb(Rgb{grey, grey, grey});
      }
      return v < clut.size() ? Argb(VramColour(clut[v])) : 0xFF000000u;
    };
    if (depth == 4) {
      for (uint32_t k = 0; k < 4; ++k) px[k] = indexed((w >> (4 * k)) & 15, 16);
    } else if (depth == 8) {
      px[0] = px[1] = indexed(w & 0xFF, 256);
      px[2] = px[3] = indexed(w >> 8, 256);
    } else {
      std::fill_n(px, kScale, Argb(VramColour(w)));
    }
  }
  return out;
}

std::vector<VramOverlap> FindVramOverlaps(const VramPicture& picture, size_t limit,
                                          bool* truncated) {
  if (truncated) *truncated = false;
  // Rectangles go into tiles of 64 x 64 words; a pair is tested in every
  // tile both touch but counted only in the first one.
  constexpr uint32_t kTile = 64;
  constexpr uint32_t kTilesX = vram::kWidth / kTile, kTilesY = vram::kHeight / kTile;
  std::vector<std::vector<size_t>> tiles(kTilesX * kTilesY);
  const std::vector<VramPlacement>& ps = picture.placements;
  for (size_t i = 0; i < ps.size(); ++i) {
    for (const VramRect* r : {&ps[i].imageShown, &ps[i].clutShown}) {
      if (r->empty()) continue;
      for (uint32_t ty = r->y / kTile; ty <= (r->y + r->height - 1) / kTile; ++ty)
        for (uint32_t tx = r->x / kTile; tx <= (r->x + r->width - 1) / kTile; ++tx) {
          std::vector<size_t>& t = tiles[ty * kTilesX + tx];
          if (t.empty() || t.back() != i) t.push_back(i);
        }
    }
  }
  auto firstShared = [&](size_t a, size_t b) {
    for (const VramRect* ra : {&ps[a].imageShown, &ps[a].clutShown})
      for (const VramRect* rb : {&ps[b].imageShown, &ps[b].clutShown}) {
        VramRect r = Intersection(*ra, *rb);
        if (!r.empty()) return r;
      }
    return VramRect{};
  };
  std::vector<VramOverlap> out;
  auto collect = [&] {
    for (uint32_t t = 0; t < tiles.size(); ++t) {
      const VramRect tile{(t % kTilesX) * kTile, (t / kTilesX) * kTile, kTile, kTile};
      const std::vector<size_t>& in = tiles[t];
      for (size_t a = 0; a < in.size(); ++a)
        for (size_t b = a + 1; b < in.size(); ++b) {
          const VramRect shared = firstShared(in[a], in[b]);
          // Both cover the first word of their shared part: the pair is
          // counted in the tile that holds that word.
          if (shared.empty() || !tile.Contains(shared.x, shared.y)) continue;
          if (out.size() == limit) {
            if (truncated) *truncated = true;
            return;
          }
          out.push_back({in[a], in[b], shared});
        }
    }
  };
  collect();
  std::sort(out.begin(), out.end(), [](const VramOverlap& x, const VramOverlap& y) {
    return x.earlier != y.earlier ? x.earlier < y.earlier : x.later < y.later;
  });
  return out;
}

std::vector<size_t> VramFindsAt(const VramPicture& picture, uint32_t x, uint32_t y) {
  std::vector<size_t> out;
  for (size_t i = 0; i < picture.placements.size(); ++i) {
    const VramPlacement& p = picture.placements[i];
    if (p.imageShown.Contains(x, y) || p.clutShown.Contains(x, y)) out.push_back(i);
  }
  return out;
}

}  // namespace zp
