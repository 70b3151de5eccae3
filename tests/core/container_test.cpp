// The container cursor, the multi-byte readers, the raw-image test and the
// container file with its windows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/container.h"
#include "core/file_io.h"
#include "core/sector_header.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

static_assert(!std::is_copy_constructible_v<ContainerFile>);
static_assert(!std::is_copy_assignable_v<ContainerFile>);
static_assert(std::is_move_constructible_v<ContainerFile>);

using test::TempDir;

std::vector<uint8_t> SyncStart(size_t size) {
  std::vector<uint8_t> b(size, 0x5A);
  sector::WriteHeader(b.data(), 0, sector::kMode2);
  return b;
}

TEST(CursorStep, MovesOnlyAtPayloadBoundariesOfRawImages) {
  struct Case {
    uint64_t from, to;
  } cases[] = {{0, 24},      {24, 24},
               {2071, 2071}, {2072, 2376},
               {2100, 2100}, {2351, 2351},
               {2376, 2376}, {4424, 4728},
               {2352, 2352}, {2352ull * 1000000 + 2072, 2352ull * 1000000 + 2376}};
  for (const Case& c : cases) {
    EXPECT_EQ(CursorStep(true, c.from), c.to) << "raw, from " << c.from;
    EXPECT_EQ(CursorStep(false, c.from), c.from) << "plain, from " << c.from;
  }
}

TEST(Readers, StepOverTheGapInStreamOrder) {
  std::vector<uint8_t> b(2352 * 2, 0);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  Container raw{b.data(), b.size(), true};

  uint64_t cur = 2070;
  uint32_t v = Read32(raw, cur);
  EXPECT_EQ(v, uint32_t(b[2070]) | uint32_t(b[2071]) << 8 | uint32_t(b[2376]) << 16 |
                   uint32_t(b[2377]) << 24);
  EXPECT_EQ(cur, 2378u);

  cur = 2071;
  EXPECT_EQ(Read16(raw, cur), uint16_t(b[2071] | b[2376] << 8));
  EXPECT_EQ(cur, 2377u);

  cur = 2069;
  EXPECT_EQ(Read24(raw, cur), uint32_t(b[2069]) | uint32_t(b[2070]) << 8 | uint32_t(b[2071]) << 16);
  EXPECT_EQ(cur, 2376u);  // the position after the value, stepped

  Container plain{b.data(), b.size(), false};
  cur = 2070;
  EXPECT_EQ(Read32(plain, cur), LoadLe32(&b[2070]));
  EXPECT_EQ(cur, 2074u);
}

TEST(Readers, YieldZeroWhenTheLastByteIsAtTheEnd) {
  std::vector<uint8_t> b = {1, 2, 3, 4, 5, 6};
  Container c{b.data(), b.size(), false};
  uint64_t cur = 2;
  EXPECT_EQ(Read32(c, cur), 0x06050403u);
  EXPECT_EQ(cur, 6u);
  cur = 3;
  EXPECT_EQ(Read32(c, cur), 0u);
  EXPECT_EQ(cur, 6u);  // left on the last position, which is the size
  cur = 5;
  EXPECT_EQ(Read16(c, cur), 0u);
  cur = 100;
  EXPECT_EQ(Read24(c, cur), 0u);
}

