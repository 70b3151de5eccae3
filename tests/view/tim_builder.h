// Hand-made TIM files for the tests, field by field.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The tests name only the TimSpec fields they care about; the rest keep
// their defaults, which is what designated initialisers are for.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zp::handmade {

struct TimSpec {
  uint8_t mode = 2;
  uint8_t version = 0;
  uint16_t clutColours = 0;  // a CLUT block is written for modes 8..12
  uint16_t clutCount = 0;
  std::vector<uint16_t> clut;  // padded with zeros to colours x count
  uint16_t width = 1;          // in 16-bit units
  uint16_t height = 1;
  std::vector<uint8_t> data;     // padded with zeros to width x height x 2
  int32_t imageLengthDelta = 0;  // added to the correct image block length
};

inline void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline std::vector<uint8_t> MakeTim(const TimSpec& s) {
  std::vector<uint8_t> t = {0x10, s.version, 0, 0, s.mode, 0, 0, 0};
  if (s.mode >= 8) {
    uint32_t words = uint32_t(s.clutColours) * s.clutCount;
    PutLe32(t, 12 + 2 * words);  // CLUT block length
    PutLe16(t, 0);               // org x
    PutLe16(t, 480);             // org y
    PutLe16(t, s.clutColours);
    PutLe16(t, s.clutCount);
    for (uint32_t i = 0; i < words; ++i) PutLe16(t, i < s.clut.size() ? s.clut[i] : 0);
  }
  uint32_t bytes = uint32_t(s.width) * s.height * 2;
  PutLe32(t, uint32_t(int64_t(12 + bytes) + s.imageLengthDelta));
  PutLe16(t, 320);  // org x
  PutLe16(t, 0);    // org y
  PutLe16(t, s.width);
  PutLe16(t, s.height);
  for (uint32_t i = 0; i < bytes; ++i) t.push_back(i < s.data.size() ? s.data[i] : 0);
  return t;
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
