// The tests' file and folder helpers: little-endian writers, whole-file
// reads and writes, and a temporary folder that removes itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp::test {

inline void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Replaces the file with `bytes`; throws when it cannot be written.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The bytes of a file that must be there; throws when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
// The bytes of a regular file; empty when it is none or cannot be read.
std::vector<uint8_t> ReadAll(const std::string& path);
std::string ReadText(const std::string& path);
// Replaces the file with `text`.
void WriteText(const std::string& path, const std::string& text);
// True when anything stands at `path`, a dangling link too.
bool Exists(const std::string& path);

// A fresh folder below the system's temporary folder ("zp-test-..."),
// removed with everything in it when the object goes, so also when a test
// fails or returns early. Throws when no folder can be made.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  // Ends in '/'.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

}  // namespace zp::test
