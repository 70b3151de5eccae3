// Speed of a whole scan pass against reading the file once.
//
// Generates (once) a 700 MiB plain file and a 700 MiB raw Mode 2 image in
// /tmp, with TIMs about every MiB among pseudo-random data and zero runs,
// warms the page cache, and measures:
//   ReadOnce      read() in 128 KiB pieces, what `cat FILE >/dev/null` does
//   CatOnce       `cat FILE >/dev/null` itself
//   Crc32         the CRC-32 over the file in memory, one thread
//   ScanPass      a full pass: reading, CRC-32, offset loop, results file
//   CachedScan    a second pass of the unchanged file, from its results file
// ScanPass reports "anon_MiB": the peak of anonymous resident memory above
// what the process held before.
//
//   build-scan/bench/scan_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/container.h"
#include "core/file_io.h"
#include "core/sector_header.h"
#include "scan/crc32.h"
#include "scan/results_file.h"
#include "scan/scanner.h"

namespace {

constexpr uint64_t kFileSize = uint64_t{700} << 20;
const std::string kPlainPath = "/tmp/zp-scan-bench-plain.bin";
const std::string kRawPath = "/tmp/zp-scan-bench-raw.bin";
const std::string kWork = "/tmp/zp-scan-bench-work/";

uint64_t NextRandom(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// A 16-bit 64 x 64 TIM (8212 bytes).
std::vector<uint8_t> BenchTim(uint64_t& seed) {
  std::vector<uint8_t> t = {0x10, 0, 0, 0, 2, 0, 0, 0};
  auto put = [&t](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) t.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(12 + 64 * 64 * 2, 4);
  put(0, 2);
  put(0, 2);
  put(64, 2);
  put(64, 2);
  for (int i = 0; i < 64 * 64; ++i) put(NextRandom(seed) & 0x7FFF, 2);
  return t;
}

// The payload stream: pseudo-random data with zero runs, a TIM every MiB.
void FillStream(std::vector<uint8_t>& s) {
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i + 8 <= s.size(); i += 8) {
    uint64_t v = NextRandom(seed);
    std::memcpy(&s[i], &v, 8);
  }
  for (size_t at = 0; at + (1 << 20) <= s.size(); at += 1 << 20) {
    std::memset(&s[at + 300000], 0, 200000);  // padding, as archives have
    std::vector<uint8_t> tim = BenchTim(seed);
    std::memcpy(&s[at + 12345], tim.data(), tim.size());
  }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void MakeInputs() {
  std::error_code ec;
  if (std::filesystem::file_size(kPlainPath, ec) != kFileSize) {
    std::vector<uint8_t> s(kFileSize);
    FillStream(s);
    WriteFile(kPlainPath, s);
  }
  uint64_t sectors = kFileSize / zp::sector::kSize;
  if (std::filesystem::file_size(kRawPath, ec) != sectors * zp::sector::kSize) {
    std::vector<uint8_t> s(sectors * zp::sector::kPayloadSize);
    FillStream(s);
    std::vector<uint8_t> image(sectors * zp::sector::kSize, 0);
    for (uint64_t n = 0; n < sectors; ++n) {
      uint8_t* sec = image.data() + n * zp::sector::kSize;
      zp::sector::WriteHeader(sec, n, zp::sector::kMode2);
      std::memcpy(sec + zp::sector::kPayloadOffset, &s[n * zp::sector::kPayloadSize],
                  zp::sector::kPayloadSize);
      // EDC/ECC are not needed by the scanner; random bytes stand for them.
      std::memcpy(sec + zp::sector::kPayloadEnd, &s[(n * 7919 % sectors) * 2048], 280);
    }
    WriteFile(kRawPath, image);
  }
}

const std::string& PathOf(int which) {
  return which == 0 ? kPlainPath : kRawPath;
}

void WarmCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 17);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
}

// RssAnon of this process in KiB.
long AnonKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  return 0;
}

struct Setup {
  Setup() {
    MakeInputs();
    WarmCache(kPlainPath);
    WarmCache(kRawPath);
  }
};
void EnsureSetup() {
  static Setup setup;
}

void BM_ReadOnce(benchmark::State& state) {
  EnsureSetup();
  const std::string& path = PathOf(static_cast<int>(state.range(0)));
  std::vector<char> buf(1 << 17);
  uint64_t bytes = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) bytes += static_cast<uint64_t>(n);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_CatOnce(benchmark::State& state) {
  EnsureSetup();
  const std::string& path = PathOf(static_cast<int>(state.range(0)));
  std::string command = "cat '" + path + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void BM_Crc32(benchmark::State& state) {
  EnsureSetup();
  const std::string& path = PathOf(static_cast<int>(state.range(0)));
  zp::Result<std::vector<uint8_t>> bytes = zp::ReadWholeFile(path);
  uint32_t crc = 0;
  for (auto _ : state) crc = zp::Crc32(bytes->data(), bytes->size());
  benchmark::DoNotOptimize(crc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes->size()));
}

void BM_ScanPass(benchmark::State& state) {
  EnsureSetup();
  const std::string& path = PathOf(static_cast<int>(state.range(0)));
  zp::ScanOptions options{kWork, true, false};
  std::atomic<bool> stop{false};
  size_t finds = 0;
  long peakAnon = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(zp::ResultsFilePath(kWork, path));
    zp::ResultLists lists;
    zp::ScanSink sink(&stop);
    long before = AnonKiB();
    std::atomic<bool> sampling{true};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
      while (sampling) {
        peak = std::max(peak.load(), AnonKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    state.ResumeTiming();
    if (zp::ScanPass(path, options, lists, sink) != zp::PassResult::kScanned)
      state.SkipWithError("the pass did not scan");
    state.PauseTiming();
    sampling = false;
    sampler.join();
    peakAnon = std::max(peakAnon, peak.load() - before);
    finds = lists.good.size() + lists.bad.size();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
  state.counters["finds"] = static_cast<double>(finds);
  state.counters["anon_MiB"] = static_cast<double>(peakAnon) / 1024.0;
}

void BM_CachedScan(benchmark::State& state) {
  EnsureSetup();
  const std::string& path = PathOf(static_cast<int>(state.range(0)));
  zp::ScanOptions options{kWork, true, false};
  std::atomic<bool> stop{false};
  {
    zp::ResultLists lists;
    zp::ScanSink sink(&stop);
    zp::ScanPass(path, options, lists, sink);
  }
  size_t finds = 0;
  for (auto _ : state) {
    zp::ResultLists lists;
    zp::ScanSink sink(&stop);
    if (zp::ScanPass(path, options, lists, sink) != zp::PassResult::kFromCache)
      state.SkipWithError("not answered from the results file");
    finds = lists.good.size() + lists.bad.size();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
  state.counters["finds"] = static_cast<double>(finds);
}

// Argument 0: the plain file, 1: the raw image.
BENCHMARK(BM_ReadOnce)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatOnce)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Crc32)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanPass)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CachedScan)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
