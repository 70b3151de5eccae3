#include <csignal>
#include <iostream>

#include "cli/commands.h"
#include "core/heap_policy.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // A write past the file-size limit then fails with EFBIG and is reported
  // like any other write failure instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  zp::KeepPictureMemory();
  zp::cli::Args args(argv, argv + argc);
  int status = zp::cli::Main(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
