// What the exporting commands share: their options, a find opened from
// FILE@OFFSET with its row Name, and the palette and render of a find as the
// window would show it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/result.h"
#include "io/write_guard.h"
#include "scan/scanner.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp::cli {

struct ExportOptions {
  std::string work;              // the work folder, ending in '/'
  std::string out;               // -o
  std::optional<uint64_t> clut;  // --clut N, from 1
  bool allCluts = false;
  bool transparent = false;
  bool mirrorDisc = false;  // export-all: PNGs in folders that mirror the disc
  int paletteOffset = 0;
  int depth = 0;         // --depth 4|8|16|24; 0 keeps the real depth
  bool lenient = false;  // --lenient: the lenient header rule
  bool indexed = false;  // --indexed: 8-bit PNGs for editing
  unsigned jobs = 0;     // --jobs N: threads that encode; 0 is one per core
  // A borrowed palette for a find without a CLUT: --palette-from
  // FILE@OFFSET[:N] (CLUT N of that find, from 1) or --palette-at
  // FILE@OFFSET (raw words). --keep-palette writes it as the palette file.
  std::string paletteFrom;
  std::string paletteAt;
  bool keepPalette = false;
  Args positional;
};

// Which options a command takes, beyond --work and --lenient.
struct AllowedOptions {
  bool out = false;
  bool clut = false;
  bool allCluts = false;
  bool transparent = false;
  bool mirrorDisc = false;
  bool paletteOffset = false;
  bool depth = false;
  bool indexed = false;
  bool jobs = false;
  bool borrow = false;  // --palette-from, --palette-at, --keep-palette
};

// Parses `args`; on a usage error writes one line to `err` and returns false.
bool ParseExportOptions(const Args& args, const AllowedOptions& allowed, ExportOptions& o,
                        std::ostream& err);

// A find named on the command line, opened (mode 0, byte count = the size
// of its file) together with its row Name from the scan results. A lenient
// find is opened, and named, by the lenient header rule.
struct OpenedFind {
  std::string file;
  uint64_t offset = 0;
  Entry entry;
  bool lenient = false;
};
// An interrupted write to the file is undone first and told to `notice`.
Result<OpenedFind> OpenNamedFind(const std::string& text, bool lenient, const Notice& notice = {});

// The finds of `file` as its scan results list them, as fresh lists: from
// its results file below `workFolder` when the file is unchanged, else from a
// scan now, which writes a new results file. A scan shows its progress on
// `err` when that is a terminal. `lenient`: the results of a lenient scan.
ResultLists ListedFinds(const std::string& file, const std::string& workFolder, std::ostream& err,
                        bool lenient = false);

// The row of the find at `offset` in `lists`, as the window shows it.
struct ListedFind {
  std::string name;   // "000012_G_4c"
  uint64_t size = 0;  // the Size cell: the find's entry size when it was listed
};
std::optional<ListedFind> FindInLists(const ResultLists& lists, uint64_t offset);

// After a change to `file`, its results file lists `lists` again under the
// file's new CRC, as the window's rows stay as they were after an edit: the
// find keeps its listed size, so an edit can be undone by its inverse.
// `lenient`: the lists of a lenient scan, kept with the lenient results.
Status KeepListing(const std::string& file, const std::string& workFolder, const ResultLists& lists,
                   bool lenient = false);

// The find's row Name in the scan results of its file (see ListedFinds; a
// lenient find's from a lenient scan), such as "000012_G_4c", or, for a find
// the scanner does not list, "000000_" + G or B + "_" + the kind's suffix.
std::string RowNameOf(const OpenedFind& find, const std::string& workFolder, std::ostream& err);

// A sink that shows a scan on a terminal progress bar and reports files
// that cannot be read, results that cannot be written and undone
// interrupted writes.
class ScanProgress : public ScanSink {
 public:
  explicit ScanProgress(std::ostream& err) : err_(err) {}
  void OnPassStart(const std::string& path) override;
  void SetRange(uint64_t size) override;
  void SetValue(uint64_t index) override;
  void OnPassEnd(const std::string&, PassResult) override { bar_.reset(); }
  void OnUnreadable(const std::string& path, const std::string& reason) override;
  void OnWriteFailed(const std::string& message) override;
  void OnNotice(const std::string& text) override;
  size_t unreadable = 0;

 private:
  std::ostream& err_;
  std::string name_;  // of the file at work
  std::optional<TerminalProgress> bar_;
};

// The palette table a find is shown through: its CLUT, or for kinds 41 and
// 81 its palette file under `workFolder` (generated when missing).
Result<PaletteTable> PaletteOf(const Entry& entry, const std::string& workFolder,
                               const std::string& source, const std::string& rowName);

// The colours a find without a CLUT borrows through --palette-from or
// --palette-at, as the row of its palette file; an empty row when neither
// is given. Fails for a find that has a CLUT of its own (kinds other than
// 41 and 81) and for a lender without a CLUT of enough colours.
Result<std::vector<Rgb>> BorrowedRowOf(const Entry& entry, const ExportOptions& o);

// The palette the exporting commands draw a find through: the borrowed row
// when there is one (written as the find's palette file with
// --keep-palette), else PaletteOf.
Result<PaletteTable> ExportPalette(const Entry& entry, const ExportOptions& o,
                                   const std::string& source, const std::string& rowName);

// The bit-depth override: reinterprets the find's data as 4, 8, 16 or 24
// bits per pixel, as the depth selector of the window does.
Result<Entry> OverrideDepth(const OpenedFind& find, int depth);

// Number of the CLUT selector's entries: the CLUT count when the mode byte
// carries the CLUT flag, else 0.
int ClutChoices(const Entry& entry);

}  // namespace zp::cli
