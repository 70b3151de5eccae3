// The scratch folder of a fuzz target: a fresh folder below $ZP_FUZZ_TMP
// (scripts/fuzz.sh points it at its own temporary folder and removes that
// afterwards), or below /dev/shm when unset. Made once per process.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace zp::fuzz {

inline std::string ScratchFolder(const char* tag) {
  const char* base = std::getenv("ZP_FUZZ_TMP");
  std::string pattern = std::string(base && *base ? base : "/dev/shm") + "/zp_" + tag + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

}  // namespace zp::fuzz
