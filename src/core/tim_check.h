// What is wrong with a find's header, in plain words: the rules a header is
// checked against, each with the text that names it. The scanner decides by
// them which list a find goes to; the Info view and the command line show
// the text of the first rule a find breaks ("OK" when it breaks none).
#pragma once

#include <string>

#include "core/tim.h"

namespace zp {

// In the order they are checked, which is the order the text names them.
enum class CheckRule : uint8_t {
  kNone = 0,
  // Bytes 2-3 of the id word are not zero. The scanner never lists such a
  // header; opening one by its offset still works.
  kIdWord,
  // Bits 4-31 of the flag word hold something: a find only the lenient
  // header rule accepts. Listed bad.
  kFlagWord,
  // The image block length is not width x height x 2 + 12. Listed bad.
  kImageLength,
  // The CLUT block length is not colours x CLUTs x 2 + 12. Noted only: it
  // never decides the list, and nothing reads data through it.
  kClutLength,
};

// The first rule `h` breaks, kNone when it breaks none.
CheckRule FirstBrokenRule(const TimHeader& h);

// The text of the first rule `h` breaks, with its numbers, for example
// "image block length 16398, expected 16396 (+2)"; "OK" when it breaks none.
std::string CheckText(const TimHeader& h);

// True when no rule that makes a find bad is broken: the find belongs in the
// good list. For a header the strict rule accepts this is "the image block
// length is right".
bool ListedGood(const TimHeader& h);

// Every bit of the flag word above the pixel mode and the CLUT flag.
inline bool FlagBitsAboveMode(const TimHeader& h) {
  return (FlagWord(h) & ~uint32_t{tim::kModeBits}) != 0;
}

}  // namespace zp
