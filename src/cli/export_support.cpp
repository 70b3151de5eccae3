/*
 * Holds the shared steps of the export commands. ParseExportOptions fills ExportOptions, accepting
 * only the options a command allows. OpenNamedFind opens the FILE@OFFSET find; RowNameOf names it
 * by rescanning its file; ExportPalette chooses the palette from the find's own CLUT, its palette
 * file, or a borrowed one; OverrideDepth reopens the find at a different depth. ScanProgress
 * reports scan progress and problems to the error stream. KeepListing writes the results of such a
 * rescan back to the work folder.
 */
#include "cli/export_support.h"

#include "io/write_journal.h"

#include <charconv>
#include <limits>

#include "cli/cli_common.h"
#include "core/file_io.h"
#include "core/tim_check.h"
#include "scan/crc32.h"
#include "scan/results_file.h"
#include "scan/scanner.h"
#include "view/borrowed_palette.h"
#include "view/palette_file.h"

namespace zp::cli {

namespace {

// More threads than this only cost memory.
constexpr uint64_t kMaxJobs = 256;

// Takes an optional leading '-' or '+', then ParseNumber's digits. The magnitude is capped at
// INT32_MAX, so the int cast at --palette-offset stays in range: "-5" gives -5 and "+5" gives 5.
std::optional<int64_t> ParseSignedNumber(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  const bool sign = negative || (!text.empty() && text[0] == '+');
  std::optional<uint64_t> v = ParseNumber(sign ? text.substr(1) : text);
  if (!v || *v > uint64_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return negative ? -int64_t(*v) : int64_t(*v);
}

}  // namespace

bool ParseExportOptions(const Args& args, const AllowedOptions& allowed, ExportOptions& o,
                        std::ostream& err) {
  // Runs once per option. value() supplies the option's argument, and a null return refuses it.
  // --work and --lenient are always accepted; any other option outside `allowed` reports kUnknown.
  auto option = [&](const std::string& a, OptionValue& value) {
    if (a == "--work") {
      const std::string* v = value();
      if (!v) return OptionStep::kRefused;
      o.work = WithSlash(*v);
    } else if (allowed.out && a == "-o") {
      const std::string* v = value();
      if (!v) return OptionStep::kRefused;
      o.out = *v;
    } else if (allowed.clut && a == "--clut") {
      const std::string* v = value();
      // The assignment stores ClutNumber's result in o.clut and refuses the option when that
      // result is empty.
      if (!v || !(o.clut = ClutNumber(*v, err))) return OptionStep::kRefused;
    } else if (allowed.allCluts && a == "--all-cluts") {
      o.allCluts = true;
    } else if (allowed.mirrorDisc && a == "--mirror-disc") {
      o.mirrorDisc = true;
    } else if (allowed.transparent && a == "--transparent") {
      o.transparent = true;
    } else if (allowed.paletteOffset && a == "--palette-offset") {
      const std::string* v = value();
      if (!v) return OptionStep::kRefused;
      std::optional<int64_t> k = ParseSignedNumber(*v);
      if (!k) {
        err << "zorbitp-cli: --palette-offset takes a whole number, not \"" << *v << "\"\n";
        return OptionStep::kRefused;
      }
      o.paletteOffset = int(*k);
    } else if (allowed.depth && a == "--depth") {
      const std::string* v = value();
      if (!v) return OptionStep::kRefused;
      // The exact string match rejects text such as "08" or "4x", so only these four values reach
      // std::stoi.
      if (*v != "4" && *v != "8" && *v != "16" && *v != "24") {
        err << "zorbitp-cli: --depth takes 4, 8, 16 or 24, not \"" << *v << "\"\n";
        return OptionStep::kRefused;
      }
      o.depth = std::stoi(*v);
    } else if (allowed.jobs && a == "--jobs") {
      const std::string* v = value();
      if (!v) return OptionStep::kRefused;
      std::optional<uint64_t> n = ParseNumber(*v);
      // 0 and any value above kMaxJobs are refused.
      if (!n || *n == 0 || *n > kMaxJobs) {
        err << "zorbitp-cli: --jobs takes a number of threads from 1 to " << kMaxJobs << ", not \""
            << *v << "\"\n";
        return OptionStep::kRefused;
      }
      o.jobs = unsigned(*n);
    } else if (a == "--lenient") {
      o.lenient = true;
    } else if (allowed.indexed && a == "--indexed") {
      o.indexed = true;
    } else if (allowed.borrow && (a == "--palette-from" || a == "--palette-at")) {
      const std::string* v = value();
      if (!v) return OptionStep::kRefused;
      (a == "--palette-from" ? o.paletteFrom : o.paletteAt) = *v;
    } else if (allowed.borrow && a == "--keep-palette") {
      o.keepPalette = true;
    } else {
      return OptionStep::kUnknown;
    }
    return OptionStep::kTaken;
  };
  if (!ReadOptions(args, o.positional, err, option)) return false;
  // These cross-checks run after every option is read, so they hold whatever order the options
  // were given in.
  if (o.clut && o.allCluts) {
    err << "zorbitp-cli: --clut and --all-cluts exclude each other\n";
    return false;
  }
  if (o.indexed && (o.depth != 0 || o.paletteOffset != 0)) {
    err << "zorbitp-cli: --indexed writes the stored indices; it takes neither --depth nor "
           "--palette-offset\n";
    return false;
  }
  if (!o.paletteFrom.empty() && !o.paletteAt.empty()) {
    err << "zorbitp-cli: --palette-from and --palette-at exclude each other\n";
    return false;
  }
  if (o.keepPalette && o.paletteFrom.empty() && o.paletteAt.empty()) {
    err << "zorbitp-cli: --keep-palette needs --palette-from or --palette-at\n";
    return false;
  }
  // The default applies only when --work was not given.
  if (o.work.empty()) o.work = DefaultWorkFolder();
  return true;
}

Result<OpenedFind> OpenNamedFind(const std::string& text, bool lenient, const Notice& notice) {
  std::optional<FindRef> ref = ParseFindRef(text);
  if (!ref) return Status::Fail("\"" + text + "\" is not FILE@OFFSET");
  // Any interrupted write to the file is recovered before reading it. A recovery failure is only
  // passed to `notice`, when there is one, and does not stop the open.
  if (Status s = RecoverInterruptedWrite(ref->file, LockOptions{true, notice}, notice);
      !s && notice)
    notice(s.message());
  Result<uint64_t> size = RegularFileSize(ref->file);
  if (!size) return size.status();
  // A find is never larger than its file; the header decides the rest.
  OpenFailure why = OpenFailure::kNone;
  OpenOptions options;
  options.lenient = lenient;
  // `why` lets a too-small file get its own message. It is checked before `entry` because that
  // case also fails the open.
  Result<Entry> entry = OpenEntry(ref->file, ref->offset, *size, options, &why);
  if (why == OpenFailure::kByteCount)
    return Status::Fail("\"" + ref->file + "\" is smaller than the find its header at offset " +
                        std::to_string(ref->offset) + " describes");
  if (!entry) return entry.status();
  return OpenedFind{ref->file, ref->offset, std::move(*entry), lenient};
}

void ScanProgress::OnPassStart(const std::string& path) {
  // The bar title SetRange makes later uses only the file name.
  name_ = FileNamePart(path);
}

void ScanProgress::SetRange(uint64_t size) {
  // The bar exists only from SetRange on, so SetValue does nothing until then.
  bar_.emplace(err_, "Scanning " + name_);
  bar_->SetRange(size);
}

void ScanProgress::SetValue(uint64_t index) {
  if (bar_) bar_->SetValue(index);
}

void ScanProgress::OnUnreadable(const std::string& path, const std::string& reason) {
  // An empty file is skipped silently and is not counted in `unreadable`.
  if (IsEmptyFile(path)) return;  // no finds, as in any file without a TIM
  // The bar is dropped before each message so the text is not mixed into the bar line.
  bar_.reset();
  err_ << "zorbitp-cli: cannot scan \"" << path << "\": " << reason << "\n";
  ++unreadable;
}

void ScanProgress::OnWriteFailed(const std::string& message) {
  bar_.reset();
  err_ << "zorbitp-cli: " << message << "\n";
}

void ScanProgress::OnNotice(const std::string& text) {
  bar_.reset();
  NoticeTo(err_)(text);
}

ResultLists ListedFinds(const std::string& file, const std::string& workFolder, std::ostream& err,
                        bool lenient) {
  ScanOptions options;
  options.workFolder = workFolder;
  options.lenient = lenient;
  ResultLists lists;
  // Only the progress shows: the find was read already, and a results file
  // that cannot be written does not change its Name.
  struct : ScanProgress {
    using ScanProgress::ScanProgress;
    void OnUnreadable(const std::string&, const std::string&) override {}
    void OnWriteFailed(const std::string&) override {}
    void OnNotice(const std::string&) override {}
  } progress(err);
  // ScanPass rescans the whole file to fill `lists`.
  ScanPass(file, options, lists, progress);
  return lists;
}

std::optional<ListedFind> FindInLists(const ResultLists& lists, uint64_t offset) {
  // The good list is searched before the bad one. A row matches when the index from its name is
  // inside the list and points to `offset`.
  for (ListId id : {ListId::kGood, ListId::kBad}) {
    const ResultList& list = lists[id];
    for (const ResultRow& row : list.rows) {
      std::optional<size_t> i = RowIndexOfName(row.name());
      if (!i || *i >= list.size() || list.offsets[*i] != offset) continue;
      uint64_t size = 0;
      const std::string_view sizeText = row.size();
      const char* end = sizeText.data() + sizeText.size();
      // The size column is read as hexadecimal; a row whose size text is not wholly hex is
      // skipped.
      if (std::from_chars(sizeText.data(), end, size, 16).ptr != end) continue;
      return ListedFind{std::string(row.name()), size};
    }
  }
  return std::nullopt;
}

Status KeepListing(const std::string& file, const std::string& workFolder, const ResultLists& lists,
                   bool lenient) {
  // Nothing is written when the scan found nothing.
  if (lists.good.empty() && lists.bad.empty()) return Status::Ok();
  Result<uint32_t> crc = Crc32OfFile(file);
  if (!crc) return crc.status();
  // The header carries the CRC-32 of the scanned file.
  std::string text = ResultsHeader(*crc);
  for (ListId id : {ListId::kGood, ListId::kBad}) {
    const ResultList& list = lists[id];
    // Fresh lists: display order is row order, so row k has number k + 1.
    for (size_t k = 0; k < list.rows.size(); ++k) {
      const ResultRow& row = list.rows[k];
      // The record keeps the name from its first '_' onward; rows without a '_' are skipped.
      const size_t tail = row.name().find('_');
      if (tail == std::string_view::npos) continue;
      AppendResultsRecord(text, id, k + 1, row.name().substr(tail), row.size(), row.resolution(),
                          list.offsets[k]);
    }
  }
  // The results folder is made before the file is written into it.
  if (Status made = MakeDirs(ResultsFolderPath(workFolder, lenient)); !made) return made;
  return WriteResultsFile(workFolder, file, text, lenient);
}

std::string RowNameOf(const OpenedFind& find, const std::string& workFolder, std::ostream& err) {
  // The scan's name is preferred. The fallback is "000000_", then G or B, then the kind's suffix;
  // lenient finds are judged by ListedGood instead of IsGood.
  if (std::optional<ListedFind> listed =
          FindInLists(ListedFinds(find.file, workFolder, err, find.lenient), find.offset))
    return listed->name;
  const TimHeader& h = find.entry.header;
  const bool good = find.lenient ? ListedGood(h) : IsGood(h);
  return std::string("000000_") + (good ? "G" : "B") + "_" + std::string(NameSuffix(h.kind));
}

Result<PaletteTable> PaletteOf(const Entry& entry, const std::string& workFolder,
                               const std::string& source, const std::string& rowName) {
  // Kinds that do not use a palette file take their colours from their own CLUT. Other kinds read
  // their palette file, which LoadOrCreatePaletteFile creates when it is absent.
  if (!UsesPaletteFile(entry.header.kind)) return PaletteFromClut(entry);
  Result<std::vector<Rgb>> row =
      LoadOrCreatePaletteFile(PaletteFileName(workFolder, source, rowName));
  if (!row) return row.status();
  return PaletteFromRow(std::move(*row));
}

Result<std::vector<Rgb>> BorrowedRowOf(const Entry& entry, const ExportOptions& o) {
  // An empty row means nothing is borrowed; ExportPalette relies on that.
  if (o.paletteFrom.empty() && o.paletteAt.empty()) return std::vector<Rgb>{};
  // A count of 0 marks a kind that cannot borrow.
  const int colours = BorrowedColourCount(entry.header.kind);
  if (colours == 0)
    return Status::Fail("only a 4- or 8-bit find without a CLUT borrows a palette; this one is \"" +
                        std::string(ModeName(entry.header.kind)) + "\"");
  if (!o.paletteAt.empty()) {
    std::optional<FindRef> at = ParseFindRef(o.paletteAt);
    if (!at) return Status::Fail("\"" + o.paletteAt + "\" is not FILE@OFFSET");
    // --palette-at reads `colours` raw colour words straight from the container at the given
    // offset.
    Result<std::vector<uint16_t>> words = ReadContainerWords(at->file, at->offset, size_t(colours));
    if (!words) return words.status();
    return BorrowedPaletteRow(*words);
  }
  // FILE@OFFSET:N - the CLUT number follows the last ':' after the '@'.
  std::string ref = o.paletteFrom;
  uint64_t clut = 1;
  const size_t atSign = ref.rfind('@');
  const size_t colon = ref.rfind(':');
  // The colon counts only after the last '@'. "disc.bin@4096:3" gives CLUT 3 of "disc.bin@4096",
  // while "a:b@10" keeps CLUT 1.
  if (atSign != std::string::npos && colon != std::string::npos && colon > atSign) {
    std::optional<uint64_t> n = ParseNumber(ref.substr(colon + 1));
    if (!n || *n == 0 || *n > tim::kMaxClutCount)
      return Status::Fail("\"" + ref.substr(colon + 1) + "\" is not a CLUT number from 1");
    clut = *n;
    ref.resize(colon);
  }
  // A lender only a lenient scan lists opens with --lenient, as the find does.
  Result<OpenedFind> lender = OpenNamedFind(ref, o.lenient);
  if (!lender) return lender.status();
  if (!CanLendClut(lender->entry, colours))
    return Status::Fail(ref + " has no CLUT of " + std::to_string(colours) + " colours");
  // CLUT numbers start at 1 for the user; LentClutWords takes a zero-based index.
  Result<std::vector<uint16_t>> words = LentClutWords(lender->entry, int(clut) - 1, colours);
  if (!words) return Status::Fail(ref + ": " + words.message());
  return BorrowedPaletteRow(*words);
}

Result<PaletteTable> ExportPalette(const Entry& entry, const ExportOptions& o,
                                   const std::string& source, const std::string& rowName) {
  Result<std::vector<Rgb>> borrowed = BorrowedRowOf(entry, o);
  if (!borrowed) return borrowed.status();
  // A borrowed palette takes precedence over the find's own palette.
  if (borrowed->empty()) return PaletteOf(entry, o.work, source, rowName);
  if (o.keepPalette) {
    // --keep-palette saves the borrowed colours under the find's palette file name, the name
    // PaletteOf reads. A failed write stops the export.
    if (Status s = WritePaletteFile(PaletteFileName(o.work, source, rowName), *borrowed); !s)
      return s;
  }
  return PaletteFromRow(std::move(*borrowed));
}

Result<Entry> OverrideDepth(const OpenedFind& find, int depth) {
  // The mode byte is read again from the file rather than taken from the opened header.
  Result<uint8_t> stored = ReReadModeByte(find.file, find.offset);
  if (!stored) return stored.status();
  // A lenient find's mode is the low four bits of the stored byte.
  const uint8_t m = find.lenient ? uint8_t(*stored & tim::kModeBits) : *stored;
  if (m == 4 || m == 12) return find.entry;  // mixed finds have no depth to change
  // The CLUT flag is kept from the stored mode; only the depth changes.
  const bool clut = m >= 8;
  uint8_t mode = 0;
  uint8_t kind = 0;
  switch (depth) {
    // For example, stored mode 9 with --depth 4 gives ModeByte(k4Bit, true) and kind kKind4Clut.
    case 4:
      mode = tim::ModeByte(tim::Depth::k4Bit, clut);
      kind = clut ? kKind4Clut : kKind4NoClut;
      break;
    case 8:
      mode = tim::ModeByte(tim::Depth::k8Bit, clut);
      kind = clut ? kKind8Clut : kKind8NoClut;
      break;
    case 16:
      mode = tim::ModeByte(tim::Depth::k16Bit, clut);
      kind = kKind16;
      break;
    case 24:
      mode = tim::ModeByte(tim::Depth::k24Bit, clut);
      kind = kKind24;
      break;
    // Any depth not listed, such as 0 when --depth was not given, returns the find unchanged.
    default:
      return find.entry;
  }
  OpenOptions o;
  // The find is reopened with its old header, only the mode replaced, so the image is read at the
  // new depth.
  o.mode = OpenMode::kKeepIdFlags;
  o.kept = find.entry.header;
  o.kept.mode = mode;
  Result<uint64_t> size = RegularFileSize(find.file);
  if (!size) return size.status();
  Result<Entry> e = OpenEntry(find.file, find.offset, *size, o);
  if (!e) return e.status();
  // The kind is set after the open to match the new depth.
  e->header.kind = kind;
  return e;
}

int ClutChoices(const Entry& entry) {
  // Returns 0 for a mode without a CLUT, whatever clutCount holds.
  return ModeHasClut(entry.header.mode) ? entry.header.clutCount : 0;
}

}  // namespace zp::cli
