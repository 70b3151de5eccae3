#include "support/write_fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/container.h"
#include "core/ecc.h"
#include "core/edc.h"

namespace zp::test {

namespace {

uint8_t Bcd(uint64_t v) {
  return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

}  // namespace

Bytes MakeRawImage(uint64_t sectors, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes image(sectors * kSectorSize);
  for (uint64_t n = 0; n < sectors; ++n) {
    uint8_t* s = image.data() + n * kSectorSize;
    std::memcpy(s, sector::kSync.data(), sector::kSync.size());
    uint64_t lba = n + 150;                        // 00:02:00 is the first sector of a disc
    uint8_t* address = s + sector::kHeaderOffset;  // minute, second, frame
    address[0] = Bcd(lba / 75 / 60);
    address[1] = Bcd(lba / 75 % 60);
    address[2] = Bcd(lba % 75);
    s[sector::kModeOffset] = sector::kMode2;
    const uint8_t sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};  // file, channel, submode, coding x2
    std::memcpy(s + sector::kSubheaderOffset, sub, sizeof sub);
    for (uint64_t i = 0; i < sector::kPayloadSize; ++i)
      s[kUserData + i] = static_cast<uint8_t>(rng());
    ecc::RegenerateSector(s);
  }
  return image;
}

void MakeForm2(Bytes& image, uint64_t n, bool withEdc) {
  uint8_t* s = image.data() + n * kSectorSize;
  // Both copies of the submode: real-time, Form 2, audio.
  s[sector::kSubmodeOffset] = s[sector::kSubmodeOffset + 4] = 0x64;
  for (uint64_t i = sector::kPayloadEnd; i < sector::kForm2EdcOffset; ++i)
    s[i] = static_cast<uint8_t>(i * 7);
  uint32_t e = withEdc ? edc::Compute(s + sector::kSubheaderOffset, sector::kForm2EdcLength) : 0;
  StoreLe32(s + sector::kForm2EdcOffset, e);
}

void PlaceInRaw(Bytes& image, uint64_t offset, const Bytes& data) {
  uint64_t p = offset;
  uint64_t last = ~uint64_t{0};
  for (uint8_t byte : data) {
    image[p] = byte;
    uint64_t n = p / kSectorSize;
    if (n != last) {
      if (last != ~uint64_t{0}) ecc::RegenerateSector(image.data() + last * kSectorSize);
      last = n;
    }
    p = CursorStep(true, p + 1);
  }
  if (last != ~uint64_t{0}) ecc::RegenerateSector(image.data() + last * kSectorSize);
}

Bytes ReadAll(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

ScratchFolder::ScratchFolder() {
  char name[] = "/tmp/zp-write-XXXXXX";
  path_ = ::mkdtemp(name) ? name : "/tmp";
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

}  // namespace zp::test
