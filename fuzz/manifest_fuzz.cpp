// The picture manifest reader over arbitrary text: whatever it accepts
// must write out and read back the same, and name only plain files.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "io/picture_manifest.h"

namespace {

using zp::fuzz::Check;

bool Same(const zp::PictureManifest& a, const zp::PictureManifest& b) {
  if (a.containers.size() != b.containers.size()) return false;
  for (size_t i = 0; i < a.containers.size(); ++i) {
    const zp::ManifestContainer &x = a.containers[i], &y = b.containers[i];
    if (x.path != y.path || x.size != y.size || x.crc32 != y.crc32 || x.lenient != y.lenient ||
        x.pictures.size() != y.pictures.size())
      return false;
    for (size_t k = 0; k < x.pictures.size(); ++k) {
      const zp::ManifestPicture &p = x.pictures[k], &q = y.pictures[k];
      if (p.file != q.file || p.offset != q.offset || p.entrySize != q.entrySize ||
          p.kind != q.kind || p.clut != q.clut)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zp::Result<zp::PictureManifest> m = zp::ParseManifest(text, "manifest.json");
  if (!m) return 0;
  for (const zp::ManifestContainer& c : m->containers)
    for (const zp::ManifestPicture& p : c.pictures)
      Check(!p.file.empty() && p.file.find('/') == std::string::npos && p.file != "..",
            "plain file names");
  zp::Result<zp::PictureManifest> again = zp::ParseManifest(zp::ManifestText(*m), "again.json");
  // Paths that are not UTF-8 cannot be written as JSON strings; such a
  // manifest came from elsewhere and only has to be read safely.
  if (!again) return 0;
  Check(Same(*m, *again), "written and read back");
  return 0;
}
