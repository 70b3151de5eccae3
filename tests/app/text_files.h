// Whole-file text helpers for the window tests. A file that cannot be read
// reads as empty.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace zp::apptest {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace zp::apptest
