// The entry writer: a find copied out of its container, with the gaps of a
// raw image left out, ending where the find ends, and refused when it runs
// past the end of its file.
#include "io/entry_writer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <numeric>

#include "support/tim_builder.h"

namespace zp {
namespace {

std::vector<uint8_t> Counting(size_t n, uint8_t start = 1) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(EntryWriter, PlainFindIsCopiedByteForByte) {
  std::vector<uint8_t> file = Counting(300);
  Container c{file.data(), file.size(), false};
  Result<std::vector<uint8_t>> got = GatherEntry(c, 17, 100);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, std::vector<uint8_t>(file.begin() + 17, file.begin() + 117));
  // Up to the last byte of the file, and nothing beyond.
  EXPECT_TRUE(GatherEntry(c, 200, 100).ok());
  EXPECT_FALSE(GatherEntry(c, 201, 100).ok());
}

TEST(EntryWriter, SizesThatWrapPast64BitsAreRefused) {
  std::vector<uint8_t> file = Counting(300);
  std::vector<uint8_t> image = test::BlankRawImage(2, 0xEE);
  // offset + size wraps to a small number: the range check must not pass
  // and nothing may be reserved for it.
  for (bool raw : {false, true}) {
    const std::vector<uint8_t>& bytes = raw ? image : file;
    Container c{bytes.data(), bytes.size(), raw};
    for (uint64_t size : {UINT64_C(0xFFFFFFFFFFFFFFE0), UINT64_MAX, UINT64_MAX - 40})
      EXPECT_FALSE(GatherEntry(c, 40, size).ok()) << raw << " " << size;
  }
  EXPECT_EQ(StreamEnd(false, 40, UINT64_C(0xFFFFFFFFFFFFFFE0)), UINT64_MAX);
  EXPECT_EQ(StreamEnd(true, 40, UINT64_C(0xFFFFFFFFFFFFFF00)), UINT64_MAX);
}

TEST(EntryWriter, RawFindComesOutWithoutGaps) {
  // A stream spanning three sectors, starting 100 bytes before a payload end.
  std::vector<uint8_t> stream = Counting(2 * sector::kPayloadSize + 300, 3);
  std::vector<uint8_t> image = test::BlankRawImage(4, 0xEE);
  uint64_t start = sector::kPayloadEnd - 100;
  test::PutStream(image, true, start, stream);
  Container c{image.data(), image.size(), true};
  Result<std::vector<uint8_t>> got = GatherEntry(c, start, stream.size());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, stream);  // no sync, header, subheader, EDC or ECC byte (all 0xEE)
}

TEST(EntryWriter, FindEndingOnAPayloadEndStopsThere) {
  // The last byte is the last payload byte of the last sector: the step past
  // the gap after it reads nothing more.
  std::vector<uint8_t> image = test::BlankRawImage(2, 0xEE);
  uint64_t start = sector::kSize + sector::kPayloadEnd - 40;
  std::vector<uint8_t> stream = Counting(40);
  test::PutStream(image, true, start, stream);
  Container c{image.data(), image.size(), true};
  Result<std::vector<uint8_t>> got = GatherEntry(c, start, 40);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, stream);
  EXPECT_FALSE(GatherEntry(c, start, 41).ok());  // would need a third sector
}

TEST(EntryWriter, WritesTheFileAndNothingOnFailure) {
  test::TempDir dir;
  std::vector<uint8_t> tim = test::BuildTim(test::TimSpec{.seed = 1});
  std::vector<uint8_t> file(10, 0);
  file.insert(file.end(), tim.begin(), tim.end());
  std::string source = dir / "src.bin";
  test::WriteBytes(source, file);
  std::string out = dir / "out.tim";
  ASSERT_TRUE(WriteEntry(source, 10, tim.size(), out).ok());
  EXPECT_EQ(test::ReadBytes(out), tim);
  // Replaces an existing file.
  ASSERT_TRUE(WriteEntry(source, 11, 5, out).ok());
  EXPECT_EQ(test::ReadBytes(out).size(), 5u);
  // Past the end, or from a missing source: an error naming it, no file.
  std::string none = dir / "none.tim";
  Status past = WriteEntry(source, 10, tim.size() + 1, none);
  EXPECT_FALSE(past.ok());
  EXPECT_NE(past.message().find("src.bin"), std::string::npos);
  Status missing = WriteEntry(dir / "gone.bin", 0, 1, none);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("gone.bin"), std::string::npos);
  EXPECT_FALSE(test::Exists(none));
}

// From a container file: only the find's positions are read, gaps left out
// as from bytes in memory; a file cut short under the find after it was
// opened fails with the reason instead of giving zeros or faulting.
TEST(EntryWriter, GatherFindReadsTheFindsRangeAndNoticesAShrunkFile) {
  test::TempDir dir;
  std::vector<uint8_t> stream = Counting(3 * sector::kPayloadSize + 77, 9);
  std::vector<uint8_t> image = test::BlankRawImage(6, 0xEE);
  uint64_t start = sector::kSize + sector::kPayloadEnd - 5;
  test::PutStream(image, true, start, stream);
  std::string path = dir / "image.bin";
  test::WriteBytes(path, image);
  Result<ContainerFile> file = ContainerFile::Open(path);
  ASSERT_TRUE(file.ok()) << file.message();
  ASSERT_TRUE(file->raw());
  Result<std::vector<uint8_t>> got = GatherFind(*file, start, stream.size());
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(*got, stream);
  EXPECT_FALSE(GatherFind(*file, start, 10 * sector::kPayloadSize).ok());  // past the end

  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(3 * sector::kSize)), 0);
  Result<std::vector<uint8_t>> cut = GatherFind(*file, start, stream.size());
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.message().find(kChangedWhileRead), std::string::npos) << cut.message();
  // Opened again, the file is what it is now: the find runs past its end.
  Status past = WriteEntry(path, start, stream.size(), dir / "out.tim");
  EXPECT_FALSE(past.ok());
  EXPECT_FALSE(test::Exists(dir / "out.tim"));
}

}  // namespace
}  // namespace zp
