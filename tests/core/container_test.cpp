// The container cursor, the multi-byte readers, the raw-image test and the
// mapping handle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "core/container.h"
#include "core/file_io.h"

namespace zp {
namespace {

static_assert(!std::is_copy_constructible_v<MappedFile>);
static_assert(!std::is_copy_assignable_v<MappedFile>);
static_assert(std::is_nothrow_move_constructible_v<MappedFile>);

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zp-core-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> SyncStart(size_t size) {
  std::vector<uint8_t> b(size, 0x5A);
  std::copy(sector::kSync.begin(), sector::kSync.end(), b.begin());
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
    std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFileReplacing(path, b).ok());
    EXPECT_EQ(IsRawSectorImage(path), c.raw) << c.name;
    if (!b.empty()) {
      EXPECT_EQ(IsRawSectorImage(b.data(), b.size()), c.raw) << c.name;
    }
  }
  EXPECT_FALSE(IsRawSectorImage(dir.File("missing")));
}

TEST(MappedFile, OpensRegularFilesOnly) {
  TempDir dir;
  std::string file = dir.File("data.bin");
  ASSERT_TRUE(WriteFileReplacing(file, std::string("abcdef")).ok());
  Result<MappedFile> m = MappedFile::Open(file);
  ASSERT_TRUE(m.ok()) << m.message();
  EXPECT_EQ(m->size(), 6u);
  EXPECT_EQ(m->data()[5], 'f');

  MappedFile moved = std::move(*m);
  EXPECT_FALSE(m->mapped());
  EXPECT_TRUE(moved.mapped());
  moved.Release();
  moved.Release();  // a second release is harmless
  EXPECT_FALSE(moved.mapped());

  ASSERT_TRUE(WriteFileReplacing(dir.File("empty"), std::string()).ok());
  ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  for (const char* name : {"missing", "empty", "dangling", "fifo", ""}) {
    std::string path = *name ? dir.File(name) : dir.File("");  // "" is the folder itself
    Result<MappedFile> bad = MappedFile::Open(path);
    EXPECT_FALSE(bad.ok()) << name;
    EXPECT_NE(bad.message().find(path), std::string::npos) << bad.message();
  }
}

// A FIFO named like a data file must not hang a reader: every reader opens
// without waiting and refuses what fstat calls no regular file.
TEST(OpenRegularFile, RefusesAFifoWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("edited.bmp").c_str(), 0600), 0);
  Result<std::vector<uint8_t>> read = ReadWholeFile(dir.File("edited.bmp"));
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("not a regular file"), std::string::npos) << read.message();
  for (int flags : {O_RDONLY, O_RDWR}) {
    Result<FileHandle> fd = OpenRegularFile(dir.File("edited.bmp"), flags);
    EXPECT_FALSE(fd.ok());
  }
  // A regular file comes back blocking, as reads expect.
  ASSERT_TRUE(WriteFileReplacing(dir.File("data.bin"), std::string("abc")).ok());
  Result<FileHandle> fd = OpenRegularFile(dir.File("data.bin"), O_RDONLY);
  ASSERT_TRUE(fd.ok()) << fd.message();
  EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(WriteFileReplacing, ReplacesWholeOrNotAtAll) {
  TempDir dir;
  std::string path = dir.File("out.txt");
  ASSERT_TRUE(WriteFileReplacing(path, std::string("old")).ok());
  ASSERT_TRUE(WriteFileReplacing(path, std::string("new content")).ok());
  Result<std::vector<uint8_t>> back = ReadWholeFile(path);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(std::string(back->begin(), back->end()), "new content");

  // A folder where the file must go, and a missing folder: errors, nothing lost.
  ASSERT_TRUE(MakeDirs(dir.File("taken")).ok());
  EXPECT_FALSE(WriteFileReplacing(dir.File("taken"), std::string("x")).ok());
  EXPECT_TRUE(IsDirectory(dir.File("taken")));
  Status missing = WriteFileReplacing(dir.File("no/such/folder/f"), std::string("x"));
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("no/such/folder/f"), std::string::npos);
}

TEST(MakeDirs, CreatesParentsAndRefusesFilesInTheWay) {
  TempDir dir;
  EXPECT_TRUE(MakeDirs(dir.File("a/b/c")).ok());
  EXPECT_TRUE(IsDirectory(dir.File("a/b/c")));
  EXPECT_TRUE(MakeDirs(dir.File("a/b/c/")).ok());
  ASSERT_TRUE(WriteFileReplacing(dir.File("a/file"), std::string("x")).ok());
  EXPECT_FALSE(MakeDirs(dir.File("a/file")).ok());
  EXPECT_FALSE(MakeDirs(dir.File("a/file/sub")).ok());
}

}  // namespace
}  // namespace zp
