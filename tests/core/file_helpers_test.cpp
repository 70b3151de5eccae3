// The shared small helpers of the core: hexadecimal text, whole reads and
// writes at a file position, the declined outcome and the big-file question.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/container.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/text.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

TEST(Hex, UpperCaseZeroPaddedWithoutPrefix) {
  struct Case {
    uint64_t value;
    int digits;
    const char* text;
  } cases[] = {
      {0, 1, "0"},
      {0x1A, 1, "1A"},
      {0x1A, 4, "001A"},
      {0xABCDEF, 2, "ABCDEF"},
      {0x10, 2, "10"},
      {783216000, 8, "2EAEED80"},
      {~uint64_t{0}, 8, "FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(c.value, c.digits), c.text) << c.value;
  EXPECT_EQ(Hex(0xBEEF), "BEEF");
}

// Offsets in messages: eight hex digits at least, then the decimal value.
TEST(Hex, OffsetTextGivesHexThenDecimalInBrackets) {
  EXPECT_EQ(OffsetText(0), "0x00000000 (0)");
  EXPECT_EQ(OffsetText(0x1C40), "0x00001C40 (7232)");
  EXPECT_EQ(OffsetText(0x1'0000'0000), "0x100000000 (4294967296)");
}

// A file of `size` bytes 0, 1, 2... in a scratch folder, open read-write.
class FileAt : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes(kSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(WriteFileReplacing(path_, bytes).ok());
    fd_ = FileHandle(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd_);
  }
  static constexpr size_t kSize = 3000;
  test::TempDir dir_;
  std::string path_ = dir_ / "file.bin";
  FileHandle fd_;
};

TEST_F(FileAt, PreadExactReadsAtThePositionAndNamesAShortFile) {
  std::vector<uint8_t> out(1000);
  ASSERT_TRUE(PreadExact(fd_.get(), out, 1500, path_).ok());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(1500 + i)) << i;

  // Up to the last byte is fine; one more names where the file ended.
  ASSERT_TRUE(PreadExact(fd_.get(), std::span(out).first(500), kSize - 500, path_).ok());
  Status past = PreadExact(fd_.get(), out, kSize - 999, path_, "it shrank");
  EXPECT_FALSE(past.ok());
  EXPECT_FALSE(past.declined());
  EXPECT_EQ(past.message(), "Cannot read \"" + path_ + "\": the file ended at 0xBB8, it shrank");
  EXPECT_EQ(PreadExact(fd_.get(), out, kSize + 10, path_).message(),
            "Cannot read \"" + path_ + "\": the file ended at 0xBC2");

  Status bad = PreadExact(-1, out, 0, path_);
  EXPECT_EQ(bad.message(), "Cannot read \"" + path_ + "\": Bad file descriptor");
}

TEST_F(FileAt, PwriteAllWritesAtThePositionAndCountsWhatItWrote) {
  const std::vector<uint8_t> patch(700, 0xEE);
  uint64_t written = 99;
  ASSERT_TRUE(PwriteAll(fd_.get(), patch, 2500, path_, &written).ok());
  EXPECT_EQ(written, patch.size());
  Result<std::vector<uint8_t>> back = ReadWholeFile(path_);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->size(), 3200u);  // grown past the old end
  EXPECT_EQ((*back)[2499], static_cast<uint8_t>(2499));
  EXPECT_EQ((*back)[2500], 0xEE);
  EXPECT_EQ((*back)[3199], 0xEE);

  // A file that takes no byte: the caller's own words, the OS reason, and
  // nothing counted as written.
  FileHandle full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (full) {
    written = 99;
    Status s = PwriteAll(full.get(), patch, 0, "/dev/full", &written, "Cannot write the backup");
    EXPECT_EQ(s.message(), "Cannot write the backup \"/dev/full\": No space left on device");
    EXPECT_EQ(written, 0u);
  }
  FileHandle readOnly(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly);
  Status s = PwriteAll(readOnly.get(), patch, 0, path_, &written);
  EXPECT_EQ(s.message(), "Cannot write \"" + path_ + "\": Bad file descriptor");
  EXPECT_EQ(written, 0u);
}

// A file just written is in the page cache; once its pages are dropped, it
// would come from the disk. More than a quarter of the pages missing is
// enough to say so.
TEST(MostlyInPageCache, TellsAFileInMemoryFromOneOnItsDevice) {
  test::TempDir dir;
  std::string path = dir / "file.bin";
  std::vector<uint8_t> bytes(uint64_t{4} << 20, 0x5A);
  ASSERT_TRUE(WriteFileReplacing(path, bytes).ok());
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  EXPECT_TRUE(MostlyInPageCache(fd.get(), bytes.size()));
  EXPECT_FALSE(MostlyInPageCache(fd.get(), 0));
  // Drops the (clean) pages of the second half and of the whole.
  ::posix_fadvise(fd.get(), bytes.size() / 2, 0, POSIX_FADV_DONTNEED);
  if (MostlyInPageCache(fd.get(), bytes.size() / 2) && !MostlyInPageCache(fd.get(), bytes.size())) {
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    EXPECT_FALSE(MostlyInPageCache(fd.get(), bytes.size()));
  } else if (MostlyInPageCache(fd.get(), bytes.size())) {
    GTEST_SKIP() << "this file system keeps the pages (a file system in memory)";
  } else {
    ADD_FAILURE() << "dropping the second half's pages also dropped the first half's";
  }
}

TEST(TextHelpers, TrimDropsOnlySpacesAndTabsAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {"key", "key"},
      {"\t key = value  ", "key = value"},
      {"a b", "a b"},            // inner blanks stay
      {"\rline\n", "\rline\n"},  // line ends are not blanks
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(Status, DeclinedIsAFailureOfItsOwnKind) {
  EXPECT_FALSE(Status::Ok().declined());
  EXPECT_FALSE(Status::Fail("broken").declined());
  Status no = Status::Declined("Nothing was written");
  EXPECT_FALSE(no.ok());
  EXPECT_TRUE(no.declined());
  EXPECT_EQ(no.message(), "Nothing was written");
  Result<int> carried(no);
  EXPECT_FALSE(carried.ok());
  EXPECT_TRUE(carried.declined());
  EXPECT_FALSE(Result<int>(7).declined());
}

TEST(BigFileAccepted, AsksOnlyAboveTheLimit) {
  std::vector<std::pair<std::string, uint64_t>> asked;
  bool answer = false;
  BigFileQuestion question = [&](const std::string& path, uint64_t size) {
    asked.emplace_back(path, size);
    return answer;
  };
  EXPECT_TRUE(BigFileAccepted(question, "a", 0));
  EXPECT_TRUE(BigFileAccepted(question, "a", kBigFileLimit));
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(BigFileAccepted(question, "b", kBigFileLimit + 1));
  answer = true;
  EXPECT_TRUE(BigFileAccepted(question, "c", kBigFileLimit + 2));
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, uint64_t>>{{"b", kBigFileLimit + 1},
                                                                  {"c", kBigFileLimit + 2}}));
  // No question at all answers yes.
  EXPECT_TRUE(BigFileAccepted(BigFileQuestion(), "d", ~uint64_t{0}));
}

}  // namespace
}  // namespace zp
