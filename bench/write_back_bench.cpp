// Write-back and verify on a 700 MB raw CD image kept in /tmp (made on the
// first run, reused afterwards; not part of the repository).
//
//   ReplaceRaw300K     a 300 KB find over ~150 sectors, EDC/ECC and fsync
//   ReplaceRawBackup   the same with the backup copy of the whole image
//   VerifyImage700MB   every sector of the image checked (bytes/s)
//   CheckSector        one sector in memory, no I/O
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/ecc.h"
#include "core/sector_header.h"
#include "io/sector_verify.h"
#include "io/write_back.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

constexpr uint64_t kSectors = 700ull * 1000 * 1000 / sector::kSize;  // 297619 sectors
constexpr uint64_t kFindOffset = 100000 * sector::kSize + 1000;
const std::string kImage = "/tmp/zp_bench_700mb.bin";
const std::string kFolder = "/tmp/zp_bench_write/";

// A 16-bit TIM of 384 x 400 units: 307220 bytes, 150 sectors of user data.
std::vector<uint8_t> MakeTim(uint32_t seed) {
  return test::BuildTim({.mode = 2, .width = 384, .height = 400, .seed = seed});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Sectors are made from 64 random templates; only the address differs, and
// the address does not enter the EDC or the parity.
void EnsureImage() {
  struct stat st {};
  if (::stat(kImage.c_str(), &st) == 0 && uint64_t(st.st_size) == kSectors * sector::kSize) return;
  std::mt19937 rng(1);
  std::vector<std::vector<uint8_t>> templates(64, std::vector<uint8_t>(sector::kSize));
  for (auto& s : templates) {
    sector::WriteMode2Form1Header(s.data(), 0);
    for (uint64_t i = sector::kPayloadOffset; i < sector::kPayloadEnd; ++i)
      s[i] = static_cast<uint8_t>(rng());
    ecc::RegenerateSector(s.data());
  }
  std::vector<uint8_t> image(kSectors * sector::kSize);
  for (uint64_t n = 0; n < kSectors; ++n) {
    uint8_t* s = image.data() + n * sector::kSize;
    std::memcpy(s, templates[n % templates.size()].data(), sector::kSize);
    sector::WriteAddress(s, n);
  }
  // The find, placed through the payloads with its sectors regenerated.
  std::vector<uint8_t> tim = MakeTim(7);
  uint64_t p = kFindOffset;
  for (uint8_t b : tim) {
    image[p] = b;
    p = CursorStep(true, p + 1);
  }
  for (uint64_t n = kFindOffset / sector::kSize; n <= p / sector::kSize; ++n)
    ecc::RegenerateSector(image.data() + n * sector::kSize);
  WriteFile(kImage, image);
}

void Setup() {
  EnsureImage();
  ::mkdir(kFolder.c_str(), 0755);
  WriteFile(kFolder + "a.tim", MakeTim(1));
  WriteFile(kFolder + "b.tim", MakeTim(2));
}

void Replace(benchmark::State& state, bool backup) {
  Setup();
  WriteBackRequest rq;
  rq.container = kImage;
  rq.offset = kFindOffset;
  rq.entrySize = MakeTim(0).size();
  rq.backup = backup;
  uint64_t sectors = 0;
  int turn = 0;
  for (auto _ : state) {
    rq.replacement = kFolder + (turn++ % 2 ? "b.tim" : "a.tim");
    Result<WriteBackResult> r = WriteBack(rq);
    if (!r) {
      state.SkipWithError(r.message().c_str());
      return;
    }
    sectors = r->sectors.size();
  }
  state.counters["sectors"] = static_cast<double>(sectors);
  if (backup) ::unlink(BackupPathOf(kImage).c_str());
}

void ReplaceRaw300K(benchmark::State& state) {
  Replace(state, false);
}
void ReplaceRawBackup(benchmark::State& state) {
  Replace(state, true);
}

void VerifyImage700MB(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    Result<VerifyReport> r = VerifyImage(kImage);
    if (!r || r->anyBad()) {
      state.SkipWithError(r ? "bad sectors in the bench image" : r.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->form1Good);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSectors * sector::kSize));
}

void CheckSectorInMemory(benchmark::State& state) {
  std::vector<uint8_t> s(sector::kSize);
  std::mt19937 rng(3);
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  sector::WriteHeader(s.data(), 0, sector::kMode2);
  s[sector::kSubmodeOffset] = s[sector::kSubmodeOffset + 4] = 0;
  ecc::RegenerateSector(s.data());
  for (auto _ : state) benchmark::DoNotOptimize(CheckSector(s.data()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sector::kSize));
}

BENCHMARK(ReplaceRaw300K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(ReplaceRawBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(VerifyImage700MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CheckSectorInMemory);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
