// Runs zorbitp-cli in-process and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace zp::test {

// `out` and `err` hold everything cli::Main wrote to each stream, and `status` is its return
// value.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

inline CliRun Cli(std::vector<std::string> args) {
  // `args` comes by value, so the program name is put in front without touching the caller's
  // vector.
  args.insert(args.begin(), "zorbitp-cli");
  std::ostringstream out, err;
  int status = cli::Main(args, out, err);
  return {status, out.str(), err.str()};
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty last line, but an empty line in the middle is kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace zp::test
