/*
 * Checks a TIM header against an ordered table of rules, each with a test and a text.
 * FirstBrokenRule and CheckText both report the first rule, in table order, whose test finds a
 * fault. ListedGood skips the rules whose listsBad is false. The table follows the CheckRule
 * order.
 */
#include "core/tim_check.h"

#include <cinttypes>
#include <cstdio>

namespace zp {

namespace {

uint32_t IdWord(const TimHeader& h) {
  return uint32_t{h.id} | uint32_t{h.version} << 8 | uint32_t{h.reserved1} << 16 |
         uint32_t{h.reserved2} << 24;
}

uint64_t ExpectedClutLength(const TimHeader& h) {
  return 2 * ClutWords(h) + tim::kBlockHeaderSize;
}

std::string Format(const char* format, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

struct Rule {
  CheckRule rule;
  bool listsBad;
  bool (*broken)(const TimHeader&);
  std::string (*text)(const TimHeader&);
};

// Order matters: the first match decides the text shown, so a header with nonzero id bytes 2-3
// reports that even when its image length is also wrong.
constexpr Rule kRules[] = {
    {CheckRule::kIdWord, true, [](const TimHeader& h) { return (h.reserved1 | h.reserved2) != 0; },
     [](const TimHeader& h) {
       return Format("id word 0x%08" PRIX32 ": bytes 2-3 are not zero", IdWord(h));
     }},
    {CheckRule::kFlagWord, true, FlagBitsAboveMode,
     [](const TimHeader& h) {
       return Format("flag word 0x%08" PRIX32 ": bits above the mode are set (lenient find)",
                     FlagWord(h));
     }},
    {CheckRule::kImageLength, true, [](const TimHeader& h) { return !IsGood(h); },
     [](const TimHeader& h) {
       // Both sides become signed 64-bit values, so a stored length below the expected one gives a
       // negative delta instead of wrapping.
       const int64_t delta =
           static_cast<int64_t>(h.imageLength) - static_cast<int64_t>(ExpectedImageLength(h));
       return Format("image block length %" PRIu32 ", expected %" PRIu64 " (%+" PRId64 ")",
                     h.imageLength, ExpectedImageLength(h), delta);
     }},
    {CheckRule::kClutLength, false,
     [](const TimHeader& h) {
       // Only a CLUT mode with nonzero colour and CLUT counts is checked; e.g. 16 colours x 1 CLUT
       // expects 44.
       return ModeHasClut(h.mode) && HasClut(h) && h.clutLength != ExpectedClutLength(h);
     },
     [](const TimHeader& h) {
       return Format("CLUT block length %" PRIu32 ", expected %" PRIu64, h.clutLength,
                     ExpectedClutLength(h));
     }},
};

const Rule* FirstBroken(const TimHeader& h) {
  for (const Rule& r : kRules)
    if (r.broken(h)) return &r;
  return nullptr;
}

}  // namespace

CheckRule FirstBrokenRule(const TimHeader& h) {
  const Rule* r = FirstBroken(h);
  return r ? r->rule : CheckRule::kNone;
}

std::string CheckText(const TimHeader& h) {
  const Rule* r = FirstBroken(h);
  return r ? r->text(h) : "OK";
}

bool ListedGood(const TimHeader& h) {
  for (const Rule& r : kRules)
    if (r.listsBad && r.broken(h)) return false;
  return true;
}

}  // namespace zp
