// The exporting commands: info, png, export-all, extract, bmp, convert.
// Each says what it wrote on standard output; a failure is one line on
// standard error and exit status 1, and no success line follows it.
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/export_support.h"
#include "cli/write_support.h"
#include "core/file_io.h"
#include "core/iso9660.h"
#include "core/work_folder.h"
#include "io/bmp_edit.h"
#include "io/entry_writer.h"
#include "io/export_png.h"
#include "io/ordered_jobs.h"
#include "io/picture_edit.h"
#include "io/picture_manifest.h"
#include "io/png_writer.h"
#include "scan/crc32.h"
#include "scan/folder_list.h"
#include "scan/scanner.h"
#include "view/palette_file.h"

namespace zp::cli {

namespace {

// The palette offset the window would accept: inside -(N-1)..N-1 for a find
// with N colours per CLUT, and 0 for a find without CLUT.
Status CheckPaletteOffset(const Entry& e, int offset) {
  // Worked example: with 16 colours per CLUT, offsets -15..15 pass and 16 or -16 fail. An offset
  // of 0 passes before the kind is looked at, so a find without CLUT, or of any kind, always
  // accepts 0.
  const int n = e.header.clutColours;
  if (offset == 0) return Status::Ok();
  if (!IsIndexedKind(e.header.kind))
    return Status::Fail("a palette offset needs a find with 4- or 8-bit pixels");
  // An indexed find that reports 0 colours per CLUT refuses every non-zero offset. Its message
  // then shows the range as -0..0, because n-1 would be -1.
  if (n == 0 || offset <= -n || offset >= n)
    return Status::Fail("palette offset " + std::to_string(offset) + " is outside -" +
                        std::to_string(n > 0 ? n - 1 : 0) + ".." +
                        std::to_string(n > 0 ? n - 1 : 0) + " for this find");
  return Status::Ok();
}

// A --clut N the find has: 1..the number of CLUTs the window offers for it.
Status CheckClut(const Entry& e, const std::string& name, std::optional<uint64_t> clut) {
  const int choices = ClutChoices(e);
  // An absent --clut always passes. Example: for a find with 3 CLUT choices, --clut 3 passes and
  // --clut 4 fails with "has 3 CLUTs, not 4". A find with 0 choices refuses any number above 0.
  if (!clut || *clut <= uint64_t(choices)) return Status::Ok();
  return Status::Fail(name + " has " + std::to_string(choices) +
                      (choices == 1 ? " CLUT" : " CLUTs") + ", not " + std::to_string(*clut));
}

// Encodes a full-colour PNG into memory and then writes it to path. The status returned is the one
// from Write.
Status RenderAndWrite(const Entry& e, const PaletteTable& palette, const RenderSettings& s,
                      const std::string& path) {
  ExportPng png{.path = path};
  png.Encode(e, palette, s);
  return png.Write();
}

// Differs from RenderAndWrite only in setting indexed on the ExportPng, so the same palette and
// settings go to the indexed encoder.
Status WriteIndexed(const Entry& e, const PaletteTable& palette, const RenderSettings& s,
                    const std::string& path) {
  ExportPng png{.path = path, .indexed = true};
  png.Encode(e, palette, s);
  return png.Write();
}

// Puts the containers of an export into the manifest of `folder`, in place
// of earlier entries of the same containers; their CRC-32 and size are
// taken now, after the pictures were written.
Status AddToManifest(const std::string& folder, std::map<std::string, ManifestContainer>& added) {
  // Starts from an empty manifest. An existing manifest file is read and kept, but one that exists
  // and fails to read is replaced by a manifest holding only the new containers.
  PictureManifest m;
  if (IsRegularFile(folder + kManifestFile)) {
    Result<PictureManifest> old = ReadManifest(folder);
    if (old) m = std::move(*old);
  }
  // The first container whose CRC or size cannot be taken returns at once, before WriteManifest,
  // so the manifest on disk stays as it was.
  for (auto& [source, c] : added) {
    Result<uint32_t> crc = Crc32OfFile(source);
    if (!crc) return crc.status();
    Result<uint64_t> size = RegularFileSize(source);
    if (!size) return size.status();
    const std::string path = AbsolutePath(source);
    c.path = path;
    c.crc32 = *crc;
    c.size = *size;
    // Matching is string equality on the absolute path. Exporting the same container again
    // therefore replaces its entry instead of adding a second one, and the new entry goes at the
    // end of the list.
    std::erase_if(m.containers, [&path](const ManifestContainer& e) { return e.path == path; });
    m.containers.push_back(std::move(c));
  }
  return WriteManifest(folder, m);
}

}  // namespace

// Takes exactly one find name and prints one tab-separated line per info row: block, hex text and
// value.
int RunInfo(const Args& args, std::ostream& out, std::ostream& err) {
  ExportOptions o;
  if (!ParseExportOptions(args, {}, o, err)) return kExitUsage;
  if (o.positional.size() != 1) return UsageError(err, "info");
  Result<OpenedFind> f = OpenNamedFind(o.positional[0], o.lenient, NoticeTo(err));
  if (!f) return Fail(err, f.message());
  // The cache lets FindInfoRows place the find inside a disc image's file system, from its file,
  // offset and entry size.
  iso::DiscTreeCache discs;
  const std::vector<InfoRow> rows =
      FindInfoRows(f->entry.header, discs.PlaceOf(f->file, f->offset, EntrySize(f->entry.header)));
  for (const InfoRow& row : rows) out << row.block << '\t' << row.hex << '\t' << row.value << '\n';
  return kExitOk;
}

int RunPng(const Args& args, std::ostream& out, std::ostream& err) {
  ExportOptions o;
  AllowedOptions allowed{.out = true,
                         .clut = true,
                         .allCluts = true,
                         .transparent = true,
                         .paletteOffset = true,
                         .depth = true,
                         .indexed = true,
                         .borrow = true};
  if (!ParseExportOptions(args, allowed, o, err)) return kExitUsage;
  if (o.positional.size() != 1) return UsageError(err, "png");
  // Refused as a usage error before any file is opened, since one -o path cannot hold one PNG per
  // CLUT.
  if (o.allCluts && !o.out.empty()) {
    err << "zorbitp-cli: -o names one file; --all-cluts writes one per CLUT under the work "
           "folder\n";
    return kExitUsage;
  }
  Result<OpenedFind> f = OpenNamedFind(o.positional[0], o.lenient, NoticeTo(err));
  if (!f) return Fail(err, f.message());
  Entry entry = f->entry;
  // A --depth override replaces the entry, so every later check, the palette and the render all
  // use the overridden entry.
  if (o.depth != 0) {
    Result<Entry> e = OverrideDepth(*f, o.depth);
    if (!e) return Fail(err, e.message());
    entry = std::move(*e);
  }
  // Kinds whose entry is not decoded have no pixels to render and end the command here.
  if (!entry.decoded())
    return Fail(err, o.positional[0] + " is of kind \"" + std::string(ModeName(entry.header.kind)) +
                         "\", which has no image");
  if (Status c = CheckClut(entry, o.positional[0], o.clut); !c) return Fail(err, c.message());
  const int choices = ClutChoices(entry);
  if (Status s = CheckPaletteOffset(entry, o.paletteOffset); !s) return Fail(err, s.message());

  const bool borrowing = !o.paletteFrom.empty() || !o.paletteAt.empty();
  // A row name is needed when the output path is derived from it (no -o and not indexed; indexed
  // names come from offset and kind instead), or when a palette-file kind uses its own palette
  // file, that is, when it is not borrowing or --keep-palette is given.
  const bool needName = (o.out.empty() && !o.indexed) ||
                        (UsesPaletteFile(entry.header.kind) && (!borrowing || o.keepPalette));
  const std::string rowName = needName ? RowNameOf(*f, o.work, err) : std::string();
  Result<PaletteTable> palette = ExportPalette(entry, o, f->file, rowName);
  if (!palette) return Fail(err, palette.message());

  RenderSettings s{.paletteOffset = o.paletteOffset, .transparency = o.transparent};
  // Example: 4 CLUTs with --all-cluts gives 0,1,2,3; --clut 2 gives 1; no --clut gives 0. A find
  // without CLUT gives -1, so k+1 puts 0 in the file name.
  std::vector<int> cluts;  // selector indices to write; -1 for a find without CLUT
  if (choices == 0) {
    cluts.push_back(-1);
  } else if (o.allCluts) {
    for (int k = 0; k < choices; ++k) cluts.push_back(k);
  } else {
    cluts.push_back(o.clut ? int(*o.clut) - 1 : 0);
  }
  for (int k : cluts) {
    // The -1 marker is turned back into CLUT 0 for rendering.
    s.clut = k < 0 ? 0 : k;
    if (o.indexed) {
      const std::string path =
          o.out.empty() ? IndexedPngFileName(o.work, f->file, f->offset, entry.header.kind, k + 1)
                        : o.out;
      // The first failing write ends the command with status 1. Files already written for earlier
      // CLUTs stay on disk, and their paths were already printed.
      if (Status st = WriteIndexed(entry, *palette, s, path); !st) return Fail(err, st.message());
      out << Shown(out, path) << '\n';
      continue;
    }
    const std::string path = o.out.empty() ? PngFileName(o.work, f->file, rowName, k + 1) : o.out;
    if (Status st = RenderAndWrite(entry, *palette, s, path); !st) return Fail(err, st.message());
    out << Shown(out, path) << '\n';
  }
  return kExitOk;
}

int RunExportAll(const Args& args, std::ostream& out, std::ostream& err) {
  ExportOptions o;
  if (!ParseExportOptions(args,
                          {.allCluts = true,
                           .transparent = true,
                           .mirrorDisc = true,
                           .indexed = true,
                           .jobs = true},
                          o, err))
    return kExitUsage;
  if (o.positional.empty()) return UsageError(err, "export-all");
  // Checked before scanning, so a bad combination costs no scan.
  if (o.mirrorDisc && o.indexed) {
    err << "zorbitp-cli: --indexed writes its PNGs and their manifest into one folder; it takes "
           "no --mirror-disc\n";
    return kExitUsage;
  }
  // Each path that cannot be expanded is reported on standard error, and the export goes on with
  // the files that were found.
  FolderListing listing = ExpandScanPaths(o.positional);
  for (const std::string& e : listing.errors) Complain(err, e);

  ResultLists lists;
  ScanProgress progress(err);
  ScanOptions scan;
  scan.workFolder = o.work;
  scan.lenient = o.lenient;
  OpenOptions open;
  open.lenient = o.lenient;
  // Fills the good and bad result lists. Files that cannot be read are counted in
  // progress.unreadable, which decides the exit status at the end.
  ScanFiles(listing.files, scan, lists, progress);

  // finds is the running position across both lists. It also advances for skipped finds, so the
  // bar value follows every row.
  size_t written = 0, finds = 0, notOpened = 0, noImage = 0;
  std::map<std::string, ManifestContainer> manifest;  // by container path
  const size_t total = lists.good.size() + lists.bad.size();
  TerminalProgress bar(err, "Exporting");
  bar.SetRange(total);
  iso::DiscTreeCache discs;
  std::set<std::string> flatNamed;  // disc images whose file system was refused
  // The finds are opened here in order; their pictures are rendered and
  // encoded on the pool, and everything the user sees - the progress bar,
  // the files, the counts, the first failure, which ends the export - is
  // taken in the order of the finds.
  Status failure = Status::Ok();
  // Keeps the first failure and returns false. An in-order callback that returns false makes the
  // queue stop, which ends the export.
  const auto stopWith = [&failure](Status s) {
    failure = std::move(s);
    return false;
  };
  OrderedJobs jobs(o.jobs);
  bool going = true;
  // The good list is exported first, then the bad list.
  for (ListId id : {ListId::kGood, ListId::kBad}) {
    ResultList& list = lists[id];
    list.SortByName();  // row i is then the find at index i
    // Once going is false, this loop stops, and the loop for the next list does no work because it
    // checks going too.
    for (size_t i = 0; going && i < list.size(); ++i, ++finds) {
      // Empty work with an in-order step that moves the bar to this find's position. The position
      // is captured by value because finds keeps advancing.
      going = jobs.Add({}, [&bar, at = finds] {
        bar.SetValue(at);
        return true;
      });
      const ResultRow& row = list.rows[i];
      const std::string name(row.name());
      // The row shows the size in hex without a prefix. If that text does not parse, a size of 0
      // is passed to OpenEntry.
      std::optional<uint64_t> size = ParseNumber("0x" + std::string(row.size()));
      Result<Entry> entry = OpenEntry(list.sources[i], list.offsets[i], size.value_or(0), open);
      // A find that cannot be opened counts as notOpened, and an opened find without an image
      // counts as noImage. Both are counted in order, like every other visible result.
      if (!entry || !entry->decoded()) {
        size_t& skipped = entry ? noImage : notOpened;
        going = going && jobs.Add({}, [&skipped] { return ++skipped, true; });
        continue;
      }
      // A palette file made now is a file of this find's turn: the finds
      // before it are written first, and a failure among them stops the
      // export before it is made.
      if (UsesPaletteFile(entry->header.kind) &&
          !IsRegularFile(PaletteFileName(o.work, list.sources[i], name)))
        going = going && jobs.Finish();
      // going can be false here from an earlier Add or from Finish, which means a failure among
      // the earlier finds. No palette file is then made for this find.
      if (!going) break;
      Result<PaletteTable> palette = PaletteOf(*entry, o.work, list.sources[i], name);
      if (!palette) {
        // The failure is queued as its own in-order step, so the finds before it are still written
        // and it is reported in its turn. The inner break and going = false end both loops.
        jobs.Add({}, [&stopWith, st = palette.status()] { return stopWith(st); });
        going = false;
        break;
      }
      const int choices = ClutChoices(*entry);
      // Example: --all-cluts on a find with 3 CLUTs writes 3 PNGs (CLUT 0..2). Otherwise one PNG
      // is written with CLUT 0.
      const int count = o.allCluts && choices > 0 ? choices : 1;
      // Shared pointers let the pool jobs of every CLUT use the one entry and palette after this
      // loop iteration has moved on.
      const auto shared = std::make_shared<const Entry>(std::move(*entry));
      const auto colours = std::make_shared<const PaletteTable>(std::move(*palette));
      for (int k = 0; going && k < count; ++k) {
        const RenderSettings s{.clut = k, .transparency = o.transparent};
        auto png = std::make_shared<ExportPng>();
        png->indexed = o.indexed;
        // An indexed picture is listed in the manifest once it is written.
        std::optional<ManifestPicture> listed;
        std::optional<std::string> refused;  // why a disc image's file system was refused
        if (o.indexed) {
          // 1-based for the file name and manifest, with 0 meaning the find has no CLUT.
          const int clut = choices > 0 ? k + 1 : 0;
          png->path = IndexedPngFileName(o.work, list.sources[i], list.offsets[i],
                                         shared->header.kind, clut);
          // These fields are what import-all later reads back to reopen the find and choose its
          // CLUT: file name, offset, entry size, kind and CLUT.
          listed = ManifestPicture{FileNamePart(png->path), list.offsets[i],
                                   EntrySize(shared->header), shared->header.kind, clut};
        } else {
          std::optional<iso::DiscPlace> place;
          if (o.mirrorDisc) {
            place = discs.PlaceOf(list.sources[i], list.offsets[i], EntrySize(shared->header));
            // The reason is looked up only when the find could not be placed in the disc's file
            // system.
            const std::string* why = place ? nullptr : discs.Refused(list.sources[i]);
            // Said once per image, in the order of the finds.
            if (why && flatNamed.insert(list.sources[i]).second) refused = *why;
          }
          // Mirrored names carry a CLUT number only with --all-cluts, while flat names carry one
          // whenever the find has CLUTs. Example: a 2-CLUT find without --all-cluts gets 0 in a
          // mirrored name and 1 in a flat name.
          png->path = place ? MirroredPngFileName(o.work, list.sources[i], *place, list.offsets[i],
                                                  name, o.allCluts && choices > 0 ? k + 1 : 0)
                            : PngFileName(o.work, list.sources[i], name, choices > 0 ? k + 1 : 0);
        }
        // The first function encodes on the pool. The second runs in find order and does
        // everything visible: the message, the write, the manifest entry and the count.
        going = jobs.Add([png, shared, colours, s] { png->Encode(*shared, *colours, s); },
                         [&, png, listed, refused, source = list.sources[i]] {
                           // The bar is finished before the reason is printed on standard error.
                           if (refused) {
                             bar.Finish();
                             Complain(err, *refused + "; its PNGs get flat names");
                           }
                           // A write failure is kept by stopWith and stops the queue. Later
                           // pictures are then neither written nor counted.
                           if (Status st = png->Write(); !st) return stopWith(st);
                           if (listed) {
                             // The map's operator[] creates the container the first time one of
                             // its pictures is written.
                             ManifestContainer& container = manifest[source];
                             // import-all then reads the finds leniently too
                             container.lenient = o.lenient;
                             container.pictures.push_back(*listed);
                           }
                           ++written;
                           return true;
                         });
      }
    }
  }
  // Finish waits for every queued job. A false result or a kept failure means an in-order step
  // stopped the export.
  if (!jobs.Finish() || !failure) {
    bar.Finish();
    return Fail(err, failure.message());
  }
  bar.Finish();
  // The manifest is written only after every picture is on disk, so the CRC and size taken in
  // AddToManifest are those of the containers as exported.
  if (o.indexed && !manifest.empty()) {
    if (Status s = AddToManifest(o.work + kIndexedFolder + "/", manifest); !s)
      return Fail(err, s.message());
  }
  out << written << " PNG file" << (written == 1 ? "" : "s") << " written to " << Shown(out, o.work)
      << (o.indexed ? kIndexedFolder : kImagesFolder) << "/";
  if (notOpened)
    out << "; " << notOpened << " find" << (notOpened == 1 ? "" : "s") << " could not be opened";
  if (noImage)
    out << "; " << noImage << " mixed find" << (noImage == 1 ? " has" : "s have") << " no image";
  if (progress.unreadable)
    out << "; " << progress.unreadable << " file" << (progress.unreadable == 1 ? "" : "s")
        << " could not be read";
  out << "\n";
  // Files that could not be read make the exit status 1 even though the summary was printed. Finds
  // that were skipped do not.
  return progress.unreadable ? kExitFailure : kExitOk;
}

int RunExtract(const Args& args, std::ostream& out, std::ostream& err) {
  ExportOptions o;
  if (!ParseExportOptions(args, {.out = true}, o, err)) return kExitUsage;
  if (o.positional.size() != 1) return UsageError(err, "extract");
  Result<OpenedFind> f = OpenNamedFind(o.positional[0], o.lenient, NoticeTo(err));
  if (!f) return Fail(err, f.message());
  std::string path = o.out;
  if (path.empty()) {
    // As the save dialog suggests it: FILE_<row number>_<G_|B_><suffix>.tim
    // in the current folder.
    const std::string name = RowNameOf(*f, o.work, err);
    // A row name with no index gives row number 0.
    std::optional<size_t> index = RowIndexOfName(name);
    // The list part is B_ when the row name contains "_B_" and G_ otherwise. Example: row index 4
    // of a bad-list find in DISC.BIN gives DISC.BIN_5_B_<suffix>.tim.
    const std::string list = name.find("_B_") != std::string::npos ? "B_" : "G_";
    path = FileNamePart(f->file) + "_" + std::to_string(index ? *index + 1 : 0) + "_" + list +
           std::string(NameSuffix(f->entry.header.kind)) + ".tim";
  }
  // WriteEntry is given the find's file, offset and EntrySize, so only the bytes of this one find
  // go to path.
  if (Status s = WriteEntry(f->file, f->offset, EntrySize(f->entry.header), path); !s)
    return Fail(err, s.message());
  out << Shown(out, path) << '\n';
  return kExitOk;
}

int RunBmp(const Args& args, std::ostream& out, std::ostream& err) {
  ExportOptions o;
  if (!ParseExportOptions(args, {.out = true, .clut = true, .borrow = true}, o, err))
    return kExitUsage;
  if (o.positional.size() != 1) return UsageError(err, "bmp");
  Result<OpenedFind> f = OpenNamedFind(o.positional[0], o.lenient, NoticeTo(err));
  if (!f) return Fail(err, f.message());
  const Entry& entry = f->entry;
  if (!entry.decoded())
    return Fail(err, o.positional[0] + " is of kind \"" + std::string(ModeName(entry.header.kind)) +
                         "\", which has no image to edit");
  if (Status c = CheckClut(entry, o.positional[0], o.clut); !c) return Fail(err, c.message());
  const int choices = ClutChoices(entry);
  // --clut is 1-based, and CheckClut has already bounded it. Without it the first CLUT is used.
  const int clut = o.clut ? int(*o.clut) - 1 : 0;
  const bool borrowing = !o.paletteFrom.empty() || !o.paletteAt.empty();
  // Same rule as for png but without the indexed case: a name is needed for a derived path or for
  // the find's own palette file.
  const bool needName =
      o.out.empty() || (UsesPaletteFile(entry.header.kind) && (!borrowing || o.keepPalette));
  const std::string rowName = needName ? RowNameOf(*f, o.work, err) : std::string();
  Result<PaletteTable> palette = ExportPalette(entry, o, f->file, rowName);
  if (!palette) return Fail(err, palette.message());
  // Rendered with the chosen CLUT only. No palette offset or transparency is applied to the
  // editable picture.
  Result<Rendered> shown = Render(entry, *palette, {.clut = clut});
  if (!shown) return Fail(err, shown.message());
  // A find without CLUT puts 0 in the name, and otherwise the 1-based CLUT.
  const std::string bmp =
      o.out.empty() ? EditBaseName(o.work, f->file, rowName, choices ? clut + 1 : 0) + ".bmp"
                    : o.out;
  if (Status s = WriteEditFiles(entry, clut, shown->display, f->file, f->offset, bmp); !s)
    return Fail(err, s.message());
  // Two lines are printed: the BMP, and the template TIM whose path TemplateTimPath derives from
  // it.
  out << Shown(out, bmp) << '\n' << Shown(out, TemplateTimPath(bmp)) << '\n';
  return kExitOk;
}

int RunConvert(const Args& args, std::ostream& out, std::ostream& err) {
  ExportOptions o;
  if (!ParseExportOptions(args, {}, o, err)) return kExitUsage;
  if (o.positional.size() != 1) return UsageError(err, "convert");
  // The path printed is the one ConvertBmpFile reports having written.
  Result<std::string> written = ConvertBmpFile(o.positional[0], o.lenient);
  if (!written) return Fail(err, written.message());
  out << Shown(out, *written) << '\n';
  return kExitOk;
}

}  // namespace zp::cli
