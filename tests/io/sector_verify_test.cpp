// The sector check: its fast EDC and parity paths against the plain table
// code and the independent reference, the per-sector verdicts, and whole
// images with every kind of sector.
#include "io/sector_verify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>

#include "core/ecc.h"
#include "core/edc.h"
#include "support/chd_fixtures.h"
#include "support/sector_reference.h"
#include "support/write_fixtures.h"

namespace zp {
namespace {

using test::Bytes;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

TEST(SectorCheckEdc, EqualsTableCodeForEveryLengthAndStart) {
  Bytes b = RandomBytes(2400, 5);
  for (size_t start : {size_t{0}, size_t{1}, size_t{3}, size_t{16}}) {
    for (size_t n = 0; n <= 70; ++n)
      ASSERT_EQ(sector_check::Edc(b.data() + start, n), edc::Compute(b.data() + start, n))
          << "start " << start << " length " << n;
    for (size_t n : {size_t{sector::kForm1EdcLength}, size_t{sector::kForm2EdcLength}})
      ASSERT_EQ(sector_check::Edc(b.data() + start, n), test::ReferenceEdc(b.data() + start, n));
  }
}

TEST(SectorCheckParity, AgreesWithReferenceOnValidAndDamagedSectors) {
  Bytes image = test::MakeRawImage(4, 21);
  for (uint64_t n = 0; n < 4; ++n) {
    const uint8_t* s = image.data() + n * test::kSectorSize;
    EXPECT_TRUE(sector_check::Form1ParityValid(s));
    EXPECT_TRUE(test::ReferenceForm1Valid(s));
  }
  // Every single damaged byte from the subheader to the end is caught by the
  // parity alone; the four header bytes count as zero and are not.
  Bytes s(image.begin(), image.begin() + test::kSectorSize);
  for (size_t at = 12; at < test::kSectorSize; ++at) {
    Bytes bad = s;
    bad[at] ^= static_cast<uint8_t>(1u << (at % 8));
    bool headerByte = at < 16;
    ASSERT_EQ(sector_check::Form1ParityValid(bad.data()), headerByte) << "byte " << at;
  }
  // Random sectors, mostly with wrong parity: the verdicts agree.
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    Bytes r = s;
    if (i % 2) ecc::RegenerateSector(r.data());
    int flips = static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f) r[12 + rng() % (test::kSectorSize - 12)] ^= 0x5A;
    bool expected = test::ReferenceForm1Valid(r.data());
    ASSERT_EQ(CheckSector(r.data()) == SectorState::kForm1Good, expected) << "case " << i;
    ASSERT_EQ(ecc::Form1SectorValid(r.data()), expected) << "case " << i;
  }
}

TEST(CheckSector, VerdictPerKind) {
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    SectorState expected;
  } cases[] = {
      {"valid Form 1", [](Bytes&) {}, SectorState::kForm1Good},
      {"user data changed", [](Bytes& s) { s[500] ^= 1; }, SectorState::kForm1BadEdc},
      {"EDC field changed", [](Bytes& s) { s[2073] ^= 0x80; }, SectorState::kForm1BadEdc},
      {"P parity changed", [](Bytes& s) { s[2100] ^= 1; }, SectorState::kForm1BadParity},
      {"Q parity changed", [](Bytes& s) { s[2351] ^= 1; }, SectorState::kForm1BadParity},
      {"header changed only", [](Bytes& s) { s[14] ^= 0x11; }, SectorState::kForm1Good},
      {"Form 2 with EDC", [](Bytes& s) { test::MakeForm2(s, 0, true); }, SectorState::kForm2Good},
      {"Form 2 damaged",
       [](Bytes& s) {
         test::MakeForm2(s, 0, true);
         s[2300] ^= 4;
       },
       SectorState::kForm2BadEdc},
      {"Form 2 without EDC", [](Bytes& s) { test::MakeForm2(s, 0, false); },
       SectorState::kForm2NoEdc},
      // A Mode 1 sector's EDC covers sync and header and its parity counts
      // the header; a Mode 2 sector relabelled Mode 1 fails its Mode 1 EDC.
      {"valid Mode 1", [](Bytes& s) { test::MakeMode1Sector(s.data(), 0, 4); },
       SectorState::kMode1Good},
      {"Mode 1 data changed",
       [](Bytes& s) {
         test::MakeMode1Sector(s.data(), 0, 4);
         s[16] ^= 1;
       },
       SectorState::kMode1BadEdc},
      {"Mode 1 header changed",
       [](Bytes& s) {
         test::MakeMode1Sector(s.data(), 0, 4);
         s[14] ^= 0x11;
       },
       SectorState::kMode1BadEdc},
      {"Mode 1 zero bytes changed",
       [](Bytes& s) {
         test::MakeMode1Sector(s.data(), 0, 4);
         s[2070] = 1;
       },
       SectorState::kMode1BadParity},
      {"Mode 1 Q parity changed",
       [](Bytes& s) {
         test::MakeMode1Sector(s.data(), 0, 4);
         s[2300] ^= 1;
       },
       SectorState::kMode1BadParity},
      {"Mode 2 relabelled Mode 1", [](Bytes& s) { s[sector::kModeOffset] = 1; },
       SectorState::kMode1BadEdc},
      {"Mode 3", [](Bytes& s) { s[sector::kModeOffset] = 3; }, SectorState::kNotMode2},
  };
  for (const Case& c : cases) {
    Bytes s = test::MakeRawImage(1, 8);
    c.damage(s);
    EXPECT_EQ(CheckSector(s.data()), c.expected) << c.name;
  }
}

