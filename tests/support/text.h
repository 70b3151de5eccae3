// Small text checks the tests share.
#pragma once

#include <string>

namespace zp::test {

// True when `part` occurs in `text`.
inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace zp::test
