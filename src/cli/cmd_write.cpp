// The commands that change files: replace, set-colour, set-field; and
// verify, which checks a raw CD image sector by sector.
#include <cstdio>
#include <limits>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/export_support.h"
#include "cli/write_support.h"
#include "core/container.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/tim.h"
#include "io/entry_edit.h"
#include "io/sector_verify.h"
#include "io/write_back.h"
#include "io/write_journal.h"
#include "scan/result_lists.h"
#include "view/entry.h"

namespace zp::cli {

namespace {

// The write settings, and for set-colour --clut and --index; what is left
// are the positionals.
struct WriteOptions : WriteSettings {
  // The operands left over once the options are taken, in command-line order.
  Args positional;
  std::string clut, index;  // set-colour only
};

// The shared write settings are offered first, through TakeWriteSetting. --clut and --index are
// accepted only when colourOptions is set, which only set-colour does.
bool ParseOptions(const Args& args, WriteOptions& o, bool colourOptions, std::ostream& err) {
  auto option = [&](const std::string& a, OptionValue& value) {
    // Any answer other than kUnknown, refusal included, is passed straight back.
    if (OptionStep step = TakeWriteSetting(a, value, o); step != OptionStep::kUnknown) return step;
    std::string* into = nullptr;
    if (colourOptions && a == "--clut") {
      into = &o.clut;
    } else if (colourOptions && a == "--index") {
      into = &o.index;
    } else {
      return OptionStep::kUnknown;
    }
    // --clut and --index both need a value. Without one the option is refused.
    const std::string* v = value();
    if (!v) return OptionStep::kRefused;
    *into = *v;
    return OptionStep::kTaken;
  };
  // A value such as -1 of set-field is an operand.
  return ReadOptions(args, o.positional, err, option, true);
}

// A find named on the command line, as the scan results of its container
// list it: its entry size is the listed one, as in the window's Size cell,
// so a header edit that made the find smaller, or that its header no
// longer passes, can still be undone. A find the scanner does not list
// takes its size from its header. What its container was when it was
// opened goes with it: a write refuses one that has changed kind or size
// since.
struct Find {
  // The find as parsed from FILE@OFFSET.
  FindRef ref;
  // The listed entry size when the scan lists the find, otherwise the size its header gives.
  uint64_t entrySize = 0;
  ResultLists listed;  // the container's finds before the change
  // Whether the container is a raw sector image, which TargetOf passes on to the write.
  bool raw = false;
  // The container's byte size when it was opened. The write compares it to refuse a container that
  // has changed since.
  uint64_t containerSize = 0;
  bool lenient = false;
};

// Parses the reference, refuses a container that --patch cannot use, recovers an interrupted
// write, then takes the size. The scan's listing wins over the header, and the header is read only
// when the listing has no find at that offset.
std::optional<Find> OpenFind(const std::string& text, const WriteOptions& o, std::ostream& err) {
  std::optional<FindRef> ref = ParseFindRef(text);
  if (!ref) {
    err << "zorbitp-cli: \"" << text << "\" is not FILE@OFFSET\n";
    return std::nullopt;
  }
  // RefusedInPlace decides, from the container and the --patch value, whether this container can
  // be written at all.
  if (std::optional<std::string> refused = RefusedInPlace(ref->file, o.patch)) {
    Complain(err, *refused);
    return std::nullopt;
  }
  // A failed recovery is reported but does not stop the command.
  if (Status s =
          RecoverInterruptedWrite(ref->file, LockOptions{true, NoticeTo(err)}, NoticeTo(err));
      !s)
    Complain(err, s.message());
  Result<uint64_t> size = RegularFileSize(ref->file);
  if (!size) {
    Complain(err, size.message());
    return std::nullopt;
  }
  // The listing is read now, before any change. KeepListed later writes these same finds back as
  // the container's results.
  Find f{*ref,
         0,
         ListedFinds(ref->file, WorkFolderOf(o), err, o.lenient),
         IsRawSectorImage(ref->file),
         *size,
         o.lenient};
  // A listed find takes its listed size. That way a find whose header was edited smaller, or
  // edited so it no longer passes, still covers its old extent.
  if (std::optional<ListedFind> listed = FindInLists(f.listed, ref->offset)) {
    f.entrySize = listed->size;
    return f;
  }
  OpenOptions options;
  options.lenient = o.lenient;
  Result<Entry> entry = OpenEntry(ref->file, ref->offset, *size, options);
  if (!entry) {
    err << "zorbitp-cli: no TIM at " << text << ": " << entry.message() << "\n";
    return std::nullopt;
  }
  // An unlisted find takes its size from the header it has now.
  f.entrySize = EntrySize(entry->header);
  return f;
}

// The container's results file keeps listing its finds as before the change.
void KeepListed(const Find& f, const WriteOptions& o, std::ostream& err) {
  // A failure to keep the listing is only reported; the write has already happened.
  if (Status s = KeepListing(f.ref.file, WorkFolderOf(o), f.listed, f.lenient); !s)
    Complain(err, s.message());
}

// `what` names the change, `already` says what the find holds when the
// change is none.
int Report(const Result<EditResult>& r, const std::string& what, const std::string& already,
           const Find& f, const WriteOptions& o, std::ostream& out, std::ostream& err) {
  // A failed edit is reported and makes the exit status a failure.
  if (!r) {
    Complain(err, r.message());
    return kExitFailure;
  }
  // Nothing was written, so the results file is left alone and the exit status is success.
  if (r->unchanged) {
    out << already << "; nothing was written\n";
    return kExitOk;
  }
  // The results file is updated before anything is reported, so it matches the container after the
  // change.
  KeepListed(f, o, err);
  out << what << "\n";
  // With --patch the change goes into a patch file. Without it, the bytes written to the container
  // are printed.
  if (!o.patch.empty()) {
    PatchOutput patch(o.patch);
    patch.Add(r->writeBack);
    if (Status s = patch.Write(out); !s) {
      Complain(err, s.message());
      return kExitFailure;
    }
  } else {
    PrintWritten(r->writeBack, out);
  }
  // A note from the edit goes to err, after the change has been reported. It does not change the
  // exit status.
  if (!r->note.empty()) Complain(err, r->note);
  return kExitOk;
}

// A decimal number with an optional sign, or 0x hexadecimal.
std::optional<int64_t> ParseSigned(const std::string& text) {
  // Sign handling comes first. "-0x10", for example, becomes digits "0x10", which reads as 16 in
  // hex, giving -16.
  bool negative = !text.empty() && text[0] == '-';
  std::string digits = (negative || (!text.empty() && text[0] == '+')) ? text.substr(1) : text;
  std::optional<uint64_t> v = ParseNumber(digits);
  // The magnitude must fit in int64_t, so the smallest int64_t value cannot be given.
  if (!v || *v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return negative ? -static_cast<int64_t>(*v) : static_cast<int64_t>(*v);
}

// Bundles the find's container, offset, entry size and container state with the write settings.
FindTarget TargetOf(const Find& f, const WriteOptions& o, std::ostream& err) {
  return WriteTargetOf({f.ref.file, f.ref.offset, f.entrySize, f.lenient, f.raw, f.containerSize},
                       o, err);
}

}  // namespace

// Takes two operands: FILE@OFFSET and the replacement TIM.
int RunReplace(const Args& args, std::ostream& out, std::ostream& err) {
  WriteOptions o;
  if (!ParseOptions(args, o, false, err)) return kExitUsage;
  if (o.positional.size() != 2) {
    return UsageError(err, "replace");
  }
  std::optional<Find> f = OpenFind(o.positional[0], o, err);
  if (!f) return kExitFailure;
  WriteBackRequest rq{TargetOf(*f, o, err), o.positional[1]};
  Result<WriteBackResult> r = WriteBack(rq);
  if (!r) {
    Complain(err, r.message());
    return kExitFailure;
  }
  if (r->unchanged) {
    // An unchanged result returns before KeepListed, so the results file stays as it was.
    out << Shown(out, rq.replacement) << " changes nothing; nothing was written\n";
    return kExitOk;
  }
  KeepListed(*f, o, err);
  out << "Replaced with " << Shown(out, rq.replacement) << "\n";
  // A plan-only request writes a PPF patch to o.patch instead of reporting written bytes.
  if (rq.planOnly) {
    PatchOutput patch(o.patch);
    patch.Add(*r);
    if (Status s = patch.Write(out); !s) {
      Complain(err, s.message());
      return kExitFailure;
    }
    return kExitOk;
  }
  PrintWritten(*r, out);
  return kExitOk;
}

// Takes four operands: FILE@OFFSET, then red, green and blue. --clut and --index are both
// required.
int RunSetColour(const Args& args, std::ostream& out, std::ostream& err) {
  WriteOptions o;
  if (!ParseOptions(args, o, true, err)) return kExitUsage;
  auto usage = [&] { return UsageError(err, "set-colour"); };
  if (o.positional.size() != 4 || o.clut.empty() || o.index.empty()) return usage();
  std::optional<uint64_t> index = ParseNumber(o.index);
  uint8_t rgb[3];
  // Each channel must read as a number from 0 to 255. A bad channel is reported before a bad
  // --index, which gets only the usage text.
  for (int i = 0; i < 3; ++i) {
    std::optional<uint64_t> v = ParseNumber(o.positional[1 + i]);
    if (!v || *v > 255) {
      err << "zorbitp-cli: \"" << o.positional[1 + i] << "\" is not a channel value 0..255\n";
      return kExitUsage;
    }
    rgb[i] = static_cast<uint8_t>(*v);
  }
  if (!index) return usage();
  // ClutNumber reports its own error, so this path only returns the usage code.
  std::optional<uint64_t> clut = ClutNumber(o.clut, err);
  if (!clut) return kExitUsage;
  std::optional<Find> f = OpenFind(o.positional[0], o, err);
  if (!f) return kExitFailure;
  Result<EditResult> r =
      EditClutColour(TargetOf(*f, o, err), *clut - 1, *index, rgb[0], rgb[1], rgb[2]);
  std::string what, already;
  if (r) {
    const std::string entry = "CLUT " + std::to_string(*clut) + " colour " + std::to_string(*index);
    // The old and new values are shown as four hex digits, with "already" used when they are the
    // same.
    what = entry + ": 0x" + Hex(r->oldValue, 4) + " -> 0x" + Hex(r->newValue, 4);
    already = entry + " is 0x" + Hex(r->oldValue, 4) + " already";
  }
  return Report(r, what, already, *f, o, out, err);
}

// Takes three operands: FILE@OFFSET, a field name and a value. A wrong operand count prints the
// usage text followed by the editable field names.
int RunSetField(const Args& args, std::ostream& out, std::ostream& err) {
  WriteOptions o;
  if (!ParseOptions(args, o, false, err)) return kExitUsage;
  if (o.positional.size() != 3) {
    UsageError(err, "set-field");
    err << "  FIELD is one of:";
    for (std::string_view name : EditableFields()) err << " \"" << name << "\"";
    err << "\n";
    return kExitUsage;
  }
  const std::string& field = o.positional[1];
  // The value is checked before the field name, so a bad number is reported even when the field is
  // also unknown.
  std::optional<int64_t> value = ParseSigned(o.positional[2]);
  if (!value) {
    err << "zorbitp-cli: \"" << o.positional[2] << "\" is not a whole number\n";
    return kExitUsage;
  }
  // A field with zero editable bits is not a name that can be edited. The message lists the names
  // that can.
  if (EditableFieldBits(field) == 0) {
    err << "zorbitp-cli: \"" << field << "\" is not an editable field; these are:";
    for (std::string_view name : EditableFields()) err << " \"" << name << "\"";
    err << "\n";
    return kExitUsage;
  }
  std::optional<Find> f = OpenFind(o.positional[0], o, err);
  if (!f) return kExitFailure;
  Result<EditResult> r = EditHeaderField(TargetOf(*f, o, err), field, *value);
  std::string what, already;
  if (r) {
    what =
        "\"" + field + "\": " + std::to_string(r->oldValue) + " -> " + std::to_string(r->newValue);
    already = "\"" + field + "\" is " + std::to_string(r->oldValue) + " already";
  }
  return Report(r, what, already, *f, o, out, err);
}

// Recovers any interrupted write first, then checks every sector with a progress bar on err. The
// bar is finished before the report goes to out.
int RunVerify(const Args& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> image = SingleOperand(args);
  if (!image) {
    return UsageError(err, "verify");
  }
  if (Status s = RecoverInterruptedWrite(*image, LockOptions{true, NoticeTo(err)}, NoticeTo(err));
      !s)
    Complain(err, s.message());
  TerminalProgress bar(err, "Verifying");
  Result<VerifyReport> r = VerifyImage(*image, &bar);
  bar.Finish();
  if (!r) {
    Complain(err, r.message());
    return kExitFailure;
  }
  // Each bad sector is printed with its number and its byte offset, which is the number times
  // sector::kSize, written as eight hex digits.
  for (const BadSector& b : r->bad)
    out << "Bad sector " << b.number << " (0x" << Hex(b.number * sector::kSize, 8)
        << "): " << SectorStateText(b.state) << "\n";
  out << "Sectors: " << r->sectors << "\n";
  out << "Form 1: " << r->form1Good << " good, " << r->form1Bad << " bad\n";
  out << "Form 2: " << r->form2Good << " good, " << r->form2Bad << " bad, " << r->form2NoEdc
      << " without EDC\n";
  out << "Not Mode 2: " << r->notMode2 << "\n";
  if (r->damaged != 0)
    out << "Damaged (no sync pattern or address out of sequence): " << r->damaged << "\n";
  // Form 2 sectors without EDC, and sectors that are not Mode 2, do not count as bad.
  uint64_t bad = r->form1Bad + r->form2Bad + r->damaged;
  if (bad == 0) {
    out << "No bad sector.\n";
    return kExitOk;
  }
  // The exit status is a failure when at least one sector is bad or damaged.
  out << bad << (bad == 1 ? " bad sector.\n" : " bad sectors.\n");
  return kExitFailure;
}

}  // namespace zp::cli
