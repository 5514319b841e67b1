// Keyboard keybinds: keybinds.ini written when missing, read back, refilled
// slots, alternates, mouse codes and aliases; the held-key queries on a
// synthetic keyboard and mouse; the editor accessors.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/key_names.h"
#include "frontend/input_state.h"
#include "frontend/keybinds.h"
#include "support/test_support.h"

namespace {

using psx_test::TempDir;

// Exercises the keyboard binding tables for players 1 to 5 through their file, their accessors and
// the queries that turn held keys into a pad word and stick bytes. The tables are process-wide, so
// the fixture resets them before a test and points the input state at its own key array and mouse
// mask. Tests then load a file or call the setters, and read the outcome back by player and row.
// These enumerators are used as row numbers, so their order must match the tables, where for
// example row 4 is "cross".
enum Row { kUp, kDown, kLeft, kRight, kCross, kCircle, kSquare, kTriangle, kL1, kR1, kL2, kR2, kL3, kR3, kStart,
           kSelect, kLsUp, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

// The input state keeps pointers to keys and mouse, so a test simulates input by assigning to
// them, and TearDown detaches them before the fixture is destroyed.
class Keybinds : public ::testing::Test {
 protected:
  uint8_t keys[512] = {};
  // One bit per button, as in SDL's button masks.
  uint32_t mouse = 0;
  void SetUp() override {
    psx_keybinds_reset_for_tests();
    host_input_state_set_for_tests(keys, &mouse);
  }
  void TearDown() override { host_input_state_set_for_tests(nullptr, nullptr); }

  // Loads a keybinds.ini with this text from a fresh folder.
  void load(const std::string& text) {
    // The trailing slash makes psx_keybinds_init treat the path as a folder, whatever its name
    // looks like.
    psx_test::write_file(dir.file("keybinds.ini"), text);
    psx_keybinds_init((dir.path() + "/").c_str());
  }
  TempDir dir;
};

// Blank lines are kept as empty strings, and the newline that ends the text adds no extra element,
// so indices and the count match the file's lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaults) {
  testing::internal::CaptureStdout();
  psx_keybinds_init((dir.path() + "/").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[Keybinds] Wrote " + dir.file("keybinds.ini") + "\n");
  const std::vector<std::string> lines = lines_of(psx_test::read_file(dir.file("keybinds.ini")));
  ASSERT_EQ(lines.size(), 16u + 1u + 5u * 26u);
  EXPECT_EQ(lines[0], "# PSXBrenmark Keyboard Keybinds (keyboard -> DualShock).");
  EXPECT_EQ(lines[8], "# assert the input:  cross = X, Mouse1");
  EXPECT_EQ(lines[15], "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").");
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[17], "[player1]");
  EXPECT_EQ(lines[18], "up        = Up");
  EXPECT_EQ(lines[22], "cross     = X");
  EXPECT_EQ(lines[32], "start     = Return");
  EXPECT_EQ(lines[33], "select    = Right Shift");
  EXPECT_EQ(lines[38], "rs_up     = None");
  EXPECT_EQ(lines[42], "");
  EXPECT_EQ(lines[43], "[player2]");
  for (int p = 1; p <= 5; ++p) {
    EXPECT_EQ(psx_keybinds_get_button(p, kCross), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button(p, kSelect), SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(psx_keybinds_get_button(p, kRsUp), 0);
  }
}

TEST_F(Keybinds, PathForms) {
  // Relative paths, from a fresh working folder: a file lands only where its
  // folder exists.
  struct Case {
    // Null, an empty string and a bare file name lead to the working folder. With a final
    // separator the whole path is the folder; otherwise a dot in the last part marks a file name,
    // which is dropped.
    const char* exe;
    const char* path;
    bool written;
  } cases[] = {
      {nullptr, "keybinds.ini", true},
      {"", "keybinds.ini", true},
      {"game.exe", "keybinds.ini", true},
      {"dir\\", "dir\\keybinds.ini", true},  // a backslash is a separator only at the end
      {"dir/", "dir/keybinds.ini", false},
      {"opt/game/psxbrenmark", "opt/game/psxbrenmark/keybinds.ini", false},  // no dot: a folder
      {"opt/game/psxbrenmark.exe", "opt/game/keybinds.ini", false},
  };
  TempDir cwd(true);
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    psx_keybinds_init(c.exe);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.written ? std::string("[Keybinds] Wrote ") + c.path + "\n" : "") << (c.exe ? c.exe : "null");
    EXPECT_EQ(psx_test::file_exists(c.path), c.written) << c.path;
    // Several cases share one path. Without the removal the next would find the file and load it
    // instead of writing it.
    std::remove(c.path);
  }
  ASSERT_EQ(mkdir("opt", 0700), 0);
  ASSERT_EQ(mkdir("opt/game", 0700), 0);
  testing::internal::CaptureStdout();
  // The same argument as the last case, which wrote nothing; now that the folder exists the file
  // appears, and no folder was created on its behalf.
  psx_keybinds_init("opt/game/psxbrenmark.exe");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote opt/game/keybinds.ini\n");

