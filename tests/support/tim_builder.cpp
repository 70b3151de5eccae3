#include "support/tim_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/container.h"
#include "core/ecc.h"

namespace zp::test {

namespace {

void PutLe16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

uint8_t Bcd(uint32_t v) {
  return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

void FillSectorHead(uint8_t* s, uint64_t lba) {
  std::memcpy(s, sector::kSync.data(), sector::kSyncSize);
  uint64_t frames = lba + 150;                   // 00:02:00 is the first sector
  uint8_t* address = s + sector::kHeaderOffset;  // minute, second, frame
  address[0] = Bcd(static_cast<uint32_t>(frames / (60 * 75)));
  address[1] = Bcd(static_cast<uint32_t>(frames / 75 % 60));
  address[2] = Bcd(static_cast<uint32_t>(frames % 75));
  s[sector::kModeOffset] = sector::kMode2;
  const uint8_t sub[8] = {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00};
  std::memcpy(s + sector::kSubheaderOffset, sub, sizeof sub);
}

}  // namespace

std::vector<uint8_t> BuildTim(const TimSpec& s) {
  std::vector<uint8_t> v;
  v.push_back(0x10);
  v.push_back(s.version);
  v.push_back(s.reserved);
  v.push_back(s.reserved);
  v.push_back(s.mode);
  v.push_back(s.reserved);
  v.push_back(s.reserved);
  v.push_back(s.reserved);
  for (int i = 0; i < 4; ++i) v[4 + i] |= static_cast<uint8_t>(s.flagBits >> (8 * i));
  std::mt19937 rng(s.seed);
  auto filler = [&rng, &s] {
    if (s.seed == 0) return uint8_t{0};
    uint8_t b = static_cast<uint8_t>(rng());
    return b == 0x10 ? uint8_t{0x11} : b;
  };
  if (s.mode >= 8 && s.mode <= 12) {
    uint32_t words = uint32_t{s.clutColours} * s.clutCount;
    PutLe32(v, static_cast<uint32_t>(12 + words * 2 + s.clutLengthDelta));
    PutLe16(v, 0);    // org x
    PutLe16(v, 480);  // org y
    PutLe16(v, s.clutColours);
    PutLe16(v, s.clutCount);
    for (uint32_t i = 0; i < words; ++i) {
      if (i < s.clut.size()) {
        PutLe16(v, s.clut[i]);
      } else {
        v.push_back(filler());
        v.push_back(filler());
      }
    }
  }
  uint32_t bytes = uint32_t{s.width} * s.height * 2;
  PutLe32(v, static_cast<uint32_t>(12 + bytes + s.imageLengthDelta));
  PutLe16(v, 320);  // org x
  PutLe16(v, 0);    // org y
  PutLe16(v, s.width);
  PutLe16(v, s.height);
  for (uint32_t i = 0; i < bytes; ++i) v.push_back(i < s.data.size() ? s.data[i] : filler());
  return v;
}

uint64_t SpecEntrySize(const TimSpec& s) {
  uint64_t clut =
      (s.mode >= 8 && s.mode <= 12) ? uint64_t{s.clutColours} * s.clutCount * 2 + 12 : 0;
  return 8 + clut + 12 + uint64_t{s.width} * s.height * 2;
}

std::vector<uint8_t> BuildRawImage(std::span<const uint8_t> stream, bool withEcc) {
  uint64_t sectors =
      std::max<uint64_t>(1, (stream.size() + sector::kPayloadSize - 1) / sector::kPayloadSize);
  std::vector<uint8_t> image(sectors * sector::kSize, 0);
  for (uint64_t n = 0; n < sectors; ++n) {
    uint8_t* s = image.data() + n * sector::kSize;
    FillSectorHead(s, n);
    uint64_t from = n * sector::kPayloadSize;
    if (from < stream.size()) {
      uint64_t count = std::min<uint64_t>(sector::kPayloadSize, stream.size() - from);
      std::memcpy(s + sector::kPayloadOffset, stream.data() + from, count);
    }
    if (withEcc) ecc::RegenerateSector(s);
  }
  return image;
}

std::vector<uint8_t> BuildMixedRawImage(std::span<const uint8_t> stream, std::string_view modes,
                                        uint64_t sectors) {
  sectors = std::max<uint64_t>(sectors,
                               (stream.size() + sector::kPayloadSize - 1) / sector::kPayloadSize);
  std::vector<uint8_t> image(sectors * sector::kSize, 0);
  for (uint64_t n = 0; n < sectors; ++n) {
    uint8_t* s = image.data() + n * sector::kSize;
    FillSectorHead(s, n);
    const bool mode1 = modes[n % modes.size()] == '1';
    if (mode1) {
      s[sector::kModeOffset] = 1;
      std::memset(s + 16, 0, 8);  // no subheader in Mode 1
    }
    uint64_t from = n * sector::kPayloadSize;
    if (from < stream.size()) {
      uint64_t count = std::min<uint64_t>(sector::kPayloadSize, stream.size() - from);
      std::memcpy(s + (mode1 ? 16 : 24), stream.data() + from, count);
    }
    if (mode1)
      ecc::RegenerateMode1Sector(s);
    else
      ecc::RegenerateSector(s);
  }
  return image;
}

uint64_t MixedStreamPosition(std::string_view modes, uint64_t offset) {
  const uint64_t n = offset / 2048;
  return n * 2352 + (modes[n % modes.size()] == '1' ? 16 : 24) + offset % 2048;
}

std::vector<uint8_t> BlankRawImage(uint64_t sectors, uint8_t fill) {
  std::vector<uint8_t> image(sectors * sector::kSize, fill);
  std::memcpy(image.data(), sector::kSync.data(), sector::kSyncSize);
  return image;
}

uint64_t PutStream(std::vector<uint8_t>& container, bool raw, uint64_t offset,
                   std::span<const uint8_t> bytes) {
  uint64_t p = offset;
  for (uint8_t b : bytes) {
    p = CursorStep(raw, p);
    if (p >= container.size()) throw std::out_of_range("PutStream runs past the container");
    container[p] = b;
    ++p;
  }
  return p;
}

std::vector<std::string> RealTimNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ZP_FIXTURES_DIR "/real-tims")) {
    if (e.path().extension() == ".tim") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadRealTim(const std::string& name) {
  return ReadBytes(std::string(ZP_FIXTURES_DIR "/real-tims/") + name);
}

void WriteBytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zp-test-XXXXXX").string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::string(name.data()) + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zp::test
