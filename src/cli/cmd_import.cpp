// The commands that bring edited pictures back: import, import-all; and
// apply-ppf, which applies or undoes a patch written instead of a change.
#include <filesystem>
#include <map>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/export_support.h"
#include "cli/write_support.h"
#include "core/container.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "io/picture_edit.h"
#include "io/picture_manifest.h"
#include "io/ppf.h"
#include "io/write_journal.h"
#include "scan/crc32.h"

namespace zp::cli {

namespace {

// The write settings (--lenient: finds are read by the lenient header
// rule), and the import's own.
struct ImportOptions : WriteSettings {
  // 1-based; absent means the first CLUT.
  std::optional<uint64_t> clut;  // from 1
  ClutRule rule = ClutRule::kKeep;
  bool dryRun = false;
  // Reachable only where --dry-run is allowed, because the parser gates --force on the same flag.
  bool force = false;
  Args positional;
};

struct ImportAllowed {
  bool clut = false;
  bool dryRun = false;
};

bool ParseImportOptions(const Args& args, ImportAllowed allowed, ImportOptions& o,
                        std::ostream& err) {
  bool keep = false, update = false;
  auto option = [&](const std::string& a, OptionValue& value) {
    // Write settings are tried first, so an import-only option can never take one of their names.
    if (OptionStep step = TakeWriteSetting(a, value, o); step != OptionStep::kUnknown) return step;
    if (a == "--keep-clut") {
      keep = true;
    } else if (a == "--update-clut") {
      update = true;
    } else if (allowed.clut && a == "--clut") {
      const std::string* v = value();
      // The assignment is inside the condition. A missing value, or a number ClutNumber refuses,
      // leaves the option refused.
      if (!v || !(o.clut = ClutNumber(*v, err))) return OptionStep::kRefused;
    } else if (allowed.dryRun && a == "--dry-run") {
      o.dryRun = true;
    } else if (allowed.dryRun && a == "--force") {
      o.force = true;
    } else {
      return OptionStep::kUnknown;
    }
    return OptionStep::kTaken;
  };
  if (!ReadOptions(args, o.positional, err, option)) return false;
  // Giving neither flag means keep; giving both is an error.
  if (keep && update) {
    err << "zorbitp-cli: --keep-clut and --update-clut exclude each other\n";
    return false;
  }
  if (o.dryRun && !o.patch.empty()) {
    err << "zorbitp-cli: --dry-run writes nothing, --patch a patch file; give one of them\n";
    return false;
  }
  o.rule = update ? ClutRule::kUpdate : ClutRule::kKeep;
  // Computed only after all options are read, since the settings taken above can change it.
  o.work = WorkFolderOf(o);
  return true;
}

// The palette row a find of kind 41 or 81 is shown through; empty for other
// kinds and for indexed pictures, which never need it.
Result<std::vector<Rgb>> PaletteRowFor(const OpenedFind& f, const PngPicture& picture,
                                       const std::string& work, std::ostream& err) {
  // Returns an empty row for indexed pictures and for kinds without a palette file. Otherwise only
  // the first row of the palette table is used, or an empty row if the table has none.
  if (picture.indexed || !UsesPaletteFile(f.entry.header.kind)) return std::vector<Rgb>{};
  Result<PaletteTable> palette = PaletteOf(f.entry, work, f.file, RowNameOf(f, work, err));
  if (!palette) return palette.status();
  return palette->rows.empty() ? std::vector<Rgb>{} : palette->rows[0];
}

// Example: firstByte 0x100 and endByte 0x200 give "bytes 0x00000100..0x000001ff". Raw images with
// sectors give "sector N", or the first and last as "sectors A..B".
std::string SectorText(const WriteBackResult& r) {
  if (!r.raw || r.sectors.empty())
    return "bytes 0x" + Hex(r.firstByte, 8) + "..0x" + Hex(r.endByte - 1, 8);
  if (r.sectors.size() == 1) return "sector " + std::to_string(r.sectors.front());
  return "sectors " + std::to_string(r.sectors.front()) + ".." + std::to_string(r.sectors.back());
}

}  // namespace

int RunImport(const Args& args, std::ostream& out, std::ostream& err) {
  ImportOptions o;
  if (!ParseImportOptions(args, {.clut = true}, o, err)) return kExitUsage;
  if (o.positional.size() != 2) {
    return UsageError(err, "import");
  }
  // Runs only when the argument parses as a find reference, and it is checked before the find is
  // opened.
  if (std::optional<FindRef> ref = ParseFindRef(o.positional[0]))
    if (std::optional<std::string> refused = RefusedInPlace(ref->file, o.patch))
      return Fail(err, *refused);
  Result<OpenedFind> f = OpenNamedFind(o.positional[0], o.lenient, NoticeTo(err));
  if (!f) return Fail(err, f.message());
  const int choices = ClutChoices(f->entry);
  // The same bound as CheckClut: example, 2 CLUTs with --clut 3 fails.
  if (o.clut && *o.clut > uint64_t(choices))
    return Fail(err, o.positional[0] + " has " + std::to_string(choices) +
                         (choices == 1 ? " CLUT" : " CLUTs") + ", not " + std::to_string(*o.clut));
  const std::string& png = o.positional[1];
  Result<PngPicture> picture = ReadPicture(png);
  if (!picture) return Fail(err, picture.message());
  PictureImport how;
  how.clut = o.clut ? int(*o.clut) - 1 : 0;
  how.rule = o.rule;
  Result<std::vector<Rgb>> row = PaletteRowFor(*f, *picture, o.work, err);
  if (!row) return Fail(err, row.message());
  how.paletteRow = std::move(*row);

  // The container as it was opened: a write refuses one that changed kind
  // or size since.
  const Result<uint64_t> size = RegularFileSize(f->file);
  // A size that cannot be read is passed as nullopt rather than failing here.
  const FindTarget t = WriteTargetOf(
      {f->file, f->offset, EntrySize(f->entry.header), o.lenient, IsRawSectorImage(f->file),
       size ? std::optional<uint64_t>(*size) : std::nullopt},
      o, err);
  Result<EditResult> r = ImportPictureInto(t, *picture, how, png);
  if (!r) return Fail(err, r.message());
  // A picture that changes nothing writes nothing and still exits 0.
  if (r->unchanged) {
    out << Shown(out, png) << " changes nothing; nothing was written\n";
    return kExitOk;
  }
  out << "Imported " << Shown(out, png) << "\n";
  // A plan-only target goes into the patch file given by o.patch. Otherwise the write has already
  // happened and its ranges are printed.
  if (t.planOnly) {
    PatchOutput patch(o.patch);
    patch.Add(r->writeBack);
    if (Status s = patch.Write(out); !s) return Fail(err, s.message());
  } else {
    PrintWritten(r->writeBack, out);
  }
  if (!r->note.empty()) Complain(err, r->note);
  return kExitOk;
}

int RunImportAll(const Args& args, std::ostream& out, std::ostream& err) {
  ImportOptions o;
  if (!ParseImportOptions(args, {.dryRun = true}, o, err)) return kExitUsage;
  if (o.positional.size() != 1) {
    return UsageError(err, "import-all");
  }
  const std::string dir = WithSlash(o.positional[0]);
  Result<PictureManifest> manifest = ReadManifest(dir);
  if (!manifest) return Fail(err, manifest.message());
  // A patch holds one image, so a manifest listing more than one container is refused before any
  // work.
  if (!o.patch.empty() && manifest->containers.size() > 1)
    return Fail(err, "a patch is of one image, and " + dir + kManifestFile + " lists " +
                         std::to_string(manifest->containers.size()) + " containers");

  size_t imported = 0, unchanged = 0, failed = 0;
  bool manifestChanged = false;
  std::optional<PatchOutput> patch;
  if (!o.patch.empty()) patch.emplace(o.patch);
  for (ManifestContainer& c : manifest->containers) {
    // Each failure at the container level counts all of its pictures as failed, and the loop moves
    // on to the next container.
    if (std::optional<std::string> refused = RefusedInPlace(c.path, o.patch)) {
      Complain(err, *refused);
      failed += c.pictures.size();
      continue;
    }
    // A container's part of the batch is one write: locked once, its finds
    // planned against it as it is, then written together under one journal
    // (a kill leaves all of them or none) after one backup.
    const bool writing = !o.dryRun && !patch;
    // One lock is held for all of this container's finds, from planning through the write.
    const Notice notice = NoticeTo(err);
    Result<ContainerLock> lock = ContainerLock::Acquire(c.path, LockOptions{o.wait, notice});
    // RecoverLocked runs on the held lock before the container is read or its CRC taken.
    Status opened = lock ? RecoverLocked(*lock, notice) : lock.status();
    if (!opened) {
      Complain(err, opened.message());
      failed += c.pictures.size();
      continue;
    }
    RemoveStaleScratch(c.path, o.work, lock->since(), notice);
    Result<uint32_t> crc = Crc32OfFile(c.path);
    if (!crc) {
      Complain(err, crc.message());
      failed += c.pictures.size();
      continue;
    }
    // Compared with the CRC recorded at export. Without --force, a changed container gets no
    // imports at all.
    const bool changedSinceExport = *crc != c.crc32;
    if (changedSinceExport && !o.force) {
      err << "zorbitp-cli: \"" << c.path << "\" has changed since the export (CRC-32 "
          << Hex(*crc, 8) << ", the manifest has " << Hex(c.crc32, 8)
          << "); nothing imported into it; --force imports all the same\n";
      failed += c.pictures.size();
      continue;
    }
    // Pictures of a lenient export are of finds only the lenient rule may open.
    const bool lenient = o.lenient || c.lenient;
    OpenOptions open;
    open.lenient = lenient;
    // The container as its CRC was taken: a write refuses one that changes
    // kind or size meanwhile.
    const bool raw = IsRawSectorImage(c.path);
    const Result<uint64_t> sizeNow = RegularFileSize(c.path);
    ChangeSet changes(raw);
    std::vector<std::string> lines;  // told once the container is written
    // Each picture is planned alone, and one that fails is counted and skipped without stopping
    // the others.
    for (const ManifestPicture& p : c.pictures) {
      const std::string png = dir + p.file;
      auto failure = [&](const std::string& message) {
        Complain(err, p.file + ": " + message);
        ++failed;
      };
      Result<PngPicture> picture = ReadPicture(png);
      if (!picture) {
        failure(picture.message());
        continue;
      }
      Result<Entry> entry = OpenEntry(c.path, p.offset, p.entrySize, open);
      // The find must still have the kind and size the manifest recorded. Otherwise the picture
      // would be written over different bytes.
      if (!entry || entry->header.kind != p.kind || EntrySize(entry->header) != p.entrySize) {
        failure("no find of kind " + std::to_string(p.kind) + " and " +
                std::to_string(p.entrySize) + " bytes at " + OffsetText(p.offset) + " of \"" +
                c.path + "\" any more" + (entry ? std::string() : " (" + entry.message() + ")"));
        continue;
      }
      OpenedFind f{c.path, p.offset, std::move(*entry), lenient};
      PictureImport how;
      // Manifest CLUTs are 1-based with 0 for none, and both 0 and 1 map to index 0.
      how.clut = p.clut > 0 ? p.clut - 1 : 0;
      how.rule = o.rule;
      Result<std::vector<Rgb>> row = PaletteRowFor(f, *picture, o.work, err);
      if (!row) {
        failure(row.message());
        continue;
      }
      how.paletteRow = std::move(*row);
      // Planned under the container's lock, written together below.
      FindTarget t = WriteTargetOf({c.path, p.offset, p.entrySize, lenient, raw,
                                    sizeNow ? std::optional<uint64_t>(*sizeNow) : std::nullopt},
                                   o, err);
      // Every picture is only planned here, even when writing, and uses the lock already held.
      t.planOnly = true;
      t.lock = &*lock;
      Result<EditResult> r = ImportPictureInto(t, *picture, how, p.file);
      if (!r) {
        failure(r.message());
        continue;
      }
      if (!r->note.empty()) Complain(err, r->note);
      if (r->unchanged) {
        ++unchanged;
        continue;
      }
      const std::string where = c.path + "@0x" + Hex(p.offset, 8);
      if (o.dryRun) {
        ++imported;
        out << "Would import " << Shown(out, p.file) << " into " << Shown(out, where) << " ("
            << SectorText(r->writeBack) << ")\n"
            << std::flush;  // seen as it happens, also when cut short
      } else if (patch) {
        ++imported;
        patch->Add(r->writeBack);
        out << "Patched " << Shown(out, p.file) << " for " << Shown(out, where) << " ("
            << SectorText(r->writeBack) << ")\n"
            << std::flush;  // seen as it happens, also when cut short
      } else {
        // The change is queued for the batch write below. Its line is printed only if that write
        // succeeds.
        changes.Add(r->writeBack.firstByte, r->writeBack.before, r->writeBack.after);
        lines.push_back("Imported " + Shown(out, p.file) + " into " + Shown(out, where) + " (" +
                        SectorText(r->writeBack) + ")\n");
      }
    }
    // Dry runs, patches and containers with no changed picture write nothing here.
    if (!writing || lines.empty()) continue;
    const std::vector<JournalRun> runs = changes.Runs();
    Status written = Status::Ok();
    // With no runs, written stays Ok and the lines still count as imported.
    if (!runs.empty()) {
      struct stat st {};
      // Fills st, whose size and mode the backup copy uses below.
      Result<bool> kind = ContainerKindForWrite(
          *lock, raw, sizeNow ? std::optional<uint64_t>(*sizeNow) : std::nullopt, st);
      if (!kind) written = kind.status();
      // The backup is of the container before the batch. One that changed
      // since the export (imported into with --force) keeps an existing
      // backup: it may be the only copy from before that change.
      const std::string backupPath = BackupPathOf(c.path);
      std::string backupMade;
      if (written && o.backup) {
        if (changedSinceExport && IsRegularFile(backupPath)) {
          Complain(err, "\"" + c.path + "\" changed since the export; its backup \"" + backupPath +
                            "\" was kept as it was");
        } else if (Status s = CopyToBackup(lock->fd(), uint64_t(st.st_size), st.st_mode, c.path,
                                           backupPath);
                   !s) {
          written = Status::Fail(s.message() + "; nothing was written to \"" + c.path + "\"");
        } else {
          backupMade = backupPath;
        }
      }
      if (written) {
        auto describe = [](uint64_t n) {
          return std::to_string(n) + (n == 1 ? " byte" : " bytes");
        };
        // backupMade is empty when no backup was made in this run.
        written = WriteJournaledRuns(*lock, st, runs, describe, backupMade);
      }
    }
    // A failed batch counts every planned picture of the container as failed.
    if (!written) {
      Complain(err, written.message());
      failed += lines.size();
      continue;
    }
    imported += lines.size();
    for (const std::string& line : lines) out << line << std::flush;  // seen at once
    // The pictures now show the container as it is.
    Result<uint32_t> now = Crc32OfFile(c.path);
    Result<uint64_t> size = RegularFileSize(c.path);
    if (now && size) {
      c.crc32 = *now;
      c.size = *size;
      manifestChanged = true;
    }
  }
  // A patch that fails to write turns every counted import into a failure.
  if (patch && imported > 0) {
    if (Status s = patch->Write(out); !s) {
      Complain(err, s.message());
      failed += imported;
      imported = 0;
    }
  }
  if (manifestChanged) {
    // A manifest that fails to write is only reported and does not change the exit status.
    if (Status s = WriteManifest(dir, *manifest); !s) Complain(err, s.message());
  }
  out << imported << " imported, " << unchanged << " unchanged, " << failed << " failed";
  if (o.dryRun) out << " (dry run: nothing was written)";
  out << "\n";
  // Any failed picture makes the exit status 1, even though the summary was printed.
  return failed ? kExitFailure : kExitOk;
}

int RunApplyPpf(const Args& args, std::ostream& out, std::ostream& err) {
  bool undo = false;
  // By default it waits for the lock, and --no-wait turns that off.
  LockOptions lock{.wait = true, .notice = NoticeTo(err)};
  Args positional;
  auto option = [&](const std::string& a, OptionValue&) {
    if (a == "--undo") {
      undo = true;
    } else if (a == "--no-wait") {
      lock.wait = false;
    } else {
      return OptionStep::kUnknown;
    }
    return OptionStep::kTaken;
  };
  if (!ReadOptions(args, positional, err, option)) return kExitUsage;
  if (positional.size() != 2) {
    return UsageError(err, "apply-ppf");
  }
  // The first argument is the image and the second is the patch file. undo chooses between
  // applying and undoing it.
  Result<PpfApplied> r = ApplyPpf(positional[0], positional[1], undo, lock);
  if (!r) return Fail(err, r.message());
  if (r->unchanged) {
    out << Shown(out, positional[1]) << " changes nothing on " << Shown(out, positional[0])
        << "; nothing was written\n";
    return kExitOk;
  }
  out << (undo ? "Undid " : "Applied ") << Shown(out, positional[1]) << (undo ? " on " : " to ")
      << Shown(out, positional[0]) << ": " << r->records
      << (r->records == 1 ? " record, " : " records, ") << r->bytes
      << (r->bytes == 1 ? " byte" : " bytes") << "\n";
  return kExitOk;
}

}  // namespace zp::cli
