// The write-back: plain files patched in place, raw images rewritten sector
// by sector with fresh EDC/ECC, the backup, and every refusal and failure
// leaving the files as they were.
#include "io/write_back.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <random>

#include "io/sector_verify.h"
#include "support/sector_reference.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"

namespace zp {
namespace {

using test::Bytes;
using test::kSectorSize;

// File position of stream byte i of a find at `offset` in a raw image,
// worked out from the sector layout alone.
uint64_t RawPosition(uint64_t offset, uint64_t i) {
  // Example: offset 5 * kSectorSize + 2062 with i = 10 gives intoData = 2062 - 24 + 10 = 2048, one
  // whole payload. The position is therefore 6 * kSectorSize + 24, the first user-data byte of the
  // next sector.
  uint64_t intoData = offset % kSectorSize - test::kUserData + i;
  return offset - offset % kSectorSize + (intoData / sector::kPayloadSize) * kSectorSize +
         test::kUserData + intoData % sector::kPayloadSize;
}

// Names in the folder, without . and .., sorted so the lists compare equal whatever order readdir
// gives. A folder that cannot be opened yields an empty list.
std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each expected piece is a sector, a start within its 2048-byte user data and a length. The second
// case splits 5000 as 10 + 2048 + 2048 + 894.
TEST(RawSectorPieces, Geometry) {
  struct Piece {
    uint64_t sector, start, length;
  };
  struct Case {
    const char* name;
    uint64_t offset, size;
    std::vector<Piece> pieces;
  } cases[] = {
      {"inside one sector", 3 * kSectorSize + 24 + 500, 52, {{3, 500, 52}}},
      {"10 bytes before the end, 5000 long",
       5 * kSectorSize + 2062,
       5000,
       {{5, 2038, 10}, {6, 0, sector::kPayloadSize}, {7, 0, sector::kPayloadSize}, {8, 0, 894}}},
      {"ends at the end of the user data", 2 * kSectorSize + 1852, 220, {{2, 1828, 220}}},
      {"whole user data",
       kSectorSize + test::kUserData,
       sector::kPayloadSize,
       {{1, 0, sector::kPayloadSize}}},
      {"last user-data byte", 2071, 1, {{0, 2047, 1}}},
      {"starts 2000 in", 24 + 2000, 40, {{0, 2000, 40}}},
  };
  for (const Case& c : cases) {
    std::vector<SectorPiece> got = RawSectorPieces(c.offset, c.size);
    ASSERT_EQ(got.size(), c.pieces.size()) << c.name;
    uint64_t source = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].sector, c.pieces[i].sector) << c.name << " piece " << i;
      EXPECT_EQ(got[i].start, c.pieces[i].start) << c.name << " piece " << i;
      EXPECT_EQ(got[i].length, c.pieces[i].length) << c.name << " piece " << i;
      // source is the piece's offset into the replacement, so the pieces must follow one another
      // with no gap: each one's source is the sum of the earlier lengths.
      EXPECT_EQ(got[i].source, source) << c.name << " piece " << i;
      source += got[i].length;
    }
  }
  // Not on a user-data byte: in the sync/header, in the EDC/ECC tail.
  EXPECT_TRUE(RawSectorPieces(kSectorSize + 23, 10).empty());
  EXPECT_TRUE(RawSectorPieces(kSectorSize + sector::kPayloadEnd, 10).empty());
  // A zero length yields no pieces, even on a valid user-data start.
  EXPECT_TRUE(RawSectorPieces(24, 0).empty());
}

// dir is declared first because members are initialised in declaration order, and container and
// replacement are built from it. Each Files owns a fresh temporary folder.
struct Files {
  test::TempDir dir;
  std::string container = dir / "GAME.BIN";
  std::string replacement = dir / "new.tim";

