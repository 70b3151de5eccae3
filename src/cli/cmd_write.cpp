#include "cli/cli_common.h"
#include "cli/commands.h"

namespace zp::cli {

int RunReplace(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunSetColour(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunSetField(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunVerify(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

}  // namespace zp::cli