  // A path longer than 1,024 characters is never cut.
  std::string deep = dir.path();
  // Six names of 200 characters, each with a slash, add 1,206 characters to the path, while a
  // single name stays below the usual limit of 255.
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(200, char('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  testing::internal::CaptureStdout();
  psx_keybinds_init((deep + "/").c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(psx_test::file_exists(deep + "/keybinds.ini"));
}

TEST_F(Keybinds, RoundTripWithAlternatesAndMouse) {
  // Mouse buttons share the number space with keys: 512 plus the SDL button number, so 513 is
  // Mouse1 and 517 is Mouse5. SDL scancodes stay below 512.
  psx_keybinds_set_button(2, kCross, SDL_SCANCODE_K);
  psx_keybinds_set_button_alt(2, kCross, 513);
  psx_keybinds_set_button_alt(3, kL2, 517);
  testing::internal::CaptureStdout();
  psx_keybinds_init((dir.path() + "/").c_str());  // missing: written from the tables
  const std::string text = psx_test::read_file(dir.file("keybinds.ini"));
  testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("[player2]\nup        = Up\n"), std::string::npos);
  EXPECT_NE(text.find("cross     = K, Mouse1\n"), std::string::npos);
  EXPECT_NE(text.find("l2        = E, Mouse5\n"), std::string::npos);

  // Puts the tables back to the defaults, so that the values checked below can only come from the
  // file.
  psx_keybinds_reset_for_tests();
  testing::internal::CaptureStdout();
  psx_keybinds_init((dir.path() + "/").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + dir.file("keybinds.ini") + "\n");
  EXPECT_EQ(psx_keybinds_get_button(2, kCross), SDL_SCANCODE_K);
  EXPECT_EQ(psx_keybinds_get_button_alt(2, kCross), 513);
  EXPECT_EQ(psx_keybinds_get_button_alt(3, kL2), 517);
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);
}

TEST_F(Keybinds, FileRules) {
  testing::internal::CaptureStdout();
  // The right-stick rows are not listed because they are None by default, so these twenty lines
  // leave player 2 without a single binding. Such a slot is refilled, while one that still has
  // some keeps its None rows.
  load("[player2]\n"
       "up = None\ndown = None\nleft = None\nright = None\ncross = None\ncircle = None\nsquare = None\n"
       "triangle = None\nl1 = None\nr1 = None\nl2 = None\nr2 = None\nl3 = None\nr3 = None\nstart = None\n"
       "select = None\nls_up = None\nls_down = None\nls_left = None\nls_right = None\n"
       "[player1]\n"
       "  cross = X, Mouse1  \n"
       "CROSS = x\n"               // keys ignore case; no comma unbinds the alternate
       "circle = lmb\n"
       "square = mouse right\n"
       "triangle = Mouse3\n"
       "l1 = enter\n"
       "r1 = rshift\n"
       "l2 = NoSuchKey\n"
       "r2 = Space, esc\n"
       "; start = Z\n"
       "# select = Z\n"
       "[Player3]\n"               // section names are case-sensitive
       "cross = Q\n"
       "[player9]\n"
       "cross = Q\n"
       "[player4\n"                // no closing bracket: still a section
       "cross = " + std::string(300, ' ') + "F1\n");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_keybinds_get_button(2, kCross), SDL_SCANCODE_X) << "an all-None slot gets the defaults back";
  // Also shows that Q did not spill over: lines below a header that is not recognised belong to no
  // player, not to the last valid one.
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);
  // The first cross line set Mouse1 as the alternate; the second has no comma and clears it, so a
  // row is replaced as a whole.
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0);
  EXPECT_EQ(psx_keybinds_get_button(1, kCircle), 513);
  EXPECT_EQ(psx_keybinds_get_button(1, kSquare), 515);
  // Square and triangle both hold 515: reading a file does not remove duplicates, unlike the
  // setters.
  EXPECT_EQ(psx_keybinds_get_button(1, kTriangle), 515);
  EXPECT_EQ(psx_keybinds_get_button(1, kL1), SDL_SCANCODE_RETURN);
  EXPECT_EQ(psx_keybinds_get_button(1, kR1), SDL_SCANCODE_RSHIFT);
  // A key name that is not recognised unbinds the row; the default E does not come back.
  EXPECT_EQ(psx_keybinds_get_button(1, kL2), 0);
  EXPECT_EQ(psx_keybinds_get_button(1, kR2), SDL_SCANCODE_SPACE);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kR2), SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(psx_keybinds_get_button(1, kStart), SDL_SCANCODE_RETURN) << "comments bind nothing";
  EXPECT_EQ(psx_keybinds_get_button(3, kCross), SDL_SCANCODE_X);
  EXPECT_EQ(psx_keybinds_get_button(4, kCross), SDL_SCANCODE_F1) << "a long line is read whole";
}

