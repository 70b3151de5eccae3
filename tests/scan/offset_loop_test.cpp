// The fast offset loop against the plain per-index loop, over generated and
// real inputs, plain and raw; and the header rules on small fixtures.
#include "scan/offset_loop.h"

#include <gtest/gtest.h>

#include "core/sector_header.h"
#include "core/tim_check.h"

#include <algorithm>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

#include "support/reference_scan.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

using test::ReferenceFind;
using test::ReferenceScan;
using test::TimSpec;

ReferenceFind ToReference(const LoopFind& f) {
  const TimHeader& h = f.header;
  return {f.offset, h.kind, ListedGood(h), EntrySize(h), h.widthPixels, h.imageHeight};
}

// The loop driven the way the scanner drives it: pieces of `chunk` indices.
std::vector<ReferenceFind> FastScan(const Container& c, uint64_t chunk, bool lenient = false) {
  std::vector<ReferenceFind> finds;
  OffsetLoop loop(c, lenient);
  LoopFind f;
  while (!loop.done()) {
    uint64_t limit = (loop.next() / chunk + 1) * chunk;
    for (uint64_t from = loop.next(); loop.NextFind(limit, f); from = loop.next()) {
      // The index that made the find: in the range asked for, and the one
      // whose candidate position is the find (in a raw image the payload
      // end's index reaches the next payload start too).
      EXPECT_GE(f.index, from);
      EXPECT_LT(f.index, limit);
      // Index 0 examines the first payload byte: 24, or 16 in a Mode 1 sector.
      const uint64_t lead = c.raw ? (c.data[sector::kModeOffset] == 1 ? 16 : 24) : 0;
      const uint64_t own = f.offset - lead;
      // A payload end's index: 2064 in a Mode 1 sector, else 2072.
      const uint64_t before = f.offset - f.offset % sector::kSize - sector::kSize;
      const bool onStart = c.raw && f.offset >= sector::kSize &&
                           f.offset % sector::kSize ==
                               (c.data[f.offset - f.offset % sector::kSize + 15] == 1 ? 16u : 24u);
      const uint64_t endBefore = onStart ? before + (c.data[before + 15] == 1 ? 2064 : 2072) : 0;
      EXPECT_TRUE(f.index == own || (onStart && lead + f.index == endBefore))
          << "find at " << f.offset << " from index " << f.index;
      finds.push_back(ToReference(f));
    }
  }
  return finds;
}

Container MakeContainer(const std::vector<uint8_t>& bytes, bool raw) {
  return Container{bytes.data(), bytes.size(), raw};
}

// Compares the fast loop (in several piece sizes, with each vector filter)
// with the reference and returns the number of finds.
size_t ExpectSameFinds(const std::vector<uint8_t>& bytes, bool raw, const std::string& what,
                       bool lenient = false) {
  Container c = MakeContainer(bytes, raw);
  std::vector<ReferenceFind> expected = ReferenceScan(c, lenient);
  struct Variant {
    uint64_t chunk;
    VectorFilter filter;
  };
  const Variant variants[] = {{uint64_t{1} << 40, VectorFilter::kBest},
                              {uint64_t{1} << 40, VectorFilter::kSse2},
                              {uint64_t{1} << 40, VectorFilter::kNone},
                              {1, VectorFilter::kBest},
                              {7, VectorFilter::kBest},
                              {2352, VectorFilter::kBest}};
  for (const Variant& v : variants) {
    SetVectorFilter(v.filter);
    std::vector<ReferenceFind> got = FastScan(c, v.chunk, lenient);
    SetVectorFilter(VectorFilter::kBest);
    std::string variant = std::string(lenient ? " lenient" : "") + " (chunk " +
                          std::to_string(v.chunk) + ", filter " + std::to_string(int(v.filter)) +
                          ")";
    EXPECT_EQ(got.size(), expected.size()) << what << variant;
    for (size_t k = 0; k < std::min(got.size(), expected.size()); ++k) {
      if (!(got[k] == expected[k])) {
        ADD_FAILURE() << what << variant << ": find " << k << " at " << got[k].offset
                      << ", expected at " << expected[k].offset;
        break;
      }
    }
  }
  return expected.size();
}

