/*
 * Turns a PictureManifest into JSON text and back, and stores it as kManifestFile in a folder. The
 * text carries a fixed title and version 1, then a list of containers. Each container has a path,
 * a size, a CRC-32 in 8 hex digits, an optional lenient flag and its pictures. ParseManifest
 * checks every field it reads and fails on the first one that is missing or out of range, naming
 * the file; ReadManifest passes the full path as that name.
 */
#include "io/picture_manifest.h"

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/hex.h"

namespace zp {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kTitle = "zorbitp indexed pictures";
constexpr int kVersion = 1;

// Reads one unsigned field no larger than `max`; false when missing or not such a number.
bool UnsignedField(const Json& object, const char* key, uint64_t max, uint64_t& into) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return false;
  into = it->get<uint64_t>();
  return into <= max;
}

bool StringField(const Json& object, const char* key, std::string& into) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  into = it->get<std::string>();
  return true;
}

// Accepts exactly 8 hex digits in either case with no prefix: "0000001f" gives 31, while "1F" or
// "0x00001F" give nothing.
std::optional<uint32_t> ParseCrc(const std::string& text) {
  if (text.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = (v << 4) | uint32_t(d);
  }
  return v;
}

}  // namespace

std::string ManifestText(const PictureManifest& m) {
  Json containers = Json::array();
  for (const ManifestContainer& c : m.containers) {
    Json pictures = Json::array();
    for (const ManifestPicture& p : c.pictures)
      pictures.push_back(Json{{"file", p.file},
                              {"offset", p.offset},
                              {"entrySize", p.entrySize},
                              {"kind", p.kind},
                              {"clut", p.clut}});
    // The CRC is written as 8 hex digits, the form ParseCrc accepts.
    Json container{{"path", c.path},
                   {"size", c.size},
                   {"crc32", Hex(c.crc32, 8)},
                   {"pictures", std::move(pictures)}};
    // Written only when set: a strict export's manifest stays as it was.
    if (c.lenient) container["lenient"] = true;
    containers.push_back(std::move(container));
  }
  Json root{{"manifest", kTitle}, {"version", kVersion}, {"containers", std::move(containers)}};
  // Paths are kept as bytes: a name that is not UTF-8 is written as it is.
  return root.dump(1, ' ', false, Json::error_handler_t::ignore) + "\n";
}

Result<PictureManifest> ParseManifest(std::string_view text, const std::string& name) {
  auto bad = [&](const std::string& why) {
    return Status::Fail("\"" + name + "\" is not a picture manifest: " + why);
  };
  // Parsing without exceptions yields a discarded value on malformed text, which is caught below
  // along with the non-object case.
  Json root = Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return bad("it is not a JSON object");
  std::string title;
  uint64_t version = 0;
  if (!StringField(root, "manifest", title) || title != kTitle) return bad("no \"manifest\" title");
  // The version is first read as a number of at most 1000, then must equal kVersion exactly.
  if (!UnsignedField(root, "version", 1000, version) || version != kVersion)
    return bad("version is not " + std::to_string(kVersion));
  auto containers = root.find("containers");
  if (containers == root.end() || !containers->is_array()) return bad("no \"containers\" list");
  PictureManifest m;
  for (const Json& c : *containers) {
    if (!c.is_object()) return bad("a container is not an object");
    ManifestContainer mc;
    std::string crc;
    uint64_t size = 0;
    if (!StringField(c, "path", mc.path) || mc.path.empty()) return bad("a container has no path");
    // Any unsigned 64-bit size is allowed.
    if (!UnsignedField(c, "size", UINT64_MAX, size)) return bad("\"" + mc.path + "\" has no size");
    mc.size = size;
    if (!StringField(c, "crc32", crc) || !ParseCrc(crc))
      return bad("\"" + mc.path + "\" has no CRC-32 of 8 hex digits");
    mc.crc32 = *ParseCrc(crc);
    // A missing "lenient" leaves mc.lenient at its default; a present one must be a JSON boolean.
    if (auto lenient = c.find("lenient"); lenient != c.end()) {
      if (!lenient->is_boolean())
        return bad("\"" + mc.path + "\" has a \"lenient\" that is not true or false");
      mc.lenient = lenient->get<bool>();
    }
    auto pictures = c.find("pictures");
    if (pictures == c.end() || !pictures->is_array())
      return bad("\"" + mc.path + "\" has no \"pictures\" list");
    for (const Json& p : *pictures) {
      if (!p.is_object()) return bad("a picture is not an object");
      ManifestPicture mp;
      uint64_t kind = 0, clut = 0;
      // A file name must be a single non-empty component with no '/', and it may not be "." or
      // "..".
      if (!StringField(p, "file", mp.file) || mp.file.empty() ||
          mp.file.find('/') != std::string::npos || mp.file == "." || mp.file == "..")
        return bad("a picture has no plain file name");
      // A kind must fit in a byte and a CLUT number may be at most 1024; the CLUT is stored as
      // read.
      if (!UnsignedField(p, "offset", UINT64_MAX, mp.offset) ||
          !UnsignedField(p, "entrySize", UINT64_MAX, mp.entrySize) ||
          !UnsignedField(p, "kind", 255, kind) || !UnsignedField(p, "clut", 1024, clut))
        return bad("\"" + mp.file + "\" lacks its offset, entry size, kind or CLUT");
      mp.kind = uint8_t(kind);
      mp.clut = int(clut);
      mc.pictures.push_back(std::move(mp));
    }
    m.containers.push_back(std::move(mc));
  }
  return m;
}

Status WriteManifest(const std::string& folder, const PictureManifest& manifest) {
  // The folder is made first, and a slash is added only when missing, so "out" and "out/" give the
  // same path.
  if (Status s = MakeDirs(folder); !s) return s;
  std::string f = folder;
  if (!f.empty() && f.back() != '/') f += '/';
  return WriteFileReplacing(f + kManifestFile, ManifestText(manifest));
}

Result<PictureManifest> ReadManifest(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kManifestFile;
  // A read failure comes back as ReadWholeFile words it; otherwise the bytes are viewed as text in
  // place.
  Result<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  if (!bytes) return bytes.status();
  return ParseManifest(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
}

}  // namespace zp
