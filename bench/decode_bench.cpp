// Opening and rendering finds, and encoding their PNG files.
//
//   OpenRender16_1024x512   a 16-bit find, 1024 x 512 pixels, opened from a
//                           file and rendered into both images
//   OpenRender8_1024x1024   an 8-bit find with a 256-colour CLUT, 1024 x 1024
//                           pixels, the same way
//   OpenRender8Raw          the 8-bit find inside a raw CD image
//   EncodePng_512x512       the PNG of a 512 x 512 16-bit find of shaded
//                           colours at level 9 (< 150 ms)
//   EncodePngNoisy_512x512  the same size with nearly random colours
//   EncodePngRealPicture_512x512  a real 24-bit picture of the fixtures
//
// The heap keeps picture memory as the programs set it up at their start
// (KeepPictureMemory). Goals, in CPU time of a Release build: 16-bit
// 1024 x 512 at most 3 ms, 8-bit 1024 x 1024 at most 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "core/heap_policy.h"
#include "core/sector.h"
#include "io/png_writer.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::BuildTim;

// Texture-like data: runs of equal values with noise, not pure noise (which
// no real find is) and not flat colour (which compresses too well).
std::vector<uint8_t> TextureBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  uint8_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 8 == 0) v = static_cast<uint8_t>(rng());
    out[i] = v;
  }
  return out;
}

// The files live in one temporary folder, removed when the program ends.
struct BenchFolder {
  test::TempDir dir;
  std::string path = dir.path();
};

std::string Fixture(const std::string& name, const std::vector<uint8_t>& bytes) {
  static BenchFolder folder;
  test::WriteBytes(folder.path + name, bytes);
  return folder.path + name;
}

void OpenAndRender(benchmark::State& state, const std::string& path, uint64_t offset,
                   uint64_t size) {
  for (auto _ : state) {
    Result<Entry> e = OpenEntry(path, offset, size);
    if (!e) {
      state.SkipWithError(e.message().c_str());
      return;
    }
    Result<Rendered> r = Render(*e, PaletteFromClut(*e), {.transparency = true});
    benchmark::DoNotOptimize(r->exported.pixels.data());
  }
}

void OpenRender16_1024x512(benchmark::State& state) {
  static const std::vector<uint8_t> tim =
      BuildTim({.mode = 2, .width = 1024, .height = 512, .data = TextureBytes(1024 * 512 * 2, 1)});
  static const std::string path = Fixture("sixteen.tim", tim);
  OpenAndRender(state, path, 0, tim.size());
}
BENCHMARK(OpenRender16_1024x512)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> EightBitFind() {
  std::vector<uint16_t> clut(256);
  for (size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<uint16_t>(i * 0x0101 + 7);
  return BuildTim({.mode = 9,
                   .clutColours = 256,
                   .clutCount = 1,
                   .clut = clut,
                   .width = 512,
                   .height = 1024,
                   .data = TextureBytes(512 * 1024 * 2, 2)});
}

void OpenRender8_1024x1024(benchmark::State& state) {
  static const std::vector<uint8_t> tim = EightBitFind();
  static const std::string path = Fixture("eight.tim", tim);
  OpenAndRender(state, path, 0, tim.size());
}
BENCHMARK(OpenRender8_1024x1024)->Unit(benchmark::kMillisecond);

void OpenRender8Raw(benchmark::State& state) {
  static const std::vector<uint8_t> tim = EightBitFind();
  static const std::string path = [] {
    const size_t sectors = tim.size() / 2048 + 2;
    std::vector<uint8_t> img(sectors * 2352, 0xEE);
    for (size_t s = 0; s < sectors; ++s) {
      std::copy(zp::sector::kSync.begin(), zp::sector::kSync.end(), img.begin() + long(s * 2352));
      for (size_t i = 0; i < 2048; ++i) {
        const size_t at = s * 2048 + i;  // the find starts 100 bytes into sector 0
        img[s * 2352 + 24 + i] = at >= 100 && at - 100 < tim.size() ? tim[at - 100] : 0;
      }
    }
    return Fixture("eight.bin", img);
  }();
  OpenAndRender(state, path, 24 + 100, tim.size());
}
BENCHMARK(OpenRender8Raw)->Unit(benchmark::kMillisecond);

// 16-bit colours of a shaded surface: each channel follows a slow gradient
// with one level of noise, as dithered textures look.
std::vector<uint8_t> ShadedColours(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size_t(w) * h * 2);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      auto level = [&](uint32_t base) { return std::min<uint32_t>(31, base + rng() % 2); };
      const uint16_t v = uint16_t(level(x * 30 / w) | (level(y * 30 / h) << 5) |
                                  (level((x + y) * 15 / (w + h) + 8) << 10));
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
    }
  }
  return out;
}

