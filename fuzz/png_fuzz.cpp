// The PNG reader and the import of a picture into a find. Byte 0 of the
// input picks one of eight small finds (bits 0-2) and the CLUT rule (bit 3);
// the rest is the PNG. Whatever the reader accepts must have as many pixels
// as its size says and write back as a PNG that reads the same; an import
// must keep the find's size and header, and change the CLUT only when told.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/tim.h"
#include "fuzz_support.h"
#include "io/picture_edit.h"
#include "io/png_picture.h"
#include "support/tim_builder.h"
#include "view/entry.h"

namespace {

using zp::fuzz::Check;

std::string Folder() {
  static const std::string folder = zp::fuzz::ScratchFolder("png_fuzz");
  return folder;
}

std::vector<uint8_t> Template(int pick) {
  using zp::test::TimSpec;
  static const TimSpec kSpecs[] = {
      {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 2, .height = 3, .seed = 1},
      {.mode = 9, .clutColours = 256, .clutCount = 1, .width = 3, .height = 2, .seed = 1},
      {.mode = 2, .width = 3, .height = 2, .seed = 1},
      {.mode = 3, .width = 3, .height = 2, .seed = 1},
      {.mode = 11, .clutColours = 4, .clutCount = 1, .width = 5, .height = 2, .seed = 1},
      {.mode = 0, .width = 2, .height = 2, .seed = 1},
      {.mode = 1, .width = 1, .height = 3, .seed = 1},
      {.mode = 9, .clutColours = 5, .clutCount = 2, .width = 2, .height = 2, .seed = 1},
  };
  return zp::test::BuildTim(kSpecs[pick]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int pick = data[0] & 7;
  const bool update = (data[0] & 8) != 0;
  zp::Result<zp::PngPicture> pic = zp::DecodePicture({data + 1, size - 1}, "fuzz.png");
  if (!pic) return 0;
  const size_t count = size_t(pic->width) * pic->height;
  Check(pic->width > 0 && pic->height > 0, "a picture has pixels");
  Check(pic->width <= zp::png::kMaxPictureSide && pic->height <= zp::png::kMaxPictureSide,
        "the size bound");
  Check((pic->indexed ? pic->indices.size() : pic->rgba.size()) == count, "pixel count");
  Check(!pic->indexed || (!pic->palette.empty() && pic->palette.size() <= 256), "palette size");

  zp::Result<std::vector<uint8_t>> again = zp::EncodePicture(*pic);
  Check(again.ok(), "a picture read writes");
  zp::Result<zp::PngPicture> back = zp::DecodePicture(*again, "again.png");
  Check(back.ok() && back->indexed == pic->indexed && back->width == pic->width &&
            back->height == pic->height && back->indices == pic->indices,
        "written and read back");
  for (size_t i = 0; i < count; ++i) {
    zp::Rgba8 a = pic->ColourAt(i), b = back->ColourAt(i);
    if (!pic->hasTransparency) a.a = b.a = 0xFF;
    Check(a == b, "colours written and read back");
  }

  const std::vector<uint8_t> templ = Template(pick);
  const std::string path = Folder() + "find.tim";
  Check(zp::WriteFileReplacing(path, templ).ok(), "template written");
  zp::Result<zp::Entry> e = zp::OpenEntry(path, 0, templ.size());
  Check(e.ok(), "template opens");
  std::vector<uint8_t> tim = templ;
  zp::PictureImport how;
  how.rule = update ? zp::ClutRule::kUpdate : zp::ClutRule::kKeep;
  how.paletteRow.assign(256, zp::Rgb{8, 16, 24});
  zp::Status s = zp::ImportPicture(tim, *e, *pic, how, "fuzz.png");
  Check(tim.size() == templ.size(), "the find keeps its size");
  if (!s) {
    Check(tim == templ, "a refused picture changes nothing");
    return 0;
  }
  Check(pic->width == e->header.widthPixels && pic->height == e->header.imageHeight,
        "only a picture of the find's size imports");
  const uint64_t clutStart = zp::tim::kClutDataOffset;
  const uint64_t image = zp::ImageBlockOffset(e->header);
  Check(std::equal(templ.begin(), templ.begin() + long(std::min<uint64_t>(clutStart, image)),
                   tim.begin()),
        "header kept");
  if (!update)
    Check(std::equal(templ.begin(), templ.begin() + long(image + zp::tim::kBlockHeaderSize),
                     tim.begin()),
          "CLUT kept");
  return 0;
}
