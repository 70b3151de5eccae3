// zorbitp-cli scan: the finds of files and folders as rows, numbered as the
// window's lists number them; and zorbitp-cli demo.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/demo_container.h"
#include "cli/progress_line.h"
#include "cli/script_text.h"
#include "core/container.h"
#include "core/file_io.h"
#include "core/iso9660.h"
#include "core/tim_check.h"
#include "scan/folder_list.h"
#include "scan/scanner.h"
#include "view/entry.h"

namespace zp::cli {

namespace {

// The scan options as read from the command line. An empty work means --work was not given,
// because ParseScanArgs refuses an empty value. RunScan then uses the default work folder. Every
// operand that is not an option lands in paths.
struct ScanArgs {
  std::string work;
  bool noCache = false;
  bool extract = false;
  bool json = false;
  bool discFiles = false;
  bool lenient = false;
  std::vector<std::string> paths;
};

// The option callback answers ReadOptions with kTaken, kRefused or kUnknown for each option name.
// The result is nullopt when ReadOptions fails or no operand is left, and RunScan turns that into
// a usage error.
std::optional<ScanArgs> ParseScanArgs(const Args& args, std::ostream& err) {
  ScanArgs a;
  auto option = [&](const std::string& name, OptionValue& value) {
    if (name == "--work") {
      const std::string* v = value();
      // No value follows --work, so the option is refused.
      if (!v) return OptionStep::kRefused;
      a.work = *v;
      // An empty folder name is refused here. This keeps an empty work meaning "not given" later
      // on.
      if (a.work.empty()) {
        err << "zorbitp-cli: --work needs a folder\n";
        return OptionStep::kRefused;
      }
    } else if (name == "--no-cache") {
      a.noCache = true;
    } else if (name == "--extract") {
      a.extract = true;
    } else if (name == "--json") {
      a.json = true;
    } else if (name == "--disc-files") {
      a.discFiles = true;
    } else if (name == "--lenient") {
      a.lenient = true;
    } else {
      // Names that scan does not know are handed back as unknown, not taken.
      return OptionStep::kUnknown;
    }
    return OptionStep::kTaken;
  };
  if (!ReadOptions(args, a.paths, err, option)) return std::nullopt;
  // Options alone are not enough: at least one file or folder must follow.
  if (a.paths.empty()) {
    err << "zorbitp-cli: scan needs at least one file or folder\n";
    return std::nullopt;
  }
  return a;
}

// The Check text of a listed find, read from its header. A row answered from
// a results file carries no header, so every row is read the same way.
std::string CheckOfRow(const ScanRow& r, bool lenient) {
  OpenOptions options;
  options.lenient = lenient;
  // The listed size is hex text, read in base 16; "2020", for example, gives 8224. Text that holds
  // no hex digit gives 0, because strtoull stops at the first character it cannot read.
  uint64_t size = std::strtoull(std::string(r.row.size()).c_str(), nullptr, 16);
  Result<Entry> entry = OpenEntry(r.source, r.offset, size, options);
  // When the find cannot be opened, the open's message becomes the check text. The JSON check
  // field then says why, instead of being left out.
  if (!entry) return entry.message();
  return CheckText(entry->header);
}

// Rows to standard output, everything else to standard error. What reaches
// a terminal has its control characters escaped.
class CliSink : public ScanSink {
 public:
  // Escaping is chosen once, here. Rows are escaped only when out is std::cout and descriptor 1 is
  // a terminal. Messages are escaped only when err is std::cerr and descriptor 2 is a terminal.
  // Any other stream is written as it is.
  CliSink(std::ostream& out, std::ostream& err, bool json, bool discFiles, bool lenient,
          ProgressLine& progress)
      : out_(out),
        err_(err),
        json_(json),
        discFiles_(discFiles),
        lenient_(lenient),
        progress_(progress),
        rowsOnTerminal_(&out == &std::cout && ::isatty(1) == 1),
        errTerminal_(&err == &std::cerr && ::isatty(2) == 1) {}

