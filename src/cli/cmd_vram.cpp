// zorbitp-cli vram: the picture of video memory that the finds of files and
// folders leave when loaded in list order, as a PNG file, with the
// placements and overlaps as JSON on request.
#include <unistd.h>

#include <iostream>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/export_support.h"
#include "cli/script_text.h"
#include "core/iso9660.h"
#include "io/rgb_png.h"
#include "scan/folder_list.h"
#include "scan/scanner.h"
#include "view/vram.h"

namespace zp::cli {

namespace {

// The vram options as read from the command line. Without --list, only the good list is drawn.
// Both work and out are empty until they are given, and -o is required.
struct VramArgs {
  std::string work;
  std::string out;
  bool good = true;
  bool bad = false;
  bool decoded = false;
  bool json = false;
  bool lenient = false;  // scanned and read by the lenient header rule
  std::vector<std::string> paths;
};

std::optional<VramArgs> ParseVramArgs(const Args& args, std::ostream& err) {
  VramArgs a;
  auto option = [&](const std::string& name, OptionValue& value) {
    // These three options each take a value. --list good gives good=true and bad=false; bad gives
    // the reverse; all sets both.
    if (name == "--work" || name == "-o" || name == "--list") {
      const std::string* v = value();
      if (!v) return OptionStep::kRefused;
      if (name == "--work") {
        a.work = *v;
      } else if (name == "-o") {
        a.out = *v;
      } else if (*v == "good" || *v == "bad" || *v == "all") {
        a.good = *v != "bad";
        a.bad = *v != "good";
      } else {
        // Any other --list value is refused, with the value quoted in the message.
        err << "zorbitp-cli: --list takes good, bad or all, not \"" << *v << "\"\n";
        return OptionStep::kRefused;
      }
    } else if (name == "--decoded") {
      a.decoded = true;
    } else if (name == "--json") {
      a.json = true;
    } else if (name == "--lenient") {
      a.lenient = true;
    } else {
      return OptionStep::kUnknown;
    }
    return OptionStep::kTaken;
  };
  if (!ReadOptions(args, a.paths, err, option)) return std::nullopt;
  if (a.paths.empty()) {
    err << "zorbitp-cli: vram needs at least one file or folder\n";
    return std::nullopt;
  }
  // There is no default PNG name, so a run without -o is a usage error.
  if (a.out.empty()) {
    err << "zorbitp-cli: vram needs -o OUT.png\n";
    return std::nullopt;
  }
  return a;
}

// One rectangle as a JSON object with x, y, width and height.
std::string RectJson(const VramRect& r) {
  return "{\"x\":" + std::to_string(r.x) + ",\"y\":" + std::to_string(r.y) +
         ",\"width\":" + std::to_string(r.width) + ",\"height\":" + std::to_string(r.height) + "}";
}

// Paths and messages go out as JSON strings; on a terminal with their
// control characters shown escaped, as scan shows them.
void WriteJson(std::ostream& out, bool terminal, const std::string& png, const VramPicture& p,
               const std::vector<VramOverlap>& overlaps, bool truncated) {
  // Only paths, disc file names and skip messages go through this escaping. Find names are written
  // as plain JSON strings.
  auto text = [terminal](const std::string& t) {
    return terminal ? TerminalText(JsonString(t)) : JsonString(t);
  };
  out << "{\"png\":" << text(png) << ",\n\"placements\":[";
  for (size_t i = 0; i < p.placements.size(); ++i) {
    const VramPlacement& pl = p.placements[i];
    // The first element of each array follows a bare newline, and later ones follow ",\n", so each
    // element sits on its own line.
    out << (i ? ",\n" : "\n") << "{\"name\":" << JsonString(pl.name)
        << ",\"source\":" << text(pl.source) << ",\"offset\":" << pl.offset
        << ",\"kind\":" << int(pl.kind) << ",\"image\":" << RectJson(pl.image)
        << ",\"imageClipped\":" << (pl.imageClipped() ? "true" : "false")
        << ",\"clut\":" << (pl.hasClut ? RectJson(pl.clut) : "null")
        << ",\"clutClipped\":" << (pl.clutClipped() ? "true" : "false")
        << ",\"disc_file\":" << (pl.discFile.empty() ? "null" : text(pl.discFile)) << "}";
  }
  out << "],\n\"overlaps\":[";
  for (size_t i = 0; i < overlaps.size(); ++i) {
    const VramOverlap& o = overlaps[i];
    // earlier and later are indices into p.placements. They are written out as the names of those
    // placements.
    out << (i ? ",\n" : "\n") << "{\"earlier\":" << JsonString(p.placements[o.earlier].name)
        << ",\"later\":" << JsonString(p.placements[o.later].name)
        << ",\"area\":" << RectJson(o.area) << "}";
  }
  // overlapsTruncated is true when FindVramOverlaps stopped at its limit, so the list may be
  // incomplete.
  out << "],\n\"overlapsTruncated\":" << (truncated ? "true" : "false") << ",\n\"skipped\":[";
  for (size_t i = 0; i < p.skipped.size(); ++i) out << (i ? "," : "") << text(p.skipped[i]);
  out << "]}\n";
}

}  // namespace

// Scans the paths, gathers the chosen lists' finds in row order, builds and renders the picture,
// and writes the PNG. Only after the PNG is written does it print JSON or the PNG path to out.
int RunVram(const Args& args, std::ostream& out, std::ostream& err) {
  std::optional<VramArgs> a = ParseVramArgs(args, err);
  if (!a) {
    return UsageError(err, "vram");
  }
  const auto notice = NoticeTo(err);
  // Output is escaped only when out is std::cout on a terminal.
  const bool terminal = &out == &std::cout && ::isatty(1) == 1;
  ScanOptions scan;
  scan.workFolder = WithSlash(a->work.empty() ? DefaultWorkFolder() : Absolute(a->work));
  scan.lenient = a->lenient;
  std::vector<std::string> paths;
  for (const std::string& p : a->paths) paths.push_back(Absolute(p));
  FolderListing listing = ExpandScanPaths(paths);
  bool failed = false;
  // Paths that could not be listed are reported and make the exit status a failure, but the rest
  // are still drawn.
  for (const std::string& e : listing.errors) {
    notice(e);
    failed = true;
  }
  ResultLists lists;
  // ScanProgress receives the scan's events. Its unreadable flag decides the exit status at the
  // end.
  ScanProgress progress(err);
  ScanFiles(listing.files, scan, lists, progress);

  // The good list, then the bad one, each in row-number order; a find of a
  // disc image named with its disc file, as the window's rows name it.
  std::vector<VramFind> finds;
  iso::DiscTreeCache discs;
  // The good list is loaded first, then the bad one. Later finds overwrite earlier ones in the
  // picture, so this order decides which image wins an overlap.
  for (ListId id : {ListId::kGood, ListId::kBad}) {
    if (!(id == ListId::kGood ? a->good : a->bad)) continue;
    ResultList& list = lists[id];
    list.SortByName();
    for (size_t i = 0; i < list.size(); ++i) {
      // The listed size is hex text. Text that cannot be read gives 0.
      const uint64_t size = ParseNumber("0x" + std::string(list.rows[i].size())).value_or(0);
      const std::optional<iso::DiscPlace> place =
          discs.PlaceOf(list.sources[i], list.offsets[i], size);
      // The disc file text stays empty for a find that is not in a disc image. WriteJson prints
      // such a find's disc_file as null.
      finds.push_back({std::string(list.rows[i].name()), list.sources[i], list.offsets[i], size,
                       place ? iso::DiscFileText(*place) : std::string()});
    }
  }
  VramBuildOptions build;
  build.lenient = a->lenient;
  Result<VramPicture> picture = BuildVramPicture(finds, build);
  // When the picture cannot be built, nothing is written and the run fails.
  if (!picture) {
    notice(picture.message());
    return kExitFailure;
  }
  // Each skipped find is reported and the rest are still drawn. The same list goes into the JSON
  // skipped array.
  for (const std::string& s : picture->skipped) notice("skipped " + s);
  // --decoded renders each word as pixels; otherwise the raw words are rendered.
  const Image image = a->decoded ? RenderVramDecoded(*picture) : RenderVramRaw(*picture);
  // A PNG that cannot be written fails the run before any JSON is printed.
  if (Status s = WriteRgbPng(a->out, image); !s) {
    notice(s.message());
    return kExitFailure;
  }
  if (a->json) {
    bool truncated = false;
    std::vector<VramOverlap> overlaps =
        FindVramOverlaps(*picture, vram::kOverlapListLimit, &truncated);
    WriteJson(out, terminal, a->out, *picture, overlaps, truncated);
  } else {
    out << (terminal ? TerminalText(a->out) : a->out) << '\n';
  }
  // A listing error or an unreadable file makes the exit status a failure even though the PNG was
  // written.
  return failed || progress.unreadable ? kExitFailure : kExitOk;
}

}  // namespace zp::cli
