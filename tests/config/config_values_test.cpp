/*
 * Pins down the functions that turn config text into values: hex numbers, output stems, the
 * project root, pad modes and aspect ratios. Text cases run as tables that print the input on a
 * mismatch, while the root tests add marker files to a folder tree step by step. Refusal takes
 * three forms: parse_hex throws with field and value, the pad mode readers return the caller's
 * fallback for unknown names, and parse_aspect_ratio returns false and leaves its outputs alone.
 */
#include "config/config_values.h"
#include "config/pad_modes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <stdexcept>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

namespace {

// Leading blanks, a sign and 0x are optional, and reading stops at the first other character, so
// 0x8001_0000 gives 0x8001. A minus wraps in 32 bits: -0x10 becomes 0xFFFFFFF0. Leading zeros do
// not count towards the size.
TEST(ParseHex, AcceptedForms) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"80010000", 0x80010000u}, {"0x80010000", 0x80010000u}, {"0X80010000", 0x80010000u},
      {"  0x1f", 0x1Fu},         {"\t+abc", 0xABCu},         {"-1", 0xFFFFFFFFu},
      {"-0x10", 0xFFFFFFF0u},    {"0x8001_0000", 0x8001u},   {"FFFFFFFF", 0xFFFFFFFFu},
      {"000000080010000", 0x80010000u}, {"12 trailing", 0x12u}, {"0", 0u},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_hex(text, "f"), value) << text;
}

// 100000000 is 2^32, the first value too large. With a minus the magnitude is checked before the
// wrap, so it is refused as well. A null reason marks a text that is accepted.
TEST(ParseHex, FailuresNameFieldAndValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "no hexadecimal digits"},
      {"xyz", "no hexadecimal digits"},
      {"  -", "no hexadecimal digits"},
      {"0x", nullptr},  // "0" is a digit: reads 0
      {"100000000", "value does not fit in 32 bits"},
      {"-100000000", "value does not fit in 32 bits"},
  };
  for (const auto& [text, why] : cases) {
    if (!why) {
      EXPECT_EQ(parse_hex(text, "f"), 0u);
      continue;
    }
    try {
      parse_hex(text, "game.load_address");
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), fmt::format("config field 'game.load_address': expected hex string, got "
                                      "'{}' ({})",
                                      text, why));
    }
  }
}

