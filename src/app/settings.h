// The user settings of section "Main" in the settings file, one table of
// keys and defaults, and the file itself: its place, its reader and its
// writer. Plain C++: the window
// copies the values into its controls when it is first shown and back out
// when it closes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zp::app {

inline constexpr const char* kSettingsSection = "Main";
inline constexpr const char* kKeyBlackTransp = "BlackTransp";
inline constexpr const char* kKeyExtractTims = "ExtractTims";
inline constexpr const char* kKeyCheckAssoc = "CheckAssoc";
inline constexpr const char* kKeyCreateBak = "CreateBak";
inline constexpr const char* kKeyBackColor = "BackColor";
inline constexpr const char* kKeyLenient = "Lenient";
inline constexpr const char* kKeyWritePatches = "WritePatches";

// Colour encoding of "BackColor": a direct colour 0x00BBGGRR, or with the top
// bit set a system colour whose index is the low byte.
inline constexpr uint32_t kSystemColourFlag = 0x80000000u;
inline constexpr uint32_t kSystemColourButtonFace = 15;
inline constexpr uint32_t kDefaultBackColor = kSystemColourFlag | kSystemColourButtonFace;

// The settings, each at its default (from kSettingKeys) when constructed.
struct Settings {
  bool blackTransp;  // Transparency check box
  bool extractTims;  // "Auto TIM &Extraction (extracted folder)"
  bool checkAssoc;   // "&Check TIM Association at Start"
  bool createBak;    // "Create &Backup when Replace"
  uint32_t backColor;
  bool lenient;       // "Lenient Header Check"
  bool writePatches;  // "Write Patches Instead of Images"

  constexpr Settings();
  bool operator==(const Settings&) const = default;
};

// One key of section "Main": its name, the setting it holds (a flag or a
// number, the other pointer null) and the setting's default. A flag is
// written 0 or 1 and read true for any non-zero integer; a number is written
// as a signed 32-bit decimal.
struct SettingKey {
  const char* key;
  bool Settings::*flag;
  uint32_t Settings::*number;
  uint32_t byDefault;
  // A key added later is written into a file that lacks it only when its
  // setting is not at the default, so a file of a user who never changed it
  // stays as it was.
  bool addedAtDefault = true;
};

// The keys in the order they are added to a file that lacks them.
inline constexpr std::array<SettingKey, 7> kSettingKeys = {{
    {kKeyBlackTransp, &Settings::blackTransp, nullptr, 0},
    {kKeyExtractTims, &Settings::extractTims, nullptr, 0},
    {kKeyCheckAssoc, &Settings::checkAssoc, nullptr, 1},
    {kKeyCreateBak, &Settings::createBak, nullptr, 1},
    {kKeyBackColor, nullptr, &Settings::backColor, kDefaultBackColor},
    {kKeyLenient, &Settings::lenient, nullptr, 0},
    {kKeyWritePatches, &Settings::writePatches, nullptr, 0, false},
}};

// Stores `value` into the setting of `key`: a flag is true for non-zero.
constexpr void SetSetting(Settings& s, const SettingKey& key, uint32_t value) {
  if (key.flag) s.*key.flag = value != 0;
  if (key.number) s.*key.number = value;
}

constexpr Settings::Settings()
    : blackTransp(false),
      extractTims(false),
      checkAssoc(false),
      createBak(false),
      backColor(0),
      lenient(false),
      writePatches(false) {
  for (const SettingKey& key : kSettingKeys) SetSetting(*this, key, key.byDefault);
}

// The default of the flag `member`: the state at start of the item or check
// box that shows it.
constexpr bool FlagDefault(bool Settings::*member) {
  return Settings{}.*member;
}

// The settings file for a program at `programPath` whose work folder is
// `workFolder` (ending in '/'): the program's file name with its extension
// replaced by ".ini", or ".ini" appended when it has none.
std::string SettingsPathFor(const std::string& programPath, const std::string& workFolder);

// Reads the settings out of the bytes of an INI file. Every key that is
// missing keeps its default; nothing in the bytes can make this fail.
Settings ParseSettings(std::string_view bytes);

// `existing` (the current file's bytes, possibly empty) with the keys of
// section "Main" set to `settings`. Other sections, keys and comments stay;
// keys missing from the section are added in their fixed order (a key added
// later only when its setting is not at the default). Lines end in CR LF.
std::string MergeSettings(std::string_view existing, const Settings& settings);

// The file at `path` read with ParseSettings; a missing or unreadable file
// gives the defaults.
Settings LoadSettings(const std::string& path);

// Writes `settings` into the file at `path` (replacing it atomically), keeping
// whatever else the file holds.
Status SaveSettings(const std::string& path, const Settings& settings);

// The INI integer rule: an optional sign and the decimal digits up to the
// first other character, taken modulo 2^32; no digits read as 0.
uint32_t ParseIniInteger(std::string_view text);

}  // namespace zp::app
