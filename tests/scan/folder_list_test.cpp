// Folder listings: breadth-first order, folders first, case-insensitive
// names; links to folders are not followed, special files are left out.
#include "scan/folder_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/tim_builder.h"

namespace zp {
namespace {

class FolderListTest : public ::testing::Test {
 protected:
  // Makes the files (and their folders) below the test folder.
  void Files(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      std::string path = dir_ / name;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      test::WriteBytes(path, std::vector<uint8_t>{1});
    }
  }
  std::vector<std::string> Full(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names) out.push_back(dir_ / name);
    return out;
  }
  std::string Root() const {
    std::string p = dir_.path();
    p.pop_back();
    return p;
  }

  test::TempDir dir_;
};

TEST_F(FolderListTest, FilesBeforeSubFoldersByNameIgnoringCase) {
  Files({"b.bin", "A.bin", "sub/c.bin"});
  EXPECT_EQ(ListFolderTree(Root()).files, Full({"A.bin", "b.bin", "sub/c.bin"}));
}

TEST_F(FolderListTest, NamesEqualButForCaseGoBySizeThenByTime) {
  // Raw bytes would put "A.bin" before "a.BIN" and "B.bin" before "b.bin".
  test::WriteBytes(dir_ / "A.bin", std::vector<uint8_t>(9, 1));
  test::WriteBytes(dir_ / "a.BIN", std::vector<uint8_t>(5, 1));
  test::WriteBytes(dir_ / "b.bin", std::vector<uint8_t>{1});
  // File times tick in steps of a few milliseconds.
  ::usleep(30000);
  test::WriteBytes(dir_ / "B.bin", std::vector<uint8_t>{1});
  EXPECT_EQ(ListFolderTree(Root()).files, Full({"a.BIN", "A.bin", "b.bin", "B.bin"}));
}

TEST_F(FolderListTest, BreadthFirstOverLevels) {
  Files({"x/deep/d.bin", "z.bin", "y/e.bin", "x/f.bin", "X2/g.bin"});
  std::filesystem::create_directories(dir_ / "empty/inner");
  EXPECT_EQ(ListFolderTree(Root()).files,
            Full({"z.bin", "x/f.bin", "X2/g.bin", "y/e.bin", "x/deep/d.bin"}));
}

TEST_F(FolderListTest, OneLevelListsFoldersFirst) {
  Files({"b.bin", "a/c.bin", "B2/d.bin"});
  EXPECT_EQ(ListFolder(Root()).files, Full({"a", "B2", "b.bin"}));
}

TEST_F(FolderListTest, LinksAndSpecialFiles) {
  Files({"real.bin", "sub/inner.bin"});
  // A loop back to the top, a link to a file, a dangling link and a FIFO.
  ASSERT_EQ(::symlink(Root().c_str(), (dir_ / "sub/loop").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "real.bin").c_str(), (dir_ / "link.bin").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "gone").c_str(), (dir_ / "dangling.bin").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  FolderListing listing = ListFolderTree(Root());
  EXPECT_EQ(listing.files, Full({"link.bin", "real.bin", "sub/inner.bin"}));
  EXPECT_TRUE(listing.errors.empty());
}

TEST_F(FolderListTest, ExpandKeepsFilesAndMissingPathsInPlace) {
  Files({"f/one.bin", "f/two.bin", "solo.bin"});
  FolderListing out = ExpandScanPaths({dir_ / "solo.bin", dir_ / "f", dir_ / "missing.bin"});
  EXPECT_EQ(out.files, Full({"solo.bin", "f/one.bin", "f/two.bin", "missing.bin"}));
  EXPECT_TRUE(ExpandScanPaths({dir_ / "empty-list"}).files.size() == 1);
}

TEST_F(FolderListTest, AnEmptyFolderGivesNothing) {
  EXPECT_TRUE(ListFolderTree(Root()).files.empty());
  FolderListing missing = ListFolderTree(dir_ / "nope");
  EXPECT_TRUE(missing.files.empty());
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_NE(missing.errors[0].find("nope"), std::string::npos);
}

}  // namespace
}  // namespace zp
