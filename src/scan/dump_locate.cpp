/*
 * Finds which texture finds an emulator's dump files came from. LocateEmulatorDumps lists the dump
 * files (DumpFiles, with ListPictures walking folders), builds the texture index over the finds,
 * then has LocateDumps parse each file name and look its hashes up, with MatchTexture pairing
 * texupload names with palette rows. Both phases share one progress range: PhaseProgress shifts
 * each phase's steps past the steps of the phase before it.
 */
#include "scan/dump_locate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/file_io.h"

namespace zp {

namespace {

// The extension is what follows the last dot, only when no slash comes after it, lowercased in
// ASCII: "a.PNG" matches, "x.png/file" does not.
bool IsPictureName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "png" || ext == "jpg" || ext == "webp";
}

// The palette rows are looked up once, and only when there is a palette and a find. Per find, its
// own non-image rows come first, then every other row, the find's image rows included; no row at
// all marks the palette missing.
void MatchTexture(TextureIndex& index, const DumpName& name, LocatedDump& out) {
  const std::vector<size_t> finds = index.WithTexture(name.texture);
  std::vector<PaletteRow> rows;
  if (name.HasPalette() && !finds.empty())
    rows = index.RowsWithPalette(name.PaletteWords(), name.palette);
  for (size_t find : finds) {
    if (!name.HasPalette()) {
      out.matches.push_back({find, std::nullopt, false});
      continue;
    }
    const size_t before = out.matches.size();
    for (const PaletteRow& r : rows)
      if (r.find == find && !r.imageRow) out.matches.push_back({find, r, false});
    for (const PaletteRow& r : rows)
      if (r.find != find || r.imageRow) out.matches.push_back({find, r, false});
    if (out.matches.size() == before) out.matches.push_back({find, std::nullopt, true});
  }
}

// The picture files below `folder`, each folder's names in byte order,
// its files before its sub-folders' files. Only the names are needed, so
// the entry types of the listing decide; a symbolic link counts when it
// leads to a file, and links to folders are not followed (no loops).
void ListPictures(const std::string& folder, std::vector<std::string>& files,
                  std::vector<std::string>& errors, int depth) {
  // Past 64 levels the folder is reported and skipped rather than descended.
  constexpr int kMaxDepth = 64;
  if (depth > kMaxDepth) {
    errors.push_back("Cannot list \"" + folder + "\": folders nested too deep");
    return;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    errors.push_back(ErrnoMessage("Cannot list", folder, errno));
    return;
  }
  std::vector<std::string> names, folders;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    unsigned char type = e->d_type;
    // When the listing leaves the type unknown, lstat decides; anything neither folder nor link
    // counts as regular, and an entry lstat fails on is skipped.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      folders.push_back(path);
    } else if ((type == DT_REG || (type == DT_LNK && IsRegularFile(path))) && IsPictureName(name)) {
      names.push_back(path);
    }
  }
  ::closedir(dir);
  // This folder's files are added before any recursion, so they precede the files of its
  // sub-folders.
  std::sort(names.begin(), names.end());
  std::sort(folders.begin(), folders.end());
  files.insert(files.end(), names.begin(), names.end());
  for (const std::string& f : folders) ListPictures(f, files, errors, depth + 1);
}

// A phase of a run of steps: its steps follow the `before` steps of the
// phases before it in `whole`, whose range is set for all of them.
class PhaseProgress : public WorkProgress {
 public:
  // Shares the whole's cancel flag. With 100 finds, the locating phase's SetValue(3) sets the
  // whole to 103.
  PhaseProgress(WorkProgress& whole, uint64_t before)
      : WorkProgress(whole.cancel()), whole_(whole), before_(before) {}
  void SetValue(uint64_t done) override { whole_.SetValue(before_ + done); }
  void SetStatus(std::string_view text) override { whole_.SetStatus(text); }

 private:
  WorkProgress& whole_;
  uint64_t before_;
};

}  // namespace

Result<LocateReport> LocateEmulatorDumps(const ResultLists& lists,
                                         const std::vector<std::string>& dumpPaths, bool lenient,
                                         WorkProgress& progress) {
  std::vector<std::string> errors;
  const std::vector<std::string> dumps = DumpFiles(dumpPaths, errors);
  std::vector<TextureFind> finds = TextureFinds(lists);
  // With 100 finds and 20 dumps, the range is 120: hashing covers steps 0 to 100, locating 100 to
  // 120.
  const uint64_t total = finds.size() + dumps.size();
  progress.SetRange(total);
  PhaseProgress hashing(progress, 0);
  Result<TextureIndex> index = TextureIndex::Build(std::move(finds), lenient, hashing);
  if (!index) return index.status();
  // The second phase's offset is the count of finds the built index holds.
  PhaseProgress locating(progress, index->finds().size());
  std::vector<LocatedDump> located = LocateDumps(*index, dumps, locating);
  // A cancel in either phase leaves partial results; they are dropped and the search declines.
  if (progress.IsCancelled()) return Status::Declined("Stopped");
  return LocateReport{std::move(*index), std::move(located), std::move(errors)};
}

std::vector<std::string> DumpFiles(const std::vector<std::string>& paths,
                                   std::vector<std::string>& errors) {
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    if (!IsDirectory(p)) {
      files.push_back(p);
      continue;
    }
    std::string folder = p;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    ListPictures(folder, files, errors, 0);
  }
  return files;
}

std::vector<LocatedDump> LocateDumps(TextureIndex& index, const std::vector<std::string>& dumps,
                                     WorkProgress& progress) {
  std::vector<LocatedDump> located;
  located.reserve(dumps.size());
  progress.SetRange(dumps.size());
  for (size_t i = 0; i < dumps.size(); ++i) {
    // A cancel ends the loop; the dumps looked up so far are returned.
    if (progress.IsCancelled()) break;
    progress.SetValue(i);
    LocatedDump d;
    d.path = dumps[i];
    Result<DumpName> name = ParseDumpName(DumpTitle(d.path));
    if (!name) {
      d.reason = "name not understood: " + name.message();
    } else {
      d.name = *name;
      if (name->kind == DumpKind::kTexPage) {
        d.reason = "a texture page is hashed from video memory, not from one upload";
      } else if (name->kind == DumpKind::kVramWrite) {
        for (size_t find : index.WithUpload(name->upload))
          d.matches.push_back({find, std::nullopt, false});
      } else {
        MatchTexture(index, *name, d);
      }
      // A texture page already has its reason; this covers names whose hashes matched nothing.
      if (d.reason.empty() && d.matches.empty()) d.reason = "the hash matches no find";
    }
    located.push_back(std::move(d));
  }
  // Marks the phase done, or the point reached when cancelled.
  progress.SetValue(located.size());
  return located;
}

}  // namespace zp
