/*
 * Writes and reads the one-row BMP palette files that colour CLUT-less finds. It builds a file
 * name from the work folder, source and row name, and fills rows with random or picked colours.
 * Loading reads the image's bottom row. LoadOrCreatePaletteFile writes a random row first when no
 * regular file is at the path, then in either case loads what is on disk.
 */
#include "view/palette_file.h"

#include <chrono>
#include <random>

#include "core/file_io.h"
#include "core/work_folder.h"
#include "view/bmp_file.h"

namespace zp {

std::string PaletteFileName(const std::string& workFolder, const std::string& source,
                            const std::string& rowName) {
  return workFolder + kPalettesFolder + "/" + FileNamePart(source) + "_" + rowName + "_pal.bmp";
}

// Each channel is a 5-bit level times 8, from 0 to 248, the range ColourFrom16 gives; the same
// seed always yields the same row.
std::vector<Rgb> RandomPaletteRow(uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<int> channel(0, 31);
  std::vector<Rgb> row(kGeneratedPaletteWidth);
  for (Rgb& c : row) {
    c.r = static_cast<uint8_t>(channel(gen) * 8);
    c.g = static_cast<uint8_t>(channel(gen) * 8);
    c.b = static_cast<uint8_t>(channel(gen) * 8);
  }
  return row;
}

// The seed is the clock's tick count, so calls at different ticks give different rows.
std::vector<Rgb> RandomPaletteRow() {
  return RandomPaletteRow(
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

std::vector<Rgb> PickedPaletteRow(std::span<const Rgb> colours) {
  std::vector<Rgb> row(kPickedPaletteWidth);
  // Colours beyond kPickedPaletteWidth are dropped, and missing ones stay black.
  for (size_t i = 0; i < colours.size() && i < row.size(); ++i) row[i] = colours[i];
  return row;
}

Status WritePaletteFile(const std::string& path, std::span<const Rgb> row) {
  if (Status s = MakeDirs(FolderPart(path)); !s) return s;
  Image img;
  img.width = static_cast<uint32_t>(row.size());
  img.height = 1;
  img.pixels.reserve(row.size());
  for (const Rgb& c : row) img.pixels.push_back(Argb(c));
  // The row becomes a one-pixel-high 32-bit BMP; Argb gives full alpha, which EncodeBmp32 does not
  // store.
  return WriteFileReplacing(path, EncodeBmp32(img));
}

Result<std::vector<Rgb>> LoadPaletteFile(const std::string& path) {
  Result<Image> img = LoadBmp(path);
  if (!img) return img.status();
  std::vector<Rgb> row(img->width);
  // LoadBmp returns the top row first, so height - 1 is the bottom row, the one a palette table
  // uses.
  const uint32_t bottom = img->height - 1;
  for (uint32_t x = 0; x < img->width; ++x) row[x] = RgbOf(img->At(x, bottom));
  return row;
}

Result<std::vector<Rgb>> LoadOrCreatePaletteFile(const std::string& path, bool* generated) {
  if (generated) *generated = false;
  if (!IsRegularFile(path)) {
    // A failed write returns before loading, and generated stays false.
    if (Status s = WritePaletteFile(path, RandomPaletteRow()); !s) return s;
    if (generated) *generated = true;
  }
  return LoadPaletteFile(path);
}

}  // namespace zp