std::vector<uint8_t> SmallTimStream(std::mt19937& rng) {
  // Small headers of every mode, with sizes that keep many of them inside.
  static const uint8_t kModes[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12};
  TimSpec s{.seed = 1};
  s.mode = kModes[rng() % 10];
  s.width = static_cast<uint16_t>(1 + rng() % 6);
  s.height = static_cast<uint16_t>(1 + rng() % 4);
  s.clutColours = static_cast<uint16_t>(1 + rng() % 20);
  s.clutCount = static_cast<uint16_t>(1 + rng() % 3);
  s.imageLengthDelta = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 30) - 15 : 0;
  s.seed = rng();
  return test::BuildTim(s);
}

// A stream of small TIMs with random damage: bytes replaced by 0x10, 0, 1 or
// anything, and pieces cut short, so near-valid headers abound.
std::vector<uint8_t> NearValidBytes(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> out;
  while (out.size() < size) {
    std::vector<uint8_t> t = SmallTimStream(rng);
    if (rng() % 4 == 0) t.resize(rng() % t.size());
    for (uint8_t& b : t) {
      uint32_t r = rng() % 100;
      if (r < 2)
        b = 0x10;
      else if (r < 4)
        b = 0;
      else if (r < 5)
        b = 1;
      else if (r < 6)
        b = static_cast<uint8_t>(rng());
    }
    out.insert(out.end(), t.begin(), t.end());
    for (uint32_t gap = rng() % 6; gap > 0; --gap) out.push_back(static_cast<uint8_t>(rng() % 3));
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> AlphabetBytes(std::mt19937& rng, size_t size) {
  static const uint8_t kAlphabet[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x10, 0x01,
                                      0x02, 0x03, 0x08, 0x09, 0x0B, 0x04, 0x0C};
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = kAlphabet[rng() % sizeof kAlphabet];
  return out;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// A raw image of `sectors` sectors whose every byte after the sync comes from
// `bytes` (gaps included, so gap positions carry headers too).
std::vector<uint8_t> AsRawImage(std::vector<uint8_t> bytes) {
  sector::WriteHeader(bytes.data(), 0, sector::kMode2);
  return bytes;
}

// Plants small TIMs where the raw candidate order is subtle: on payload
// starts (reached twice, the first time before the gap ahead of them), in
// the gaps, and right before payload ends.
std::vector<uint8_t> PlantAtBoundaries(std::mt19937& rng, std::vector<uint8_t> image) {
  // From the last sector back, so a TIM that crosses into the next sector is
  // not overwritten by that sector's plants.
  uint64_t sectors = image.size() / sector::kSize;
  for (uint64_t n = sectors - 1; n >= 1; --n) {
    uint64_t base = n * sector::kSize;
    uint64_t spots[] = {base + sector::kPayloadOffset,
                        base - sector::kSize + sector::kPayloadEnd + 1 + rng() % 279,
                        base + rng() % 24, base + sector::kPayloadEnd - 1 - rng() % 30};
    for (uint64_t spot : spots) {
      if (rng() % 3 == 0) continue;
      try {
        test::PutStream(image, true, spot, SmallTimStream(rng));
      } catch (const std::out_of_range&) {
      }
    }
  }
  return image;
}

// Gives every sector of a raw image the mode byte 1 or 2 at random, then
// plants small TIMs at the places that are subtle in either mode: on
// payload starts, in the tails, right before payload ends, across them.
std::vector<uint8_t> MixModesAndPlant(std::mt19937& rng, std::vector<uint8_t> image) {
  const uint64_t sectors = image.size() / sector::kSize;
  for (uint64_t n = 0; n < sectors; ++n) image[n * sector::kSize + 15] = rng() % 2 ? 1 : 2;
  const Container c = MakeContainer(image, true);
  for (uint64_t n = sectors - 1; n >= 1; --n) {
    const uint64_t base = n * sector::kSize;
    const uint64_t lead = image[base + 15] == 1 ? 16 : 24;
    const uint64_t endBefore =
        base - sector::kSize + (image[base - sector::kSize + 15] == 1 ? 2064 : 2072);
    const uint64_t spots[] = {base + lead, endBefore + 1 + rng() % 270, base + rng() % lead,
                              base + lead + 2048 - 1 - rng() % 30};
    for (uint64_t spot : spots) {
      if (rng() % 3 == 0) continue;
      uint64_t p = spot;
      for (uint8_t b : SmallTimStream(rng)) {
        p = CursorStep(c, p);
        if (p >= image.size()) break;
        // The mode bytes stay as they are, so the layout does not move.
        if (p % sector::kSize != 15) image[p] = b;
        ++p;
      }
    }
  }
  return image;
}

TEST(OffsetLoopDifferential, GeneratedInputs) {
  std::mt19937 rng(20240611);
  size_t finds = 0;
  for (int round = 0; round < 12; ++round) {
    size_t plainSize = 1 + rng() % 20000;
    std::string tag = " round " + std::to_string(round);
    finds += ExpectSameFinds(RandomBytes(rng, plainSize), false, "random plain" + tag);
    finds += ExpectSameFinds(NearValidBytes(rng, plainSize), false, "near-valid plain" + tag);
    finds += ExpectSameFinds(AlphabetBytes(rng, plainSize), false, "dense plain" + tag);
    size_t rawSize = sector::kSize * (1 + rng() % 6);
    finds += ExpectSameFinds(AsRawImage(RandomBytes(rng, rawSize)), true, "random raw" + tag);
    finds +=
        ExpectSameFinds(AsRawImage(NearValidBytes(rng, rawSize)), true, "near-valid raw" + tag);
    finds += ExpectSameFinds(AsRawImage(AlphabetBytes(rng, rawSize)), true, "dense raw" + tag);
    finds += ExpectSameFinds(PlantAtBoundaries(rng, AsRawImage(RandomBytes(rng, rawSize))), true,
                             "planted raw" + tag);
    finds += ExpectSameFinds(MixModesAndPlant(rng, AsRawImage(NearValidBytes(rng, rawSize))), true,
                             "mixed-mode raw" + tag);
  }
  // The generators must actually produce finds, or the comparison proves
  // little.
  EXPECT_GT(finds, 1000u);
}

// Bytes in which flag words with junk above the mode abound: the alphabet of
// real dirty headers (mode bytes 0x48, 0x98, 0xD8, 0x29, reserved bytes such
// as 0xF6 and 0x28) mixed with the id, version and clean mode bytes.
std::vector<uint8_t> JunkFlagBytes(std::mt19937& rng, size_t size) {
  static const uint8_t kAlphabet[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x10, 0x01, 0x02, 0x08,
                                      0x09, 0x0C, 0x48, 0x98, 0xD8, 0x29, 0xF6, 0x28, 0x1A};
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = kAlphabet[rng() % sizeof kAlphabet];
  return out;
}

// Small TIMs of every mode, half of them with junk in the flag word.
std::vector<uint8_t> DirtyTimBytes(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> out;
  while (out.size() < size) {
    std::vector<uint8_t> t = SmallTimStream(rng);
    if (rng() % 2 == 0) {
      t[4] = static_cast<uint8_t>(t[4] | (rng() % 16) << 4);
      t[5 + rng() % 3] = static_cast<uint8_t>(rng());
    }
    out.insert(out.end(), t.begin(), t.end());
    for (uint32_t gap = rng() % 6; gap > 0; --gap) out.push_back(static_cast<uint8_t>(rng() % 3));
  }
  out.resize(size);
  return out;
}

TEST(OffsetLoopDifferential, LenientRuleOnGeneratedInputs) {
  std::mt19937 rng(20261213);
  size_t strictFinds = 0, lenientFinds = 0;
  for (int round = 0; round < 8; ++round) {
    size_t plainSize = 1 + rng() % 20000;
    size_t rawSize = sector::kSize * (1 + rng() % 6);
    std::string tag = " round " + std::to_string(round);
    const std::vector<uint8_t> inputs[] = {RandomBytes(rng, plainSize),
                                           NearValidBytes(rng, plainSize),
                                           JunkFlagBytes(rng, plainSize),
                                           DirtyTimBytes(rng, plainSize),
                                           AsRawImage(DirtyTimBytes(rng, rawSize)),
                                           AsRawImage(JunkFlagBytes(rng, rawSize))};
    for (size_t k = 0; k < std::size(inputs); ++k) {
      const bool raw = k >= 4;
      const std::string what = "input " + std::to_string(k) + tag;
      strictFinds += ExpectSameFinds(inputs[k], raw, what);
      lenientFinds += ExpectSameFinds(inputs[k], raw, what, true);
    }
  }
  // The lenient rule finds everything the strict one does and more.
  EXPECT_GT(strictFinds, 200u);
  EXPECT_GT(lenientFinds, strictFinds + 200);
}

TEST(OffsetLoopDifferential, SizesAroundTheSmallestTim) {
  TimSpec smallest{.seed = 1};  // mode 2, 1 x 1: 22 bytes
  std::vector<uint8_t> tim = test::BuildTim(smallest);
  for (size_t size = 0; size <= 30; ++size) {
    for (size_t at = 0; at < size + 1; ++at) {
      std::vector<uint8_t> bytes(size, 0);
      for (size_t k = 0; k < tim.size() && at + k < size; ++k) bytes[at + k] = tim[k];
      ExpectSameFinds(bytes, false, "size " + std::to_string(size) + " at " + std::to_string(at));
    }
  }
  // The 22-byte file holding just that TIM is one find; 21 bytes are not examined.
  EXPECT_EQ(FastScan(MakeContainer(tim, false), 1 << 20).size(), 1u);
  std::vector<uint8_t> cut(tim.begin(), tim.end() - 1);
  EXPECT_TRUE(FastScan(MakeContainer(cut, false), 1 << 20).empty());
}

TEST(OffsetLoopDifferential, RealTimsAtEveryAlignment) {
  std::mt19937 rng(7);
  size_t acceptedTims = 0;
  for (const std::string& name : test::RealTimNames()) {
    std::vector<uint8_t> tim = test::ReadRealTim(name);
    bool small = tim.size() <= 4096;
    // A few real files carry flag bits beside the mode (byte 4 = 0x98, or
    // non-zero reserved bytes) and are no finds; they still take part.
    bool accepted = !FastScan(MakeContainer(tim, false), 1 << 20).empty();
    acceptedTims += accepted;
    // Plain: behind 0..15 bytes of filler, and flush with the end.
    for (size_t lead = 0; lead < (small ? 16u : 2u); ++lead) {
      std::vector<uint8_t> bytes = RandomBytes(rng, lead);
      bytes.insert(bytes.end(), tim.begin(), tim.end());
      size_t found = ExpectSameFinds(bytes, false, name + " plain lead " + std::to_string(lead));
      if (accepted) {
        EXPECT_GE(found, 1u) << name;
      }
    }
    // Raw: at payload positions of a sector, every one where the header
    // meets the payload's ends and a sample in between, and at gap positions,
    // so the TIM crosses sector boundaries everywhere.
    uint64_t sectors = (tim.size() + 2 * sector::kPayloadSize) / sector::kPayloadSize + 1;
    std::vector<uint64_t> starts;
    for (uint64_t k = 0; k < sector::kPayloadSize; ++k) {
      bool edge = k < 64 || k >= sector::kPayloadSize - 128;
      if (small ? (edge || k % 7 == 0) : k % 509 == 0)
        starts.push_back(sector::kSize + sector::kPayloadOffset + k);
    }
    for (uint64_t gapPos : {uint64_t{2073}, uint64_t{2200}, uint64_t{2351}, uint64_t{2352 + 5}})
      starts.push_back(gapPos);
    for (uint64_t start : starts) {
      std::vector<uint8_t> image = test::BlankRawImage(sectors);
      test::PutStream(image, true, start, tim);
      size_t found = ExpectSameFinds(image, true, name + " raw at " + std::to_string(start));
      if (accepted) {
        EXPECT_GE(found, 1u) << name << " at " << start;
      }
    }
  }
  EXPECT_GE(acceptedTims, 8u);
}

TEST(OffsetLoopDifferential, RawImageEnds) {
  // The smallest TIM at the last positions of a one- and a two-sector image,
  // including the tail after the last payload.
  std::vector<uint8_t> tim = test::BuildTim(TimSpec{.seed = 1});
  for (uint64_t sectors : {1u, 2u}) {
    uint64_t size = sectors * sector::kSize;
    for (uint64_t start = size - 400; start + tim.size() <= size; ++start) {
      std::vector<uint8_t> image = test::BlankRawImage(sectors);
      if (start % sector::kSize == sector::kPayloadEnd) continue;
      try {
        test::PutStream(image, true, start, tim);
      } catch (const std::out_of_range&) {
        continue;
      }
      ExpectSameFinds(image, true, "raw end at " + std::to_string(start));
    }
  }
}

TEST(OffsetLoop, RawFindSkipsTheNext24Positions) {
  // A TIM at 24 whose pixel data holds another TIM at 44. In a raw image the
  // next index after the find at 24 lands on 49, so the inner one is never
  // examined; read as a plain file, both are found.
  std::vector<uint8_t> image = test::BlankRawImage(2);
  TimSpec outer{.seed = 1};
  outer.width = 8;  // 36 bytes: 24..59
  test::PutStream(image, true, 24, test::BuildTim(outer));
  test::PutStream(image, true, 44, test::BuildTim(TimSpec{.seed = 1}));
  std::vector<ReferenceFind> raw = FastScan(MakeContainer(image, true), 1 << 20);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].offset, 24u);
  std::vector<ReferenceFind> plain = FastScan(MakeContainer(image, false), 1 << 20);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1].offset, 44u);
  ExpectSameFinds(image, true, "nested raw");
}