  // expectRaw is left at its default here; raw tests set it on the returned request.
  WriteBackRequest Request(uint64_t offset, uint64_t size, bool backup = false) const {
    WriteBackRequest rq;
    rq.container = container;
    rq.offset = offset;
    rq.entrySize = size;
    rq.replacement = replacement;
    rq.backup = backup;
    return rq;
  }
};

// Filler bytes follow i * 31 + 7, so any byte written outside the find shows up as a difference.
// The caller keeps at + tim.size() within size.
Bytes PlainContainer(uint64_t size, uint64_t at, const Bytes& tim) {
  Bytes b(size);
  for (uint64_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  std::copy(tim.begin(), tim.end(), b.begin() + static_cast<long>(at));
  return b;
}

TEST(WriteBackPlain, ChangesExactlyTheFindsBytes) {
  Files f;
  Bytes old = test::BuildTim({.mode = 9,
                              .clutColours = 256,
                              .clutCount = 1,
                              .width = 16,
                              .height = 8,
                              .seed = 1});  // 8-bit with CLUT
  Bytes fresh = test::BuildTim(
      {.mode = 9, .clutColours = 256, .clutCount = 1, .width = 16, .height = 8, .seed = 2});
  Bytes before = PlainContainer(10000, 1234, old);
  test::WriteBytes(f.container, before);
  test::WriteBytes(f.replacement, fresh);

  Result<WriteBackResult> r = WriteBack(f.Request(1234, old.size()));
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(r->raw);
  EXPECT_EQ(r->firstByte, 1234u);
  EXPECT_EQ(r->endByte, 1234u + old.size());
  EXPECT_TRUE(r->sectors.empty());
  EXPECT_TRUE(r->backupPath.empty());
  EXPECT_FALSE(test::Exists(f.container + ".bak"));

  Bytes expected = before;
  std::copy(fresh.begin(), fresh.end(), expected.begin() + 1234);
  Bytes after = test::ReadAll(f.container);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after, expected);
  size_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  // Only the find's range may differ, so at most fresh.size() bytes change; identical old and new
  // bytes lower the count.
  EXPECT_LE(changed, fresh.size());
}

// The container ends exactly where the TIM ends, so the write reaches the last byte of the file.
TEST(WriteBackPlain, RealTimAtTheVeryEndOfTheFile) {
  Files f;
  Bytes real = test::ReadAll(std::string(ZP_FIXTURES_DIR) + "/real-tims/psn00b_lamelotl16c.tim");
  ASSERT_FALSE(real.empty());
  Bytes fresh = real;
  for (size_t i = 200; i < fresh.size(); i += 3) fresh[i] ^= 0xFF;  // pixel data only
  Bytes before = PlainContainer(5000 + real.size(), 5000, real);
  test::WriteBytes(f.container, before);
  test::WriteBytes(f.replacement, fresh);
  Result<WriteBackResult> r = WriteBack(f.Request(5000, real.size()));
  ASSERT_TRUE(r.ok()) << r.message();
  Bytes expected = PlainContainer(5000 + real.size(), 5000, fresh);
  EXPECT_EQ(test::ReadAll(f.container), expected);
}

struct RawCase {
  const char* name;
  uint64_t offset;
  Bytes (*tim)(uint32_t seed);
  // std::map keeps the sectors in ascending order, the order the result's sectors list is compared
  // in below.
  std::map<uint64_t, uint64_t> bytesPerSector;  // sector -> find bytes in it
};