TEST(StreamEnd, CountsGapsOfRawImages) {
  struct Case {
    bool raw;
    uint64_t offset, count, end;
  } cases[] = {
      {false, 10, 5, 15},
      {true, 24, 2048, 2072},  // ends exactly at a payload end
      {true, 24, 2049, 2377},  // one byte into the next payload
      {true, 2062, 5000, 3 * 2352 + 24 + 894},
      {true, 2352 + 24, 1, 2352 + 25},
      {true, 100, 0, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StreamEnd(c.raw, c.offset, c.count), c.end)
        << (c.raw ? "raw " : "plain ") << c.offset << "+" << c.count;
}

// Each sector is read by its own mode byte: stream byte k of an image built
// with the modes of a pattern lies where plain arithmetic on the pattern
// puts it, for the cursor, the run ends, the stream end and a find's window,
// across every change of mode.
TEST(StreamEnd, ReadsEachSectorByItsModeByte) {
  TempDir dir;
  for (const char* modes : {"1", "12", "21", "1122", "2"}) {
    SCOPED_TRACE(modes);
    std::vector<uint8_t> stream(6 * sector::kPayloadSize);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    const std::vector<uint8_t> image = test::BuildMixedRawImage(stream, modes);
    const Container c{image.data(), image.size(), true};
    uint64_t p = 0;
    for (uint64_t k = 0; k < stream.size(); ++k) {
      p = CursorStep(c, p);
      ASSERT_EQ(p, test::MixedStreamPosition(modes, k)) << "stream byte " << k;
      ASSERT_EQ(image[p], stream[k]);
      ASSERT_EQ(RunEnd(c, p), test::MixedStreamPosition(modes, k | 2047) + 1);
      ++p;
    }
    const std::string path = dir / (std::string("mixed") + modes + ".bin");
    ASSERT_TRUE(WriteFileReplacing(path, std::span<const uint8_t>(image)).ok());
    Result<ContainerFile> f = ContainerFile::Open(path);
    ASSERT_TRUE(f.ok()) << f.message();
    for (uint64_t from :
         {uint64_t{0}, uint64_t{5}, uint64_t{2040}, uint64_t{2047}, uint64_t{4100}}) {
      for (uint64_t count : {uint64_t{1}, uint64_t{8}, uint64_t{2048}, uint64_t{5000},
                             uint64_t{stream.size() - from}}) {
        const uint64_t at = test::MixedStreamPosition(modes, from);
        const uint64_t end = test::MixedStreamPosition(modes, from + count - 1) + 1;
        ASSERT_EQ(StreamEnd(c, at, count), end) << from << "+" << count;
        std::vector<uint8_t> buffer;
        Result<Container> w = ReadFindWindow(*f, at, count, buffer);
        ASSERT_TRUE(w.ok()) << w.message();
        EXPECT_EQ(w->base, at);
        EXPECT_EQ(w->end, end) << from << "+" << count;
        uint64_t q = at;
        EXPECT_EQ(Read32(*w, q), Read32(c, p = at));
      }
    }
  }
}

TEST(RawSectorImage, NeedsSyncAndWholeSectors) {
  TempDir dir;
  struct Case {
    const char* name;
    size_t size;
    int flipByte;  // -1: keep the sync
    bool raw;
  } cases[] = {
      {"one-sector", 2352, -1, true},    {"short", 2351, -1, false},
      {"long", 4705, -1, false},         {"two-sectors", 4704, -1, true},
      {"bad-sync-end", 2352, 11, false}, {"bad-sync-start", 2352, 0, false},
      {"empty", 0, -1, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = c.size >= 12 ? SyncStart(c.size) : std::vector<uint8_t>(c.size);
    if (c.flipByte >= 0) b[c.flipByte] ^= 0x01;
    std::string path = dir / c.name;
    ASSERT_TRUE(WriteFileReplacing(path, b).ok());
    EXPECT_EQ(IsRawSectorImage(path), c.raw) << c.name;
    if (!b.empty()) {
      EXPECT_EQ(IsRawSectorImage(b.data(), b.size()), c.raw) << c.name;
    }
  }
  EXPECT_FALSE(IsRawSectorImage(dir / "missing"));
}

TEST(ContainerFile, OpensRegularFilesOnly) {
  TempDir dir;
  std::string file = dir / "data.bin";
  ASSERT_TRUE(WriteFileReplacing(file, std::string("abcdef")).ok());
  Result<ContainerFile> f = ContainerFile::Open(file);
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(f->size(), 6u);
  EXPECT_FALSE(f->raw());
  EXPECT_EQ(f->Byte(5), 'f');
  ContainerFile moved = std::move(*f);
  EXPECT_EQ(moved.Byte(0), 'a');
  EXPECT_FALSE(moved.failed());

  ASSERT_TRUE(WriteFileReplacing(dir / "empty", std::string()).ok());
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"missing", "empty", "dangling", "fifo", ""}) {
    std::string path = *name ? dir / name : dir / "";  // "" is the folder itself
    Result<ContainerFile> bad = ContainerFile::Open(path);
    EXPECT_FALSE(bad.ok()) << name;
    EXPECT_NE(bad.message().find(path), std::string::npos) << bad.message();
  }
}

