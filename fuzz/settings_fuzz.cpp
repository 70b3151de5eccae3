// The settings-file reader over arbitrary bytes, and the writer on top of
// them: whatever the file holds, writing the settings into it and reading
// them back gives the settings written, writing the same settings again
// changes nothing, and the settings file on disk behaves the same.
//
// Bytes 0-4 are the settings to write (five flags, the colour), the rest is
// the existing file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "core/file_io.h"
#include "fuzz_support.h"

namespace {

using zp::fuzz::Check;

std::string SettingsPath() {
  static const std::string path = zp::fuzz::ScratchFolder("settings_fuzz") + "zorbitp.ini";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  zp::app::Settings wanted;
  wanted.blackTransp = data[0] & 1;
  wanted.extractTims = data[0] & 2;
  wanted.checkAssoc = data[0] & 4;
  wanted.createBak = data[0] & 8;
  wanted.lenient = data[0] & 16;
  std::memcpy(&wanted.backColor, data + 1, 4);
  std::string_view existing(reinterpret_cast<const char*>(data + 5), size - 5);

  zp::app::Settings read = zp::app::ParseSettings(existing);
  (void)read;
  const std::string merged = zp::app::MergeSettings(existing, wanted);
  Check(zp::app::ParseSettings(merged) == wanted, "settings written and read back");
  Check(zp::app::MergeSettings(merged, wanted) == merged, "the same settings written twice");

  const std::string path = SettingsPath();
  Check(zp::WriteFileReplacing(path, std::string(existing)).ok(), "settings file written");
  Check(zp::app::LoadSettings(path) == zp::app::ParseSettings(existing), "settings file read");
  Check(zp::app::SaveSettings(path, wanted).ok(), "settings saved");
  Check(zp::app::LoadSettings(path) == wanted, "saved settings read back");
  return 0;
}
