// The manifest of a folder of indexed pictures ("manifest.json" beside
// them): for every container, its path, size and CRC-32 when the pictures
// were written, and for every picture the find and CLUT it shows. The batch
// import reads it to know where each picture goes and whether the container
// is still the one the pictures came from.
//
//   {"manifest": "zorbitp indexed pictures", "version": 1,
//    "containers": [{"path": "/discs/a.bin", "size": 75264, "crc32": "1A2B3C4D",
//                    "pictures": [{"file": "a.bin_00001234_4c_clut1.png",
//                                  "offset": 4660, "entrySize": 96, "kind": 4,
//                                  "clut": 1}]}]}
//
// A container exported by the lenient header rule also carries
// "lenient": true, and its finds are imported by that rule; without the key
// (every strict export, and manifests written before it existed) the finds
// are read strictly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zp {

inline constexpr const char* kManifestFile = "manifest.json";

struct ManifestPicture {
  std::string file;  // name inside the folder, no '/'
  uint64_t offset = 0;
  uint64_t entrySize = 0;
  uint8_t kind = 0;
  int clut = 0;  // from 1; 0 for a find without a CLUT selector
};

struct ManifestContainer {
  std::string path;
  uint64_t size = 0;
  uint32_t crc32 = 0;
  bool lenient = false;  // its finds were listed by a lenient scan
  std::vector<ManifestPicture> pictures;
};

struct PictureManifest {
  std::vector<ManifestContainer> containers;
};

std::string ManifestText(const PictureManifest& manifest);
// Refuses text that is not such a manifest, naming `name` and what is wrong.
Result<PictureManifest> ParseManifest(std::string_view text, const std::string& name);

Status WriteManifest(const std::string& folder, const PictureManifest& manifest);
Result<PictureManifest> ReadManifest(const std::string& folder);

}  // namespace zp
