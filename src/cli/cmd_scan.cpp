#include "cli/cli_common.h"
#include "cli/commands.h"

namespace zp::cli {

int RunScan(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunDemo(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

}  // namespace zp::cli