TEST(WriteBackRaw, RewritesExactlyTheTouchedSectors) {
  RawCase cases[] = {
      {"inside one sector",
       3 * kSectorSize + 24 + 500,
       [](uint32_t s) {
         return test::BuildTim({.mode = 2, .width = 4, .height = 4, .seed = s});
       },  // 52 bytes
       {{3, 52}}},
      {"10 bytes before a sector's end, 5000 long",
       5 * kSectorSize + 2062,
       [](uint32_t s) {
         return test::BuildTim({.mode = 2, .width = 83, .height = 30, .seed = s});
       },  // 5000 bytes
       {{5, 10}, {6, sector::kPayloadSize}, {7, sector::kPayloadSize}, {8, 894}}},
      {"ends at the end of a sector's user data",
       2 * kSectorSize + 1852,
       [](uint32_t s) {
         return test::BuildTim({.mode = 2, .width = 10, .height = 10, .seed = s});
       },  // 220 bytes
       {{2, 220}}},
      {"spans two sectors and ends at the second's end",
       kSectorSize + sector::kPayloadEnd - 100,
       [](uint32_t s) {
         return test::BuildTim({.mode = 2, .width = 28, .height = 38, .seed = s});
       },  // 2148 bytes
       {{1, 100}, {2, sector::kPayloadSize}}},
      {"4-bit with two CLUTs across a boundary",
       4 * kSectorSize + 2000,
       [](uint32_t s) {
         return test::BuildTim(
             {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 8, .height = 4, .seed = s});
       },  // 160 bytes
       {{4, 72}, {5, 88}}},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    Files f;
    Bytes old = c.tim(1);
    Bytes fresh = c.tim(2);
    ASSERT_EQ(old.size(), fresh.size());
    // Twelve sectors: every case's find lies in sectors 1 to 8, so untouched sectors lie on both
    // sides of it.
    Bytes before = test::MakeRawImage(12, 9);
    test::PlaceInRaw(before, c.offset, old);
    test::WriteBytes(f.container, before);
    test::WriteBytes(f.replacement, fresh);

    WriteBackRequest rq = f.Request(c.offset, old.size());
    rq.expectRaw = true;
    Result<WriteBackResult> r = WriteBack(rq);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(r->raw);

    // Where every new byte must land, and how many land in each sector.
    Bytes expected = before;
    // Worked out again through RawPosition, independently of the table, so both the landing places
    // and the per-sector counts are checked.
    std::map<uint64_t, uint64_t> perSector;
    for (uint64_t i = 0; i < fresh.size(); ++i) {
      uint64_t pos = RawPosition(c.offset, i);
      expected[pos] = fresh[i];
      ++perSector[pos / kSectorSize];
    }
    EXPECT_EQ(perSector, c.bytesPerSector);
    std::vector<uint64_t> touched;
    for (const auto& [n, count] : c.bytesPerSector) touched.push_back(n);
    EXPECT_EQ(r->sectors, touched);
    // The byte range covers whole sectors; touched sectors 5 to 8 give 5 * kSectorSize up to 9 *
    // kSectorSize.
    EXPECT_EQ(r->firstByte, touched.front() * kSectorSize);
    EXPECT_EQ(r->endByte, (touched.back() + 1) * kSectorSize);

    Bytes after = test::ReadAll(f.container);
    ASSERT_EQ(after.size(), before.size());
    for (uint64_t n = 0; n < 12; ++n) {
      const uint8_t* a = after.data() + n * kSectorSize;
      const uint8_t* e = expected.data() + n * kSectorSize;
      if (!c.bytesPerSector.count(n)) {
        EXPECT_EQ(0, std::memcmp(a, before.data() + n * kSectorSize, kSectorSize))
            << "sector " << n << " was not to be touched";
        continue;
      }
      // Sync, header, subheader and user data as expected; fresh EDC/ECC.
      EXPECT_EQ(0, std::memcmp(a, e, sector::kEdcOffset)) << "sector " << n;
      EXPECT_TRUE(test::ReferenceForm1Valid(a)) << "sector " << n;
      EXPECT_EQ(CheckSector(a), SectorState::kForm1Good) << "sector " << n;
    }
    // All 12 counting as Form 1 good also shows that the untouched sectors from MakeRawImage were
    // valid to begin with.
    Result<VerifyReport> v = VerifyImage(f.container);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->form1Good, 12u);
  }
}

