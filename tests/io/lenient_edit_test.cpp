// Writing into lenient finds: the header is rewritten only by a header edit,
// and then only in the field edited; the CLUT edit, the write-back and the
// BMP round trip leave the stored flag word alone.
#include <gtest/gtest.h>

#include "core/container.h"
#include "io/bmp_edit.h"
#include "io/entry_edit.h"
#include "io/write_back.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"
#include "view/decode.h"
#include "view/entry.h"

namespace zp {
namespace {

using test::Bytes;
using test::kSectorSize;

// A 4-bit find with 16 colours x 2 CLUTs whose flag word is 0x00007C48.
Bytes DirtyFind() {
  return test::BuildTim({.mode = 8,
                         .clutColours = 16,
                         .clutCount = 2,
                         .width = 8,
                         .height = 4,
                         .flagBits = 0x7C40,
                         .seed = 11});
}

struct LenientImage {
  test::TempDir dir;
  std::string container = dir / "GAME.BIN";
  std::string work = dir / "work";
  Bytes before;
  uint64_t offset = 3 * kSectorSize + 2000;  // split by a sector gap

  explicit LenientImage(const Bytes& tim) {
    before = test::MakeRawImage(6, 9);
    test::PlaceInRaw(before, offset, tim);
    test::WriteBytes(container, before);
  }
  EditTarget Target(uint64_t size, bool lenient) const {
    EditTarget t;
    t.container = container;
    t.offset = offset;
    t.entrySize = size;
    t.workFolder = work;
    t.lenient = lenient;
    return t;
  }
  Bytes Find(uint64_t size) const {
    Result<Bytes> b = CopyFindOut(Target(size, true));
    return b.ok() ? *b : Bytes();
  }
};

TEST(LenientEdit, ClutColourKeepsTheStoredHeader) {
  Bytes tim = DirtyFind();
  LenientImage f(tim);
  // The strict reading refuses the find and changes nothing.
  EXPECT_FALSE(EditClutColour(f.Target(tim.size(), false), 1, 5, 255, 255, 255).ok());
  EXPECT_EQ(test::ReadAll(f.container), f.before);

  Result<EditResult> r = EditClutColour(f.Target(tim.size(), true), 1, 5, 255, 255, 255);
  ASSERT_TRUE(r.ok()) << r.message();
  Bytes expected = tim;
  expected[62] = 0xFF;
  expected[63] = 0x7F;
  EXPECT_EQ(f.Find(tim.size()), expected);
}

TEST(LenientEdit, HeaderFieldEditChangesOnlyItsField) {
  Bytes tim = DirtyFind();
  LenientImage f(tim);
  Result<EditResult> r = EditHeaderField(f.Target(tim.size(), true), "Image Org X", 0x1234);
  ASSERT_TRUE(r.ok()) << r.message();
  Bytes expected = tim;
  const size_t imageHeader = 8 + 12 + 2 * 32;
  expected[imageHeader + 4] = 0x34;
  expected[imageHeader + 5] = 0x12;
  EXPECT_EQ(f.Find(tim.size()), expected);  // flag word 0x00007C48 as it was

  // "BPP" reads and writes the stored byte: 0x48 back as 0x48 leaves it be,
  // a plain 9 makes it a clean 8-bit mode byte (the CLUT flag kept).
  r = EditHeaderField(f.Target(tim.size(), true), "BPP", 0x48);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->oldValue, 0x48u);
  EXPECT_EQ(r->newValue, 0x48u);
  EXPECT_EQ(f.Find(tim.size()), expected);
  r = EditHeaderField(f.Target(tim.size(), true), "BPP", 1);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->newValue, 9u);
  expected[4] = 9;
  EXPECT_EQ(f.Find(tim.size()), expected);
}

TEST(LenientEdit, ReplaceAndTheBmpRoundTrip) {
  Bytes tim = DirtyFind();
  LenientImage f(tim);
  // The BMP for editing and its template, from the lenient find.
  OpenOptions o;
  o.lenient = true;
  Result<Entry> e = OpenEntry(f.container, f.offset, tim.size(), o);
  ASSERT_TRUE(e.ok()) << e.message();
  Result<Rendered> shown = Render(*e, PaletteFromClut(*e), {});
  ASSERT_TRUE(shown.ok());
  const std::string bmp = f.dir / "edit.bmp";
  ASSERT_TRUE(WriteEditFiles(*e, 0, shown->display, f.container, f.offset, bmp).ok());
  EXPECT_EQ(test::ReadAll(TemplateTimPath(bmp)), tim);

  // Converted unchanged, it is the find again; only the lenient reading
  // takes its template.
  EXPECT_FALSE(ConvertBmpFile(bmp).ok());
  Result<std::string> converted = ConvertBmpFile(bmp, true);
  ASSERT_TRUE(converted.ok()) << converted.message();
  EXPECT_EQ(test::ReadAll(*converted), tim);

  // A replacement with another picture under the same dirty header.
  Bytes other = tim;
  for (size_t i = 8 + 12 + 64 + 12; i < other.size(); ++i) other[i] ^= 0x5A;
  const std::string next = f.dir / "next.tim";
  test::WriteBytes(next, other);
  WriteBackRequest rq;
  rq.container = f.container;
  rq.offset = f.offset;
  rq.entrySize = tim.size();
  rq.replacement = next;
  EXPECT_FALSE(WriteBack(rq).ok());
  EXPECT_EQ(test::ReadAll(f.container), f.before);
  rq.lenient = true;
  Result<WriteBackResult> w = WriteBack(rq);
  ASSERT_TRUE(w.ok()) << w.message();
  EXPECT_EQ(f.Find(tim.size()), other);
}

}  // namespace
}  // namespace zp
