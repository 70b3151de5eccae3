#include "scan/dump_locate.h"

#include "core/file_io.h"
#include "scan/folder_list.h"

namespace zp {

namespace {

bool IsPictureName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "png" || ext == "jpg" || ext == "webp";
}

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

}  // namespace

std::vector<std::string> DumpFiles(const std::vector<std::string>& paths,
                                   std::vector<std::string>& errors) {
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    if (!IsDirectory(p)) {
      files.push_back(p);
      continue;
    }
    FolderListing tree = ListFolderTree(p);
    errors.insert(errors.end(), tree.errors.begin(), tree.errors.end());
    for (std::string& f : tree.files)
      if (IsPictureName(f)) files.push_back(std::move(f));
  }
  return files;
}

std::vector<LocatedDump> LocateDumps(TextureIndex& index, const std::vector<std::string>& dumps,
                                     WorkProgress& progress) {
  std::vector<LocatedDump> located;
  located.reserve(dumps.size());
  for (size_t i = 0; i < dumps.size(); ++i) {
    if (progress.Cancelled()) break;
    progress.Step(i, dumps.size());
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
      if (d.reason.empty() && d.matches.empty()) d.reason = "the hash matches no find";
    }
    located.push_back(std::move(d));
  }
  progress.Step(located.size(), dumps.size());
  return located;
}

}  // namespace zp
