/*
 * Checks how cue sheet text becomes a CueSheet and how the names in its FILE lines are resolved on
 * disk. The CueTest fixture gives each test a temporary folder: Touch puts zero-filled data files
 * there, then Parse writes the sheet beside them and runs parse_cue_sheet on it. Data files have
 * to be in place before Parse, because the exists flag is filled in from the file system during
 * parsing. The last test needs no folder and checks path_has_extension_ci on plain strings.
 */
#include "runtime/cdrom/cue.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using PSXBrenmarkV4::CueSheet;
using PSXBrenmarkV4::parse_cue_sheet;
namespace fs = std::filesystem;

namespace {

// A sheet in a fresh folder, beside the files it names.
class CueTest : public ::testing::Test {
 protected:
  // Goes through a real file, since the parser takes a path and resolves relative FILE names
  // against the sheet's folder. Repeated calls in a test reuse disc.cue unless another name is
  // given.
  CueSheet Parse(const std::string& text, const std::string& name = "disc.cue") {
    psx_test::write_file(dir_.file(name), text);
    return parse_cue_sheet(dir_.file(name));
  }
  // The parent folders are made first, so a name such as sub/track.bin works. The default size is
  // one raw CD sector.
  void Touch(const std::string& name, size_t bytes = 2352) {
    fs::create_directories(fs::path(dir_.file(name)).parent_path());
    psx_test::write_file(dir_.file(name), std::string(bytes, '\0'));
  }
  // GoogleTest builds a new fixture object for each test, so files from one test are not seen by
  // another.
  psx_test::TempDir dir_;
};

TEST_F(CueTest, CrlfAndLowerCaseParseLikeUpperCase) {
  Touch("game.bin");
  const CueSheet upper = Parse("FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n    INDEX 00 01:02:03\n    INDEX 01 01:04:03\n");
  const CueSheet lower = Parse("file \"game.bin\" binary\r\n  track 01 mode2/2352\r\n    index 01 00:00:00\r\n"
                               "  track 02 audio\r\n    index 00 01:02:03\r\n    index 01 01:04:03\r\n");
  // Both sheets must pass the same checks. The ASSERT lines on the sizes end the test before an
  // empty vector could be indexed.
  for (const CueSheet* s : {&upper, &lower}) {
    ASSERT_TRUE(s->loaded);
    ASSERT_EQ(s->files.size(), 1u);
    EXPECT_EQ(s->files[0].name, "game.bin");
    EXPECT_TRUE(s->files[0].binary);
    EXPECT_TRUE(s->files[0].exists);
    EXPECT_TRUE(s->usable());
    ASSERT_EQ(s->tracks.size(), 2u);
    EXPECT_EQ(s->tracks[0].number, 1);
    EXPECT_FALSE(s->tracks[0].audio);
    EXPECT_FALSE(s->tracks[0].has_index00);
    EXPECT_EQ(s->tracks[1].number, 2);
    EXPECT_TRUE(s->tracks[1].audio);
    EXPECT_TRUE(s->tracks[1].has_index00);
    // A time mm:ss:ff is turned into frames at 75 per second and 4,500 per minute, so 01:02:03 is
    // 4,653. INDEX 01 at 01:04:03 is 4,803, which is 150 frames or two seconds later.
    EXPECT_EQ(s->tracks[1].index00_frames, 1u * 4500 + 2 * 75 + 3);
    EXPECT_EQ(s->tracks[1].index01_frames, 1u * 4500 + 4 * 75 + 3);
  }
}

TEST_F(CueTest, FileLineForms) {
  struct Case {
    const char* line;
    const char* name;  // nullptr: no file added
    // Not compared for rows whose name is nullptr, as the loop moves on before reading it.
    bool binary;
  };
  // An unquoted name ends at the blank, while a quoted one keeps its blanks and brackets. Another
  // type or none still adds the file, only not as binary; an unclosed quote, an empty name or a
  // bare keyword adds nothing.
  const Case cases[] = {
      {"FILE game.bin BINARY", "game.bin", true},
      {"FILE \"My Game (Disc 1) [x].bin\" BINARY", "My Game (Disc 1) [x].bin", true},
      {"  FILE \"game.bin\" binary", "game.bin", true},
      {"\tFILE \"game.bin\" Binary", "game.bin", true},
      {"FILE \"game.bin\" WAVE", "game.bin", false},
      {"FILE \"game.bin\"", "game.bin", false},
      {"FILE \"game.bin BINARY", nullptr, false},
      {"FILE \"\" BINARY", nullptr, false},
      {"FILE", nullptr, false},
  };
  Touch("game.bin");
  Touch("My Game (Disc 1) [x].bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A TRACK line before the FILE line never counts after it.
    const CueSheet s = Parse(std::string("TRACK 01 MODE2/2352\n") + c.line + "\n    INDEX 01 00:00:00\n");
    // When the FILE line is refused, the TRACK and INDEX lines around it must leave no track
    // either.
    if (!c.name) {
      EXPECT_TRUE(s.files.empty());
      EXPECT_TRUE(s.tracks.empty());
      continue;
    }
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, c.name);
    EXPECT_EQ(s.files[0].binary, c.binary);
    // With a single file in the sheet, this is simply the reverse of that file's binary flag.
    EXPECT_EQ(s.has_non_binary_file(), !c.binary);
    // The only TRACK line came before FILE, so the INDEX 01 after it has no open track to
    // complete.
    EXPECT_TRUE(s.tracks.empty());
  }
}

