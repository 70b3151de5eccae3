/*
 * Decides where the program writes, using POSIX calls and environment variables. WorkFolderFor
 * uses the program's own folder when RunsInPlace (portable marker or InBuildTree) and
 * FolderWritable both agree, else a ZorbitPlus folder under the documents folder.
 */
#include "core/work_folder.h"

#include <limits.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/file_io.h"

namespace zp {

bool FolderWritable(const std::string& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return false;
  // A read-only mount is refused even where access() would allow writing; creating files in a
  // directory needs both W_OK and X_OK.
  if (vfs.f_flag & ST_RDONLY) return false;
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string DocumentsFolder() {
  const char* home = std::getenv("HOME");
  std::string homeDir = home && *home ? home : "/tmp";
  if (const char* env = std::getenv("XDG_DOCUMENTS_DIR"); env && *env) return env;
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  std::string dirs = (cfg && *cfg ? std::string(cfg) : homeDir + "/.config") + "/user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    // Only lines starting with the key, opening quote included, count; a trailing quote is dropped
    // and a leading $HOME replaced, so "$HOME/Docs" gives the home path plus /Docs.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (!value.empty() && value.back() == '"') value.pop_back();
    if (value.rfind("$HOME", 0) == 0) value = homeDir + value.substr(5);
    if (!value.empty()) return value;
  }
  return homeDir + "/Documents";
}

std::string BuildTree() {
  return ZP_BUILD_TREE;
}

bool RunsInPlace(const std::string& programPath, const std::string& buildTree) {
  const std::string folder = FolderPart(programPath);
  if (folder.empty()) return false;
  return IsRegularFile(folder + kPortableMarker) || InBuildTree(programPath, buildTree);
}

bool InBuildTree(const std::string& programPath, const std::string& buildTree) {
  const std::string folder = FolderPart(programPath);
  if (folder.empty() || buildTree.empty()) return false;
  // Both sides resolved: the build tree may be named through a link.
  char* real = ::realpath(buildTree.c_str(), nullptr);
  if (real == nullptr) return false;
  std::string tree = real;
  std::free(real);
  char* prog = ::realpath(folder.c_str(), nullptr);
  if (prog == nullptr) return false;
  // The slash after both resolved paths keeps a program in /a/build2 from matching a tree
  // /a/build.
  std::string in = std::string(prog) + "/";
  std::free(prog);
  if (tree.empty() || tree.back() != '/') tree += '/';
  return in.compare(0, tree.size(), tree) == 0;
}

std::string WorkFolderFor(const std::string& programPath, const std::string& documentsFolder,
                          const std::string& buildTree) {
  std::string folder = FolderPart(programPath);
  if (!folder.empty() && RunsInPlace(programPath, buildTree) && FolderWritable(folder))
    return folder;
  // Trailing slashes are dropped, so "docs/" and "docs" give the same result.
  std::string docs = documentsFolder;
  while (docs.size() > 1 && docs.back() == '/') docs.pop_back();
  return docs + "/ZorbitPlus/";
}

std::string ProgramPath() {
  std::string buf(4096, '\0');
  // readlink writes no terminator and returns the length; a failure or an empty result gives an
  // empty path.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace zp