// Mode 1 and mixed images: the new TIM goes where the cursor reads each
// sector by its own mode byte (user data at 16 in Mode 1, at 24 in Mode 2),
// so the image afterwards is exactly the one built from the edited stream,
// and every sector carries the EDC and parity of its own mode.
TEST(WriteBackRaw, Mode1AndMixedSectorsAreWrittenInTheirOwnLayout) {
  const test::TimSpec spec{
      .mode = 9, .clutColours = 256, .clutCount = 1, .width = 40, .height = 60, .seed = 1};
  const Bytes old = test::BuildTim(spec);  // 5.3 KB: three or four sectors
  test::TimSpec freshSpec = spec;
  freshSpec.seed = 2;
  const Bytes fresh = test::BuildTim(freshSpec);
  ASSERT_EQ(old.size(), fresh.size());
  std::mt19937 rng(8);
  // Each string gives the modes of the sectors in turn; every one contains a 1, so the Mode 1
  // count below can be required to be above zero.
  for (const char* modes : {"1", "12", "21", "1122"}) {
    // From the middle of a payload, across its end, and with the header's
    // first eight bytes split by the end.
    for (uint64_t streamAt : {uint64_t{100}, uint64_t{2048 - 3}, uint64_t{2 * 2048 - 5}}) {
      SCOPED_TRACE(std::string(modes) + " at stream byte " + std::to_string(streamAt));
      Files f;
      Bytes stream(8 * sector::kPayloadSize);
      for (uint8_t& b : stream) b = static_cast<uint8_t>(rng() % 0x0F);
      std::copy(old.begin(), old.end(), stream.begin() + static_cast<long>(streamAt));
      test::WriteBytes(f.container, test::BuildMixedRawImage(stream, modes));
      test::WriteBytes(f.replacement, fresh);
      // MixedStreamPosition turns the stream position into a file offset under that mix of modes,
      // since user data starts at a different byte in each mode.
      const uint64_t offset = test::MixedStreamPosition(modes, streamAt);
      Result<WriteBackResult> r = WriteBack(f.Request(offset, old.size()));
      ASSERT_TRUE(r.ok()) << r.message();
      std::copy(fresh.begin(), fresh.end(), stream.begin() + static_cast<long>(streamAt));
      const Bytes after = test::ReadAll(f.container);
      // Comparing the whole image against one rebuilt from the edited stream catches a byte put in
      // the wrong layout and stale EDC or parity in any sector alike.
      EXPECT_TRUE(after == test::BuildMixedRawImage(stream, modes));
      const uint64_t sectors = after.size() / kSectorSize;
      for (uint64_t n = 0; n < sectors; ++n) {
        const uint8_t* a = after.data() + n * kSectorSize;
        // Byte 15 is the mode byte of the raw header, so each sector is judged by the rules of its
        // own mode.
        EXPECT_TRUE(a[15] == 1 ? test::ReferenceMode1Valid(a) : test::ReferenceForm1Valid(a))
            << "sector " << n;
      }
      Result<VerifyReport> v = VerifyImage(f.container);
      ASSERT_TRUE(v.ok()) << v.message();
      EXPECT_FALSE(v->anyBad());
      EXPECT_EQ(v->mode1Good + v->form1Good, sectors);
      EXPECT_GT(v->mode1Good, 0u);
    }
  }
}

