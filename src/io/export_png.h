// The PNG file of one exported picture in two halves: Encode renders and
// compresses it (pure work, safe on any thread), Write writes it. A batch
// encodes on a pool of threads and writes in order (see OrderedJobs), with
// the same files and the same first failure as one thread doing both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {

struct ExportPng {
  std::string path;
  // 8-bit PNG for editing (ExportPicture) instead of the 16-bit RGBA of the
  // render.
  bool indexed = false;

  // The render or picture that failed before any encoding.
  Status failure = Status::Ok();
  Result<std::vector<uint8_t>> bytes = Status::Ok();

  void Encode(const Entry& e, const PaletteTable& palette, const RenderSettings& s);
  // Writes the file (replacing it atomically, its folder made), or fails with
  // the first failure on the way, worded as WritePng and WritePicture word it.
  Status Write() const;
};

}  // namespace zp