TEST_F(Keybinds, LongCommentTailNeverBinds) {
  testing::internal::CaptureStdout();
  // If the line were read in short pieces, its tail could look like a binding of its own.
  load("[player1]\n# " + std::string(300, 'x') + " cross = Q\n");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);
}

TEST_F(Keybinds, UnreadableFileIsLeftAlone) {
  const std::string path = dir.file("keybinds.ini");
  psx_test::write_file(path, "[player1]\ncross = Q\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // File modes do not stop root, so the load runs without those rights. The expected X is the
  // default, which shows that the Q in the file was not read.
  const int rc = psx_test::run_unprivileged(dir.path(), [&] {
    psx_keybinds_init((dir.path() + "/").c_str());
    return psx_keybinds_get_button(1, kCross) == SDL_SCANCODE_X ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  chmod(path.c_str(), 0600);
  // The contents must be unchanged: failing to open the file is no reason to write the defaults
  // over it.
  EXPECT_EQ(psx_test::read_file(path), "[player1]\ncross = Q\n");
}

TEST_F(Keybinds, HeldKeysAndMouseButtons) {
  // The pad word is active low: a set bit means released, so 0xFFFF is an idle pad. A player
  // outside 1..5 or a null key array gives -1, which no 16-bit word can equal.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
  EXPECT_EQ(psx_keybinds_pad_word(keys, 0), -1);
  EXPECT_EQ(psx_keybinds_pad_word(keys, 6), -1);
  EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
  keys[SDL_SCANCODE_X] = 1;
  keys[SDL_SCANCODE_RETURN] = 1;
  // Cross clears 0x4000 and start clears 0x0008, which leaves 0xBFF7.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x4000 & ~0x0008);
  EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xFFFF & ~0x4000 & ~0x0008) << "every slot has the defaults";
  keys[SDL_SCANCODE_X] = keys[SDL_SCANCODE_RETURN] = 0;

  psx_keybinds_set_button_alt(1, kSquare, 514);  // middle mouse button
  mouse = SDL_BUTTON_MMASK;
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x8000);
  mouse = 0;
  // 512 is the mouse base without a button number. Unbound rows hold 0, so key 0 is pressed as
  // well: if the lookup read keys[0] for them, every unbound row would count as held.
  psx_keybinds_set_button(1, kCircle, 512);  // never held
  keys[0] = 1;
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);

  // Sticks: untouched bytes keep their value; right and down win.
  unsigned char s[4] = {0x11, 0x22, 0x33, 0x44};
  // With no direction held the bytes pass through, so a caller can fill them from another source
  // first.
  psx_keybinds_sticks(keys, 1, s);
  EXPECT_EQ(s[0], 0x11);
  // Left and right together give 0xFF because right wins, and up alone gives 0x00. The right stick
  // has no keys by default, so its bytes stay.
  keys[SDL_SCANCODE_LEFT] = keys[SDL_SCANCODE_RIGHT] = keys[SDL_SCANCODE_UP] = 1;
  psx_keybinds_sticks(keys, 1, s);
  EXPECT_EQ(s[0], 0xFF);
  EXPECT_EQ(s[1], 0x00);
  EXPECT_EQ(s[2], 0x33);
  EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
  // The arrows also press the d-pad: up, right and left clear 0x10, 0x20 and 0x80, and only the
  // bit for down, 0x40, remains set.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0x00F0, 0x0040) << "the stick rows never touch the word";
  keys[SDL_SCANCODE_LEFT] = keys[SDL_SCANCODE_RIGHT] = keys[SDL_SCANCODE_UP] = 0;
  EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 0);
}

