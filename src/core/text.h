// Small helpers for the lines of a text file.
#pragma once

#include <string_view>

namespace zp {

// `s` without the spaces and tabs at its start and end.
constexpr std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace zp
