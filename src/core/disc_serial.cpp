/*
 * Finds a disc's serial: DiscSerial looks up SYSTEM.CNF in the ISO tree and reads at most
 * kMaxSystemCnfBytes of it. BootFileOfSystemCnf takes the BOOT path from that text, DiscSerial
 * checks that the path is on the disc, and SerialOfBootFile turns it into a serial that can name a
 * folder.
 */
#include "core/disc_serial.h"

#include <vector>

#include "core/disc_file_data.h"

namespace zp {

namespace {

bool Dropped(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBootKey(std::string_view key) {
  constexpr std::string_view kBoot = "BOOT";
  if (key.size() != kBoot.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (Upper(key[i]) != kBoot[i]) return false;
  return true;
}

}  // namespace

std::optional<std::string> BootFileOfSystemCnf(std::string_view text) {
  size_t start = 0;
  // The <= lets the text after the last newline be read as a line, and an empty text as one empty
  // line; start then passes size and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line;
    for (char c : text.substr(start, end - start))
      if (!Dropped(c)) line += c;
    start = end + 1;
    const size_t equals = line.find('=');
    // Only the first line whose key is exactly BOOT counts; "BOOT2=..." has a five-letter key and
    // is skipped.
    if (equals == std::string::npos || !IsBootKey(std::string_view(line).substr(0, equals)))
      continue;
    std::string_view value = std::string_view(line).substr(equals + 1);
    if (value.starts_with("cdrom:")) value.remove_prefix(6);
    while (!value.empty() && (value.front() == '\\' || value.front() == '/'))
      value.remove_prefix(1);
    const size_t semicolon = value.rfind(';');
    if (semicolon != std::string_view::npos) value = value.substr(0, semicolon);
    return std::string(value);
  }
  return std::nullopt;
}

std::string SerialOfBootFile(std::string_view bootFile) {
  // Only '\' counts as a separator here; any '/' left in the path stays in the serial, and
  // DiscSerial then rejects it.
  const size_t slash = bootFile.rfind('\\');
  if (slash != std::string_view::npos) bootFile.remove_prefix(slash + 1);
  std::string serial;
  for (char c : bootFile) {
    if (c == '.') continue;
    serial += c == '_' ? '-' : Upper(c);
  }
  return serial;
}

Result<std::string> DiscSerial(const std::string& image, const iso::DiscTree& tree) {
  const std::string where = "\"" + image + "\"";
  const iso::DiscFile* cnf = iso::FindFile(tree, "SYSTEM.CNF");
  if (!cnf) return Status::Fail(where + " has no SYSTEM.CNF");
  Result<std::vector<uint8_t>> bytes = iso::ReadFileData(image, tree, *cnf, kMaxSystemCnfBytes);
  if (!bytes) return bytes.status();
  const std::string text(bytes->begin(), bytes->end());
  const std::optional<std::string> boot = BootFileOfSystemCnf(text);
  if (!boot) return Status::Fail("the SYSTEM.CNF of " + where + " has no BOOT line");
  if (!iso::FindFile(tree, *boot))
    return Status::Fail("the executable \"" + *boot + "\" that the SYSTEM.CNF of " + where +
                        " names is not on the disc");
  const std::string serial = SerialOfBootFile(*boot);
  // A boot path like "DATA/SLUS_005.94" passes the lookup, since FindFile splits on '/', but it
  // gives "DATA/SLUS-00594", which would be a nested folder.
  if (serial.empty() || serial.find('/') != std::string::npos)
    return Status::Fail("the executable \"" + *boot + "\" of " + where +
                        " gives no serial that can name a folder");
  return serial;
}

}  // namespace zp