// FILE counts only as a line's first token: text elsewhere that holds the
// letters (a title with "profile", a comment) keeps the track being read.
TEST_F(CueTest, FileKeywordOnlyAsFirstToken) {
  Touch("game.bin");
  // The sheet starts with a UTF-8 byte order mark, which must not hide the first keyword. The
  // blanks after it also end the last hex escape: an F directly behind \xBF would be taken as one
  // more hex digit.
  const CueSheet s = Parse(
      "\xEF\xBB\xBF  FILE \"game.bin\" BINARY\n"
      "  TRACK 01 MODE2/2352\n"
      "    TITLE \"My profile\"\n"
      "    REM FILE \"other.bin\" BINARY\n"
      "    PERFORMER \"Profiler\"\n"
      "    INDEX 01 00:00:00\n");
  // A second entry here would mean that the REM line had been read as a FILE line.
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0].name, "game.bin");
  ASSERT_EQ(s.tracks.size(), 1u);
  EXPECT_EQ(s.tracks[0].number, 1);
}

TEST_F(CueTest, SeveralFilesAndIndexRules) {
  Touch("a.bin");
  Touch("b.bin");
  const CueSheet s = Parse(
      "REM INDEX 01 00:00:00 before any FILE is ignored\n"
      "INDEX 01 00:00:00\n"
      "TRACK 09 MODE2/2352\n"
      "INDEX 01 00:00:00\n"  // in a TRACK, but before any FILE
      "FILE \"a.bin\" BINARY\n"
      "  INDEX 01 00:00:00\n"  // outside a TRACK
      "  TRACK 01 MODE2/2352\n"
      "    INDEX 00 00:00:00\n"
      "    INDEX 01 00:02:00\n"
      "    INDEX 02 00:03:00\n"  // after INDEX 01
      "    PREGAP 00:02:00\n"
      "FILE \"b.bin\" BINARY\n"
      "  TRACK 02 AUDIO\n"
      "    INDEX 01 00:01:10\n"
      "  TRACK 03 AUDIO\n"
      "    INDEX 00 00:04:00\n"
      "    INDEX 02 00:09:00\n"
      "    INDEX 01 00:05:00\n"
      "  TRACK 04 AUDIO\n"  // its own INDEX 00 state, though in the same FILE
      "    INDEX 01 00:07:00\n");
  // The stray lines before the first FILE leave nothing behind, so TRACK 09 is missing from the
  // four tracks.
  ASSERT_EQ(s.files.size(), 2u);
  ASSERT_EQ(s.tracks.size(), 4u);
  EXPECT_EQ(s.tracks[0].file_index, 0u);
  // INDEX 00 at 00:00:00 is present and has the value 0. The flag is what tells it from an absent
  // one, which also leaves index00_frames at 0, as in track 2 below.
  EXPECT_TRUE(s.tracks[0].has_index00);
  EXPECT_EQ(s.tracks[0].index00_frames, 0u);
  // 00:02:00 is 2 * 75 = 150 frames; neither the INDEX 02 nor the PREGAP line after it changes the
  // value.
  EXPECT_EQ(s.tracks[0].index01_frames, 150u);
  EXPECT_EQ(s.tracks[1].file_index, 1u);
  // 00:01:10 is 75 + 10 = 85 frames, counted from the start of b.bin and not from the start of the
  // disc.
  EXPECT_EQ(s.tracks[1].index01_frames, 85u);
  EXPECT_FALSE(s.tracks[1].has_index00);
  EXPECT_EQ(s.tracks[1].index00_frames, 0u);
  EXPECT_EQ(s.tracks[2].file_index, 1u);
  // INDEX 02 at nine seconds comes first in the sheet but is passed over; the value is from INDEX
  // 01, 5 * 75 = 375.
  EXPECT_EQ(s.tracks[2].index01_frames, 375u);
  EXPECT_TRUE(s.tracks[2].has_index00);
  EXPECT_EQ(s.tracks[3].number, 4);
  EXPECT_FALSE(s.tracks[3].has_index00);
  EXPECT_EQ(s.tracks[3].index00_frames, 0u);
  EXPECT_EQ(s.data_file_index(), 0u);
}

