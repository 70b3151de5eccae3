// zorbitp-cli locate and texture-pack: from an emulator's dumped textures to
// the finds that hold them, and from the finds to a texture pack the
// emulator loads.
#include <unistd.h>

#include <iostream>
#include <optional>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/export_support.h"
#include "cli/script_text.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/iso9660.h"
#include "scan/dump_locate.h"
#include "scan/folder_list.h"
#include "scan/scanner.h"
#include "scan/texture_pack.h"

namespace zp::cli {

namespace {

// Options of locate and texture-pack as read by ParseEmulatorArgs; texture-pack keeps its paths in
// dumps.
struct EmulatorArgs {
  std::string work;
  std::vector<std::string> dumps;       // locate: DUMP...; texture-pack: PATH...
  std::vector<std::string> containers;  // locate: --in PATH...
  std::string out;                      // texture-pack: -o DIR
  // Set only by --serial; left empty otherwise and handed to PackSerial either way.
  std::optional<std::string> serial;
  bool json = false;
  bool allCluts = false;
  bool lenient = false;
};

// locate: the operands before --in are dumps, --in's value and every
// operand after it containers. texture-pack: every operand a container.
std::optional<EmulatorArgs> ParseEmulatorArgs(const Args& args, bool locate, std::ostream& err) {
  EmulatorArgs a;
  std::vector<std::string> operands;
  std::optional<size_t> split;
  // Options are checked per command: --in and --json only for locate, -o, --serial and --all-cluts
  // only for texture-pack; any other name is unknown.
  auto option = [&](const std::string& name, OptionValue& value) {
    const bool takesValue = name == "--work" || (locate && name == "--in") ||
                            (!locate && (name == "-o" || name == "--serial"));
    if (takesValue) {
      const std::string* v = value();
      if (!v) return OptionStep::kRefused;
      if (name == "--work") {
        a.work = *v;
      } else if (name == "--in") {
        // The first --in records how many operands came before it; later --in words do not move
        // the split. Example: "a.png b.png --in disc.bin c.bin" gives dumps a.png and b.png,
        // containers disc.bin and c.bin.
        if (!split) split = operands.size();
        a.containers.push_back(*v);
      } else if (name == "-o") {
        a.out = *v;
      } else {
        a.serial = *v;
      }
    } else if (locate && name == "--json") {
      a.json = true;
    } else if (!locate && name == "--all-cluts") {
      a.allCluts = true;
    } else if (name == "--lenient") {
      a.lenient = true;
    } else {
      return OptionStep::kUnknown;
    }
    return OptionStep::kTaken;
  };
  if (!ReadOptions(args, operands, err, option)) return std::nullopt;
  const size_t dumpsEnd = split.value_or(operands.size());
  a.dumps.assign(operands.begin(), operands.begin() + ptrdiff_t(dumpsEnd));
  // --in values stay ahead of the operands after the split. With no --in, split is empty and every
  // operand becomes a dump.
  a.containers.insert(a.containers.end(), operands.begin() + ptrdiff_t(dumpsEnd), operands.end());
  // Each missing part gets its own message; the caller then prints the usage line.
  if (locate && a.dumps.empty()) {
    err << "zorbitp-cli: locate needs at least one dump or folder of dumps\n";
    return std::nullopt;
  }
  if (locate && a.containers.empty()) {
    err << "zorbitp-cli: locate needs --in PATH, the files to look in\n";
    return std::nullopt;
  }
  if (!locate && a.dumps.empty()) {
    err << "zorbitp-cli: texture-pack needs at least one file or folder\n";
    return std::nullopt;
  }
  if (!locate && a.out.empty()) {
    err << "zorbitp-cli: texture-pack needs -o DIR\n";
    return std::nullopt;
  }
  return a;
}

// Scans the containers (results cache included) into `lists`; `sources`
// gets the files scanned, `failed` is set when one could not be read.
void ScanContainers(const std::vector<std::string>& paths, const EmulatorArgs& a, std::ostream& err,
                    ResultLists& lists, std::vector<std::string>& sources, bool& failed) {
  ScanOptions scan;
  // The work folder is made absolute and slash-terminated before scanning.
  scan.workFolder = WithSlash(a.work.empty() ? DefaultWorkFolder() : Absolute(a.work));
  scan.lenient = a.lenient;
  std::vector<std::string> absolute;
  // Paths are made absolute first, so sources and every find's source name are absolute.
  for (const std::string& p : paths) absolute.push_back(Absolute(p));
  FolderListing listing = ExpandScanPaths(absolute);
  // Paths that cannot be listed are reported and mark the run failed, but the rest are still
  // scanned.
  for (const std::string& e : listing.errors) {
    Complain(err, e);
    failed = true;
  }
  sources = listing.files;
  ScanProgress progress(err);
  ScanFiles(listing.files, scan, lists, progress);
  // A file the scan could not read also marks failure without stopping the command.
  if (progress.unreadable) failed = true;
}

std::string FindAt(const TextureFind& f) {
  // The FILE@OFFSET form png and info take, the offset in hex after 0x.
  return f.source + "@0x" + Hex(f.offset, 8);
}

// The CLUT a match is drawn through, as png's options take it: N for the
// find's own CLUT, FILE@OFFSET:N for another find's, FILE@POSITION for a
// row of a palette picture (--palette-at).
std::string ClutText(const TextureIndex& index, const DumpMatch& m) {
  // Checked in order: a missing palette, none at all (empty text), a row of a palette picture, the
  // find's own CLUT, another find's CLUT. Rows count from 0 here and print from 1, so row 0 is
  // "1".
  if (m.paletteMissing) return "palette not found";
  if (!m.palette) return "";
  const PaletteRow& r = *m.palette;
  const TextureFind& lender = index.finds()[r.find];
  if (r.imageRow) return lender.source + "@0x" + Hex(index.RowPosition(r), 8);
  if (r.find == m.find) return std::to_string(r.row + 1);
  return FindAt(lender) + ":" + std::to_string(r.row + 1);
}

void PrintTsv(std::ostream& out, bool terminal, const TextureIndex& index, const LocatedDump& d,
              iso::DiscTreeCache& discs) {
  // Shadows cli::Shown so escaping follows the terminal flag RunLocate decided once.
  auto Shown = [terminal](const std::ostream&, const std::string& t) {
    return terminal ? TerminalText(t) : t;
  };
  // One line per dump: path and kind ("-" without a name), then seven fields per match on the same
  // line, or a single "not found" field with the reason.
  out << Shown(out, TsvField(d.path)) << '\t' << (d.name ? DumpKindText(*d.name) : "-");
  if (d.matches.empty()) {
    out << "\tnot found: " << Shown(out, d.reason) << '\n';
    return;
  }
  for (const DumpMatch& m : d.matches) {
    const TextureFind& f = index.finds()[m.find];
    // The disc place is looked up over the find's whole entry size; the disc-file text is blank
    // without a place, and the in-file offset also when the place names no file.
    const std::optional<iso::DiscPlace> place =
        discs.PlaceOf(f.source, f.offset, EntrySize(index.at(m.find).header));
    out << '\t' << Shown(out, TsvField(f.source)) << "\t0x" << Hex(f.offset, 8) << '\t' << f.name
        << '\t' << (place ? Shown(out, iso::DiscFileText(*place)) : "") << '\t'
        << (place && place->file ? std::to_string(place->offset) : "") << '\t'
        << Shown(out, TsvField(ClutText(index, m)));
  }
  out << '\n';
}

void PrintJson(std::ostream& out, bool terminal, const TextureIndex& index, const LocatedDump& d,
               iso::DiscTreeCache& discs) {
  auto text = [terminal](const std::string& t) {
    // JSON quoting comes first, then terminal escaping of the quoted text.
    return terminal ? TerminalText(JsonString(t)) : JsonString(t);
  };
  // One JSON object per line, so output can be read line by line.
  out << "{\"dump\":" << text(d.path)
      << ",\"kind\":" << (d.name ? JsonString(DumpKindText(*d.name)) : "null")
      << ",\"found\":" << (d.located() ? "true" : "false")
      << ",\"reason\":" << (d.located() ? "null" : text(d.reason)) << ",\"matches\":[";
  for (size_t k = 0; k < d.matches.size(); ++k) {
    const DumpMatch& m = d.matches[k];
    const TextureFind& f = index.finds()[m.find];
    const std::optional<iso::DiscPlace> place =
        discs.PlaceOf(f.source, f.offset, EntrySize(index.at(m.find).header));
    out << (k ? "," : "") << "{\"source\":" << text(f.source) << ",\"offset\":" << f.offset
        << ",\"name\":" << JsonString(f.name)
        << ",\"disc_file\":" << (place ? text(iso::DiscFileText(*place)) : "null")
        << ",\"file_offset\":" << (place && place->file ? std::to_string(place->offset) : "null");
    // Of clut, palette_from and palette_at at most one is non-null: the find's own CLUT, another
    // find's CLUT, or a picture row.
    const PaletteRow* r = m.palette ? &*m.palette : nullptr;
    out << ",\"clut\":"
        << (r && !r->imageRow && r->find == m.find ? std::to_string(r->row + 1) : "null");
    out << ",\"palette_from\":";
    if (r && !r->imageRow && r->find != m.find) {
      const TextureFind& lender = index.finds()[r->find];
      out << "{\"source\":" << text(lender.source) << ",\"offset\":" << lender.offset
          << ",\"clut\":" << r->row + 1 << "}";
    } else {
      out << "null";
    }
    out << ",\"palette_at\":";
    if (r && r->imageRow) {
      out << "{\"source\":" << text(index.finds()[r->find].source)
          << ",\"position\":" << index.RowPosition(*r) << "}";
    } else {
      out << "null";
    }
    out << ",\"palette_missing\":" << (m.paletteMissing ? "true" : "false") << "}";
  }
  out << "]}\n";
}

}  // namespace

int RunLocate(const Args& args, std::ostream& out, std::ostream& err) {
  std::optional<EmulatorArgs> a = ParseEmulatorArgs(args, true, err);
  if (!a) return UsageError(err, "locate");
  bool failed = false;
  std::vector<std::string> dumps;
  for (const std::string& d : a->dumps) {
    // A missing dump is reported and dropped; the others are still located.
    if (IsDirectory(d) || IsRegularFile(d)) {
      dumps.push_back(d);
    } else {
      Complain(err, "Cannot find the dump \"" + d + "\"");
      failed = true;
    }
  }
  ResultLists lists;
  std::vector<std::string> sources;
  // Failures while scanning the containers only mark the run; locating goes on with what was
  // scanned.
  ScanContainers(a->containers, *a, err, lists, sources, failed);
  TerminalProgress locating(err, "Locating");
  Result<LocateReport> report = LocateEmulatorDumps(lists, dumps, a->lenient, locating);
  // Finish clears the bar before any results are printed.
  locating.Finish();
  // Only a failure of the whole locate ends the command early; per-dump errors are listed and
  // marked.
  if (!report) return Fail(err, report.message());
  for (const std::string& e : report->errors) {
    Complain(err, e);
    failed = true;
  }
  const TextureIndex* index = &report->index;
  const std::vector<LocatedDump>& located = report->dumps;

  // Decided once and passed down, so each printer escapes only for standard output on a terminal.
  const bool terminal = &out == &std::cout && ::isatty(1) == 1;
  // One cache serves every dump's place lookups.
  iso::DiscTreeCache discs;
  for (const LocatedDump& d : located) {
    if (a->json) {
      PrintJson(out, terminal, *index, d, discs);
    } else {
      PrintTsv(out, terminal, *index, d, discs);
    }
    // A dump whose kind was understood but that was not found fails the run; a dump not understood
    // does not set failed here.
    if (d.understood() && !d.located()) failed = true;
  }
  // Every dump is printed before the status reports any failure.
  return failed ? kExitFailure : kExitOk;
}

int RunTexturePack(const Args& args, std::ostream& out, std::ostream& err) {
  std::optional<EmulatorArgs> a = ParseEmulatorArgs(args, false, err);
  if (!a) return UsageError(err, "texture-pack");
  bool failed = false;
  ResultLists lists;
  std::vector<std::string> sources;
  // texture-pack's operands sit in dumps and are scanned as containers.
  ScanContainers(a->dumps, *a, err, lists, sources, failed);
  TerminalProgress hashing(err, "Hashing");
  // The index is built from every find of every scanned list, with its own progress bar.
  Result<TextureIndex> index = TextureIndex::Build(TextureFinds(lists), a->lenient, hashing);
  hashing.Finish();
  if (!index) return Fail(err, index.message());
  // An explicit --serial is passed along; PackSerial decides the serial from it and the scanned
  // files.
  Result<std::string> serial = PackSerial(sources, a->serial);
  if (!serial) return Fail(err, serial.message());
  PackOptions options;
  options.folder = a->out;
  options.serial = *serial;
  options.allCluts = a->allCluts;
  options.lenient = a->lenient;
  TerminalProgress writing(err, "Writing");
  Result<PackReport> report = WriteTexturePack(*index, options, writing);
  writing.Finish();
  if (!report) return Fail(err, report.message());
  // Skipped finds come one a line, each with its name and reason, before the summary.
  for (const auto& [find, reason] : report->plan.skipped)
    out << "skipped " << Shown(out, FindAt(index->finds()[find])) << " ("
        << index->finds()[find].name << "): " << Shown(out, reason) << '\n';
  // Exactly one gives "1 file written"; any other count gives "files".
  out << report->written << " file" << (report->written == 1 ? "" : "s") << " written to "
      << Shown(out, report->folder) << ", listed in " << kPackListFile;
  if (!report->plan.skipped.empty())
    out << "; " << report->plan.skipped.size() << " find"
        << (report->plan.skipped.size() == 1 ? "" : "s") << " skipped";
  out << '\n';
  // A pack can be written and the command still exit 1 when scanning had failures.
  return failed ? kExitFailure : kExitOk;
}

}  // namespace zp::cli
