// Applying and undoing PPF 3.0 patches: records that meet or overlap stack
// in the order they were made, undo takes them back in reverse, and an image
// that does not hold the bytes a record expects is refused whole.
#include <gtest/gtest.h>

#include "io/ppf.h"
#include "support/write_fixtures.h"

namespace zp {
namespace {

using test::Bytes;

struct Record {
  uint64_t offset;
  Bytes data;
};

// The image after the records, applied one after the other.
Bytes Applied(Bytes image, const std::vector<Record>& records) {
  for (const Record& r : records)
    std::copy(r.data.begin(), r.data.end(), image.begin() + long(r.offset));
  return image;
}

// A patch of `records` against `image`, each record's undo data the bytes
// it found when it was made.
PpfPatch PatchOf(const Bytes& image, const std::vector<Record>& records) {
  PpfPatch p;
  p.description = "test";
  Bytes now = image;
  for (const Record& r : records) {
    PpfRecord rec;
    rec.offset = r.offset;
    rec.data = r.data;
    rec.undo.assign(now.begin() + long(r.offset), now.begin() + long(r.offset + r.data.size()));
    p.records.push_back(rec);
    now = Applied(now, {r});
  }
  return p;
}

TEST(ApplyPpf, RecordsStackAndUndoInReverse) {
  struct Case {
    const char* name;
    std::vector<Record> records;
  };
  const Case cases[] = {
      {"apart", {{10, {1, 2}}, {300, {3}}}},
      {"meeting", {{10, {1, 2}}, {12, {3, 4}}}},
      {"second over the first", {{50, {1, 2, 3}}, {51, {9}}}},
      {"same bytes twice", {{7, {5, 6}}, {7, {8, 9}}}},
      {"out of file order", {{400, {1}}, {20, {2, 3}}, {21, {4}}}},
  };
  test::TempDir dir;
  Bytes image(1000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string imagePath = dir / "image.bin";
    const std::string patchPath = dir / "p.ppf";
    test::WriteBytes(imagePath, image);
    ASSERT_TRUE(WritePpf(patchPath, PatchOf(image, c.records)).ok());

    Result<PpfApplied> applied = ApplyPpf(imagePath, patchPath, false);
    ASSERT_TRUE(applied.ok()) << applied.message();
    EXPECT_EQ(applied->records, c.records.size());
    EXPECT_EQ(test::ReadAll(imagePath), Applied(image, c.records));
    // Applied, the image no longer holds what the patch expects.
    EXPECT_FALSE(ApplyPpf(imagePath, patchPath, false).ok());
    EXPECT_EQ(test::ReadAll(imagePath), Applied(image, c.records));

    Result<PpfApplied> undone = ApplyPpf(imagePath, patchPath, true);
    ASSERT_TRUE(undone.ok()) << undone.message();
    EXPECT_EQ(test::ReadAll(imagePath), image);
  }
}

// One record finds other bytes than it expects: nothing is written, not
// even the records before it.
TEST(ApplyPpf, OneUnexpectedRecordRefusesTheWholePatch) {
  test::TempDir dir;
  const Bytes image(600, 0x44);
  const std::vector<Record> records = {{10, {1}}, {200, {2, 3}}, {201, {4}}};
  const std::string patchPath = dir / "p.ppf";
  ASSERT_TRUE(WritePpf(patchPath, PatchOf(image, records)).ok());
  for (uint64_t changedAt : {10u, 201u}) {
    Bytes other = image;
    other[changedAt] ^= 0xFF;
    const std::string imagePath = dir / "image.bin";
    test::WriteBytes(imagePath, other);
    Result<PpfApplied> r = ApplyPpf(imagePath, patchPath, false);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("does not hold the expected bytes"), std::string::npos)
        << r.message();
    EXPECT_EQ(test::ReadAll(imagePath), other);
  }
}

}  // namespace
}  // namespace zp
