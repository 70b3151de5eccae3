// CLUT numbers beyond the int range: refused by their full value, never cut
// to an int first (4294967297 used to pass as CLUT 1, 2147483648 overflowed).
#include <gtest/gtest.h>

#include "support/cli_run.h"
#include "support/tim_builder.h"
#include "support/write_fixtures.h"

namespace zp {
namespace {

TEST(CliOptionRange, ClutNumbersBeyondTheIntRangeAreRefused) {
  test::TempDir dir;
  const std::string file = dir / "PACK.BIN";
  test::WriteBytes(
      file,
      test::BuildTim(
          {.mode = 8, .clutColours = 16, .clutCount = 2, .width = 4, .height = 4, .seed = 1}));
  for (const char* command : {"png", "bmp"}) {
    for (const char* clut : {"4294967297", "2147483648", "3"}) {
      test::CliRun r = test::Cli({command, file + "@0", "--clut", clut, "-o", dir / "x.out"});
      EXPECT_EQ(r.status, 1) << command << " --clut " << clut << ": " << r.out << r.err;
      EXPECT_NE(r.err.find(std::string("has 2 CLUTs, not ") + clut), std::string::npos) << r.err;
      EXPECT_FALSE(test::Exists(dir / "x.out"));
    }
  }
  EXPECT_EQ(test::Cli({"png", file + "@0", "--clut", "2", "-o", dir / "x.png"}).status, 0);
}

}  // namespace
}  // namespace zp
