// CHD images made by chdman from discs the tests build: every byte the
// reader gives equals the BIN `chdman extractcd` makes, for each codec,
// hunk size and track layout; broken images are refused with clear errors.
#include "core/chd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/container.h"
#include "support/chd_fixtures.h"

namespace zp {
namespace {

using test::Bytes;
using test::DiscKind;

#define SKIP_WITHOUT_CHDMAN() \
  if (!test::ChdmanAvailable()) GTEST_SKIP() << "chdman (Debian mame-tools) is not installed"

// The CHD of `kind` with `options`, checked by chdman, and extractcd's BIN.
struct MadeChd {
  std::string chd;
  Bytes bin;
};

MadeChd MakeChd(const test::TempDir& dir, DiscKind kind, const std::string& options) {
  test::BuiltDisc disc = test::BuildDisc(kind, dir.path(), "disc");
  MadeChd made{dir / "disc.chd", {}};
  EXPECT_TRUE(
      test::Chdman("createcd -i '" + disc.cue + "' -o '" + made.chd + "' -f -np 1 " + options));
  EXPECT_TRUE(test::Chdman("verify -i '" + made.chd + "'")) << "chdman verify " << options;
  EXPECT_TRUE(test::Chdman("extractcd -i '" + made.chd + "' -o '" + (dir / "x.cue") + "' -ob '" +
                           (dir / "x.bin") + "' -f"));
  made.bin = test::ReadAll(dir / "x.bin");
  return made;
}

Bytes ReadThrough(ContainerFile& file, uint64_t step) {
  Bytes out(file.size());
  for (uint64_t at = 0; at < out.size(); at += step) {
    uint64_t n = std::min(step, out.size() - at);
    Status s = file.Read(at, std::span(out.data() + at, n));
    EXPECT_TRUE(s.ok()) << s.message();
    if (!s) break;
  }
  return out;
}

struct Case {
  DiscKind kind;
  const char* options;
};

TEST(ChdImage, EveryByteEqualsExtractcdsBin) {
  SKIP_WITHOUT_CHDMAN();
  const Case cases[] = {
      {DiscKind::kMode2WithAudio, ""},  // the default mix: cdlz, cdzl, cdfl
      {DiscKind::kMode2WithAudio, "-c cdzl"},
      {DiscKind::kMode2WithAudio, "-c cdlz"},
      {DiscKind::kMode2WithAudio, "-c cdfl"},
      {DiscKind::kMode2WithAudio, "-c none"},
      {DiscKind::kMode2WithAudio, "-hs 2448"},
      {DiscKind::kMode2WithAudio, "-hs 66096 -c cdlz,cdzl"},
      {DiscKind::kMode2WithAudio, "-hs 19584 -c cdzl,cdfl"},
      {DiscKind::kMode2WithPregap, ""},
      {DiscKind::kMode1WithAudio, ""},
      {DiscKind::kMode1WithAudio, "-hs 2448 -c cdzl"},
      {DiscKind::kMode1Cooked, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("kind ") + std::to_string(int(c.kind)) + " options \"" + c.options +
                 "\"");
    test::TempDir dir;
    MadeChd made = MakeChd(dir, c.kind, c.options);
    ASSERT_FALSE(made.bin.empty());
    Result<ContainerFile> file = ContainerFile::Open(made.chd);
    ASSERT_TRUE(file.ok()) << file.message();
    ASSERT_EQ(file->size(), made.bin.size());
    EXPECT_EQ(file->raw(), c.kind != DiscKind::kMode1Cooked);
    // In pieces that start and end inside frames and samples; in pieces of
    // many hunks, which are decoded side by side, from an odd start; and in
    // one.
    Bytes odd = ReadThrough(*file, 7777);
    EXPECT_TRUE(odd == made.bin);
    const uint64_t many = 5 * uint64_t{file->chd()->hunkBytes()} + 1001;
    Bytes large(made.bin.size());
    ASSERT_TRUE(file->Read(0, std::span(large).first(333)).ok());
    for (uint64_t at = 333; at < large.size(); at += many) {
      const uint64_t n = std::min(many, large.size() - at);
      ASSERT_TRUE(file->Read(at, std::span(large.data() + at, n)).ok()) << at;
    }
    EXPECT_TRUE(large == made.bin);
    Bytes whole(made.bin.size());
    ASSERT_TRUE(file->Read(0, whole).ok());
    EXPECT_TRUE(whole == made.bin);
    // A second reader of the same file streams hunks ahead.
    Result<ContainerFile> twin = file->Twin();
    ASSERT_TRUE(twin.ok());
    chd::BinReader streamed(file->chd(), twin->fd());
    streamed.StreamFrom(0, made.bin.size());
    Bytes all(made.bin.size());
    ASSERT_TRUE(streamed.Read(0, all).ok());
    EXPECT_TRUE(all == made.bin);
    EXPECT_TRUE(streamed.DecodeAll().ok());
  }
}

TEST(ChdImage, TracksAndPregapFollowTheCueSheet) {
  SKIP_WITHOUT_CHDMAN();
  struct Expect {
    DiscKind kind;
    uint32_t audioFrames;
    bool pregapStored;
  };
  for (Expect e : {Expect{DiscKind::kMode2WithAudio, 177, true},
                   Expect{DiscKind::kMode2WithPregap, 102, false}}) {
    test::TempDir dir;
    MadeChd made = MakeChd(dir, e.kind, "");
    Result<std::shared_ptr<const chd::Image>> image = chd::Image::Open(made.chd);
    ASSERT_TRUE(image.ok()) << image.message();
    const auto& tracks = (*image)->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].type, "MODE2_RAW");
    EXPECT_EQ(tracks[0].frames, 203u);
    EXPECT_EQ(tracks[1].chdFrame, 204u);  // 203 padded to a multiple of 4
    EXPECT_TRUE(tracks[1].audio);
    EXPECT_EQ(tracks[1].frames, e.audioFrames);
    EXPECT_EQ(tracks[1].pregap, 75u);
    EXPECT_EQ(tracks[1].pregapStored, e.pregapStored);
    auto audio = (*image)->AudioRanges();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].first, 203u * 2352);
    EXPECT_EQ(audio[0].second, made.bin.size());
  }
}