TEST(OffsetLoop, PayloadStartBeatsGapPositionsBeforeIt) {
  // Index 2048 lands on the next payload start (2376) before the gap
  // positions 2073..2375 come up; a find there skips them.
  std::vector<uint8_t> image = test::BlankRawImage(3);
  std::vector<uint8_t> tim = test::BuildTim(TimSpec{.seed = 1});
  test::PutStream(image, true, 2100, tim);  // in the gap
  std::vector<ReferenceFind> gapOnly = FastScan(MakeContainer(image, true), 1 << 20);
  ASSERT_EQ(gapOnly.size(), 1u);
  EXPECT_EQ(gapOnly[0].offset, 2100u);
  test::PutStream(image, true, 2376, tim);
  std::vector<ReferenceFind> both = FastScan(MakeContainer(image, true), 1 << 20);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].offset, 2376u);
}

struct HeaderCase {
  const char* what;
  TimSpec spec{.seed = 1};
  bool found;
  bool good;
};

TEST(OffsetLoop, HeaderRules) {
  auto spec = [](auto change) {
    TimSpec s{.seed = 1};
    change(s);
    return s;
  };
  const HeaderCase cases[] = {
      {"16-bit 1x1", spec([](TimSpec&) {}), true, true},
      {"image length 15 is a bad find", spec([](TimSpec& s) { s.imageLengthDelta = 1; }), true,
       false},
      {"mode 0 with a wrong length", spec([](TimSpec& s) {
         s.mode = 0;
         s.imageLengthDelta = 1;
       }),
       false, false},
      {"mode 12 with a wrong length", spec([](TimSpec& s) {
         s.mode = 12;
         s.clutColours = 1;
         s.clutCount = 1;
         s.imageLengthDelta = 2;
       }),
       false, false},
      {"mode 11 length 12 too large", spec([](TimSpec& s) {
         s.mode = 11;
         s.clutColours = 2;
         s.clutCount = 1;
         s.imageLengthDelta = 12;
       }),
       true, false},
      {"version 1", spec([](TimSpec& s) { s.version = 1; }), true, true},
      {"version 2", spec([](TimSpec& s) { s.version = 2; }), false, false},
      {"reserved byte 1", spec([](TimSpec& s) { s.reserved = 1; }), false, false},
      {"mode 5", spec([](TimSpec& s) { s.mode = 5; }), false, false},
      {"mode 13", spec([](TimSpec& s) { s.mode = 13; }), false, false},
      {"513 colours", spec([](TimSpec& s) {
         s.mode = 8;
         s.clutColours = 513;
         s.clutCount = 1;
       }),
       false, false},
      {"512 colours", spec([](TimSpec& s) {
         s.mode = 8;
         s.clutColours = 512;
         s.clutCount = 1;
       }),
       true, true},
      {"0 CLUTs", spec([](TimSpec& s) {
         s.mode = 9;
         s.clutColours = 16;
         s.clutCount = 0;
       }),
       false, false},
      {"1025 CLUTs", spec([](TimSpec& s) {
         s.mode = 9;
         s.clutColours = 1;
         s.clutCount = 1025;
       }),
       false, false},
      {"CLUT length ignored", spec([](TimSpec& s) {
         s.mode = 8;
         s.clutColours = 16;
         s.clutCount = 1;
         s.clutLengthDelta = 99;
       }),
       true, true},
      {"width 1025", spec([](TimSpec& s) { s.width = 1025; }), false, false},
      {"height 1025", spec([](TimSpec& s) { s.height = 1025; }), false, false},
      {"width 0", spec([](TimSpec& s) { s.width = 0; }), false, false},
      {"24-bit width 1 is 1 pixel", spec([](TimSpec& s) { s.mode = 3; }), true, true},
  };
  for (const HeaderCase& k : cases) {
    std::vector<uint8_t> bytes = test::BuildTim(k.spec);
    std::vector<ReferenceFind> finds = FastScan(MakeContainer(bytes, false), 1 << 20);
    ASSERT_EQ(finds.size(), k.found ? 1u : 0u) << k.what;
    if (k.found) {
      EXPECT_EQ(finds[0].offset, 0u) << k.what;
      EXPECT_EQ(finds[0].good, k.good) << k.what;
      EXPECT_EQ(finds[0].entrySize, test::SpecEntrySize(k.spec)) << k.what;
    }
  }
}

