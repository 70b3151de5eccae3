// The texture pack written on a pool of threads: the same files, bytes and
// pack.tsv as one thread writes, and a write that fails part-way leaves the
// same files behind whatever the number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "core/work_progress.h"
#include "scan/scan_sink_recorder.h"
#include "scan/scanner.h"
#include "scan/texture_index.h"
#include "scan/texture_pack.h"
#include "support/file_helpers.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` with its bytes.
std::map<std::string, std::vector<uint8_t>> PackTree(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      tree[fs::relative(e.path(), folder).string()] = test::ReadBytes(e.path().string());
  return tree;
}

class TexturePackPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 4-, 8- and 16-bit finds, several CLUT rows, big enough that encoding
    // takes a while and pieces overlap on the pool.
    std::vector<uint8_t> bytes(64, 0x11);
    for (uint32_t k = 0; k < 24; ++k) {
      test::TimSpec spec;
      if (k % 3 == 0) {
        spec = {.mode = 8, .clutColours = 16, .clutCount = 3, .width = 32, .height = 64};
      } else if (k % 3 == 1) {
        spec = {.mode = 9, .clutColours = 256, .clutCount = 2, .width = 64, .height = 64};
      } else {
        spec = {.mode = 2, .width = 96, .height = 48};
      }
      spec.seed = k + 1;
      const std::vector<uint8_t> tim = test::BuildTim(spec);
      bytes.insert(bytes.end(), tim.begin(), tim.end());
      bytes.insert(bytes.end(), 16, 0x11);
    }
    container_ = dir_ / "textures.bin";
    test::WriteBytes(container_, bytes);
    ScanOptions o;
    o.workFolder = dir_ / "work/";
    ResultLists lists;
    test::RecordingSink sink;
    ASSERT_EQ(ScanPass(container_, o, lists, sink), PassResult::kScanned);
    WorkProgress quiet;
    Result<TextureIndex> index = TextureIndex::Build(TextureFinds(lists), false, quiet);
    ASSERT_TRUE(index.ok()) << index.message();
    index_ = std::make_unique<TextureIndex>(std::move(*index));
  }

  Result<PackReport> Pack(const std::string& folder, unsigned threads) {
    PackOptions o;
    o.folder = folder;
    o.serial = "SLUS-00001";
    o.allCluts = true;
    o.threads = threads;
    WorkProgress quiet;
    return WriteTexturePack(*index_, o, quiet);
  }

  test::TempDir dir_;
  std::string container_;
  std::unique_ptr<TextureIndex> index_;
};

TEST_F(TexturePackPoolTest, EveryNumberOfThreadsWritesTheSamePack) {
  Result<PackReport> one = Pack(dir_ / "one", 1);
  ASSERT_TRUE(one.ok()) << one.message();
  const auto want = PackTree(dir_ / "one");
  // 8 + 8 + 8 finds: 3 + 2 rows, and one picture each for the 16-bit ones.
  ASSERT_EQ(one->written, 8u * 3 + 8u * 2 + 8u);
  ASSERT_EQ(want.size(), one->written + 1);  // and pack.tsv
  for (unsigned threads : {2u, 3u, 8u}) {
    const std::string folder = dir_ / ("pool" + std::to_string(threads));
    Result<PackReport> many = Pack(folder, threads);
    ASSERT_TRUE(many.ok()) << many.message();
    EXPECT_EQ(many->written, one->written) << threads << " threads";
    EXPECT_TRUE(PackTree(folder) == want) << threads << " threads";
  }
}

TEST_F(TexturePackPoolTest, AFailedWriteLeavesTheFilesBeforeItAndNoneAfter) {
  // A folder in the way of the 11th picture's file makes its write fail.
  Result<PackReport> plan = Pack(dir_ / "plan", 1);
  ASSERT_TRUE(plan.ok()) << plan.message();
  const std::vector<PackPicture>& pictures = plan->plan.pictures;
  ASSERT_GT(pictures.size(), 20u);
  const std::string blocked = pictures[10].file;
  for (unsigned threads : {1u, 3u}) {
    const std::string folder = dir_ / ("blocked" + std::to_string(threads));
    const std::string replacements = folder + "/SLUS-00001/replacements/";
    fs::create_directories(replacements + blocked);
    Result<PackReport> r = Pack(folder, threads);
    EXPECT_FALSE(r.ok()) << threads << " threads";
    for (size_t k = 0; k < pictures.size(); ++k) {
      if (k == 10) continue;
      EXPECT_EQ(fs::is_regular_file(replacements + pictures[k].file), k < 10)
          << threads << " threads, picture " << k;
    }
    EXPECT_FALSE(fs::exists(replacements + "pack.tsv")) << threads << " threads";
  }
}

}  // namespace
}  // namespace zp
