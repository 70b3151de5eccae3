// CUE sheets: which BIN files hold data tracks, names found as sheets
// written on Windows give them, and errors that name the line.
#include "core/cue_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_io.h"
#include "support/tim_builder.h"

namespace zp {
namespace {

// Turns a sheet's text into the bytes that WriteBytes stores, one byte per char, with no
// terminator added.
std::vector<uint8_t> TextBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Every case writes its sheet over the same game.cue, so all cases share one folder of BIN files.
// The expected list holds only files that have a MODE1/2352 or MODE2/2352 track, in the order the
// sheet names them. Each entry is the name as it exists on disk, joined to the sheet's folder, not
// the name as the sheet spells it.
TEST(CueSheet, DataTracksOfOneFilePerTrackAndOfOneFileForAll) {
  test::TempDir dir;
  // Each BIN named by a case exists and holds one byte. Only its presence matters here, because a
  // missing file is an error.
  for (const char* name : {"Game (Track 1).bin", "Game (Track 2).bin", "ALL.BIN", "PC.bin"})
    test::WriteBytes(dir / name, TextBytes("x"));
  struct Case {
    const char* what;
    const char* sheet;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"redump style",
       "REM a comment\r\n"
       "FILE \"Game (Track 1).bin\" BINARY\r\n"
       "  TRACK 01 MODE2/2352\r\n"
       "    INDEX 01 00:00:00\r\n"
       "FILE \"Game (Track 2).bin\" BINARY\r\n"
       "  TRACK 02 AUDIO\r\n"
       "    INDEX 00 00:00:00\r\n"
       "    INDEX 01 00:02:00\r\n",
       {"Game (Track 1).bin"}},
      {"one file, keywords in any case, unquoted name",
       "file ALL.BIN binary\n  track 01 mode2/2352\n  index 01 00:00:00\n  Track 02 Audio\n"
       "  PREGAP 00:02:00\n  INDEX 01 40:00:00\n",
       {"ALL.BIN"}},
      {"Mode 1 data",
       "FILE \"PC.bin\" BINARY\n TRACK 01 MODE1/2352\n INDEX 01 00:00:00\n",
       {"PC.bin"}},
      {"names in another case and with Windows folders",
       "FILE \"game (track 1).BIN\" BINARY\n TRACK 01 MODE2/2352\n"
       "FILE \"C:\\Games\\all.bin\" BINARY\n TRACK 02 MODE2/2352\n",
       {"Game (Track 1).bin", "ALL.BIN"}},
      {"a file named twice is scanned once",
       "FILE ALL.BIN BINARY\n TRACK 01 MODE2/2352\nFILE all.bin BINARY\n TRACK 02 MODE1/2352\n",
       {"ALL.BIN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(dir / "game.cue", TextBytes(c.sheet));
    Result<std::vector<std::string>> files = CueDataFiles(dir / "game.cue");
    ASSERT_TRUE(files) << files.message();
    std::vector<std::string> expected;
    // The expected paths are built from the names on disk. So "game (track 1).BIN" must resolve to
    // "Game (Track 1).bin", and "C:\Games\all.bin" must lose its folder and resolve to "ALL.BIN".
    // ALL.BIN and all.bin together yield a single entry.
    for (const std::string& f : c.files) expected.push_back(dir / f);
    EXPECT_EQ(*files, expected);
  }
}

TEST(CueSheet, ErrorsNameTheLine) {
  test::TempDir dir;
  test::WriteBytes(dir / "GAME.BIN", TextBytes("x"));
  struct Case {
    const char* what;
    // The sheet is a std::string so that a case can hold a NUL byte. The "binary bytes" case gives
    // length 24: the 21 chars of its first line plus the three bytes that follow.
    std::string sheet;
    const char* message;
  };
  const Case cases[] = {
      {"a missing file",
       "FILE GAME.BIN BINARY\n TRACK 01 MODE2/2352\nFILE \"GONE.BIN\" BINARY\n TRACK 02 AUDIO\n",
       "line 3: no file \"GONE.BIN\""},
      {"not a sheet", "PK\x03\x04 some archive\n", "line 1: not a CUE sheet command: \"PK"},
      {"binary bytes", std::string("FILE GAME.BIN BINARY\n\x00\x01\x02", 24), "line 2: not a CUE"},
      {"a track before any file", "REM\nTRACK 01 MODE2/2352\n", "line 2: TRACK before any FILE"},
      {"a file without a name", "FILE\n", "line 1: FILE without a file name"},
      {"an unclosed quote", "FILE \"GAME.BIN BINARY\n", "line 1: FILE without a file name"},
      {"no file at all", "REM nothing\nTITLE x\n", "line 2: not a CUE sheet (no FILE command)"},
      {"audio only", "FILE GAME.BIN BINARY\n TRACK 01 AUDIO\n TRACK 02 MODE2/2336\n",
       "line 1: no MODE1/2352 or MODE2/2352 track"},
      {"an empty file", "", "line 1: not a CUE sheet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(dir / "game.cue", TextBytes(c.sheet));
    Result<std::vector<std::string>> files = CueDataFiles(dir / "game.cue");
    ASSERT_FALSE(files);
    EXPECT_NE(files.message().find("Cannot use the CUE sheet \"" + dir / "game.cue" + "\""),
              std::string::npos)
        << files.message();
    EXPECT_NE(files.message().find(c.message), std::string::npos) << files.message();
  }
  // A missing sheet and a folder passed as a sheet both fail, and their messages are not checked.
  EXPECT_FALSE(CueDataFiles(dir / "missing.cue"));
  EXPECT_FALSE(CueDataFiles(dir.path()));
}

// The suffix is matched in any case but must come last. It also needs at least one char before
// ".cue", so ".cue" alone and "cue" are refused.
TEST(CueSheet, NamesEndingInCue) {
  EXPECT_TRUE(IsCueSheetName("a/GAME.CUE"));
  EXPECT_TRUE(IsCueSheetName("game.cue"));
  EXPECT_TRUE(IsCueSheetName("x.Cue"));
  EXPECT_FALSE(IsCueSheetName(".cue"));
  EXPECT_FALSE(IsCueSheetName("game.cue.bin"));
  EXPECT_FALSE(IsCueSheetName("cue"));
}

}  // namespace
}  // namespace zp