TEST_F(CueTest, DataFileIndex) {
  Touch("a.bin");
  Touch("b.bin");
  // The result is the file that holds the data track, not the first file of the sheet: track 2 is
  // in b.bin, so 1. Numbers and times are written without leading zeros here and must still parse.
  EXPECT_EQ(Parse("FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 0:0:0\nFILE b.bin BINARY\nTRACK 2 MODE2/2352\n"
                  "INDEX 1 0:0:0\n").data_file_index(), 1u);
  // With audio tracks only, or no tracks at all as in the next sheet, the answer falls back to
  // file 0.
  EXPECT_EQ(Parse("FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 0:0:0\nFILE b.bin BINARY\nTRACK 2 AUDIO\n"
                  "INDEX 1 0:0:0\n").data_file_index(), 0u);
  EXPECT_EQ(Parse("FILE a.bin BINARY\n").data_file_index(), 0u);
}

TEST_F(CueTest, FileResolution) {
  Touch("game.bin");
  Touch("sub/track.bin");
  struct Case {
    const char* name;
    const char* resolved;  // relative to the sheet's folder
    bool exists;
  };
  // A backslash in a name acts as a folder separator. The SUB/TRACK.BIN row holds only on a
  // case-sensitive file system, since elsewhere the folder SUB would be found.
  const Case cases[] = {
      {"game.bin", "game.bin", true},
      {"GAME.BIN", "game.bin", true},          // case-insensitive fallback
      {"sub\\track.bin", "sub/track.bin", true},
      {"SUB/TRACK.BIN", "SUB/TRACK.BIN", false},  // only the file name is matched loosely
      {"missing.bin", "missing.bin", false},
      {"sub", "sub", false},                   // a folder is not a data file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CueSheet s = Parse(std::string("FILE \"") + c.name + "\" BINARY\n");
    ASSERT_EQ(s.files.size(), 1u);
    // Paths compare by their spelling, without asking the file system, so this also proves that
    // GAME.BIN was replaced by the name found on disk.
    EXPECT_EQ(s.files[0].resolved_path, fs::path(dir_.path()) / c.resolved);
    EXPECT_EQ(s.files[0].exists, c.exists);
    // These sheets have no TRACK line, so usable() depends here on the file alone.
    EXPECT_EQ(s.usable(), c.exists);
  }
}

