// The demo container: a small raw CD image (2352-byte Mode 2 Form 1 sectors
// with valid sync, headers, subheaders, EDC and P/Q parity) holding a TIM of
// every kind the scanner accepts, each drawn so it can be told apart at a
// glance, plus one bad find. `scripts/run.sh` scans it when given no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace zp::cli {

struct DemoTim {
  std::string label;  // what it shows, e.g. "4-bit, 4 CLUTs"
  uint8_t mode = 0;
  bool good = true;
  uint64_t offset = 0;     // container offset of its first byte
  uint64_t entrySize = 0;  // bytes in the TIM stream
};

struct DemoContainer {
  std::vector<uint8_t> image;
  std::vector<DemoTim> tims;  // in container order
};

DemoContainer BuildDemoContainer();

// Builds the demo and writes it to `path` (replaced atomically).
Result<DemoContainer> WriteDemoContainer(const std::string& path);

}  // namespace zp::cli
