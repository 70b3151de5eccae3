// The video-memory picture of arbitrary containers: every position holding
// the id byte 0x10 (up to 64 of them) is listed as a find, the picture is
// built and rendered both ways, and its placements must match the
// header-only reader, stay inside video memory, and own every written word.
// Words for a borrowed palette are read at a steered offset.
//
// The first 4 bytes steer, the rest is the container:
//   byte 0  bit 0   raw image: padded to whole sectors, the sync pattern first
//           bit 1   sizes listed 16 bytes short of the container
//           bit 2   flag words read by the lenient header rule
//   bytes 1-3       offset of the 16 or 256 borrowed words (byte 1 bit 7: 256)
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/file_io.h"
#include "fuzz_support.h"
#include "view/borrowed_palette.h"
#include "view/vram.h"

namespace {

using zp::fuzz::Check;

std::string ContainerPath() {
  static const std::string path = zp::fuzz::ScratchFolder("vram_fuzz") + "container.bin";
  return path;
}

bool Inside(const zp::VramRect& r) {
  return r.empty() || (uint64_t(r.x) + r.width <= zp::vram::kWidth &&
                       uint64_t(r.y) + r.height <= zp::vram::kHeight);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const bool raw = data[0] & 1;
  const bool shortSizes = data[0] & 2;
  const bool lenient = data[0] & 4;
  const uint64_t wordsAt = (uint64_t(data[1] & 0x7F) << 16) | (data[2] << 8) | data[3];
  const size_t wordCount = (data[1] & 0x80) ? 256 : 16;

  std::vector<uint8_t> bytes(data + 4, data + size);
  if (bytes.empty()) bytes.push_back(0);
  if (raw) {
    bytes.resize((bytes.size() + zp::sector::kSize - 1) / zp::sector::kSize * zp::sector::kSize);
    std::copy(zp::sector::kSync.begin(), zp::sector::kSync.end(), bytes.begin());
  }
  const std::string path = ContainerPath();
  Check(zp::WriteFileReplacing(path, bytes).ok(), "container written");

  std::vector<zp::VramFind> finds;
  const uint64_t listed = shortSizes && bytes.size() > 16 ? bytes.size() - 16 : bytes.size();
  for (size_t i = 0; i < bytes.size() && finds.size() < 64; ++i)
    if (bytes[i] == 0x10) finds.push_back({"find" + std::to_string(i), path, i, listed});

  zp::VramBuildOptions options;
  options.lenient = lenient;
  zp::Result<zp::VramPicture> picture = zp::BuildVramPicture(finds, options);
  Check(picture.ok(), "a picture without cancel or question");
  zp::Result<std::vector<zp::VramPlacement>> headers = zp::ReadVramPlacements(finds, options);
  Check(headers.ok(), "placements without cancel or question");
  const zp::VramPicture& p = *picture;
  Check(p.placements.size() + p.skipped.size() == finds.size(), "every find placed or skipped");
  Check(headers->size() == p.placements.size(), "the header reader places the same finds");
  for (size_t i = 0; i < p.placements.size(); ++i) {
    const zp::VramPlacement& a = p.placements[i];
    const zp::VramPlacement& b = (*headers)[i];
    Check(a.name == b.name && a.image == b.image && a.clut == b.clut && a.kind == b.kind &&
              a.imageShown == b.imageShown && a.clutShown == b.clutShown,
          "same placement from both readers");
    Check(Inside(a.imageShown) && Inside(a.clutShown), "shown rectangles inside video memory");
    Check(a.hasClut || a.clutShown.empty(), "no CLUT rectangle without a CLUT");
  }
  for (uint32_t w = 0; w < zp::vram::kWords; ++w) {
    const uint32_t owner = p.owners[w];
    if (owner == 0) {
      Check(p.words[w] == 0, "unwritten words are 0");
      continue;
    }
    const size_t index = owner / 2 - 1;
    Check(index < p.placements.size(), "owner in range");
    const zp::VramPlacement& pl = p.placements[index];
    const uint32_t x = w % zp::vram::kWidth, y = w / zp::vram::kWidth;
    Check((owner & 1) ? pl.clutShown.Contains(x, y) : pl.imageShown.Contains(x, y),
          "owner's rectangle holds the word");
  }
  const zp::Image raw1 = zp::RenderVramRaw(p);
  const zp::Image decoded = zp::RenderVramDecoded(p);
  Check(raw1.pixels.size() == zp::vram::kWords &&
            decoded.pixels.size() == size_t(zp::vram::kWords) * zp::vram::kDecodedScale,
        "rendering sizes");
  bool truncated = false;
  std::vector<zp::VramOverlap> overlaps = zp::FindVramOverlaps(p, 500, &truncated);
  for (const zp::VramOverlap& o : overlaps)
    Check(o.earlier < o.later && o.later < p.placements.size() && !o.area.empty(),
          "overlap pairs in order");
  Check(!truncated || overlaps.size() == 500, "truncated only at the limit");

  zp::Result<std::vector<uint16_t>> words = zp::ReadContainerWords(path, wordsAt, wordCount);
  Check(!words.ok() || words->size() == wordCount, "word count");
  if (words.ok()) Check(zp::BorrowedPaletteRow(*words).size() == 256, "palette row width");
  return 0;
}
