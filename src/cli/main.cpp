#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  zp::cli::Args args(argv, argv + argc);
  int status = zp::cli::Main(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
