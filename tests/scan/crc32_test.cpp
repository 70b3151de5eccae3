// CRC-32: known answers, the pieces (zeros, combining) against one plain
// pass, and the file reader.
#include "scan/crc32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

// The three cases cover the empty input, whose CRC is 0, the well-known check string "123456789"
// with CRC-32 0xCBF43926, and a single byte.
TEST(Crc32, KnownAnswers) {
  struct Case {
    std::string text;
    uint32_t crc;
  } cases[] = {{"", 0x00000000}, {"123456789", 0xCBF43926}, {"a", 0xE8B7BE43}};
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.crc)
        << c.text;
  }
}

TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
  // The carry-less multiply path against zlib's tables, from any running
  // value.
  std::mt19937 rng(11);
  // 70000 bytes leave room for every case below: sizes under 2400 start at most 63 bytes in, and
  // the longest run, 69999 bytes from offset 1, ends exactly on the last byte.
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  for (size_t size = 0; size < 2400; ++size) {
    size_t at = rng() % 64;
    // Every third size starts from 0 and the rest from a random running value, so Crc32Update is
    // checked both as a fresh CRC and as a continuation of an earlier one.
    uint32_t start = size % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
    ASSERT_EQ(Crc32Update(start, bytes.data() + at, size),
              static_cast<uint32_t>(::crc32_z(start, bytes.data() + at, size)))
        << "size " << size << " at " << at;
  }
  // These longer runs start at offset 1, so the data stays misaligned while it passes through the
  // bulk path.
  for (size_t size : {4096u, 65536u, 69999u}) {
    ASSERT_EQ(Crc32(bytes.data() + 1, size),
              static_cast<uint32_t>(::crc32_z(0, bytes.data() + 1, size)));
  }
}

TEST(Crc32, ZerosAndCombiningMatchOnePass) {
  for (uint64_t n : {0u, 1u, 2u, 3u, 1000u, 65536u, 1234567u}) {
    std::vector<uint8_t> zeros(n, 0);
    // Crc32Zeros(n) must give what a direct pass over n zero bytes gives, from no bytes up past a
    // megabyte.
    EXPECT_EQ(Crc32Zeros(n), Crc32(zeros.data(), zeros.size())) << n;
  }
  std::string a = "12345", b = "6789";
  // The CRC of "12345" combined with the CRC of "6789", given b's length of 4, must equal the CRC
  // of the joined "123456789".
  EXPECT_EQ(Crc32Combine(Crc32(reinterpret_cast<const uint8_t*>(a.data()), a.size()),
                         Crc32(reinterpret_cast<const uint8_t*>(b.data()), b.size()), b.size()),
            0xCBF43926u);
}

