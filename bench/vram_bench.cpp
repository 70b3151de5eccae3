// The video-memory picture of a list of 10,000 finds, the size the "VRAM"
// tab must stay responsive on. The finds are 4-, 8- and 16-bit textures of
// 32 x 32 to 64 x 64 pixels with CLUTs, spread over video memory so that
// many of them overlap, in one container.
//
//   Build_10000        reading every find and loading it (< 1 s)
//   RenderRaw          one pixel per word
//   RenderDecoded      four pixels per word
//   Overlaps_10000     the overlapping pairs, up to the list limit
//
// The whole command (scan answered from the results file, build, render,
// PNG) is measured as a process: see the container this program writes with
// --write=PATH, then `hyperfine 'zorbitp-cli vram PATH --work W -o OUT.png'`.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/vram.h"

namespace zp {
namespace {

constexpr size_t kFinds = 10000;

struct BenchContainer {
  std::vector<uint8_t> bytes;
  std::vector<VramFind> finds;
};

BenchContainer MakeContainer(const std::string& path) {
  BenchContainer c;
  std::mt19937 rng(17);
  for (size_t i = 0; i < kFinds; ++i) {
    const uint8_t mode = uint8_t(8 + rng() % 3);  // 4-bit, 8-bit, 16-bit with CLUT
    const uint16_t pixels = uint16_t(32 << (rng() % 2));
    const uint16_t units = mode == 8 ? pixels / 4 : mode == 9 ? pixels / 2 : pixels;
    const uint16_t colours = mode == 8 ? 16 : 256;
    std::vector<uint8_t> tim = test::BuildTim({.mode = mode,
                                               .clutColours = colours,
                                               .clutCount = 1,
                                               .width = units,
                                               .height = pixels,
                                               .seed = uint32_t(i + 1)});
    const uint64_t image = 20 + 2 * uint64_t(colours);
    StoreLe16(&tim[12], uint16_t(rng() % 64 * 16));   // CLUT x
    StoreLe16(&tim[14], uint16_t(480 + rng() % 32));  // CLUT y
    StoreLe16(&tim[image + 4], uint16_t(rng() % (1024 - units)));
    StoreLe16(&tim[image + 6], uint16_t(rng() % (480 - pixels)));
    c.bytes.resize((c.bytes.size() + 16 + 15) / 16 * 16, 0);
    c.finds.push_back({"find" + std::to_string(i), path, c.bytes.size(), tim.size()});
    c.bytes.insert(c.bytes.end(), tim.begin(), tim.end());
  }
  c.bytes.resize(c.bytes.size() + 32, 0);
  return c;
}

struct BenchFolder {
  test::TempDir dir;
  std::string path = dir.path();
};

const BenchContainer& Finds() {
  static BenchFolder folder;
  static const BenchContainer c = [] {
    BenchContainer made = MakeContainer(folder.path + "vram.bin");
    test::WriteBytes(folder.path + "vram.bin", made.bytes);
    return made;
  }();
  return c;
}

const VramPicture& Picture() {
  static const VramPicture p = *BuildVramPicture(Finds().finds);
  return p;
}

void Build_10000(benchmark::State& state) {
  Finds();  // the container is made once, outside the timing
  for (auto _ : state) {
    Result<VramPicture> p = BuildVramPicture(Finds().finds);
    if (!p || p->placements.size() != kFinds) state.SkipWithError("finds missing");
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(Build_10000)->Unit(benchmark::kMillisecond);

void RenderRaw(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RenderVramRaw(Picture()));
}
BENCHMARK(RenderRaw)->Unit(benchmark::kMillisecond);

void RenderDecoded(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RenderVramDecoded(Picture()));
}
BENCHMARK(RenderDecoded)->Unit(benchmark::kMillisecond);

void Overlaps_10000(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(FindVramOverlaps(Picture(), vram::kOverlapListLimit));
}
BENCHMARK(Overlaps_10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  // --write=PATH: only write the container, for measuring the whole command.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write=", 8) == 0) {
      auto c = zp::MakeContainer(argv[i] + 8);
      zp::test::WriteBytes(argv[i] + 8, c.bytes);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