TEST(VerifyImage, CountsEveryKindAcrossReadChunks) {
  test::TempDir dir;
  Bytes image = test::MakeRawImage(1200, 2);  // more than two read chunks
  test::MakeForm2(image, 10, true);
  test::MakeForm2(image, 11, false);
  test::MakeForm2(image, 700, true);
  image[700 * test::kSectorSize + 1000] ^= 1;                 // Form 2 with a wrong EDC
  image[511 * test::kSectorSize + 24] ^= 1;                   // Form 1, last sector of a chunk
  image[512 * test::kSectorSize + 2200] ^= 1;                 // Form 1 parity, first of the next
  image[1199 * test::kSectorSize + sector::kModeOffset] = 3;  // the last sector is Mode 3
  test::MakeMode1Sector(image.data() + 900 * test::kSectorSize, 900, 6);
  test::MakeMode1Sector(image.data() + 901 * test::kSectorSize, 901, 7);
  image[901 * test::kSectorSize + 2250] ^= 1;  // Mode 1 with a wrong Q parity
  test::WriteBytes(dir / "disc.bin", image);

  struct Steps : WorkProgress {
    uint64_t total = 0;
    uint64_t lastDone = 0;
    void SetRange(uint64_t t) override { total = t; }
    void SetValue(uint64_t done) override {
      EXPECT_EQ(total, 1200u);
      EXPECT_GT(done, lastDone);
      lastDone = done;
    }
  } steps;
  Result<VerifyReport> r = VerifyImage(dir / "disc.bin", &steps);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(steps.lastDone, 1200u);
  EXPECT_EQ(r->sectors, 1200u);
  EXPECT_EQ(r->form1Good, 1192u);
  EXPECT_EQ(r->form1Bad, 2u);
  EXPECT_EQ(r->mode1Good, 1u);
  EXPECT_EQ(r->mode1Bad, 1u);
  EXPECT_EQ(r->form2Good, 1u);
  EXPECT_EQ(r->form2Bad, 1u);
  EXPECT_EQ(r->form2NoEdc, 1u);
  EXPECT_EQ(r->notMode2, 1u);
  EXPECT_TRUE(r->anyBad());
  ASSERT_EQ(r->bad.size(), 4u);
  EXPECT_EQ(r->bad[0].number, 511u);
  EXPECT_EQ(r->bad[0].state, SectorState::kForm1BadEdc);
  EXPECT_EQ(r->bad[1].number, 512u);
  EXPECT_EQ(r->bad[1].state, SectorState::kForm1BadParity);
  EXPECT_EQ(r->bad[2].number, 700u);
  EXPECT_EQ(r->bad[2].state, SectorState::kForm2BadEdc);
  EXPECT_EQ(r->bad[3].number, 901u);
  EXPECT_EQ(r->bad[3].state, SectorState::kMode1BadParity);
}

TEST(VerifyImage, RefusesWhatIsNotARawImage) {
  test::TempDir dir;
  Bytes image = test::MakeRawImage(3, 4);
  Bytes shortByOne(image.begin(), image.end() - 1);
  Bytes noSync = image;
  noSync[11] = 0x01;
  test::WriteBytes(dir / "short.bin", shortByOne);
  test::WriteBytes(dir / "nosync.bin", noSync);
  test::WriteBytes(dir / "empty.bin", {});
  for (const char* name : {"short.bin", "nosync.bin", "empty.bin", "missing.bin"}) {
    Result<VerifyReport> r = VerifyImage(dir / name);
    EXPECT_FALSE(r.ok()) << name;
    EXPECT_NE(r.message().find(name), std::string::npos) << r.message();
  }
  EXPECT_FALSE(VerifyImage(dir.path()).ok());  // a folder
}

// Damage no EDC sees: sectors of random bytes (no sync pattern) and
// sectors whose header address does not count on by one frame.
TEST(VerifyImage, SectorsWithoutSyncOrOutOfSequenceAreDamaged) {
  test::TempDir dir;
  Bytes image = test::MakeRawImage(40, 8);
  std::mt19937 rng(4);
  for (uint64_t n = 5; n < 18; ++n)
    for (uint64_t i = 0; i < test::kSectorSize; ++i)
      image[n * test::kSectorSize + i] = static_cast<uint8_t>(rng());
  // Sectors 30 and 31 trade places: both addresses are out of sequence.
  std::swap_ranges(image.begin() + 30 * test::kSectorSize, image.begin() + 31 * test::kSectorSize,
                   image.begin() + 31 * test::kSectorSize);
  test::WriteBytes(dir / "disc.bin", image);
  Result<VerifyReport> r = VerifyImage(dir / "disc.bin");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->damaged, 15u);
  EXPECT_TRUE(r->anyBad());
  ASSERT_EQ(r->bad.size(), 15u);
  EXPECT_EQ(r->bad[0].number, 5u);
  EXPECT_EQ(r->bad[0].state, SectorState::kNoSync);
  EXPECT_EQ(r->bad[13].number, 30u);
  EXPECT_EQ(r->bad[13].state, SectorState::kAddressOutOfSequence);
  EXPECT_EQ(r->bad[14].number, 31u);
  // The sectors after them count on from the addresses before.
  EXPECT_EQ(r->form1Good, 25u);
  EXPECT_EQ(HeaderFrame(image.data()), std::optional<uint64_t>(150));  // 00:02:00
}

TEST(VerifyImage, StopsWhenAsked) {
  test::TempDir dir;
  test::WriteBytes(dir / "disc.bin", test::MakeRawImage(600, 1));
  const std::atomic<bool> stop{true};
  WorkProgress stopped(&stop);
  Result<VerifyReport> r = VerifyImage(dir / "disc.bin", &stopped);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("stopped"), std::string::npos);
}

}  // namespace
}  // namespace zp
