// The user settings of sections "Main" and "Window" in the settings file: one value with
// their defaults, one table of keys, and the file itself: its place, its
// reader and its writer. Plain C++: the window holds the value, reads it from
// the file when it is first shown and writes it back when it closes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zp::app {

inline constexpr const char* kSettingsSection = "Main";
// The window's layout, kept apart from the settings of section "Main".
inline constexpr const char* kWindowSection = "Window";
// The left column's width as the window is first built.
inline constexpr uint32_t kDefaultListWidth = 312;

// Colour encoding of "BackColor": a direct colour 0x00BBGGRR, or with the top
// bit set a system colour whose index is the low byte.
inline constexpr uint32_t kSystemColourFlag = 0x80000000u;
inline constexpr uint32_t kSystemColourButtonFace = 15;
inline constexpr uint32_t kDefaultBackColor = kSystemColourFlag | kSystemColourButtonFace;

// The settings, each at its default when constructed. The window holds one
// value of them as live state: its check items and check box show it and
// change it, and the code that acts reads it.
struct Settings {
  bool blackTransp = false;  // Transparency check box
  bool extractTims = false;  // "Auto TIM &Extraction (extracted folder)"
  bool checkAssoc = true;    // "&Check TIM Association at Start"
  bool createBak = true;     // "Create &Backup when Replace"
  uint32_t backColor = kDefaultBackColor;
  bool lenient = false;                    // "Lenient Header Check"
  bool writePatches = false;               // "Write Patches Instead of Images"
  uint32_t listWidth = kDefaultListWidth;  // the left column, in pixels

  bool operator==(const Settings&) const = default;
};

// One key of the settings file (section "Main" unless it names another): its name and the setting
// it holds (a flag or a number, the other pointer null); its default is the setting's. A flag is
// written 0 or 1 and read true for any non-zero integer; a number is written
// as a signed 32-bit decimal.
struct SettingKey {
  const char* key;
  bool Settings::*flag;
  uint32_t Settings::*number;
  // A key added later is written into a file that lacks it only when its
  // setting is not at the default, so a file of a user who never changed it
  // stays as it was.
  bool addedAtDefault = true;
  std::string_view section = kSettingsSection;
};

// The keys in the order they are added to a file that lacks them.
inline constexpr auto kSettingKeys = std::to_array<SettingKey>({
    {"BlackTransp", &Settings::blackTransp, nullptr},
    {"ExtractTims", &Settings::extractTims, nullptr},
    {"CheckAssoc", &Settings::checkAssoc, nullptr},
    {"CreateBak", &Settings::createBak, nullptr},
    {"BackColor", nullptr, &Settings::backColor},
    {"Lenient", &Settings::lenient, nullptr},
    {"WritePatches", &Settings::writePatches, nullptr, false},
    {"ListWidth", nullptr, &Settings::listWidth, false, kWindowSection},
});

// Stores `value` into the setting of `key`: a flag is true for non-zero.
constexpr void SetSetting(Settings& s, const SettingKey& key, uint32_t value) {
  if (key.flag) s.*key.flag = value != 0;
  if (key.number) s.*key.number = value;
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
// Replaces the file at `path` atomically by what `merge` makes of its text
// (empty when there is no file yet), making its folder when needed; the
// one way every section of the settings file is written.
Status RewriteSettingsFile(const std::string& path,
                           const std::function<std::string(std::string_view)>& merge);

// The INI integer rule: an optional sign and the decimal digits up to the
// first other character, taken modulo 2^32; no digits read as 0.
uint32_t ParseIniInteger(std::string_view text);

}  // namespace zp::app
