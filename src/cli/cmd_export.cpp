#include "cli/cli_common.h"
#include "cli/commands.h"

namespace zp::cli {

int RunInfo(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunPng(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunExportAll(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunExtract(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunBmp(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

int RunConvert(const Args&, std::ostream&, std::ostream& err) {
  err << "zorbitp-cli: this command is not available yet\n";
  return kExitFailure;
}

}  // namespace zp::cli
