// Decodes every hunk of a CHD image's data tracks the way a scan does
// (worker threads into a ring of buffers), and nothing else: the decoder's
// own time, which bench/chd.sh sets a scan of the same image against.
//   chd_decode IMAGE.chd
#include <cstdio>

#include "core/container.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: chd_decode IMAGE.chd\n");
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
