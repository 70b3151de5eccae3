/*
 * Decides whether a result row passes a FindFilter from the row's Name, its Resolution and its
 * list's disc file, without opening any container. Passes applies up to three tests in order:
 * depth and CLUT, then minimum size, then disc text. Each test runs only when the filter restricts
 * it. PassingRows runs Passes over each row from a given position on, and FilteredCounterText
 * formats shown counts beside totals.
 */
#include "scan/find_filter.h"

#include <charconv>
#include <string_view>

#include "core/tim.h"
#include "scan/results_file.h"

namespace zp {
namespace {

// The kind named by a row's Name: the suffix after "<digits>_G_" or "_B_".
uint8_t KindOfName(std::string_view name) {
  // The first underscore is taken to end the digits, and the suffix starts three bytes later, past
  // "_G_" or "_B_"; for "12_G_X" bar is 2 and the suffix is "X". A name too short for that gives
  // kKindNone.
  const size_t bar = name.find('_');
  if (bar == std::string_view::npos || name.size() < bar + 3) return kKindNone;
  return KindOfSuffix(name.substr(bar + 3));
}

// "WxH" as two numbers; false when the text is not of that form.
bool ReadResolution(std::string_view text, uint32_t& width, uint32_t& height) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto w = std::from_chars(begin, begin + x, width);
  auto h = std::from_chars(begin + x + 1, end, height);
  // Both numbers must fill their whole part: "x48" fails on an empty width, and "64x48px" fails
  // because the height stops before "px". Values too large for uint32_t also fail.
  return w.ec == std::errc() && w.ptr == begin + x && h.ec == std::errc() && h.ptr == end;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  // An empty part matches any text. Only ASCII letters fold case.
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < part.size() && Lower(text[at + k]) == Lower(part[k])) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

}  // namespace

KindTraits TraitsOfKind(uint8_t kind) {
  switch (kind) {
    case kKind4Clut:
      return {kDepth4, true};
    case kKind4NoClut:
      return {kDepth4, false};
    case kKind8Clut:
      return {kDepth8, true};
    case kKind8NoClut:
      return {kDepth8, false};
    case kKind16:
      return {kDepth16, false};
    case kKind16Clut:
      return {kDepth16, true};
    case kKind24:
      return {kDepth24, false};
    case kKind24Clut:
      return {kDepth24, true};
    case kKindMixed:
      return {kDepthMixed, false};
    case kKindMixedClut:
      return {kDepthMixed, true};
    default:
      return {};
  }
}

bool FindFilter::Narrows() const {
  return (depths & kEveryDepth) != kEveryDepth || clut != ClutWanted::kAny || minWidth > 0 ||
         minHeight > 0 || !discText.empty();
}

bool FindFilter::Passes(const ResultList& list, const ResultRow& row) const {
  if ((depths & kEveryDepth) != kEveryDepth || clut != ClutWanted::kAny) {
    const KindTraits traits = TraitsOfKind(KindOfName(row.name()));
    // An unknown kind has depth 0, so it fails whenever this block runs, even when only the CLUT
    // is restricted.
    if (!(traits.depth & depths)) return false;
    if (clut == ClutWanted::kWith && !traits.clut) return false;
    if (clut == ClutWanted::kWithout && traits.clut) return false;
  }
  if (minWidth > 0 || minHeight > 0) {
    uint32_t width = 0, height = 0;
    // Once any minimum is set, a row whose Resolution cannot be read fails.
    if (!ReadResolution(row.resolution(), width, height)) return false;
    if (width < minWidth || height < minHeight) return false;
  }
  if (!discText.empty() && !ContainsIgnoringCase(list.DiscFile(row), discText)) return false;
  return true;
}

std::vector<uint32_t> PassingRows(const ResultList& list, const FindFilter& filter, size_t from) {
  std::vector<uint32_t> shown;
  for (size_t at = from; at < list.rows.size(); ++at) {
    // Display positions are stored as uint32_t.
    if (filter.Passes(list, list.rows[at])) shown.push_back(uint32_t(at));
  }
  return shown;
}

std::string FilteredCounterText(size_t goodShown, size_t goodTotal, size_t badShown,
                                size_t badTotal) {
  return std::to_string(goodShown) + " of " + std::to_string(goodTotal) + " (G)/" +
         std::to_string(badShown) + " of " + std::to_string(badTotal) + " (B)";
}

}  // namespace zp
