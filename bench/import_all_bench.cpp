// Helper of scripts/bench-import-all.sh, which times whole zorbitp-cli
// processes; this program only prepares their inputs.
//
//   import_all_bench make IMAGE        a raw CD image of 700 MB (297619 Mode 2
//                                      Form 1 sectors, valid EDC/ECC) holding
//                                      300 4- and 8-bit finds spread over it
//   import_all_bench toggle DIR        flips bit 0 of pixel 0's index in every
//                                      indexed PNG of DIR/manifest.json, so
//                                      that the next import-all changes all
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/ecc.h"
#include "core/file_io.h"
#include "core/sector_header.h"
#include "io/picture_manifest.h"
#include "io/png_picture.h"
#include "support/tim_builder.h"

namespace {

constexpr uint64_t kSectors = 700ull * 1000 * 1000 / zp::sector::kSize;
constexpr int kFinds = 300;

int Make(const std::string& path) {
  // The user-data stream of the whole image, finds placed in it every
  // kSectors / kFinds sectors, then cut into sectors one by one.
  std::mt19937 rng(1);
  std::vector<uint8_t> stream(kSectors * zp::sector::kPayloadSize);
  for (size_t i = 0; i < stream.size(); i += 4) {
    uint32_t v = rng() & 0x0F0F0F0F;  // never 0x10: no TIM hides in the filler
    std::memcpy(&stream[i], &v, std::min<size_t>(4, stream.size() - i));
  }
  const uint64_t step = kSectors / kFinds * zp::sector::kPayloadSize;
  for (int k = 0; k < kFinds; ++k) {
    const bool four = k % 2 == 0;
    std::vector<uint8_t> tim =
        zp::test::BuildTim({.mode = uint8_t(four ? 8 : 9),
                            .clutColours = uint16_t(four ? 16 : 256),
                            .clutCount = 1,
                            .width = uint16_t(four ? 64 : 128),
                            .height = 256,
                            .seed = uint32_t(k + 1)});  // 32 KiB or 64 KiB of pixels
    std::memcpy(&stream[k * step + 1000], tim.data(), tim.size());
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::perror(path.c_str());
    return 1;
  }
  std::vector<uint8_t> s(zp::sector::kSize);
  for (uint64_t n = 0; n < kSectors; ++n) {
    std::fill(s.begin(), s.end(), 0);
    zp::sector::WriteMode2Form1Header(s.data(), n);
    std::memcpy(s.data() + zp::sector::kPayloadOffset, &stream[n * zp::sector::kPayloadSize],
                zp::sector::kPayloadSize);
    zp::ecc::RegenerateSector(s.data());
    if (std::fwrite(s.data(), 1, s.size(), out) != s.size()) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

int Toggle(const std::string& dir) {
  zp::Result<zp::PictureManifest> m = zp::ReadManifest(dir);
  if (!m) {
    std::fprintf(stderr, "%s\n", m.message().c_str());
    return 1;
  }
  for (const zp::ManifestContainer& c : m->containers) {
    for (const zp::ManifestPicture& p : c.pictures) {
      const std::string path = dir + "/" + p.file;
      zp::Result<zp::PngPicture> pic = zp::ReadPicture(path);
      if (!pic || !pic->indexed) {
        std::fprintf(stderr, "%s: not an indexed picture\n", path.c_str());
        return 1;
      }
      pic->indices[0] ^= 1;
      if (zp::Status s = zp::WritePicture(path, *pic); !s) {
        std::fprintf(stderr, "%s\n", s.message().c_str());
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) return Make(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "toggle") == 0) return Toggle(argv[2]);
  std::fprintf(stderr, "Usage: import_all_bench make IMAGE | toggle DIR\n");
  return 2;
}