TEST_F(Keybinds, Accessors) {
  EXPECT_EQ(psx_keybinds_button_count(), 24);
  EXPECT_STREQ(psx_keybinds_button_name(4), "cross");
  EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
  EXPECT_STREQ(psx_keybinds_button_name(24), "?");
  EXPECT_STREQ(psx_keybinds_button_label(-1), "?");
  EXPECT_EQ(psx_keybinds_get_button(0, kCross), 0);
  EXPECT_EQ(psx_keybinds_get_button(1, 24), 0);

  // Players outside 1..5 are ignored by the alternate accessors too.
  psx_keybinds_set_button_alt(0, kCross, SDL_SCANCODE_K);
  psx_keybinds_set_button_alt(6, kCross, SDL_SCANCODE_K);
  EXPECT_EQ(psx_keybinds_get_button_alt(0, kCross), 0);
  EXPECT_EQ(psx_keybinds_get_button_alt(6, kCross), 0);
  // Players 0 and 6 lie just outside the tables, so a write that was not refused could end up in a
  // neighbouring slot.
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(psx_keybinds_get_button_alt(p, kCross), 0);

  // A new binding is unbound from the slot's other inputs, primary and
  // alternate; other slots keep it.
  psx_keybinds_set_button_alt(1, kL1, SDL_SCANCODE_K);
  psx_keybinds_set_button(1, kCross, SDL_SCANCODE_S);  // circle's default
  EXPECT_EQ(psx_keybinds_get_button(1, kCircle), 0);
  EXPECT_EQ(psx_keybinds_get_button(2, kCircle), SDL_SCANCODE_S);
  // The check covers both columns: an alternate takes S away from cross's primary here, and below
  // a primary takes K from the alternate of l1.
  psx_keybinds_set_button_alt(1, kR1, SDL_SCANCODE_S);
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), 0);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kR1), SDL_SCANCODE_S);
  psx_keybinds_set_button(1, kL2, SDL_SCANCODE_K);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kL1), 0);
  // Code 0 clears the binding.
  psx_keybinds_set_button(1, kL2, 0);
  EXPECT_EQ(psx_keybinds_get_button(1, kL2), 0);

  psx_keybinds_reset_player(1);
  // A reset restores the primaries and also clears the alternates.
  EXPECT_EQ(psx_keybinds_get_button(1, kCircle), SDL_SCANCODE_S);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kR1), 0);
  // The primaries are one flat array with 24 codes per slot; this reads element 24 + 5 = 29.
  EXPECT_EQ(psx_keybinds_get()[1 * 24 + kCircle], SDL_SCANCODE_S);
}

TEST(KeyNames, AliasesAndSdlNames) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"", 0},           {"None", 0},        {"none", 0},          {"a", SDL_SCANCODE_A},
      {"Left Shift", SDL_SCANCODE_LSHIFT}, {"left shift", SDL_SCANCODE_LSHIFT}, {"Enter", 40},
      {"lctrl", 224},    {"RALT", 230},      {"backslash", 49},    {"esc", 41},
      {"Backspace", 42}, {"Mouse1", 513},    {"MOUSE5", 517},      {"mouse6", 0},
      {"mouse", 0},      {"LMB", 513},       {"mouse middle", 514}, {"rmb", 515},
      {"Mouse X1", 516}, {"mouse x2", 517},  {"NoSuchKey", 0},
  };
  // The plain numbers are SDL scancodes, such as 40 for Return. Case does not matter, and an
  // unknown name or a mouse button outside 1 to 5 gives 0, the same as None.
  for (const Case& c : cases) EXPECT_EQ(name_to_scancode(c.name), c.code) << c.name;
}

// SDL's own names read as SDL reads them, in any ASCII case; near misses
// (cut, padded, with a byte past ASCII) read as none of them.
TEST(KeyNames, SdlNamesAsSdlReadsThem) {
  int named = 0;
  for (int i = 1; i < SDL_NUM_SCANCODES; ++i) {
    const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(i));
    // SDL's scancode numbering has gaps, and those entries have an empty name.
    if (!n || !*n) continue;
    ++named;
    std::string upper = n, lower = n;
    // The cast matters because toupper is undefined for negative values, which a byte past ASCII
    // can have as a plain char.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const std::string& name : {std::string(n), upper, lower, std::string(n) + " ", std::string(n) + "\xC3",
                                    std::string(n).substr(0, std::strlen(n) - 1)}) {
      // SDL itself supplies the expected answer, because a cut name can be another valid one:
      // "F12" without its last character is "F1".
      const int sdl = SDL_GetScancodeFromName(name.c_str());
      if (sdl != SDL_SCANCODE_UNKNOWN) EXPECT_EQ(key_name_to_code(name.c_str(), KEY_ALIASES_COMMON), sdl) << name;
      else EXPECT_EQ(key_name_to_code(name.c_str(), KEY_ALIASES_COMMON), 0) << name;
    }
  }
  // Guards against a loop that skipped nearly everything and so checked nothing.
  EXPECT_GT(named, 200);
}

}  // namespace
