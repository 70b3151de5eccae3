/*
 * Registers the program per user as the handler for TIM files on a freedesktop-style desktop.
 * XdgPlacesFromEnvironment picks the data and config folders from the XDG variables or the home
 * folder, and AssociationFilesFor turns them into four file paths. Associate then writes the MIME
 * package, the optional icon, a desktop entry whose Exec line comes from ExecCommandFor, and a
 * mimeapps list with this entry first, in that order, stopping at the first failure.
 * AssociationInPlace reads the entry back through the same key-file helpers that MergeMimeApps
 * uses.
 */
#include "app/association.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/file_io.h"
#include "core/text.h"

// The current environment handed to each spawned tool by posix_spawnp.
extern char** environ;

namespace zp::app {

namespace {

constexpr std::string_view kDesktopEntryGroup = "Desktop Entry";
constexpr std::string_view kDefaultApplicationsGroup = "Default Applications";

constexpr std::string_view kMimePackage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"image/x-psx-tim\">\n"
    "    <comment>Tim File Format</comment>\n"
    "    <acronym>TIM</acronym>\n"
    "    <expanded-acronym>PlayStation texture image</expanded-acronym>\n"
    "    <generic-icon name=\"image-x-generic\"/>\n"
    "    <glob pattern=\"*.tim\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// An unset or relative value gives an empty string, so the caller falls back to its home-based
// default.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value && value[0] == '/') return value;
  return {};
}

// A lone "/" is kept so the root never becomes empty; "/home/u//" gives "/home/u".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// $HOME, else the home folder of the user's account entry.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return WithoutTrailingSlash(home);
  // Room for the account entry's strings; if getpwuid_r fails or finds nothing, the result falls
  // through to "/".
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return WithoutTrailingSlash(found->pw_dir);
  }
  return "/";
}

// True for well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence needs bytes i+1 through i+extra. A lone 0xC3 as the last byte gives i=0,
    // extra=1, size=1 and is refused.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Refuses overlong forms by the smallest value each length may carry: C0 80 decodes to 0,
    // below 0x80, and is refused.
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool IsGroupHeader(std::string_view line) {
  return !line.empty() && line.front() == '[' && line.back() == ']';
}

bool IsGroup(std::string_view line, std::string_view name) {
  // The name between the brackets must match exactly; blanks inside the brackets are not trimmed.
  return IsGroupHeader(line) && line.substr(1, line.size() - 2) == name;
}

// The key of a "Key=Value" line (blanks around '=' ignored); empty otherwise.
std::string_view KeyOf(std::string_view line) {
  // Comment lines and lines without '=' give an empty key, so they match no real key.
  if (line.empty() || line.front() == '#') return {};
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : Trim(line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
  // Only called on lines whose key matched, so '=' is present. Leading blanks are dropped and
  // trailing ones kept.
  std::string_view value = line.substr(line.find('=') + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value;
}

// Runs a tool found in PATH with its output discarded; false when it is not
// installed or fails. No shell is involved.
bool RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // posix_spawnp takes non-const pointers; the strings in args outlive the call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three standard streams go to /dev/null, so a tool can neither block on input nor print.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // A wait interrupted by a signal is retried; any other error counts as failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // Only a normal exit with status 0 counts as success; death by a signal is failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Status WriteInFolder(const std::string& path, std::string_view text) {
  // The folder is made first because WriteFileReplacing is only given the file path.
  if (Status made = MakeDirs(FolderPart(path)); !made) return made;
  return WriteFileReplacing(path, std::string(text));
}

}  // namespace