TEST(WriteBackRaw, SameBytesLeaveTheImageIdentical) {
  Files f;
  Bytes tim = test::BuildTim({.mode = 10,
                              .clutColours = 16,
                              .clutCount = 1,
                              .width = 40,
                              .height = 60,
                              .seed = 3});  // 16-bit with CLUT, ~4.8 KB
  Bytes before = test::MakeRawImage(6, 4);
  // The find at 1000 starts 976 bytes into sector 1's user data. That leaves 1072 bytes there and
  // 2048 in sector 2, so a TIM of about 4.8 KB ends in sector 3, giving sectors 1, 2 and 3.
  before[kSectorSize + 12] = 0x99;  // an odd header: parity ignores it
  test::PlaceInRaw(before, kSectorSize + 1000, tim);
  test::WriteBytes(f.container, before);
  test::WriteBytes(f.replacement, tim);
  // The find's own bytes change nothing: nothing is written.
  Result<WriteBackResult> same = WriteBack(f.Request(kSectorSize + 1000, tim.size()));
  ASSERT_TRUE(same.ok()) << same.message();
  // Identical bytes lead to no write at all, so the odd header byte and the other sectors stay as
  // they were.
  EXPECT_TRUE(same->unchanged);
  EXPECT_EQ(test::ReadAll(f.container), before);
  // Another TIM and then the first one again: the sectors regenerated for
  // the first one are the original sectors byte for byte.
  Bytes other = tim;
  for (size_t i = 100; i < other.size(); i += 7) other[i] ^= 0x21;
  test::WriteBytes(f.replacement, other);
  Result<WriteBackResult> away = WriteBack(f.Request(kSectorSize + 1000, tim.size()));
  ASSERT_TRUE(away.ok()) << away.message();
  EXPECT_FALSE(away->unchanged);
  EXPECT_NE(test::ReadAll(f.container), before);
  test::WriteBytes(f.replacement, tim);
  Result<WriteBackResult> r = WriteBack(f.Request(kSectorSize + 1000, tim.size()));
  ASSERT_TRUE(r.ok()) << r.message();
  // The rewritten sectors match the originals byte for byte, including the odd header byte 12, so
  // regeneration keeps header bytes as it finds them.
  EXPECT_EQ(r->sectors, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(test::ReadAll(f.container), before);
}

TEST(WriteBackBackup, HoldsTheContainerAsBeforeTheLatestReplacement) {
  Files f;
  Bytes v0 = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 1});
  Bytes v1 = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 2});
  Bytes v2 = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 3});
  uint64_t offset = 7 * kSectorSize + 2000;
  Bytes image0 = test::MakeRawImage(10, 5);
  test::PlaceInRaw(image0, offset, v0);
  test::WriteBytes(f.container, image0);
  ::chmod(f.container.c_str(), 0640);

  // The container was given mode 0640 beforehand; the backup is checked below to carry the same
  // bits.
  test::WriteBytes(f.replacement, v1);
  Result<WriteBackResult> r1 = WriteBack(f.Request(offset, v0.size(), true));
  ASSERT_TRUE(r1.ok()) << r1.message();
  EXPECT_EQ(r1->backupPath, f.container + ".bak");
  EXPECT_EQ(test::ReadAll(f.container + ".bak"), image0);
  Bytes image1 = test::ReadAll(f.container);

  test::WriteBytes(f.replacement, v2);
  Result<WriteBackResult> r2 = WriteBack(f.Request(offset, v0.size(), true));
  ASSERT_TRUE(r2.ok()) << r2.message();
  // The second backup replaces the first, so .bak holds the container as it stood just before the
  // latest replacement, not the original.
  EXPECT_EQ(test::ReadAll(f.container + ".bak"), image1);
  EXPECT_NE(test::ReadAll(f.container), image1);

  struct stat st {};
  ASSERT_EQ(::stat((f.container + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Exactly these three names: no temporary file is left beside the backup.
  EXPECT_EQ(FolderEntries(f.dir.path()),
            (std::vector<std::string>{"GAME.BIN", "GAME.BIN.bak", "new.tim"}));
}

TEST(WriteBackBackup, ReplacesALinkAtTheBackupPathInsteadOfWritingThroughIt) {
  Files f;
  Bytes tim = test::BuildTim({.mode = 2, .width = 8, .height = 8, .seed = 1});
  Bytes before = PlainContainer(3000, 100, tim);
  test::WriteBytes(f.container, before);
  test::WriteBytes(f.replacement, test::BuildTim({.mode = 2, .width = 8, .height = 8, .seed = 2}));
  std::string elsewhere = f.dir / "elsewhere.bin";
  // A link whose target does not exist: writing through it would create elsewhere.bin, so its
  // absence below shows the link was replaced.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (f.container + ".bak").c_str()), 0);

  Result<WriteBackResult> r = WriteBack(f.Request(100, tim.size(), true));
  ASSERT_TRUE(r.ok()) << r.message();
  struct stat st {};
  ASSERT_EQ(::lstat((f.container + ".bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::ReadAll(f.container + ".bak"), before);
  EXPECT_FALSE(test::Exists(elsewhere));
}

// Each case sets up a container, a replacement and perhaps an old backup,
// then breaks something; the write-back must fail with its message and
// leave every file as it was.
struct Refusal {
  // The case's label for SCOPED_TRACE.
  const char* name;
  // Chooses a raw image with the find at 7 * kSectorSize + 2000, or a plain 9000-byte file with it
  // at 3000.
  bool raw;
  bool backup;
  // Runs after the files are set up and before the snapshot; it gets the find's offset and size.
  void (*breakIt)(Files& f, uint64_t offset, uint64_t size);
  // A part of the error text; it must appear somewhere in the message.
  const char* message;
};

TEST(WriteBackRefusals, LeaveEveryFileAsItWas) {
  Refusal cases[] = {
      {"replacement not a TIM", false, true,
       [](Files& f, uint64_t, uint64_t size) {
         test::WriteBytes(f.replacement, Bytes(size, 0x33));
       },
       "Please, select good TIM file!"},
      {"replacement missing", true, true,
       [](Files& f, uint64_t, uint64_t) { ::unlink(f.replacement.c_str()); },
       "Please, select good TIM file!"},
      {"replacement of another size", true, true,
       [](Files& f, uint64_t, uint64_t) {
         test::WriteBytes(f.replacement,
                          test::BuildTim({.mode = 2, .width = 30, .height = 31, .seed = 8}));
       },
       "TIM sizes must be equal!"},
      {"replacement with trailing bytes", false, true,
       [](Files& f, uint64_t, uint64_t) {
         Bytes b = test::ReadAll(f.replacement);
         b.push_back(0);
         test::WriteBytes(f.replacement, b);
       },
       "TIM sizes must be equal!"},
      {"container deleted after the scan", false, true,
       [](Files& f, uint64_t, uint64_t) { ::unlink(f.container.c_str()); }, "No such file"},
      {"container is a dangling symlink", true, true,
       [](Files& f, uint64_t, uint64_t) {
         ::unlink(f.container.c_str());
         ASSERT_EQ(::symlink((f.dir / "gone.bin").c_str(), f.container.c_str()), 0);
       },
       "No such file"},
      {"plain container truncated after the scan", false, false,
       [](Files& f, uint64_t offset, uint64_t size) {
         ASSERT_EQ(::truncate(f.container.c_str(), static_cast<off_t>(offset + size - 1)), 0);
       },
       "runs past the end"},
      {"raw image lost its last sectors", true, true,
       [](Files& f, uint64_t, uint64_t) {
         ASSERT_EQ(::truncate(f.container.c_str(), static_cast<off_t>(8 * kSectorSize)), 0);
       },
       "runs past its last sector"},
      {"raw image cut mid-sector", true, true,
       [](Files& f, uint64_t, uint64_t) {
         ASSERT_EQ(::truncate(f.container.c_str(), static_cast<off_t>(9 * kSectorSize + 5)), 0);
       },
       "no longer a raw CD image"},
      {"touched sector is Form 2", true, true,
       [](Files& f, uint64_t, uint64_t) {
         Bytes b = test::ReadAll(f.container);
         test::MakeForm2(b, 8, true);
         test::WriteBytes(f.container, b);
       },
       "not a Mode 2 Form 1 sector"},
      {"touched sector is Mode 0", true, false,
       [](Files& f, uint64_t, uint64_t) {
         Bytes b = test::ReadAll(f.container);
         b[7 * kSectorSize + sector::kModeOffset] = 0;
         test::WriteBytes(f.container, b);
       },
       "not a Mode 2 Form 1 sector"},
      {"find overwritten since the scan", false, true,
       [](Files& f, uint64_t offset, uint64_t) {
         Bytes b = test::ReadAll(f.container);
         b[offset] = 0x11;
         test::WriteBytes(f.container, b);
       },
       "no TIM of"},
      {"a folder stands where the backup goes", true, true,
       [](Files& f, uint64_t, uint64_t) {
         ASSERT_EQ(::mkdir((f.container + ".bak").c_str(), 0755), 0);
       },
       "a folder stands there"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Files f;
    Bytes tim = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 1});
    Bytes fresh = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 2});
    // The TIM is 1820 bytes. In the raw image it starts 1976 bytes into sector 7's user data, so
    // 72 bytes land in sector 7 and 1748 in sector 8. That is why the cases change sectors 7 and
    // 8, cut the file at 8 sectors or cut it partway through a ninth.
    uint64_t offset = c.raw ? 7 * kSectorSize + 2000 : 3000;
    Bytes image = c.raw ? test::MakeRawImage(10, 6) : PlainContainer(9000, offset, tim);
    if (c.raw) test::PlaceInRaw(image, offset, tim);
    test::WriteBytes(f.container, image);
    test::WriteBytes(f.replacement, fresh);
    c.breakIt(f, offset, tim.size());

    // Everything in the folder as it stands before the attempt.
    std::map<std::string, Bytes> files;
    for (const std::string& name : FolderEntries(f.dir.path()))
      files[name] = test::ReadAll(f.dir / name);

    WriteBackRequest rq = f.Request(offset, tim.size(), c.backup);
    rq.expectRaw = c.raw;
    Result<WriteBackResult> r = WriteBack(rq);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find(c.message), std::string::npos) << r.message();

    // The same number of entries means no backup or temporary file was created and left behind.
    EXPECT_EQ(FolderEntries(f.dir.path()).size(), files.size()) << "a file was left behind";
    for (const auto& [name, bytes] : files) EXPECT_EQ(test::ReadAll(f.dir / name), bytes) << name;
  }
}

TEST(WriteBackRefusals, FindNotOnUserDataOfARawImage) {
  Files f;
  Bytes tim = test::BuildTim({.mode = 2, .width = 4, .height = 4, .seed = 1});
  Bytes image = test::MakeRawImage(4, 2);
  // The bytes of a TIM standing in a sector's tail, where no find can be.
  std::copy(tim.begin(), tim.end(), image.begin() + kSectorSize + 2080);
  test::WriteBytes(f.container, image);
  test::WriteBytes(f.replacement, tim);
  // Offset kSectorSize + 2080 lies past the 2072-byte end of that sector's user data, in the
  // EDC/ECC tail.
  Result<WriteBackResult> r = WriteBack(f.Request(kSectorSize + 2080, tim.size(), true));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("user data"), std::string::npos) << r.message();
  EXPECT_EQ(test::ReadAll(f.container), image);
  EXPECT_FALSE(test::Exists(f.container + ".bak"));
}