// Just a final .exe or .bin goes, in any letter case. Other endings stay, since in SLUS_099.31 the
// part after the dot belongs to the name.
TEST(DeriveOutStem, StripsBootExtensions) {
  const std::pair<const char*, const char*> cases[] = {
      {"GAME.EXE", "GAME"}, {"boot.Bin", "boot"},     {"SLUS_099.31", "SLUS_099.31"},
      {"a.exe.old", "a.exe.old"}, {".bin", ""},      {"exe", "exe"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(derive_out_stem(in), out) << in;
}

// Seven nested folders below a fresh temporary folder; markers are placed explicitly.
class ProjectRoot : public ::testing::Test {
 protected:
  psx_test::TempDir tmp;
  // Members are initialised in the order of declaration, so tmp has to stay above base.
  fs::path base{tmp.path()};
  // With the config file in a8, a7 is the first ancestor, a1 the seventh and base the eighth.
  fs::path deep() const { return base / "a1/a2/a3/a4/a5/a6/a7/a8"; }
  void SetUp() override { fs::create_directories(deep()); }
};

// Markers are not removed between steps, so each new one has to lie nearer to the file than the
// last or it would not change the result.
TEST_F(ProjectRoot, NearestMarkerWins) {
  const fs::path cfg = deep() / "game.toml";
  // No marker within reach: the file's own folder.
  EXPECT_EQ(find_project_root(cfg), deep());
  // Marker in the 8th ancestor of the file's folder: not examined.
  std::ofstream(base / "CMakeLists.txt").put('\n');
  EXPECT_EQ(find_project_root(cfg), deep());
  // 7th ancestor (a1): found.
  fs::create_directory(base / "a1/.git");
  EXPECT_EQ(find_project_root(cfg), base / "a1");
  // A file named .gitignore nearer wins.
  std::ofstream(base / "a1/a2/a3/a4/.gitignore").put('\n');
  EXPECT_EQ(find_project_root(cfg), base / "a1/a2/a3/a4");
  // The file's own folder holding CMakeLists.txt beats ancestors.
  std::ofstream(deep() / "CMakeLists.txt").put('\n');
  EXPECT_EQ(find_project_root(cfg), deep());
}

TEST_F(ProjectRoot, RelativePathsResolveAgainstWorkingFolder) {
  fs::create_directory(base / "a1/a2/.git");
  // The working folder belongs to the whole process and is put back at the end. The checks between
  // are EXPECTs, because an ASSERT would return early and skip that.
  const fs::path old = fs::current_path();
  fs::current_path(base / "a1/a2/a3");
  EXPECT_EQ(find_project_root("a4/game.toml"), base / "a1/a2");
  EXPECT_EQ(find_project_root("game.toml"), base / "a1/a2");
  fs::current_path(old);
}

// The second argument is the fallback. 7 is no mode these readers name, so getting it back proves
// the text was not recognised. Hybrid throws instead of falling back.
TEST(PadModes, GameTomlNames) {
  EXPECT_EQ(pad_mode_from_string("Digital", 1), 2);
  EXPECT_EQ(pad_mode_from_string("ANALOG", 2), 1);
  EXPECT_EQ(pad_mode_from_string("joystick", 7), 7);
  EXPECT_EQ(pad_mode_from_string("", 7), 7);
  EXPECT_EQ(pad_mode_from_string("digital ", 7), 7);
  try {
    pad_mode_from_string("HyBrId", 1);
    ADD_FAILURE() << "hybrid accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
                 "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
  }
}

// Here hybrid is accepted and read as analog, 1; the fallback of 2 shows that the name itself was
// matched.
TEST(PadModes, SettingsNamesAndReverse) {
  EXPECT_EQ(pad_mode_from_settings_string("Hybrid", 2), 1);
  EXPECT_EQ(pad_mode_from_settings_string("digital", 1), 2);
  EXPECT_EQ(pad_mode_from_settings_string("analog", 2), 1);
  EXPECT_EQ(pad_mode_from_settings_string("dualshock", 5), 5);
  EXPECT_STREQ(pad_mode_to_string(2), "digital");
  for (int m : {0, 1, 3}) EXPECT_STREQ(pad_mode_to_string(m), "analog");
}

// Numbers are stored unreduced: 32:18 gives 32 and 18, not 16 and 9. Blanks may precede a number
// but not the colon or the end of the text.
TEST(AspectRatio, AcceptedAndRefusedTexts) {
  const std::tuple<const char*, int, int> good[] = {
      {"4:3", 4, 3},   {"16:9", 16, 9},   {"21:9", 21, 9}, {"32:9", 32, 9},
      {"16:10", 16, 10}, {"32:18", 32, 18}, {"+16:9", 16, 9}, {" 16: 9", 16, 9},
  };
  for (const auto& [text, w, h] : good) {
    int32_t n = 0, d = 0;
    EXPECT_TRUE(parse_aspect_ratio(text, &n, &d)) << text;
    EXPECT_EQ(n, w) << text;
    EXPECT_EQ(d, h) << text;
  }
  const char* bad[] = {"3:4", "1:1",  "33:9",   "100:75", "0:3",    ":9", "16:",
                       "16",  "16x9", "16:9 ",  "16:9:1", "0x10:9", "99999999999:9", "16 :9"};
  for (const char* text : bad) {
    // -5 is no possible result, so finding it afterwards shows that a refused text wrote neither
    // output.
    int32_t n = -5, d = -5;
    EXPECT_FALSE(parse_aspect_ratio(text, &n, &d)) << text;
    EXPECT_EQ(n, -5) << text;
    EXPECT_EQ(d, -5) << text;
  }
}

}  // namespace