// The families of real headers the lenient rule is for, each under both
// rules: whether it is found, and the list and kind of a lenient find.
TEST(OffsetLoop, LenientHeaderFamilies) {
  struct Case {
    std::string what;
    TimSpec spec;
    bool strictFound;
    bool lenientFound;
    bool lenientGood;
  };
  std::vector<Case> cases;
  for (uint8_t mode : {0, 1, 2, 3, 4, 8, 9, 10, 11, 12}) {
    TimSpec s{.mode = mode, .seed = 1};
    if (ModeHasClut(mode)) {
      s.clutColours = 16;
      s.clutCount = 1;
    }
    // Junk in bits 4-15, as in flag words 0x00007C48 and 0x000055D8.
    TimSpec junk = s;
    junk.flagBits = 0x7C40;
    cases.push_back(
        {"mode " + std::to_string(mode) + " with flag word junk", junk, false, true, false});
    TimSpec clean = s;
    cases.push_back({"mode " + std::to_string(mode) + " clean", clean, true, true, true});
  }
  cases.push_back(
      {"non-zero reserved byte 5", TimSpec{.flagBits = 0xF600, .seed = 1}, false, true, false});
  cases.push_back(
      {"non-zero reserved byte 7", TimSpec{.flagBits = 0x01000000, .seed = 1}, false, true, false});
  cases.push_back({"version 1", TimSpec{.version = 1, .seed = 1}, true, true, true});
  cases.push_back({"version 1 with junk", TimSpec{.version = 1, .flagBits = 0x90, .seed = 1}, false,
                   true, false});
  cases.push_back(
      {"image length +2", TimSpec{.imageLengthDelta = 2, .seed = 1}, true, true, false});
  cases.push_back(
      {"image length -2", TimSpec{.imageLengthDelta = -2, .seed = 1}, true, true, false});
  cases.push_back(
      {"CLUT length off by 4",
       TimSpec{.mode = 9, .clutColours = 16, .clutCount = 1, .clutLengthDelta = 4, .seed = 1}, true,
       true, true});
  // What stays as strict as ever.
  cases.push_back({"mode 0 with junk and a wrong length",
                   TimSpec{.mode = 0, .imageLengthDelta = 2, .flagBits = 0x40, .seed = 1}, false,
                   false, false});
  cases.push_back({"low bits 5 under junk", TimSpec{.mode = 5, .flagBits = 0x40, .seed = 1}, false,
                   false, false});
  cases.push_back({"low bits 13", TimSpec{.mode = 13, .seed = 1}, false, false, false});
  cases.push_back({"version 2 with junk", TimSpec{.version = 2, .flagBits = 0x40, .seed = 1}, false,
                   false, false});
  cases.push_back({"reserved bytes 2-3", TimSpec{.reserved = 1, .seed = 1}, false, false, false});
  cases.push_back({"width 1025 with junk", TimSpec{.width = 1025, .flagBits = 0x40, .seed = 1},
                   false, false, false});
  for (const Case& k : cases) {
    std::vector<uint8_t> bytes = test::BuildTim(k.spec);
    Container c = MakeContainer(bytes, false);
    EXPECT_EQ(FastScan(c, 1 << 20).size(), k.strictFound ? 1u : 0u) << k.what;
    std::vector<ReferenceFind> lenient = FastScan(c, 1 << 20, true);
    ASSERT_EQ(lenient.size(), k.lenientFound ? 1u : 0u) << k.what;
    if (!k.lenientFound) continue;
    EXPECT_EQ(lenient[0].good, k.lenientGood) << k.what;
    EXPECT_EQ(lenient[0].kind, KindOfMode(k.spec.mode)) << k.what;
    EXPECT_EQ(lenient[0].entrySize, test::SpecEntrySize(k.spec)) << k.what;
    // The same header read by ExamineCandidate keeps the stored byte apart.
    TimHeader h;
    ASSERT_TRUE(ExamineCandidate(c, 0, h, true)) << k.what;
    EXPECT_EQ(h.mode, k.spec.mode) << k.what;
    EXPECT_EQ(FlagWord(h), uint32_t{k.spec.mode} | k.spec.flagBits) << k.what;
  }
}

