#include "core/work_folder.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/file_io.h"

namespace zp {

bool FolderWritable(const std::string& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return false;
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
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (!value.empty() && value.back() == '"') value.pop_back();
    if (value.rfind("$HOME", 0) == 0) value = homeDir + value.substr(5);
    if (!value.empty()) return value;
  }
  return homeDir + "/Documents";
}

std::string WorkFolderFor(const std::string& programPath, const std::string& documentsFolder) {
  std::string folder = FolderPart(programPath);
  if (!folder.empty() && FolderWritable(folder)) return folder;
  std::string docs = documentsFolder;
  while (docs.size() > 1 && docs.back() == '/') docs.pop_back();
  return docs + "/ZorbitPlus/";
}

std::string ProgramPath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace zp