XdgPlaces XdgPlacesFromEnvironment() {
  std::string home = HomeFolder();
  // The "/" fallback becomes an empty home, so the defaults read "/.local/share" and not
  // "//.local/share".
  if (home == "/") home.clear();
  XdgPlaces places;
  places.dataHome = AbsoluteEnv("XDG_DATA_HOME");
  if (places.dataHome.empty()) places.dataHome = home + "/.local/share";
  places.configHome = AbsoluteEnv("XDG_CONFIG_HOME");
  if (places.configHome.empty()) places.configHome = home + "/.config";
  // Trailing slashes are stripped after the fallback, so XDG_DATA_HOME="/x/" gives "/x/mime/..."
  // with no doubled slash.
  places.dataHome = WithoutTrailingSlash(places.dataHome);
  places.configHome = WithoutTrailingSlash(places.configHome);
  return places;
}

AssociationFiles AssociationFilesFor(const XdgPlaces& places) {
  AssociationFiles files;
  files.mimePackage = places.dataHome + "/mime/packages/" + kTimMimePackageFile;
  files.desktopEntry = places.dataHome + "/applications/" + kDesktopEntryFile;
  files.icon = places.dataHome + "/icons/hicolor/scalable/apps/" + kIconName + ".svg";
  files.mimeApps = places.configHome + "/" + kMimeAppsFile;
  return files;
}

Result<std::string> ExecCommandFor(const std::string& programPath) {
  if (programPath.empty()) {
    return Status::Fail("the program's own path is unknown, so no desktop entry can run it");
  }
  if (!IsUtf8(programPath)) {
    return Status::Fail("the program path \"" + programPath +
                        "\" cannot be written into a desktop entry: it is not UTF-8 text");
  }
  // Two layers: inside the double quotes '"', '`', '$' and '\' take a
  // backslash, and '%' is doubled so it is no field code; then the string
  // escapes of the key file format apply on top ("\\", "\n", "\t", "\r").
  std::string command = "\"";
  // Example: "/a$b" becomes the text "/a\\$b" inside quotes; reading the key file leaves "\$", and
  // the Exec quoting then leaves "$". A backslash takes four for the same reason.
  for (char c : programPath) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '`' || c == '$') {
      command += "\\\\";
      command += c;
    } else if (c == '\\') {
      command += "\\\\\\\\";
    } else if (c == '%') {
      command += "%%";
    } else if (c == '\n') {
      command += "\\n";
    } else if (c == '\t') {
      command += "\\t";
    } else if (c == '\r') {
      command += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      return Status::Fail("the program path \"" + programPath +
                          "\" cannot be written into a desktop entry: it holds a control "
                          "character");
    } else {
      command += c;
    }
  }
  // %f makes the desktop pass one file per invocation.
  command += "\" %f";
  return command;
}

std::string_view TimMimePackageText() {
  return kMimePackage;
}

std::string DesktopEntryText(std::string_view execCommand) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.4\n";
  text += "Name=Zorbit+\n";
  text += "GenericName=TIM Texture Viewer\n";
  text += "Comment=Tim File Format\n";
  text.append("Icon=").append(kIconName).append("\n");
  text.append("Exec=").append(execCommand).append("\n");
  text += "Terminal=false\n";
  text.append("MimeType=").append(kTimMimeType).append(";\n");
  text += "Categories=Graphics;Viewer;\n";
  return text;
}