// The files a sheet names open as named: absolute names, relative ones
// against the sheet's folder (climbing out of it too) and links; only
// regular files count.
TEST_F(CueTest, FileNamesOpenAsNamedRegularFilesOnly) {
  psx_test::TempDir outside;
  psx_test::write_file(outside.file("x.bin"), std::string(2352, '\0'));
  fs::create_directories(dir_.file("inner"));
  // The link lies in the sheet's folder but points into the other one; it counts as a regular file
  // because its target is one.
  fs::create_symlink(outside.file("x.bin"), dir_.file("link.bin"));
  ASSERT_EQ(mkfifo(dir_.file("fifo.bin").c_str(), 0600), 0);
  // Gives a name that starts with .. and leads from the sheet's folder to the other temporary
  // folder.
  const std::string rel_outside = fs::relative(outside.file("x.bin"), dir_.path()).string();
  const struct {
    std::string name;
    fs::path resolved;
    bool exists;
  } cases[] = {
      {outside.file("x.bin"), outside.file("x.bin"), true},
      {rel_outside, fs::path(dir_.path()) / rel_outside, true},
      {"inner/../link.bin", fs::path(dir_.path()) / "inner/../link.bin", true},
      {"fifo.bin", dir_.file("fifo.bin"), false},
      {"inner", dir_.file("inner"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CueSheet s = Parse("FILE \"" + c.name + "\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    ASSERT_EQ(s.files.size(), 1u);
    // The comparison does not normalise, so inner/../link.bin has to come back with its inner/..
    // part kept.
    EXPECT_EQ(s.files[0].resolved_path, c.resolved);
    EXPECT_EQ(s.files[0].exists, c.exists);
    EXPECT_EQ(s.usable(), c.exists);
  }
}

TEST_F(CueTest, UnreadableSheets) {
  EXPECT_FALSE(parse_cue_sheet(dir_.file("missing.cue")).loaded);
  fs::create_directories(dir_.file("folder.cue"));
  EXPECT_FALSE(parse_cue_sheet(dir_.file("folder.cue")).loaded);
  ASSERT_EQ(mkfifo(dir_.file("fifo.cue").c_str(), 0600), 0);
  EXPECT_FALSE(parse_cue_sheet(dir_.file("fifo.cue")).loaded);  // must not block
  // An empty sheet was read without trouble, so it is loaded, but it names no file and is
  // therefore not usable.
  const CueSheet empty = Parse("");
  EXPECT_TRUE(empty.loaded);
  EXPECT_FALSE(empty.usable());
  EXPECT_FALSE(empty.has_non_binary_file());
  // The explicit length is needed because the text begins with a zero byte, where a plain C string
  // would end. The 14 bytes are the 13 written ones and the literal's closing zero.
  const CueSheet garbage = Parse(std::string("\x00\xFF\x01garbage\n\n\x7F", 14));
  EXPECT_TRUE(garbage.loaded);
  EXPECT_TRUE(garbage.files.empty());
  // A sheet above 16 MiB (a huge file without line feeds) is refused with
  // a reason, and one at the limit is read.
  Touch("huge.cue", PSXBrenmarkV4::kMaxCueSheetBytes + 1);
  const CueSheet huge = parse_cue_sheet(dir_.file("huge.cue"));
  EXPECT_FALSE(huge.loaded);
  // The message is the sheet's path followed by the reason.
  EXPECT_EQ(huge.error, dir_.file("huge.cue") + ": file too large");
  EXPECT_TRUE(parse_cue_sheet(dir_.file("fifo.cue")).error.find("not a regular file") != std::string::npos);
  Touch("limit.cue", PSXBrenmarkV4::kMaxCueSheetBytes);
  EXPECT_TRUE(parse_cue_sheet(dir_.file("limit.cue")).loaded);
}

TEST(CueExtension, CaseInsensitiveMatch) {
  using PSXBrenmarkV4::path_has_extension_ci;
  EXPECT_TRUE(path_has_extension_ci("DISC.CUE", ".cue"));
  EXPECT_TRUE(path_has_extension_ci("/a/b/disc.cue", ".cue"));
  // Case is ignored on both sides, in the path as well as in the wanted extension.
  EXPECT_TRUE(path_has_extension_ci("disc.Chd", ".CHD"));
  EXPECT_FALSE(path_has_extension_ci("disc.cue2", ".cue"));
  EXPECT_FALSE(path_has_extension_ci("disc", ".cue"));
  // A name equal to the extension's letters but without the dot is no match, and it is shorter
  // than the extension looked for.
  EXPECT_FALSE(path_has_extension_ci("cue", ".cue"));
  EXPECT_FALSE(path_has_extension_ci("disc.bin.cu", ".cue"));
}

}  // namespace