// Runs the write-back in a child process under a file-size limit (writes at
// or beyond `limit` fail with EFBIG; SIGXFSZ ignored), and returns its
// message; "ok" when it succeeded.
std::string WriteBackUnderFileSizeLimit(const WriteBackRequest& rq, uint64_t limit) {
  // The child reports its message back through this pipe; the limit is set only in the child, so
  // the test process keeps writing freely.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits are both set, so the child cannot raise the limit again.
    rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    Result<WriteBackResult> r = WriteBack(rq);
    std::string msg = r.ok() ? "ok" : r.message();
    // _exit skips atexit handlers and static destructors, so the child does not run the test
    // framework's teardown a second time.
    ssize_t put = ::write(pipeFds[1], msg.data(), msg.size());
    ::_exit(put == static_cast<ssize_t>(msg.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string msg;
  char buf[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) msg.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal reports nothing usable; a normal exit returns whatever text
  // arrived, even if the write was short.
  if (!WIFEXITED(status)) return "child died";
  return msg;
}

// The 4096-byte limit is far below the ten-sector container, so copying it into the backup fails
// with EFBIG before the container is touched.
TEST(WriteBackFaults, BackupThatCannotBeWrittenStopsEverything) {
  Files f;
  Bytes tim = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 1});
  uint64_t offset = 2 * kSectorSize + 100;
  Bytes image = test::MakeRawImage(10, 6);
  test::PlaceInRaw(image, offset, tim);
  test::WriteBytes(f.container, image);
  test::WriteBytes(f.replacement,
                   test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 2}));

  // The message must name the backup and carry the system's text for EFBIG.
  std::string msg = WriteBackUnderFileSizeLimit(f.Request(offset, tim.size(), true), 4096);
  EXPECT_NE(msg.find("backup"), std::string::npos) << msg;
  EXPECT_NE(msg.find("File too large"), std::string::npos) << msg;
  EXPECT_EQ(test::ReadAll(f.container), image);
  EXPECT_EQ(FolderEntries(f.dir.path()), (std::vector<std::string>{"GAME.BIN", "new.tim"}));
}