void EncodeFind(benchmark::State& state, const std::vector<uint8_t>& pixelData) {
  const std::vector<uint8_t> tim =
      BuildTim({.mode = 2, .width = 512, .height = 512, .data = pixelData});
  const std::string path = Fixture("png.tim", tim);
  Result<Entry> e = OpenEntry(path, 0, tim.size());
  Result<Rendered> r = Render(*e, {}, {});
  size_t bytes = 0;
  for (auto _ : state) {
    Result<std::vector<uint8_t>> png = EncodePng(r->exported);
    bytes = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["file_bytes"] = double(bytes);
}

void EncodePng_512x512(benchmark::State& state) {
  EncodeFind(state, ShadedColours(512, 512, 3));
}
BENCHMARK(EncodePng_512x512)->Unit(benchmark::kMillisecond);

// The hard case for deflate: a new random colour on average every fourth
// pixel, far noisier than any real texture.
void EncodePngNoisy_512x512(benchmark::State& state) {
  EncodeFind(state, TextureBytes(512 * 512 * 2, 3));
}
BENCHMARK(EncodePngNoisy_512x512)->Unit(benchmark::kMillisecond);

// A real picture: the 640 x 480 24-bit bunny pattern of the fixtures, its
// top-left 512 x 480 padded to 512 x 512 with its own first rows.
void EncodePngRealPicture_512x512(benchmark::State& state) {
  const std::string source = __FILE__;
  const std::string path =
      source.substr(0, source.rfind('/')) + "/../tests/fixtures/real-tims/psn00b_bunpattern24.tim";
  Result<Entry> e = OpenEntry(path, 0, 921620);
  if (!e) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  Result<Rendered> r = Render(*e, {}, {});
  Image img{512, 512, std::vector<uint32_t>(512 * 512)};
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 512; ++x) img.pixels[y * 512 + x] = r->exported.At(x, y % 480);
  size_t bytes = 0;
  for (auto _ : state) {
    Result<std::vector<uint8_t>> png = EncodePng(img);
    bytes = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(EncodePngRealPicture_512x512)->Unit(benchmark::kMillisecond);

// The real finds of the fixtures at their own sizes (for time per pixel).
void EncodePngRealFind(benchmark::State& state, const char* name) {
  const std::string source = __FILE__;
  const std::string path =
      source.substr(0, source.rfind('/')) + "/../tests/fixtures/real-tims/" + name;
  Result<Entry> e = OpenEntry(path, 0, 1 << 22);
  if (!e) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  Result<Rendered> r = Render(*e, PaletteFromClut(*e), {});
  for (auto _ : state) {
    Result<std::vector<uint8_t>> png = EncodePng(r->exported);
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["pixels"] = double(r->exported.pixels.size());
}
BENCHMARK_CAPTURE(EncodePngRealFind, cube16_128x128, "ps1tests_cube16.tim")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePngRealFind, gte_texture_128x128, "psn00b_gte_texture.tim")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePngRealFind, tiles_256x256, "psn00b_tiles_256.tim")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePngRealFind, street_128x128, "madnight_residential_street.tim")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::KeepPictureMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
