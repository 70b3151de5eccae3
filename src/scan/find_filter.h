// Narrowing a result list to the finds a user asks for: by bit depth, with
// or without a CLUT, by a smallest width and height, and by a text in the
// disc file's path. Everything is read from the row as listed (the kind from
// its Name, the size from its Resolution), so narrowing a list of millions
// of rows reads no container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/result_lists.h"

namespace zp {

// The bit depths a filter lets through, one bit each.
enum FindDepth : uint8_t {
  kDepth4 = 1,
  kDepth8 = 2,
  kDepth16 = 4,
  kDepth24 = 8,
  kDepthMixed = 16,
  kEveryDepth = 31,
};

enum class ClutWanted : uint8_t { kAny, kWith, kWithout };

struct FindFilter {
  uint8_t depths = kEveryDepth;
  ClutWanted clut = ClutWanted::kAny;
  uint32_t minWidth = 0;  // pixels, as the Resolution column gives them
  uint32_t minHeight = 0;
  std::string discText;  // found anywhere in the disc file, ignoring case

  // False when every row passes.
  bool Narrows() const;
  // Whether the row of `list` passes. A row whose Name names no known kind
  // passes the depth and CLUT tests only when they let everything through;
  // one without a disc file fails a disc text.
  bool Passes(const ResultList& list, const ResultRow& row) const;
};

// The display positions of the rows of `list` that pass, from display
// position `from` on, in display order.
std::vector<uint32_t> PassingRows(const ResultList& list, const FindFilter& filter,
                                  size_t from = 0);

// The counter of the lists while a filter narrows them:
// "<shown> of <total> (G)/<shown> of <total> (B)".
std::string FilteredCounterText(size_t goodShown, size_t goodTotal, size_t badShown,
                                size_t badTotal);

// The depth bit and whether a CLUT comes with it, for a kind code; depth 0
// for an unknown kind.
struct KindTraits {
  uint8_t depth = 0;
  bool clut = false;
};
KindTraits TraitsOfKind(uint8_t kind);

}  // namespace zp