// Every reader gives the same through any window as over the whole bytes:
// the window only decides what comes from the buffer and what from the file.
TEST(ContainerFile, WindowsReadWhatTheWholeBytesHold) {
  TempDir dir;
  std::vector<uint8_t> bytes(3 * sector::kSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  sector::WriteHeader(bytes.data(), 0, sector::kMode2);
  std::string path = dir / "image.bin";
  ASSERT_TRUE(WriteFileReplacing(path, std::span<const uint8_t>(bytes)).ok());
  Result<ContainerFile> f = ContainerFile::Open(path);
  ASSERT_TRUE(f.ok()) << f.message();
  ASSERT_TRUE(f->raw());
  Container whole{bytes.data(), bytes.size(), true};
  struct Window {
    uint64_t base, end;
  };
  for (Window w : {Window{0, 0}, Window{0, 100}, Window{2000, 2100}, Window{2070, 2400},
                   Window{4000, bytes.size()}}) {
    Container c = f->View(bytes.data() + w.base, w.base, w.end);
    for (uint64_t p = 0; p + 4 < bytes.size(); p += 13) {
      uint64_t a = p, b = p;
      ASSERT_EQ(Read32(c, a), Read32(whole, b)) << p << " window " << w.base;
      ASSERT_EQ(a, b);
      ASSERT_EQ(ByteAt(c, p), bytes[p]);
    }
    std::vector<uint8_t> got(3000);
    ASSERT_TRUE(CopyPositions(c, 1000, got.size(), got.data()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 1000)) << w.base;
  }
  EXPECT_FALSE(f->failed());
}

// A file cut short after it was opened: reads past the new end fail with a
// message that says so, give zeros from then on, and never fault.
TEST(ContainerFile, AFileThatShrinksGivesAReadFailure) {
  TempDir dir;
  std::vector<uint8_t> bytes(20000, 0x5A);
  std::string path = dir / "data.bin";
  ASSERT_TRUE(WriteFileReplacing(path, std::span<const uint8_t>(bytes)).ok());
  Result<ContainerFile> f = ContainerFile::Open(path);
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(f->Byte(100), 0x5A);
  ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
  EXPECT_EQ(f->Byte(4000), 0x5A);  // still in the block read before
  EXPECT_EQ(f->Byte(12000), 0);
  ASSERT_TRUE(f->failed());
  EXPECT_NE(f->status().message().find(kChangedWhileRead), std::string::npos)
      << f->status().message();
  std::vector<uint8_t> buffer;
  EXPECT_FALSE(ReadFindWindow(*f, 0, 100, buffer).ok());
  EXPECT_FALSE(f->CheckUnchanged().ok());

  Result<ContainerFile> g = ContainerFile::Open(path);
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(::truncate(path.c_str(), 7000), 0);  // grown
  Status s = g->CheckUnchanged();
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("5000 bytes, now 7000"), std::string::npos) << s.message();
}

// A FIFO named like a data file must not hang a reader: every reader opens
// without waiting and refuses what fstat calls no regular file.
TEST(OpenRegularFile, RefusesAFifoWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "edited.bmp").c_str(), 0600), 0);
  Result<std::vector<uint8_t>> read = ReadWholeFile(dir / "edited.bmp");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("not a regular file"), std::string::npos) << read.message();
  for (int flags : {O_RDONLY, O_RDWR}) {
    Result<FileHandle> fd = OpenRegularFile(dir / "edited.bmp", flags);
    EXPECT_FALSE(fd.ok());
  }
  // A regular file comes back blocking, as reads expect.
  ASSERT_TRUE(WriteFileReplacing(dir / "data.bin", std::string("abc")).ok());
  Result<FileHandle> fd = OpenRegularFile(dir / "data.bin", O_RDONLY);
  ASSERT_TRUE(fd.ok()) << fd.message();
  EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(WriteFileReplacing, ReplacesWholeOrNotAtAll) {
  TempDir dir;
  std::string path = dir / "out.txt";
  ASSERT_TRUE(WriteFileReplacing(path, std::string("old")).ok());
  ASSERT_TRUE(WriteFileReplacing(path, std::string("new content")).ok());
  Result<std::vector<uint8_t>> back = ReadWholeFile(path);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(std::string(back->begin(), back->end()), "new content");

  // A folder where the file must go, and a missing folder: errors, nothing lost.
  ASSERT_TRUE(MakeDirs(dir / "taken").ok());
  EXPECT_FALSE(WriteFileReplacing(dir / "taken", std::string("x")).ok());
  EXPECT_TRUE(IsDirectory(dir / "taken"));
  Status missing = WriteFileReplacing(dir / "no/such/folder/f", std::string("x"));
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("no/such/folder/f"), std::string::npos);
}

TEST(MakeDirs, CreatesParentsAndRefusesFilesInTheWay) {
  TempDir dir;
  EXPECT_TRUE(MakeDirs(dir / "a/b/c").ok());
  EXPECT_TRUE(IsDirectory(dir / "a/b/c"));
  EXPECT_TRUE(MakeDirs(dir / "a/b/c/").ok());
  ASSERT_TRUE(WriteFileReplacing(dir / "a/file", std::string("x")).ok());
  EXPECT_FALSE(MakeDirs(dir / "a/file").ok());
  EXPECT_FALSE(MakeDirs(dir / "a/file/sub").ok());
}

}  // namespace
}  // namespace zp
