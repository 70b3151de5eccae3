/*
 * Turns a find into an editable 32-bit BMP plus a template TIM, and turns an edited BMP back into
 * a TIM. WriteEditFiles builds the picture with EditImage, writes it, and copies the find's raw
 * bytes beside it as the template. ConvertBmpFile later opens that template and loads the BMP.
 * BmpToTim then keeps the template's bytes up to the pixel data and rebuilds only the pixel data.
 * For kinds with indices, AddIndexBits hides each index in the low channel bits and
 * IndexFromColour reads it back, so those two must agree bit for bit.
 */
#include "io/bmp_edit.h"

#include <algorithm>
#include <cctype>

#include "core/file_io.h"
#include "core/work_folder.h"
#include "io/entry_writer.h"
#include "view/bmp_file.h"

namespace zp {

namespace {

// The path without its extension (the part from the last '.' of the file
// name on); the whole path when the name has none.
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/a.b/c" comes back whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

bool HasBmpExtension(const std::string& path) {
  const std::string base = WithoutExtension(path);
  // The extension is the part WithoutExtension removed. For example, "Pic.BMP" gives ".BMP", which
  // lowercases to ".bmp".
  std::string ext = path.substr(base.size());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".bmp";
}

}  // namespace

std::string EditBaseName(const std::string& workFolder, const std::string& source,
                         const std::string& rowName, int k) {
  // For example, source "/d/game.bin", row "12" and k 2 give workFolder + kForEditFolder +
  // "/game.bin_12_edt2".
  return workFolder + kForEditFolder + "/" + FileNamePart(source) + "_" + rowName + "_edt" +
         std::to_string(k);
}

std::string TemplateTimPath(const std::string& bmpPath) {
  return WithoutExtension(bmpPath) + ".tim";
}

std::string ConvertedTimPath(const std::string& bmpPath) {
  return WithoutExtension(bmpPath) + "_new.tim";
}

Rgb AddIndexBits(Rgb base, uint8_t index) {
  // Worked example for index 183: blue gains 183>>5 = 5, green gains (183>>2)&7 = 5, and red gains
  // (183&3)*2 = 6. Red bit 0 is left alone.
  base.b = static_cast<uint8_t>(base.b + (index >> 5));
  base.g = static_cast<uint8_t>(base.g + ((index >> 2) & 7));
  base.r = static_cast<uint8_t>(base.r + (index & 3) * 2);
  return base;
}

uint8_t IndexFromColour(Rgb c) {
  // Reverses AddIndexBits when the base channels had their low three bits clear. For blue 5, green
  // 5 and red 6 in those bits, this gives 5<<5 | 5<<2 | 3 = 183.
  return static_cast<uint8_t>(((c.b & 7) << 5) | ((c.g & 7) << 2) | ((c.r >> 1) & 3));
}

Result<Image> EditImage(const Entry& entry, int clut, const Image& shown) {
  const TimHeader& h = entry.header;
  if (!entry.decoded())
    return Status::Fail(std::string("A find of kind \"") + std::string(ModeName(h.kind)) +
                        "\" has no image to edit");
  Image out;
  out.width = h.widthPixels;
  out.height = h.imageHeight;
  const size_t count = size_t(out.width) * out.height;
  out.pixels.resize(count);
  // These kinds take their base colour from the display render, so that render must have the
  // find's exact size.
  const bool fromShown = h.kind == kKind4NoClut || h.kind == kKind8NoClut || h.kind == kKind24 ||
                         h.kind == kKind24Clut;
  if (fromShown && (shown.width != out.width || shown.height != out.height))
    return Status::Fail("The picture on view does not match the find's size");

  switch (h.kind) {
    case kKind4Clut:
    case kKind8Clut: {
      const size_t colours = h.clutColours;
      // Checks the colour count, the CLUT number and the pixel count before any indexing. The
      // message widens to int64 before adding 1, so a large `clut` cannot overflow.
      if (colours == 0 || clut < 0 || size_t(clut) >= h.clutCount || entry.pixels.size() != count)
        return Status::Fail("CLUT " + std::to_string(int64_t(clut) + 1) + " is not in the find");
      // CLUTs lie one after another in entry.clut, each `colours` entries long.
      const uint16_t* row = entry.clut.data() + size_t(clut) * colours;
      for (size_t n = 0; n < count; ++n) {
        const uint16_t i = entry.pixels[n];
        // The modulo keeps the lookup inside the chosen CLUT even for an index past its colours.
        // The index bits still carry the index cut to 8 bits.
        out.pixels[n] = Argb(AddIndexBits(ColourFrom16(row[i % colours]), uint8_t(i)));
      }
      break;
    }
    case kKind4NoClut:
    case kKind8NoClut:
      if (entry.pixels.size() != count) return Status::Fail("The find's pixels were not unpacked");
      for (size_t n = 0; n < count; ++n) {
        Rgb c = RgbOf(shown.pixels[n]);
        // Clearing the low three bits means adding at most 7, 7 and 6 cannot carry into the higher
        // bits, so IndexFromColour reads back exactly.
        c = Rgb{uint8_t(c.r & 0xF8), uint8_t(c.g & 0xF8), uint8_t(c.b & 0xF8)};
        out.pixels[n] = Argb(AddIndexBits(c, uint8_t(entry.pixels[n])));
      }
      break;
    case kKind16:
    case kKind16Clut:
      if (entry.pixels.size() != count) return Status::Fail("The find's pixels were not unpacked");
      // 16-bit kinds carry no index bits; the edited colour is the colour itself.
      for (size_t n = 0; n < count; ++n) out.pixels[n] = Argb(ColourFrom16(entry.pixels[n]));
      break;
    default:  // 24-bit: as shown, which is the stored colour
      // Alpha is forced to opaque.
      for (size_t n = 0; n < count; ++n) out.pixels[n] = shown.pixels[n] | 0xFF000000u;
      break;
  }
  return out;
}

Status WriteEditFiles(const Entry& entry, int clut, const Image& shown, const std::string& source,
                      uint64_t offset, const std::string& bmpPath) {
  Result<Image> img = EditImage(entry, clut, shown);
  if (!img) return img.status();
  if (Status s = MakeDirs(FolderPart(bmpPath)); !s) return s;
  if (Status s = WriteFileReplacing(bmpPath, EncodeBmp32(*img)); !s) return s;
  // The template holds the find's unedited bytes, EntrySize of them taken from `offset`, with the
  // same name stem as the BMP.
  return WriteEntry(source, offset, EntrySize(entry.header), TemplateTimPath(bmpPath));
}

Result<std::vector<uint8_t>> BmpToTim(const Entry& templateEntry,
                                      const std::vector<uint8_t>& templateBytes,
                                      const Image& edited, const std::string& bmpPath) {
  const TimHeader& h = templateEntry.header;
  if (!templateEntry.decoded())
    return Status::Fail(std::string("The template of \"") + bmpPath + "\" is of kind \"" +
                        std::string(ModeName(h.kind)) + "\", which cannot be converted");
  const uint32_t width = h.widthPixels;
  const uint32_t height = h.imageHeight;
  if (edited.width != width || edited.height != height)
    return Status::Fail("\"" + bmpPath + "\" is " + std::to_string(edited.width) + " x " +
                        std::to_string(edited.height) + " pixels, but its template is " +
                        std::to_string(width) + " x " + std::to_string(height));
  // Everything before the pixel data is copied unchanged: the header, any CLUT and the image block
  // header.
  const uint64_t prefix = ImageBlockOffset(h) + tim::kBlockHeaderSize;
  const uint64_t dataSize = ImageDataSize(h);
  // This check also keeps `begin() + prefix` inside templateBytes.
  if (templateBytes.size() < prefix + dataSize)
    return Status::Fail("The template of \"" + bmpPath + "\" is shorter than its header says");

  std::vector<uint8_t> out(templateBytes.begin(), templateBytes.begin() + long(prefix));
  std::vector<uint8_t> data;
  // The extra `height` bytes leave room for the per-row pad of odd-width 24-bit images.
  data.reserve(dataSize + height);
  const size_t count = size_t(width) * height;
  const auto px = [&](size_t n) { return RgbOf(edited.pixels[n]); };
  switch (h.kind) {
    case kKind4Clut:
    case kKind4NoClut:
      // Two pixels share a byte, the first in the low nibble. For example, indices 3 then 10 give
      // 0xA3.
      for (size_t n = 0; n + 1 < count; n += 2)
        data.push_back(
            uint8_t(((IndexFromColour(px(n + 1)) & 15) << 4) | (IndexFromColour(px(n)) & 15)));
      break;
    case kKind8Clut:
    case kKind8NoClut:
      for (size_t n = 0; n < count; ++n) data.push_back(IndexFromColour(px(n)));
      break;
    case kKind16:
    case kKind16Clut:
      for (size_t n = 0; n < count; ++n) {
        const Rgb c = px(n);
        // Red goes in bits 0-4, green in 5-9 and blue in 10-14; bit 15 comes from red's bit 0, the
        // bit AddIndexBits leaves free. For example, red 0xF9 alone gives 0x801F, stored low byte
        // first.
        const uint16_t v =
            uint16_t((c.r >> 3) | ((c.g >> 3) << 5) | ((c.b >> 3) << 10) | ((c.r & 1) << 15));
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
      }
      break;
    default:  // 24-bit: R, G, B; a zero byte ends every row of an odd width
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          const Rgb c = px(size_t(y) * width + x);
          data.insert(data.end(), {c.r, c.g, c.b});
        }
        // For example, width 3 gives 9 colour bytes plus 1 pad byte per row.
        if (width & 1) data.push_back(0);
      }
      break;
  }
  // A 24-bit header whose unit width holds no whole number of pixels (say
  // 4 units: 3 pixels need 9 of its 8 bytes) keeps its image size: the
  // decoder only ever reads the bytes inside it.
  data.resize(dataSize, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Result<std::string> ConvertBmpFile(const std::string& bmpPath, bool lenient) {
  // The extension check ignores case.
  if (!HasBmpExtension(bmpPath)) return Status::Fail("\"" + bmpPath + "\" is not a .bmp file");
  const std::string templatePath = TemplateTimPath(bmpPath);
  // The template must already exist beside the BMP; nothing is read before this check.
  if (!IsRegularFile(templatePath))
    return Status::Fail("TIM File must be in the same directory as the BMP File! (\"" +
                        templatePath + "\" is missing)");
  Result<std::vector<uint8_t>> templateBytes = ReadWholeFile(templatePath);
  if (!templateBytes) return templateBytes.status();
  OpenOptions options;
  options.lenient = lenient;
  // The whole template file is opened as one entry starting at offset 0.
  Result<Entry> entry = OpenEntry(templatePath, 0, templateBytes->size(), options);
  if (!entry) return Status::Fail("The template is not a TIM: " + entry.message());
  if (!entry->decoded())
    return Status::Fail("The template \"" + templatePath + "\" is of kind \"" +
                        std::string(ModeName(entry->header.kind)) + "\", which has no image");
  Result<Image> edited = LoadBmp(bmpPath);
  if (!edited) return edited.status();
  Result<std::vector<uint8_t>> tim = BmpToTim(*entry, *templateBytes, *edited, bmpPath);
  if (!tim) return tim.status();
  const std::string outPath = ConvertedTimPath(bmpPath);
  // Writing happens only after every check and the conversion have succeeded.
  if (Status s = WriteFileReplacing(outPath, *tim); !s) return s;
  return outPath;
}

}  // namespace zp