TEST(OffsetLoop, EntrySizeIsComparedWithTheWholeContainer) {
  TimSpec s{.seed = 1};
  s.width = 4;
  s.height = 4;  // entry size 52
  std::vector<uint8_t> tim = test::BuildTim(s);
  // Cut short at offset 0: the entry size exceeds the file, no find.
  std::vector<uint8_t> cut(tim.begin(), tim.begin() + 40);
  EXPECT_TRUE(FastScan(MakeContainer(cut, false), 1 << 20).empty());
  // Behind 30 bytes of filler and cut short: 70 bytes hold the header, the
  // entry size (52) fits the whole file though the data runs past its end.
  std::vector<uint8_t> late(30, 0);
  late.insert(late.end(), tim.begin(), tim.begin() + 40);
  std::vector<ReferenceFind> finds = FastScan(MakeContainer(late, false), 1 << 20);
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(finds[0].offset, 30u);
}

// TIMs in Mode 1 and mixed images, at the first payload byte and across
// payload ends of either mode: found exactly where each sector's own layout
// puts their first byte, with their true sizes, by the loop and the
// reference alike.
TEST(OffsetLoop, FindsTimsInMode1AndMixedSectors) {
  const test::TimSpec spec{
      .mode = 8, .clutColours = 16, .clutCount = 1, .width = 4, .height = 4, .seed = 5};
  const std::vector<uint8_t> tim = test::BuildTim(spec);
  const uint64_t places[] = {0, 2048 - 5, 2 * 2048 - 30, 3 * 2048 - 2, 4 * 2048 + 1000};
  for (const char* modes : {"1", "12", "21", "2"}) {
    SCOPED_TRACE(modes);
    std::vector<uint8_t> stream(6 * sector::kPayloadSize, 0);
    for (uint64_t at : places)
      std::copy(tim.begin(), tim.end(), stream.begin() + static_cast<long>(at));
    const std::vector<uint8_t> image = test::BuildMixedRawImage(stream, modes);
    const std::vector<ReferenceFind> finds = FastScan(MakeContainer(image, true), 1 << 20);
    ASSERT_EQ(finds.size(), std::size(places));
    for (size_t k = 0; k < finds.size(); ++k) {
      EXPECT_EQ(finds[k].offset, test::MixedStreamPosition(modes, places[k])) << k;
      EXPECT_EQ(finds[k].entrySize, tim.size()) << k;
      EXPECT_TRUE(finds[k].good) << k;
    }
    ExpectSameFinds(image, true, std::string("TIMs in modes ") + modes);
  }
}

