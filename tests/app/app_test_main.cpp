/*
 * Keeps a map from test names to run functions, filled by RegisterAppTest from static initialisers
 * in the test files. main then looks up argv[1] in that map. When the name is missing or unknown
 * it prints the names in sorted order and returns 2.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app_test_main.h"

namespace zp::test {
namespace {

std::map<std::string, AppTestRun>& Registry() {
  // A function-local static, so registrations made by other files' static initialisers find the
  // map built, whatever order those files are initialised in.
  static std::map<std::string, AppTestRun> tests;
  return tests;
}

}  // namespace

bool RegisterAppTest(const char* name, AppTestRun run) {
  // A second registration under the same name replaces the first.
  Registry()[name] = run;
  return true;
}

}  // namespace zp::test

int main(int argc, char** argv) {
  const auto& tests = zp::test::Registry();
  const auto found = argc >= 2 ? tests.find(argv[1]) : tests.end();
  if (found == tests.end()) {
    std::fprintf(stderr, "Usage: %s TEST [Qt Test options...]\nTests:\n", argv[0]);
    for (const auto& [name, run] : tests) std::fprintf(stderr, "  %s\n", name.c_str());
    return 2;
  }
  // The test sees the program's name and its own options.
  std::vector<char*> args = {argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  // The null entry keeps args in argv form, and argc - 1 counts argv[0] plus the options after the
  // test name.
  args.push_back(nullptr);
  return found->second(argc - 1, args.data());
}
