// The BMP reader and the BMP-to-TIM conversion. Two ways in, picked by
// bit 0 of byte 0:
//   0  the rest is a BMP; it is decoded and converted against one of eight
//      small templates (bits 1-3), with its width and height fields set to
//      the template's first when bit 4 is set, in memory or through the
//      files of the edit folder when bit 5 is set. A picture of the
//      template's size must convert, keep the template's header and CLUTs,
//      and convert to the same bytes again from its own edit picture.
//   1  the rest is a TIM template; its edit picture, written as BMP, read
//      back and converted, must give the template's pixels back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/file_io.h"
#include "fuzz_support.h"
#include "io/bmp_edit.h"
#include "support/tim_builder.h"
#include "view/bmp_file.h"
#include "view/decode.h"
#include "view/entry.h"
#include "view/palette_file.h"

namespace {

using zp::fuzz::Check;

std::string EditFolder() {
  static const std::string folder = zp::fuzz::ScratchFolder("bmp_fuzz") + "for_edit/";
  return folder;
}

zp::Result<zp::Entry> OpenBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
  Check(zp::WriteFileReplacing(path, bytes).ok(), "template written");
  return zp::OpenEntry(path, 0, bytes.size());
}

// The picture the window shows for the find (kinds 41 and 81 through a
// fixed palette row).
zp::Result<zp::Image> Shown(const zp::Entry& e) {
  zp::PaletteTable palette = zp::UsesPaletteFile(e.header.kind)
                                 ? zp::PaletteFromRow(zp::RandomPaletteRow(7))
                                 : zp::PaletteFromClut(e);
  zp::Result<zp::Rendered> r = zp::Render(e, palette, {});
  if (!r) return r.status();
  return r->display;
}

zp::Result<zp::Image> EditPicture(const zp::Entry& e) {
  zp::Result<zp::Image> shown = Shown(e);
  if (!shown) return shown.status();
  return zp::EditImage(e, 0, *shown);
}

// 24-bit rows are read with a stride of 3 bytes a pixel (plus a pad byte for
// an odd width), which for some unit widths reaches past the image data into
// whatever follows it; only pixels wholly inside the data are the find's.
bool SamePixels(const zp::Entry& a, const zp::Entry& b) {
  if (a.pixels != b.pixels || a.pixels24.size() != b.pixels24.size()) return false;
  const uint64_t width = a.header.widthPixels;
  const uint64_t rowBytes = 3 * width + (width & 1);
  for (uint64_t i = 0; i < a.pixels24.size(); ++i) {
    const uint64_t at = (i / width) * rowBytes + (i % width) * 3;
    if (at + 3 <= zp::ImageDataSize(a.header) && a.pixels24[i] != b.pixels24[i]) return false;
  }
  return true;
}

void TemplateRoundTrip(const std::vector<uint8_t>& bytes) {
  const std::string path = EditFolder() + "find.tim";
  zp::Result<zp::Entry> e = OpenBytes(bytes, path);
  if (!e || !e->decoded()) return;
  zp::Result<zp::Image> picture = EditPicture(*e);
  Check(picture.ok(), "edit picture of a decoded find");
  zp::Result<zp::Image> back = zp::DecodeBmp(zp::EncodeBmp32(*picture), "find.bmp");
  Check(back.ok() && back->pixels == picture->pixels, "BMP written and read back");
  zp::Result<std::vector<uint8_t>> tim = zp::BmpToTim(*e, bytes, *back, "find.bmp");
  Check(tim.ok() && tim->size() == zp::EntrySize(e->header), "conversion of the unedited BMP");
  const uint8_t kind = e->header.kind;
  if (kind != zp::kKind24 && kind != zp::kKind24Clut) {
    // Every bit of 4-, 8- and 16-bit data goes through the picture.
    Check(std::equal(tim->begin(), tim->end(), bytes.begin()), "unedited BMP gives the template");
  }
  zp::Result<zp::Entry> again = OpenBytes(*tim, EditFolder() + "find_new.tim");
  Check(again.ok() && SamePixels(*e, *again), "unedited BMP gives the template's pixels");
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
      {.mode = 10, .clutColours = 4, .clutCount = 1, .width = 2, .height = 2, .seed = 1},
  };
  return zp::test::BuildTim(kSpecs[pick]);
}