// The failed write is detected partway through the find, and the bytes already written are
// restored from the journal.
TEST(WriteBackFaults, WriteFailingHalfWayIsUndone) {
  Files f;
  Bytes tim =
      test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 1});  // 1820 bytes at 3000
  Bytes before = PlainContainer(9000, 3000, tim);
  test::WriteBytes(f.container, before);
  test::WriteBytes(f.replacement,
                   test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 2}));
  // The first 800 bytes of the find can be written, the rest cannot (the
  // journal, old and new bytes, stays below the limit).
  std::string msg = WriteBackUnderFileSizeLimit(f.Request(3000, tim.size()), 3800);
  EXPECT_NE(msg.find("Cannot write"), std::string::npos) << msg;
  EXPECT_NE(msg.find("put back"), std::string::npos) << msg;
  EXPECT_EQ(test::ReadAll(f.container), before);

  // A raw image whose sectors lie wholly beyond the limit: nothing written.
  Bytes image = test::MakeRawImage(10, 6);
  test::PlaceInRaw(image, 5 * kSectorSize + 30, tim);
  test::WriteBytes(f.container, image);
  // The find starts in sector 5, so every sector write begins at or beyond the 4 * kSectorSize
  // limit and fails before any byte changes.
  msg = WriteBackUnderFileSizeLimit(f.Request(5 * kSectorSize + 30, tim.size()), 4 * kSectorSize);
  EXPECT_NE(msg.find("not changed"), std::string::npos) << msg;
  EXPECT_EQ(test::ReadAll(f.container), image);
}

// Sets or clears the immutable flag, which even root cannot write through.
bool SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  // Setting the flag usually needs privilege or file-system support; false then makes the caller
  // skip.
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST(WriteBackFaults, ContainerThatCannotBeOpenedForWriting) {
  Files f;
  Bytes tim = test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 1});
  Bytes image = test::MakeRawImage(4, 6);
  test::PlaceInRaw(image, 2000, tim);
  test::WriteBytes(f.container, image);
  test::WriteBytes(f.replacement,
                   test::BuildTim({.mode = 2, .width = 30, .height = 30, .seed = 2}));
  if (!SetImmutable(f.container, true))
    GTEST_SKIP() << "the file system here has no immutable flag";
  Result<WriteBackResult> r = WriteBack(f.Request(2000, tim.size(), true));
  // The flag is cleared before any assertion can return, so the temporary folder can still be
  // removed.
  SetImmutable(f.container, false);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("Cannot open for writing"), std::string::npos) << r.message();
  EXPECT_EQ(test::ReadAll(f.container), image);
  // A failed open leaves no backup behind either.
  EXPECT_FALSE(test::Exists(f.container + ".bak"));
}

}  // namespace
}  // namespace zp
