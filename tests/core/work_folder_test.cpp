// Where the programs write: the documents folder both of them use, and the
// program's own folder only for a build run in place or a portable folder.
#include "core/work_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/tim_builder.h"

namespace zp {
namespace {

// Sets (or, with nullopt, unsets) one environment variable for a scope.
class EnvValue {
 public:
  // The old value is saved before the change so that the destructor can put it back.
  EnvValue(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before the scope is unset again, not left set to an empty string.
  ~EnvValue() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Copies are refused because two objects restoring the same variable would undo each other's
  // restore in the wrong order.
  EnvValue(const EnvValue&) = delete;
  EnvValue& operator=(const EnvValue&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// The order is as follows. A non-empty XDG_DOCUMENTS_DIR is used directly, and an empty one counts
// as unset. Otherwise the entry in user-dirs.dirs under XDG_CONFIG_HOME is used, with $HOME
// expanded. Failing that, HOME/Documents is used.
TEST(DocumentsFolder, EnvironmentThenUserDirsThenHome) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "config");
  const std::string userDirs =
      "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  const struct {
    std::optional<std::string> env;
    bool withUserDirs;
    std::string expected;
  } cases[] = {
      {dir / "env-docs", true, dir / "env-docs"},
      {std::nullopt, true, dir / "home/Papers"},
      {std::string(), true, dir / "home/Papers"},
      {std::nullopt, false, dir / "home/Documents"},
  };
  // HOME and the config folder point into the temporary folder for the whole loop, so the real
  // user settings cannot leak into the results.
  EnvValue home("HOME", dir / "home");
  EnvValue config("XDG_CONFIG_HOME", dir / "config");
  for (const auto& c : cases) {
    // The file is rewritten for each case; an empty file holds no entry, which forces the
    // fall-back to HOME/Documents.
    test::WriteBytes(dir / "config/user-dirs.dirs",
                     c.withUserDirs ? std::vector<uint8_t>(userDirs.begin(), userDirs.end())
                                    : std::vector<uint8_t>{});
    EnvValue docs("XDG_DOCUMENTS_DIR", c.env);
    EXPECT_EQ(DocumentsFolder(), c.expected) << (c.env ? *c.env : "(unset)");
  }
}

class WorkFolderTest : public ::testing::Test {
 protected:
  WorkFolderTest() {
    std::filesystem::create_directories(dir_ / "tree/bin");
    std::filesystem::create_directories(dir_ / "prefix/bin");
  }
  std::string Docs() const { return dir_ / "docs"; }
  test::TempDir dir_;
};

// In-place means the program lies inside the build tree after links on either side are resolved.
// tree2 starts with the same characters as tree but is not inside it, so the comparison must be by
// path components. An empty build tree never counts.
TEST_F(WorkFolderTest, OnlyABuildRunInPlaceOrAPortableFolderKeepsItsFiles) {
  const std::string tree = dir_ / "tree";
  ASSERT_EQ(::symlink(tree.c_str(), (dir_ / "tree-link").c_str()), 0);
  const struct {
    const char* what;
    std::string program;
    std::string buildTree;
    bool inPlace;
  } cases[] = {
      {"installed below a prefix", dir_ / "prefix/bin/zorbitp", tree, false},
      {"in its build tree", dir_ / "tree/bin/zorbitp", tree, true},
      {"build tree named through a link", dir_ / "tree/bin/zorbitp", dir_ / "tree-link", true},
      {"program named through a link", dir_ / "tree-link/bin/zorbitp", tree, true},
      {"beside the build tree, not in it", dir_ / "tree2/zorbitp", tree, false},
      {"no build tree known", dir_ / "tree/bin/zorbitp", "", false},
  };
  std::filesystem::create_directories(dir_ / "tree2");
  for (const auto& c : cases) {
    EXPECT_EQ(RunsInPlace(c.program, c.buildTree), c.inPlace) << c.what;
    // A program run in place writes to its own folder, keeping the trailing slash. Any other
    // program writes to a fixed subfolder of the documents folder.
    const std::string expected =
        c.inPlace ? c.program.substr(0, c.program.rfind('/') + 1) : Docs() + "/ZorbitPlus/";
    EXPECT_EQ(WorkFolderFor(c.program, Docs(), c.buildTree), expected) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(Docs())) << "nothing is created";

  // A portable marker keeps an installed program's files beside it.
  test::WriteBytes(dir_ / "prefix/bin/zorbitp.portable", std::vector<uint8_t>{});
  EXPECT_EQ(WorkFolderFor(dir_ / "prefix/bin/zorbitp", Docs(), tree), dir_ / "prefix/bin/");
}

TEST_F(WorkFolderTest, TheTestProgramsRunInPlace) {
  EXPECT_TRUE(RunsInPlace(ProgramPath()));
  EXPECT_EQ(WorkFolderFor(ProgramPath(), Docs()),
            ProgramPath().substr(0, ProgramPath().rfind('/') + 1));
}

}  // namespace
}  // namespace zp