void ConvertBmp(std::vector<uint8_t> bmp, int pick, bool patch, bool viaFiles) {
  const std::vector<uint8_t> templ = Template(pick);
  const std::string base = EditFolder() + "c.bin_000001_G_4c_edt1";
  zp::Result<zp::Entry> e = OpenBytes(templ, zp::TemplateTimPath(base + ".bmp"));
  Check(e.ok(), "template opens");
  const uint32_t width = e->header.widthPixels;
  const uint32_t height = e->header.imageHeight;
  if (patch && bmp.size() >= 26) {
    uint32_t header = zp::LoadLe32(&bmp[14]);
    if (header == 12) {
      zp::StoreLe16(&bmp[18], uint16_t(width));
      zp::StoreLe16(&bmp[20], uint16_t(height));
    } else {
      const bool topDown = int32_t(zp::LoadLe32(&bmp[22])) < 0;
      zp::StoreLe32(&bmp[18], width);
      zp::StoreLe32(&bmp[22], topDown ? uint32_t(-int32_t(height)) : height);
    }
  }
  zp::Result<zp::Image> picture = zp::DecodeBmp(bmp, "edited.bmp");
  if (picture) {
    Check(picture->width > 0 && picture->height > 0 &&
              picture->pixels.size() == size_t(picture->width) * picture->height,
          "decoded picture size");
    for (uint32_t px : picture->pixels) Check(zp::AlphaOf(px) == 0xFF, "decoded alpha");
  }
  zp::Result<std::vector<uint8_t>> tim = picture
                                             ? zp::BmpToTim(*e, templ, *picture, "edited.bmp")
                                             : zp::Result<std::vector<uint8_t>>(picture.status());
  const bool fits = picture && picture->width == width && picture->height == height;
  Check(tim.ok() == fits, "a picture of the template's size converts");
  if (viaFiles) {
    const std::string bmpPath = base + ".bmp";
    Check(zp::WriteFileReplacing(bmpPath, bmp).ok(), "BMP written");
    std::filesystem::remove(zp::ConvertedTimPath(bmpPath));
    zp::Result<std::string> written = zp::ConvertBmpFile(bmpPath);
    Check(written.ok() == fits, "the files convert like the bytes");
    if (written) {
      zp::Result<std::vector<uint8_t>> got = zp::ReadWholeFile(*written);
      Check(got.ok() && *got == *tim, "the converted file");
    } else {
      Check(!zp::IsRegularFile(zp::ConvertedTimPath(bmpPath)), "nothing written on a failure");
    }
  }
  if (!tim) return;
  const uint64_t prefix = zp::ImageBlockOffset(e->header) + zp::tim::kBlockHeaderSize;
  Check(tim->size() == templ.size() &&
            std::equal(templ.begin(), templ.begin() + long(prefix), tim->begin()),
        "header and CLUTs of the template kept");
  zp::Result<zp::Entry> converted = OpenBytes(*tim, base + "_new.tim");
  Check(converted.ok(), "the converted TIM opens");
  zp::Result<zp::Image> picture2 = EditPicture(*converted);
  Check(picture2.ok(), "edit picture of the converted TIM");
  zp::Result<std::vector<uint8_t>> tim2 = zp::BmpToTim(*e, templ, *picture2, "again.bmp");
  Check(tim2.ok() && *tim2 == *tim, "the converted TIM converts to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool made = std::filesystem::create_directories(EditFolder());
  (void)made;
  const uint8_t control = data[0];
  std::vector<uint8_t> rest(data + 1, data + size);
  if (control & 1) {
    if (!rest.empty()) TemplateRoundTrip(rest);
  } else {
    ConvertBmp(std::move(rest), (control >> 1) & 7, control & 0x10, control & 0x20);
  }
  return 0;
}