TEST(Crc32, OfFile) {
  test::TempDir dir;
  std::string digits = dir / "digits";
  test::WriteBytes(digits, std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  Result<uint32_t> crc = Crc32OfFile(digits);
  ASSERT_TRUE(crc.ok());
  EXPECT_EQ(*crc, 0xCBF43926u);
  std::string empty = dir / "empty";
  test::WriteBytes(empty, std::vector<uint8_t>{});
  // An empty file yields 0, the same as the CRC of no bytes.
  EXPECT_EQ(*Crc32OfFile(empty), 0u);
  Result<uint32_t> missing = Crc32OfFile(dir / "missing");
  ASSERT_FALSE(missing.ok());
  // A failure reports the path it could not read.
  EXPECT_NE(missing.message().find("missing"), std::string::npos);
}

TEST(Crc32, OfOpenFileReadsAcrossItsBufferAndStopsWhenAsked) {
  test::TempDir dir;
  std::mt19937 rng(9);
  // (3 << 20) / 2 is 1572864, and the extra 77 bytes make 1572941, which is not a whole number of
  // buffers.
  std::vector<uint8_t> bytes((size_t{3} << 20) / 2 + 77);  // several buffers and a tail
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  const std::string path = dir / "big";
  test::WriteBytes(path, bytes);
  const uint32_t expected = Crc32(bytes.data(), bytes.size());
  EXPECT_EQ(*Crc32OfFile(path), expected);

  Result<FileHandle> fd = OpenRegularFile(path, O_RDONLY);
  ASSERT_TRUE(fd.ok());
  const WorkProgress go;
  // With std::nullopt as the size, the whole file is read; the fourth argument is a note that goes
  // into the error text, as the shrinking case below shows.
  Result<std::optional<uint32_t>> whole = Crc32OfOpenFile(fd->get(), path, std::nullopt, {}, go);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, std::optional<uint32_t>(expected));
  // A given size reads that many bytes only.
  Result<std::optional<uint32_t>> head = Crc32OfOpenFile(fd->get(), path, 1000, {}, go);
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(*head, std::optional<uint32_t>(Crc32(bytes.data(), 1000)));
  // A file shorter than the size it should have fails, telling where it ended.
  Result<std::optional<uint32_t>> longer =
      Crc32OfOpenFile(fd->get(), path, bytes.size() + 5, "it shrank", go);
  ASSERT_FALSE(longer.ok());
  EXPECT_NE(longer.message().find("big"), std::string::npos) << longer.message();
  EXPECT_NE(longer.message().find("it shrank"), std::string::npos) << longer.message();
  // When the cancel flag is already set, the call still succeeds but holds no value, which keeps a
  // stop apart from a failure.
  const std::atomic<bool> cancel{true};
  const WorkProgress cancelled(&cancel);
  Result<std::optional<uint32_t>> stopped =
      Crc32OfOpenFile(fd->get(), path, std::nullopt, {}, cancelled);
  ASSERT_TRUE(stopped.ok());
  EXPECT_FALSE(stopped->has_value());
}

// Each kernel on its own against a plain bit-by-bit CRC, at every length
// up to a few blocks past the wide fold's start, at every alignment mod 64,
// from running values; a kernel this processor lacks is skipped.
uint32_t PlainCrc(uint32_t crc, const uint8_t* bytes, size_t size) {
  // Inverting on entry and on exit lets a running CRC be passed in and handed back in the same
  // finished form that Crc32UpdateWith uses.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the reflected
    // polynomial is XORed in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

class Crc32Kernel : public ::testing::TestWithParam<CrcKernel> {};

TEST_P(Crc32Kernel, MatchesThePlainCrc) {
  const CrcKernel kernel = GetParam();
  if (!CrcKernelAvailable(kernel)) GTEST_SKIP() << "this processor lacks the kernel";
  std::mt19937 rng(23);
  std::vector<uint8_t> bytes(140000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  for (size_t size = 0; size < 1400; ++size) {
    const size_t at = rng() % 64;
    const uint32_t start = size % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
    ASSERT_EQ(Crc32UpdateWith(kernel, start, bytes.data() + at, size),
              PlainCrc(start, bytes.data() + at, size))
        << "size " << size << " at " << at;
  }
  // The 139999 bytes from offset 1 end on the vector's last byte.
  for (size_t size : {4096u, 65536u + 48u, 139999u}) {
    ASSERT_EQ(Crc32UpdateWith(kernel, 0, bytes.data() + 1, size),
              PlainCrc(0, bytes.data() + 1, size))
        << size;
  }
  // The known answer.
  const std::string check = "123456789";
  EXPECT_EQ(
      Crc32UpdateWith(kernel, 0, reinterpret_cast<const uint8_t*>(check.data()), check.size()),
      0xCBF43926u);
}

// Each instance is named after its kernel, so a failure or skip shows which kernel it was;
// "Unknown" covers any value outside the three cases.
std::string KernelName(const ::testing::TestParamInfo<CrcKernel>& info) {
  switch (info.param) {
    case CrcKernel::kTable:
      return "Table";
    case CrcKernel::kPclmul:
      return "Pclmul";
    case CrcKernel::kVpclmul:
      return "Vpclmul";
  }
  return "Unknown";
}

// Every kernel is instantiated on every machine, and the availability check inside the test turns
// kernels this processor lacks into skips rather than failures.
INSTANTIATE_TEST_SUITE_P(EachKernel, Crc32Kernel,
                         ::testing::Values(CrcKernel::kTable, CrcKernel::kPclmul,
                                           CrcKernel::kVpclmul),
                         KernelName);

}  // namespace
}  // namespace zp
