/*
 * Entry point of the command-line tool: a table pairs each command name with its run function and
 * usage line, and Main picks the entry named by the first argument. General help, per-command help
 * and the version are answered before any command runs; a command's help is also given when --help
 * or -h appears among its options. The table's usage lines serve both the overall listing and
 * UsageError, which commands call on bad arguments.
 */
#include <string_view>

#include "cli/cli_common.h"
#include "cli/command_help.h"
#include "cli/commands.h"

namespace zp::cli {

namespace {

struct Command {
  std::string_view name;
  // Each run function gets the words after the command name and the output and error streams, and
  // returns the exit status.
  int (*run)(const Args&, std::ostream&, std::ostream&);
  std::string_view usage;
};

// The order here is the order of the usage listing.
constexpr Command kCommands[] = {
    {"scan", RunScan,
     "scan [--work DIR] [--no-cache] [--extract] [--json] [--disc-files] [--lenient] "
     "PATH|SHEET.cue..."},
    {"demo", RunDemo, "demo OUT"},
    {"info", RunInfo, "info FILE@OFFSET [--work DIR] [--lenient]"},
    {"png", RunPng,
     "png FILE@OFFSET [--clut N | --all-cluts] [--transparent] [--palette-offset K] "
     "[--depth 4|8|16|24] [--indexed] [--palette-from FILE2@OFFSET2[:N] | --palette-at "
     "FILE2@OFFSET2] [--keep-palette] [-o OUT] [--work DIR] [--lenient]"},
    {"export-all", RunExportAll,
     "export-all [--all-cluts] [--transparent] [--mirror-disc] [--indexed] [--jobs N] "
     "[--work DIR] [--lenient] PATH..."},
    {"extract", RunExtract, "extract FILE@OFFSET [-o OUT.tim] [--work DIR] [--lenient]"},
    {"bmp", RunBmp,
     "bmp FILE@OFFSET [--clut N] [--palette-from FILE2@OFFSET2[:N] | --palette-at "
     "FILE2@OFFSET2] [--keep-palette] [-o OUT.bmp] [--work DIR] [--lenient]"},
    {"convert", RunConvert, "convert EDITED.bmp [--lenient]"},
    {"replace", RunReplace,
     "replace FILE@OFFSET NEW.tim [--no-backup] [--no-wait] [--work DIR] [--patch OUT.ppf] "
     "[--lenient]"},
    {"set-colour", RunSetColour,
     "set-colour FILE@OFFSET --clut C --index S R G B [--no-backup] [--no-wait] [--work DIR] "
     "[--patch OUT.ppf] [--lenient]"},
    {"set-field", RunSetField,
     "set-field FILE@OFFSET FIELD VALUE [--no-backup] [--no-wait] [--work DIR] [--patch OUT.ppf] "
     "[--lenient]"},
    {"verify", RunVerify, "verify FILE"},
    {"ls", RunLs, "ls IMAGE"},
    {"import", RunImport,
     "import FILE@OFFSET EDITED.png [--clut N] [--keep-clut | --update-clut] [--no-backup] "
     "[--no-wait] [--work DIR] [--patch OUT.ppf] [--lenient]"},
    {"import-all", RunImportAll,
     "import-all DIR [--work WORK] [--dry-run] [--force] [--keep-clut | --update-clut] "
     "[--no-backup] [--no-wait] [--patch OUT.ppf] [--lenient]"},
    {"apply-ppf", RunApplyPpf, "apply-ppf IMAGE PATCH [--undo] [--no-wait]"},
    {"vram", RunVram,
     "vram PATH... [--list good|bad|all] [--lenient] [--decoded] [--json] [--work DIR] "
     "-o OUT.png"},
    {"locate", RunLocate, "locate DUMP... [--in PATH...] [--json] [--work DIR] [--lenient]"},
    {"texture-pack", RunTexturePack,
     "texture-pack PATH... -o DIR [--serial SERIAL] [--all-cluts] [--work DIR] [--lenient]"},
};

void PrintUsage(std::ostream& os) {
  os << "Usage: zorbitp-cli COMMAND [ARGS...]\n"
        "Finds, shows, exports and replaces PlayStation TIM textures in files and raw CD "
        "images.\n\nCommands:\n";
  // Each line is also what UsageError prints for that command.
  for (const Command& c : kCommands) os << "  " << c.usage << "\n";
  os << "\nA find is named FILE@OFFSET, the offset in decimal or with a 0x prefix.\n"
        "CLUT numbers (--clut) count from 1, as the window's CLUT selector shows them;\n"
        "colour numbers (--index) count from 0.\n"
        "\"--\" ends the options of any command. --no-wait: fail at once while another\n"
        "program writes the same container, instead of waiting for it.\n"
        "--lenient reads TIM headers by the low four bits of their flag word only, as\n"
        "the console does; finds only this rule accepts are listed as bad. A find a\n"
        "lenient scan listed opens only with --lenient.\n"
        "\"zorbitp-cli COMMAND --help\" tells what a command does and lists its options.\n"
        "Exit status: 0 success, 1 failure, 2 usage error.\n";
}

}  // namespace

std::string_view UsageOf(std::string_view command) {
  for (const Command& c : kCommands) {
    if (c.name == command) return c.usage;
  }
  // A name not in the table comes back as given, so UsageError still prints it.
  return command;
}

int UsageError(std::ostream& err, std::string_view command) {
  err << "Usage: zorbitp-cli " << UsageOf(command) << "\n";
  // Usage errors exit with 2, apart from 1 for other failures.
  return kExitUsage;
}

namespace {

void PrintCommandHelp(const Command& c, std::ostream& os) {
  // CommandHelp supplies the text after the usage line.
  os << "Usage: zorbitp-cli " << c.usage << "\n\n" << CommandHelp(c.name);
}

// --help or -h among a command's options: everything before a "--".
bool AsksForHelp(const Args& args) {
  for (const std::string& a : args) {
    // Words after "--" are operands, so "ls -- --help" lists an image named --help instead of
    // printing help.
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

}  // namespace

int Main(const Args& argv, std::ostream& out, std::ostream& err) {
  // No command at all: the usage goes to error output with status 2.
  if (argv.size() < 2) {
    PrintUsage(err);
    return kExitUsage;
  }
  const std::string& name = argv[1];
  // "help X" prints X's help; when X is unknown it falls through to the general usage below, on
  // standard output with status 0.
  if (name == "help" && argv.size() == 3) {
    for (const Command& c : kCommands) {
      if (c.name == argv[2]) {
        PrintCommandHelp(c, out);
        return kExitOk;
      }
    }
  }
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(out);
    return kExitOk;
  }
  if (name == "--version") {
    out << "zorbitp-cli " << ZP_VERSION << " (built " << ZP_BUILD_DATE << ")\n";
    return kExitOk;
  }
  for (const Command& c : kCommands) {
    if (c.name != name) continue;
    // The command sees only the words after its name.
    const Args args(argv.begin() + 2, argv.end());
    if (AsksForHelp(args)) {
      PrintCommandHelp(c, out);
      return kExitOk;
    }
    return c.run(args, out, err);
  }
  // An unknown command gets a message, then the usage, on error output with status 2.
  err << "zorbitp-cli: unknown command \"" << name << "\"\n";
  PrintUsage(err);
  return kExitUsage;
}

}  // namespace zp::cli
