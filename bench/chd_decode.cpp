// Decodes every hunk of a CHD image's data tracks the way a scan does
// (worker threads into a ring of buffers), and nothing else: the decoder's
// own time, which bench/chd.sh sets a scan of the same image against.
// With --seal it gives every data sector of a raw BIN its EDC and parity
// in place, as a pressed disc has them: chdman then leaves them out of the
// CHD, and the reader rebuilds them as it must for a real game.
//   chd_decode IMAGE.chd
//   chd_decode --seal IMAGE.bin
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/container.h"
#include "core/ecc.h"

namespace {

int Seal(const char* path) {
  FILE* f = std::fopen(path, "r+b");
  if (!f) {
    std::perror(path);
    return 1;
  }
  std::vector<uint8_t> block(1024 * zp::sector::kSize);
  for (long at = 0;; at += static_cast<long>(block.size())) {
    std::fseek(f, at, SEEK_SET);
    const size_t n = std::fread(block.data(), 1, block.size(), f);
    if (n == 0) break;
    for (size_t s = 0; s + zp::sector::kSize <= n; s += zp::sector::kSize)
      zp::ecc::RegenerateDataSector(block.data() + s);
    std::fseek(f, at, SEEK_SET);
    if (std::fwrite(block.data(), 1, n, f) != n) {
      std::perror(path);
      std::fclose(f);
      return 1;
    }
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--seal") return Seal(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "Usage: chd_decode IMAGE.chd | chd_decode --seal IMAGE.bin\n");
    return 2;
  }
  zp::Result<zp::ContainerFile> file = zp::ContainerFile::Open(argv[1]);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.message().c_str());
    return 1;
  }
  if (!file->chd()) {
    std::fprintf(stderr, "%s is not a CHD image\n", argv[1]);
    return 1;
  }
  zp::chd::BinReader reader(file->chd(), file->fd());
  if (zp::Status s = reader.DecodeAll(); !s) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 1;
  }
  return 0;
}