TEST(SkipStreamBytes, MatchesSteppingByteByByte) {
  // Mode 2 Form 1, Mode 1 and mixed sectors: each sector's own payload.
  for (const char* modes : {"2", "1", "121", "2211"}) {
    const std::vector<uint8_t> image = test::BuildMixedRawImage({}, modes, 6);
    const Container c = MakeContainer(image, true);
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
      uint64_t cursor = rng() % (5 * sector::kSize);
      if (round % 3 == 0) cursor = (rng() % 4) * sector::kSize + sector::kPayloadEnd - rng() % 11;
      uint64_t count = round % 5 == 0 ? rng() % 20000 : rng() % 3000;
      uint64_t expected = cursor;
      for (uint64_t n = 0; n < count; ++n) expected = CursorStep(c, expected) + 1;
      ASSERT_EQ(SkipStreamBytes(c, cursor, count), expected)
          << modes << " cursor " << cursor << " count " << count;
      if (std::string_view(modes) == "2") {
        uint64_t positionOnly = cursor;
        for (uint64_t n = 0; n < count; ++n) positionOnly = CursorStep(true, positionOnly) + 1;
        ASSERT_EQ(expected, positionOnly) << "cursor " << cursor << " count " << count;
      }
    }
    const Container plain = MakeContainer(image, false);
    EXPECT_EQ(SkipStreamBytes(plain, 100, 5000), 5100u);
  }
}

