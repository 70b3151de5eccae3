// Small file and byte helpers of the tests that build their inputs by hand:
// little-endian writers, whole-file reads and writes, scratch folders.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zp::handmade {

inline void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A fresh empty folder below the system's temporary folder, ending in '/'.
inline std::string TempFolder(const std::string& tag) {
  std::string pattern = "/tmp/zp-" + tag + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const char* made = ::mkdtemp(name.data());
  return made ? std::string(made) + "/" : std::string();
}

}  // namespace zp::handmade
