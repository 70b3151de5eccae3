// PNG files decoded by libpng to the exact samples, with the exact chunk
// sequence and IDAT sizes, and the output names.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "io/png_check.h"
#include "io/png_writer.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"
#include "view/entry.h"

namespace zp {
namespace {

Image Noise(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 gen(seed);
  Image img{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (uint32_t& v : img.pixels) v = gen();
  return img;
}

void ExpectSamples(const pngcheck::Decoded& d, const Image& img) {
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, img.width);
  EXPECT_EQ(d.height, img.height);
  EXPECT_EQ(d.bitDepth, 16);
  EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_RGBA);
  ASSERT_EQ(d.samples.size(), img.pixels.size() * 4);
  for (size_t i = 0; i < img.pixels.size(); ++i) {
    const uint32_t v = img.pixels[i];
    const uint16_t want[4] = {uint16_t(((v >> 16) & 0xFF) * 256), uint16_t(((v >> 8) & 0xFF) * 256),
                              uint16_t((v & 0xFF) * 256), uint16_t((v >> 24) * 256)};
    for (int c = 0; c < 4; ++c) ASSERT_EQ(d.samples[i * 4 + c], want[c]) << "pixel " << i;
  }
}

TEST(PngWriter, SamplesAreEightBitValuesTimes256) {
  // Opaque, transparent and STP-carrying pixels: alpha 255 becomes 65280.
  Image img{3, 1, {0xFF010000, 0x00000000, 0xFFF8F8F8}};
  Result<std::vector<uint8_t>> bytes = EncodePng(img);
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  pngcheck::Decoded d = pngcheck::Decode(*bytes);
  ExpectSamples(d, img);
  EXPECT_EQ(d.samples[0], 256);     // red 1 (black with STP)
  EXPECT_EQ(d.samples[3], 65280);   // opaque alpha
  EXPECT_EQ(d.samples[7], 0);       // transparent
  EXPECT_EQ(d.samples[8], 0xF800);  // 248 * 256
}

TEST(PngWriter, ChunkSequenceAndIdatSizes) {
  // Random pixels compress poorly: a 200 x 200 image needs several IDATs.
  Image img = Noise(200, 200, 5);
  Result<std::vector<uint8_t>> bytes = EncodePng(img);
  ASSERT_TRUE(bytes.ok());
  ExpectSamples(pngcheck::Decode(*bytes), img);

  std::vector<pngcheck::Chunk> chunks = pngcheck::Chunks(*bytes);
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.front().size, 13u);
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_EQ(chunks.back().size, 0u);
  uint64_t streamSize = 0;
  for (size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT");
    if (i + 2 < chunks.size()) {
      EXPECT_EQ(chunks[i].size, 65535u) << "IDAT " << i;
    }
    streamSize += chunks[i].size;
  }
  EXPECT_GT(chunks[chunks.size() - 2].size, 0u);
  EXPECT_LE(chunks[chunks.size() - 2].size, 65535u);
  // Nothing after IEND.
  size_t total = 8 + 25;
  for (size_t i = 1; i < chunks.size(); ++i) total += 12 + chunks[i].size;
  EXPECT_EQ(total, bytes->size());

  // The IDAT data joined are one zlib stream of a 32 KiB window holding the
  // scanlines, each starting with filter byte 0.
  std::vector<uint8_t> stream;
  size_t at = 8 + 25;
  for (size_t i = 1; i + 1 < chunks.size(); ++i) {
    stream.insert(stream.end(), bytes->begin() + long(at + 8),
                  bytes->begin() + long(at + 8 + chunks[i].size));
    at += 12 + chunks[i].size;
  }
  EXPECT_EQ(stream.size(), streamSize);
  EXPECT_EQ(stream[0], 0x78);         // deflate, 32 KiB window
  EXPECT_EQ(stream[1] & 0xC0, 0xC0);  // FLEVEL 3: maximum compression
  const size_t rowBytes = 1 + 200 * 8;
  std::vector<uint8_t> raw(rowBytes * 200);
  uLongf rawSize = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawSize, stream.data(), stream.size()), Z_OK);
  ASSERT_EQ(rawSize, raw.size());
  for (size_t y = 0; y < 200; ++y) ASSERT_EQ(raw[y * rowBytes], 0) << "row " << y;
  // The low byte of every sample is 0.
  for (size_t i = 1; i < rowBytes; i += 2) ASSERT_EQ(raw[i + 1], 0);

  // The stream is exactly what zlib writes with the prescribed settings.
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> again(deflateBound(&z, raw.size()));
  z.next_in = raw.data();
  z.avail_in = uInt(raw.size());
  z.next_out = again.data();
  z.avail_out = uInt(again.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  again.resize(z.total_out);
  deflateEnd(&z);
  EXPECT_EQ(again, stream);
}

TEST(PngWriter, SmallImageHasOneIdat) {
  Image img = Noise(4, 4, 1);
  Result<std::vector<uint8_t>> bytes = EncodePng(img);
  ASSERT_TRUE(bytes.ok());
  std::vector<pngcheck::Chunk> chunks = pngcheck::Chunks(*bytes);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_FALSE(EncodePng(Image{}).ok());
}

TEST(PngWriter, NamesAndFailures) {
  EXPECT_EQ(PngFileName("/w/", "/games/GAME.BIN", "000012_G_8c", 3),
            "/w/images/GAME.BIN_000012_G_8c_image3.png");
  EXPECT_EQ(PngFileName("/w/", "x.tim", "000001_G_16nc", 0),
            "/w/images/x.tim_000001_G_16nc_image0.png");

  const test::TempDir scratch;
  const std::string dir = scratch.path();
  Image img = Noise(2, 2, 3);
  std::string path = dir + "images/a.png";
  ASSERT_TRUE(WritePng(path, img).ok());
  ExpectSamples(pngcheck::Decode(test::ReadBytes(path)), img);
  // Replaced on a second write.
  Image other = Noise(3, 1, 4);
  ASSERT_TRUE(WritePng(path, other).ok());
  ExpectSamples(pngcheck::Decode(test::ReadBytes(path)), other);
  // A folder that cannot be made is reported with its path.
  test::WriteBytes(dir + "blocker", {1});
  Status s = WritePng(dir + "blocker/images/b.png", img);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find(dir + "blocker"), std::string::npos) << s.message();
}

}  // namespace
}  // namespace zp