// Each candidate filter on its own against a plain search for the first
// position that may start a header, over bytes rich in near misses, from
// every start mod 64 and with ends at every distance; a filter this
// processor lacks is skipped. A filter may stop early only where fewer than
// 35 bytes remain, and never passes a candidate.
bool MayStartHeader(const uint8_t* p) {
  return p[0] == tim::kId && (p[1] & 0xFE) == 0 && p[2] == 0 && p[3] == 0;
}

class CandidateFilter : public ::testing::TestWithParam<VectorFilter> {};

TEST_P(CandidateFilter, MatchesThePlainSearch) {
  const VectorFilter filter = GetParam();
  if (!VectorFilterAvailable(filter)) GTEST_SKIP() << "this processor lacks the filter";
  std::mt19937 rng(41);
  // Mostly zeros and the id byte, so every lane meets partial matches.
  std::vector<uint8_t> bytes(6000);
  const uint8_t alphabet[] = {0x00, 0x00, 0x10, 0x01, 0x02, 0x11, 0x80, 0xFE};
  for (uint8_t& b : bytes) b = alphabet[rng() % std::size(alphabet)];
  for (int round = 0; round < 3000; ++round) {
    const uint64_t from = rng() % 64 + (round % 7) * 300;
    const uint64_t to = std::min<uint64_t>(bytes.size(), from + rng() % 400);
    uint64_t first = to;
    for (uint64_t p = from; p + 35 <= to; ++p) {
      if (MayStartHeader(bytes.data() + p)) {
        first = p;
        break;
      }
    }
    const uint64_t got = NextLikelyHeaderWith(filter, bytes.data(), from, to);
    ASSERT_GE(got, from);
    ASSERT_LE(got, first) << "from " << from << " to " << to;
    for (uint64_t p = from; p < got; ++p) ASSERT_FALSE(MayStartHeader(bytes.data() + p)) << p;
    if (got != first) {
      ASSERT_GT(got + 35, to) << "stopped early at " << got;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachFilter, CandidateFilter,
                         ::testing::Values(VectorFilter::kSse2, VectorFilter::kAvx2),
                         [](const ::testing::TestParamInfo<VectorFilter>& info) {
                           return std::string(info.param == VectorFilter::kSse2 ? "Sse2" : "Avx2");
                         });

}  // namespace
}  // namespace zp