  // The scanner's running index is passed straight to the progress line.
  void SetValue(uint64_t index) override { progress_.Progress(index); }
  void OnRow(const ScanRow& r) override {
    if (rowsOnTerminal_) progress_.Clear();  // a row must not run into the line
    std::optional<iso::DiscPlace> place;
    // A find's place on a disc is looked up only when JSON or --disc-files will print it. Both
    // outputs take it from the one discs_ object kept across rows.
    if (json_ || discFiles_) {
      // The same hex size is read here through ParseNumber with a 0x prefix. Text it cannot read
      // gives a length of 0.
      const uint64_t length = ParseNumber("0x" + std::string(r.row.size())).value_or(0);
      place = discs_.PlaceOf(r.source, r.offset, length);
    }
    // One JSON object per line. Offset and kind are printed as numbers. disc_file is null without
    // a place, and file_offset is null unless that place has a file.
    if (json_) {
      out_ << "{\"name\":" << JsonString(r.row.name()) << ",\"size\":" << JsonString(r.row.size())
           << ",\"resolution\":" << JsonString(r.row.resolution()) << ",\"offset\":" << r.offset
           << ",\"source\":" << Shown(JsonString(r.source))
           << ",\"list\":" << (r.list == ListId::kGood ? "\"good\"" : "\"bad\"")
           << ",\"kind\":" << static_cast<int>(r.kind)
           << ",\"check\":" << Shown(JsonString(CheckOfRow(r, lenient_)))
           << ",\"disc_file\":" << (place ? Shown(JsonString(iso::DiscFileText(*place))) : "null")
           << ",\"file_offset\":" << (place && place->file ? std::to_string(place->offset) : "null")
           << ",\"runs_past_end\":" << (place && place->runsPastEnd ? "true" : "false") << "}\n";
    } else {
      // Five tab-separated columns: name, size, resolution, offset and source. Only the source is
      // escaped for a terminal; the other fields go through TsvField alone.
      out_ << TsvField(r.row.name()) << '\t' << TsvField(r.row.size()) << '\t'
           << TsvField(r.row.resolution()) << '\t' << r.offset << '\t' << Shown(TsvField(r.source));
      // With --disc-files, both extra tabs are always written, so every row has seven columns. The
      // last column stays empty when the find has no disc file. Otherwise it holds the offset in
      // that file, with kRunsPastEnd appended when the find runs past the file's end.
      if (discFiles_) {
        out_ << '\t' << (place ? Shown(iso::DiscFileText(*place)) : "") << '\t';
        if (place && place->file)
          out_ << place->offset << (place->runsPastEnd ? iso::kRunsPastEnd : "");
      }
      out_ << '\n';
    }
  }
  void OnUnreadable(const std::string& path, const std::string& reason) override {
    if (IsEmptyFile(path)) return;  // no finds, as in any file without a TIM
    Message(reason);
    // Both unreadable files and failed writes set failed_, which RunScan turns into the failure
    // exit status.
    failed_ = true;
  }
  void OnWriteFailed(const std::string& message) override {
    Message(message);
    failed_ = true;
  }
  // Notices are printed but leave the exit status alone.
  void OnNotice(const std::string& text) override { Message(text); }
  // Every finished pass advances the file count, whatever its result.
  void OnPassEnd(const std::string&, PassResult) override { progress_.FileDone(); }

  // Clearing the progress line first makes each message start on a line of its own.
  void Message(const std::string& text) {
    progress_.Clear();
    err_ << "zorbitp-cli: " << (errTerminal_ ? TerminalText(text) : text) << "\n";
  }
  bool failed() const { return failed_; }

 private:
  // Paths and check texts in rows are escaped only when rows go to a terminal.
  std::string Shown(const std::string& text) const {
    return rowsOnTerminal_ ? TerminalText(text) : text;
  }

  std::ostream& out_;
  std::ostream& err_;
  bool json_;
  bool discFiles_;
  iso::DiscTreeCache discs_;
  bool lenient_;
  bool failed_ = false;
  ProgressLine& progress_;
  bool rowsOnTerminal_;
  bool errTerminal_;
};

}  // namespace

// The order is: parse options, expand folders, report listing errors, scan, then print the list
// counters. Rows go to out, and everything else goes to err.
int RunScan(const Args& args, std::ostream& out, std::ostream& err) {
  std::optional<ScanArgs> a = ParseScanArgs(args, err);
  if (!a) {
    return UsageError(err, "scan");
  }
  ScanOptions options;
  // WithSlash makes sure the work folder ends in a slash, whether it is the default or an absolute
  // --work.
  options.workFolder = WithSlash(a->work.empty() ? DefaultWorkFolder() : Absolute(a->work));
  options.useCache = !a->noCache;
  options.autoExtract = a->extract;
  options.lenient = a->lenient;

  std::vector<std::string> paths;
  // Operands are made absolute before folders are expanded into files.
  for (const std::string& p : a->paths) paths.push_back(Absolute(p));
  FolderListing listing = ExpandScanPaths(paths);
  bool failed = false;
  ResultLists lists;
  {
    ProgressLine progress(err, ProgressLine::IsTerminal(err), listing.files,
                          ProgressLine::SteadySeconds, 0.5, ProgressLine::TerminalWidth());
    CliSink sink(out, err, a->json, a->discFiles, a->lenient, progress);
    // Paths that could not be listed are reported and make the run fail, but the files that were
    // found are still scanned.
    for (const std::string& e : listing.errors) {
      sink.Message(e);
      failed = true;
    }
    ScanFiles(listing.files, options, lists, sink);
    failed = failed || sink.failed();
  }  // the progress line is gone before the counts
  // Flushing the rows first keeps the counter line after them when out and err share a terminal.
  out.flush();
  err << lists.CounterText() << "\n";
  // The counters are printed even when the run failed. Only the exit status tells failure apart.
  return failed ? kExitFailure : kExitOk;
}

// Takes exactly one operand, the image file to write.
int RunDemo(const Args& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> target = SingleOperand(args);
  if (!target) {
    return UsageError(err, "demo");
  }
  Result<DemoContainer> demo = WriteDemoContainer(*target);
  if (!demo) {
    Complain(err, demo.message());
    return kExitFailure;
  }
  // The sector count is the image's byte size divided by sector::kSize.
  out << "Wrote " << *target << ": " << demo->image.size() / sector::kSize << " sectors, "
      << demo->tims.size() << " TIMs\n";
  return kExitOk;
}

}  // namespace zp::cli
