// The disc file system reader over arbitrary sectors: it never crashes or
// hangs, and whatever tree it trusts holds only names that stay inside the
// folder a mirrored export writes to, extents inside the image, and places
// that lie inside their files.
//
// Byte 0 of the input steers, the rest are the logical sectors from sector
// 16 on (sectors 0..15 are zeros):
//   bit 0  the image is made of raw 2352-byte sectors (without parity)
// An input that starts with the CHD tag is a CHD image file as it is: its
// file system is read through the BIN made of it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/chd.h"
#include "core/iso9660.h"
#include "fuzz_support.h"
#include "io/png_writer.h"
#include "support/tim_builder.h"

namespace {

using zp::fuzz::Check;

int ImageFile() {
  static const int fd = ::memfd_create("iso_fuzz", 0);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool chd = zp::chd::HasMagic(data, size);
  const bool raw = data[0] & 1;
  std::vector<uint8_t> image;
  if (chd) {
    image.assign(data, data + size);
  } else {
    std::vector<uint8_t> logical((16 * 2048 + size - 1 + 2047) / 2048 * 2048, 0);
    std::copy(data + 1, data + size, logical.begin() + 16 * 2048);
    image = raw ? zp::test::BuildRawImage(logical, false) : logical;
  }

  const int fd = ImageFile();
  Check(::ftruncate(fd, 0) == 0 &&
            ::pwrite(fd, image.data(), image.size(), 0) == static_cast<ssize_t>(image.size()),
        "image written");
  zp::Result<zp::iso::DiscTree> tree =
      chd ? zp::iso::ReadDiscTree("/proc/self/fd/" + std::to_string(fd))
          : zp::iso::ReadDiscTree(fd, image.size(), "image");
  if (!tree) {
    Check(!tree.message().empty(), "an error without a message");
    return 0;
  }
  if (!chd) Check(tree->layout.raw() == raw, "layout");
  const std::string images = "/w/images/IMAGE.BIN/";
  for (const zp::iso::DiscFile& f : tree->files) {
    Check(f.path.size() > 1 && f.path[0] == '\\', "path from the root");
    Check(f.path.find("\\\\") == std::string::npos && f.path.back() != '\\', "empty name");
    Check(f.path.find('/') == std::string::npos, "slash in a name");
    for (size_t from = 1; from <= f.path.size();) {
      const size_t end = std::min(f.path.find('\\', from), f.path.size());
      const std::string part = f.path.substr(from, end - from);
      Check(part != "." && part != "..", "dot names");
      from = end + 1;
    }
    Check(f.firstSector + f.sectors() <= tree->imageSectors, "extent past the end");
    zp::iso::DiscPlace place{&f, 0, false};
    const std::string png = zp::MirroredPngFileName("/w/", "/x/IMAGE.BIN", place, 0, "000001", 0);
    Check(png.compare(0, images.size(), images) == 0 && png.find("/../") == std::string::npos &&
              png.find("/./") == std::string::npos,
          "a mirrored name leaves its folder");
  }
  const uint64_t imageSize = tree->imageSectors * tree->layout.sectorSize;
  for (uint64_t p = 0; p < imageSize; p += 997) {
    zp::iso::DiscPlace place = zp::iso::Locate(*tree, p, 64);
    if (place.file) Check(place.offset < place.file->size, "a place past its file");
  }
  return 0;
}
