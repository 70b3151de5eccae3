// What every fuzz target uses: its scratch folder and the check that stops
// the run on a mismatch.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zp::fuzz {

// A fresh folder below $ZP_FUZZ_TMP (scripts/fuzz.sh points it at its own
// temporary folder and removes that afterwards), or below /dev/shm when
// unset. Made once per call; the targets call it once per process. It is
// removed when the process exits normally, as a run by hand ends; a crash
// leaves it to the folder above.
inline std::string ScratchFolder(const char* tag) {
  const char* base = std::getenv("ZP_FUZZ_TMP");
  std::string pattern = std::string(base && *base ? base : "/dev/shm") + "/zp_" + tag + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  static std::vector<std::string> made;
  if (made.empty()) {
    std::atexit([] {
      std::error_code ignored;
      for (const std::string& folder : made) std::filesystem::remove_all(folder, ignored);
    });
  }
  made.push_back(pattern);
  return pattern + "/";
}

// Ends the run as a crash, naming what did not hold, so libFuzzer keeps the
// input.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

}  // namespace zp::fuzz
