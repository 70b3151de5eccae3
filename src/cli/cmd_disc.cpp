// zorbitp-cli ls: the files of a disc image's file system, one a line.
#include <unistd.h>

#include <iostream>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/script_text.h"
#include "core/iso9660.h"
#include "io/write_journal.h"

namespace zp::cli {

int RunLs(const Args& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> image = SingleOperand(args);
  if (!image) {
    return UsageError(err, "ls");
  }
  if (Status s = RecoverInterruptedWrite(*image, LockOptions{true, NoticeTo(err)}, NoticeTo(err));
      !s)
    Complain(err, s.message());
  Result<iso::DiscTree> tree = iso::ReadDiscTree(*image);
  if (!tree) {
    Complain(err, tree.message());
    return kExitFailure;
  }
  // The disc reader takes no name with a control character or a backslash,
  // so a path cannot break a row; bytes that are not UTF-8 are still
  // escaped for a terminal.
  const bool terminal = &out == &std::cout && ::isatty(1) == 1;
  for (const iso::DiscFile& f : tree->files)
    out << (terminal ? TerminalText(f.path) : f.path) << '\t' << f.size << '\t' << f.firstSector
        << '\t' << (f.form2() ? "Form 2" : "Form 1") << '\n';
  return kExitOk;
}

}  // namespace zp::cli