// Copies the image with `change` applied to its bytes.
std::string Changed(const test::TempDir& dir, const std::string& chd,
                    const std::function<void(Bytes&)>& change) {
  Bytes bytes = test::ReadAll(chd);
  change(bytes);
  std::string path = dir / "changed.chd";
  test::WriteBytes(path, bytes);
  return path;
}

uint64_t Be64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[at + i];
  return v;
}

TEST(ChdImage, BrokenImagesAreRefusedWithTheReason) {
  SKIP_WITHOUT_CHDMAN();
  test::TempDir dir;
  MadeChd made = MakeChd(dir, DiscKind::kMode2WithAudio, "-c cdzl");
  struct Broken {
    const char* what;
    std::function<void(Bytes&)> change;
    const char* message;
  };
  const Broken cases[] = {
      {"version 4", [](Bytes& b) { b[15] = 4; },
       "is a CHD version 4 image; make it again with chdman 0.146 or newer"},
      {"parent", [](Bytes& b) { b[110] = 1; }, "needs a parent CHD image"},
      {"codec", [](Bytes& b) { std::memcpy(b.data() + 16, "zlib", 4); },
       "compressor \"zlib\" is not one for CD images"},
      {"hunk size",
       [](Bytes& b) {
         b[58] = 0x4E;
         b[59] = 0x20;
       },  // 20000
       "is not a whole number of 2448-byte frames"},
      {"map crc", [](Bytes& b) { b[static_cast<size_t>(Be64(b, 40)) + 10] ^= 0x01; },
       "its map does not match its CRC"},
      {"map past the end", [](Bytes& b) { b[40] = 0x7F; }, "its map lies outside the file"},
      {"metadata loop",
       [](Bytes& b) {  // the first entry's next is itself
         uint64_t first = Be64(b, 48);
         for (int i = 0; i < 8; ++i)
           b[static_cast<size_t>(first) + 8 + i] = static_cast<uint8_t>(first >> (8 * (7 - i)));
       },
       "its metadata list does not end"},
      {"cut short", [](Bytes& b) { b.resize(b.size() / 2); }, "its map lies outside the file"},
      {"hunk past the end",
       [](Bytes& b) {  // the first stored hunk's offset (map header bytes 4-9) far out
         b[static_cast<size_t>(Be64(b, 40)) + 4] = 0x7F;
       },
       "lies past the end of the file"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Changed(dir, made.chd, c.change);
    Result<ContainerFile> file = ContainerFile::Open(path);
    ASSERT_FALSE(file.ok());
    EXPECT_NE(file.message().find(c.message), std::string::npos) << file.message();
    EXPECT_NE(file.message().find(path), std::string::npos) << file.message();
  }
}

TEST(ChdImage, AHunkThatDoesNotMatchItsCrcIsAReadFailureNamingIt) {
  SKIP_WITHOUT_CHDMAN();
  test::TempDir dir;
  MadeChd made = MakeChd(dir, DiscKind::kMode2WithAudio, "-c cdzl");
  Result<std::shared_ptr<const chd::Image>> image = chd::Image::Open(made.chd);
  ASSERT_TRUE(image.ok());
  // Hunk 1 holds Form 1 sectors whose sync and parity the image left out
  // (bits of the ECC bitmap, its first byte): without the bit of its first
  // frame that frame stays as stored and the hunk's CRC no longer matches.
  const size_t h = 1;
  const chd::MapEntry hunk = (*image)->map()[h];
  ASSERT_LT(hunk.type, 4);
  std::string path =
      Changed(dir, made.chd, [&](Bytes& b) { b[static_cast<size_t>(hunk.offset)] ^= 0x01; });
  Result<ContainerFile> file = ContainerFile::Open(path);
  ASSERT_TRUE(file.ok()) << file.message();
  Bytes out(file->size());
  Status s = file->Read(0, out);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find("hunk " + std::to_string(h) + " does not match its CRC"),
            std::string::npos)
      << s.message();
  EXPECT_TRUE(file->failed());
}

TEST(ChdImage, Crc16IsTheCcittFalseVariant) {
  const char text[] = "123456789";
  EXPECT_EQ(chd::Crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x29B1);
  // Bit by bit, for every length around the eight-byte steps and for a
  // hunk, and carried on from one call to the next.
  auto bitwise = [](const uint8_t* p, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i) {
      crc = static_cast<uint16_t>(crc ^ p[i] << 8);
      for (int b = 0; b < 8; ++b)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
  };
  std::mt19937 rng(3);
  Bytes bytes(19584 + 7);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{17},
                   size_t{19584}, bytes.size()}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(chd::Crc16(bytes.data(), n), bitwise(bytes.data(), n, 0xFFFF));
    const size_t half = n / 2 + 3 > n ? n : n / 2 + 3;
    EXPECT_EQ(chd::Crc16(bytes.data() + half, n - half, chd::Crc16(bytes.data(), half)),
              bitwise(bytes.data(), n, 0xFFFF));
  }
}

}  // namespace
}  // namespace zp
