// zorbitp-cli ls: the files of a disc image's file system, one a line.
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/iso9660.h"

namespace zp::cli {

namespace {

constexpr const char* kLsUsage = "Usage: zorbitp-cli ls IMAGE\n";

}  // namespace

int RunLs(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kLsUsage
        << "Lists the files of a disc image (raw 2352-byte sectors or a 2048-byte ISO image):\n"
           "path, size in bytes, first sector and Form 1 or Form 2, one file a line, "
           "tab-separated.\n";
    return kExitOk;
  }
  if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) {
    err << kLsUsage;
    return kExitUsage;
  }
  Result<iso::DiscTree> tree = iso::ReadDiscTree(args[0]);
  if (!tree) {
    err << "zorbitp-cli: " << tree.message() << "\n";
    return kExitFailure;
  }
  for (const iso::DiscFile& f : tree->files)
    out << f.path << '\t' << f.size << '\t' << f.firstSector << '\t'
        << (f.form2() ? "Form 2" : "Form 1") << '\n';
  return kExitOk;
}

}  // namespace zp::cli
