// The CHD reader over arbitrary files: header, map, track list and hunks.
// It never crashes or hangs; an image it refuses or cannot read gives a
// message naming the file; one it opens reads every BIN byte or fails
// with such a message, with memory bounded by its header limits.
#include <unistd.h>

#include <string>

#include "core/chd.h"
#include "core/container.h"
#include "core/file_io.h"
#include "fuzz_support.h"

namespace {

using zp::fuzz::Check;

const std::string& Path() {
  static const std::string path = zp::fuzz::ScratchFolder("chd_fuzz") + "image.chd";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = Path();
  Check(zp::WriteFileReplacing(path, std::span(data, size)).ok(), "image written");
  zp::Result<zp::ContainerFile> file = zp::ContainerFile::Open(path);
  if (!file) {
    Check(file.message().find(path) != std::string::npos, "an error names the file");
    return 0;
  }
  // Images that open read in pieces; a BIN is at most a few hunks' worth
  // of the input times the hunk count, so reading stops at 64 MiB.
  std::vector<uint8_t> piece(1 << 16);
  const uint64_t end = std::min<uint64_t>(file->size(), uint64_t{64} << 20);
  for (uint64_t at = 0; at < end; at += piece.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), end - at));
    zp::Status s = file->Read(at, std::span(piece.data(), n));
    if (!s) {
      Check(s.message().find(path) != std::string::npos, "a read error names the file");
      break;
    }
  }
  if (file->chd() && file->size() <= end) {
    zp::Result<zp::ContainerFile> twin = file->Twin();
    Check(twin.ok(), "a second reader");
    zp::chd::BinReader reader(file->chd(), twin->fd());
    zp::Status s = reader.DecodeAll();
    if (!s) Check(s.message().find(path) != std::string::npos, "a decode error names the file");
  }
  return 0;
}