std::string MergeMimeApps(std::string_view existing) {
  std::vector<std::string_view> lines = TextLines(existing);
  std::vector<std::string> out(lines.begin(), lines.end());
  const std::string ours = kDesktopEntryFile;

  // Example: an old value "a.desktop; ours ;b.desktop" gives "ours;a.desktop;b.desktop;". Blank
  // ids and repeats of this entry are dropped.
  auto entryFor = [&](std::string_view oldValue) {
    // This program first; the others keep their order behind it.
    std::string value = ours + ";";
    while (!oldValue.empty()) {
      size_t semi = oldValue.find(';');
      std::string_view id = Trim(oldValue.substr(0, semi));
      if (!id.empty() && id != ours) value.append(id).append(";");
      if (semi == std::string_view::npos) break;
      oldValue.remove_prefix(semi + 1);
    }
    return std::string(kTimMimeType).append("=").append(value);
  };

  // Only the first [Default Applications] group is used; later ones are left as they are.
  size_t group = out.size();
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsGroup(Trim(out[i]), kDefaultApplicationsGroup)) {
      group = i;
      break;
    }
  }
  if (group == out.size()) {
    // Keeps one blank line between the old text and the new group.
    if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
    out.push_back("[" + std::string(kDefaultApplicationsGroup) + "]");
    out.push_back(entryFor({}));
  } else {
    // The group runs up to the next header or the end of the text.
    size_t end = group + 1;
    while (end < out.size() && !IsGroupHeader(Trim(out[end]))) ++end;
    bool done = false;
    for (size_t i = group + 1; i < end && !done; ++i) {
      // Only the first line with the TIM type is rewritten; any later duplicate in the group
      // stays.
      if (KeyOf(out[i]) == kTimMimeType) {
        out[i] = entryFor(ValueOf(out[i]));
        done = true;
      }
    }
    if (!done) {
      size_t at = end;
      while (at > group + 1 && Trim(out[at - 1]).empty()) --at;
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), entryFor({}));
    }
  }
  std::string text;
  // Every line, the last included, ends with "\n".
  for (const std::string& line : out) text += line + "\n";
  return text;
}

std::string DesktopEntryValue(std::string_view entryText, std::string_view key) {
  bool inGroup = false;
  // Lines are not trimmed here, so an indented header or key is not recognised.
  for (std::string_view line : TextLines(entryText)) {
    if (IsGroupHeader(line)) {
      inGroup = IsGroup(line, kDesktopEntryGroup);
      continue;
    }
    // The first matching key in the [Desktop Entry] group wins. A missing key and an empty value
    // both give "".
    if (inGroup && KeyOf(line) == key) return std::string(ValueOf(line));
  }
  return {};
}

bool AssociationInPlace(const XdgPlaces& places, const std::string& programPath) {
  const AssociationFiles files = AssociationFilesFor(places);
  // The icon and mimeapps files are not checked; only the package and the entry must exist.
  if (!IsRegularFile(files.mimePackage) || !IsRegularFile(files.desktopEntry)) return false;
  auto expected = ExecCommandFor(programPath);
  if (!expected) return false;
  auto entry = ReadWholeFile(files.desktopEntry);
  if (!entry) return false;
  std::string_view text(reinterpret_cast<const char*>(entry->data()), entry->size());
  // An entry written for a different program path, or edited by hand, reports false.
  return DesktopEntryValue(text, "Exec") == *expected;
}

Status Associate(const XdgPlaces& places, const std::string& programPath,
                 std::string_view iconSvg) {
  // The Exec command is built before any write, so a path that cannot be written leaves every file
  // untouched.
  auto command = ExecCommandFor(programPath);
  if (!command) return command.status();
  const AssociationFiles files = AssociationFilesFor(places);

  if (Status s = WriteInFolder(files.mimePackage, kMimePackage); !s) return s;
  if (!iconSvg.empty()) {
    if (Status s = WriteInFolder(files.icon, iconSvg); !s) return s;
  }
  if (Status s = WriteInFolder(files.desktopEntry, DesktopEntryText(*command)); !s) return s;

  std::string mimeApps;
  // A missing mimeapps file starts from empty text. A read failure stops here, after the earlier
  // files are already written.
  if (IsRegularFile(files.mimeApps)) {
    auto bytes = ReadWholeFile(files.mimeApps);
    if (!bytes) return bytes.status();
    mimeApps.assign(bytes->begin(), bytes->end());
  }
  if (Status s = WriteInFolder(files.mimeApps, MergeMimeApps(mimeApps)); !s) return s;

  // The databases only speed up lookups; a desktop without the tools reads
  // the files themselves, so a missing tool is no failure.
  RunTool({"update-mime-database", places.dataHome + "/mime"});
  // Both tools' results are ignored; see the comment above.
  RunTool({"update-desktop-database", places.dataHome + "/applications"});
  return Status::Ok();
}

}  // namespace zp::app
