// The other console families' stores: N64 (input.cfg), NES, Genesis, Game
// Boy and the two-player keyboard store, each with its Part's edge cases.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <string>

#include "bind_test_util.h"
#include "launcher/support/gb_binds.h"
#include "launcher/support/genesis_binds.h"
#include "launcher/support/n64_binds.h"
#include "launcher/support/nes_binds.h"
#include "launcher/support/twoplayer_keybinds.h"
#include "support/test_support.h"

namespace {

using bind_test::golden;

// Exercises the key and pad stores of the other consoles by calling them directly with a file
// path, without a launcher model. Each test writes or creates a file, reads bindings through the
// store and then checks the text the store writes back. The stores keep what they have read
// between calls, so the fixture resets them before each test, and a test calls init or resets
// again when it wants the file itself to be read. The cases concentrate on which lines a store
// accepts and on writing to the same lines it reads.
class OtherBinds : public ::testing::Test {
 protected:
  void SetUp() override { bind_test::reset_stores(); }
  psx_test::TempDir dir;
};

// --- N64 ---

std::pair<int, int> n64(const std::string& path, int device, int input, int alt) {
  // Both outputs start at 9, a pair no case expects, so a call that left them unset would fail the
  // comparison.
  int kind = 9, value = 9;
  bui_n64_binds_get(path.c_str(), device, input, alt, &kind, &value);
  return {kind, value};
}

TEST_F(OtherBinds, N64FreshFileHoldsThirtyNineLines) {
  const std::string path = dir.file("input.cfg");
  // One set on a missing file creates it with the rest of the table as well, so the game finds a
  // complete file and not a single line.
  ASSERT_EQ(bui_n64_binds_set(path.c_str(), 0, 0, 0, 1, SDL_SCANCODE_A), 1);
  EXPECT_EQ(psx_test::read_file(path), golden("n64_keyboard_a.cfg"));
}

TEST_F(OtherBinds, N64Reading) {
  // Each expected pair is a kind and a value: 1 is a key, 2 a pad button, 7 the negative side of a
  // joystick axis, and 0 with -1 is no binding. Rejected lines show as the default, key 27 or
  // button 0 for A. Reading alternative 0 clears alternative 1, so the order of the lines matters.
  struct Case {
    const char* what;
    const char* lines;
    int device, input, alt;
    std::pair<int, int> binding;
  } cases[] = {
      {"both alternatives", "kb.A.0=key:27\nkb.A.1=key:4\n", 0, 0, 1, {1, 4}},
      {"alternative 0 clears 1", "kb.A.1=key:4\nkb.A.0=key:27\n", 0, 0, 1, {0, -1}},
      {"an absent alternative 1 is none", "kb.Z.0=key:9\n", 0, 2, 1, {0, -1}},
      {"none", "pad.START.0=none\n", 1, 3, 0, {0, -1}},
      {"joystick axis", "pad.L.0=joyaxis-:3\n", 1, 8, 0, {7, 3}},
      {"a blank before = is accepted", "kb.B.0 =key:5\n", 0, 1, 0, {1, 5}},
      {"device Pad is ignored", "Pad.A.0=button:3\n", 1, 0, 0, {2, 0}},
      {"input a is ignored", "kb.a.0=key:5\n", 0, 0, 0, {1, 27}},
      {"alternative 2 is ignored", "kb.A.2=key:5\nkb.A.0=key:6\n", 0, 0, 0, {1, 6}},
      {"a blank after = is ignored", "kb.A.0= key:5\n", 0, 0, 0, {1, 27}},
      {"a value out of range is ignored", "kb.A.0=key:99999999999\n", 0, 0, 0, {1, 27}},
      {"an alternative out of range is ignored", "kb.A.99999999999=key:5\n", 0, 0, 0, {1, 27}},
      {"no number is ignored", "kb.A.0=key:\n", 0, 0, 0, {1, 27}},
      {"CRLF", "kb.A.0=key:7\r\n", 0, 0, 0, {1, 7}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("input.cfg");
    psx_test::write_file(path, std::string("# header\n") + c.lines);
    // Every case reuses the same path, so the store has to read the file again or it would answer
    // from the previous case.
    bui_n64_binds_init(path.c_str());
    EXPECT_EQ(n64(path, c.device, c.input, c.alt), c.binding) << c.what;
  }
}

TEST_F(OtherBinds, N64EditsAndLabels) {
  const std::string path = dir.file("input.cfg");
  // Kind 0 clears a binding. A cleared second alternative needs no line, since its absence already
  // means none.
  bui_n64_binds_set(path.c_str(), 0, 3, 1, 0, 0);
  EXPECT_EQ(psx_test::read_file(path).find("kb.START.1"), std::string::npos);
  // A cleared alternative 0 is left out in the same way, but there a missing line means the
  // default. After the reload A is back on key 27.
  bui_n64_binds_set(path.c_str(), 0, 0, 0, 0, 0);
  bui_n64_binds_init(path.c_str());
  EXPECT_EQ(n64(path, 0, 0, 0), std::make_pair(1, 27)) << "an unwritten alternative 0 is the default again";
  EXPECT_EQ(n64(path, 0, 3, 1), std::make_pair(0, -1));
  // Device 2 does not exist, and the answer is no binding instead of a default.
  EXPECT_EQ(n64(path, 2, 0, 0), std::make_pair(0, -1));
  // Kind 9 has no text form, so the line is written as none.
  bui_n64_binds_set(path.c_str(), 1, 0, 0, 9, 1);
  EXPECT_NE(psx_test::read_file(path).find("pad.A.0=none\n"), std::string::npos);
  bui_n64_binds_reset_device(path.c_str(), 1);
  EXPECT_EQ(n64(path, 1, 0, 0), std::make_pair(2, 0));

  struct Label {
    int kind, value;
    const char* text;
  } labels[] = {{3, 4, "LT"},      {2, 15, "Button"}, {6, 2, "Axis 2+"}, {0, -1, "\xE2\x80\x94"}, {1, 4, "A"},
                {1, 600, "Key 600"}, {4, 1, "L-Stick Up"}, {2, -1, "Button"}, {5, 3, "Btn 3"}, {7, 1, "Axis 1-"}};
  // Values without a name of their own get a general label: scancode 600 becomes Key 600, button
  // 15 just Button, and axis 2 Axis 2+ with its direction.
  for (const Label& l : labels) {
    char out[32];
    bui_n64_binds_label(l.kind, l.value, out, sizeof out);
    EXPECT_STREQ(out, l.text) << l.kind << " " << l.value;
  }
}

// --- NES ---

TEST_F(OtherBinds, NesDefaultFile) {
  const std::string path = dir.file("keybinds.ini");
  // The read itself creates the missing file with the defaults before it answers, so the golden
  // text is there straight afterwards.
  EXPECT_EQ(bui_nes_binds_get(path.c_str(), 0, 7), 49);
  EXPECT_EQ(psx_test::read_file(path), golden("nes_default.ini"));
  // Read back as written.
  bui_nes_binds_init(path.c_str());
  EXPECT_EQ(bui_nes_binds_get(path.c_str(), 1, 6), 49);
  EXPECT_EQ(bui_nes_camera_bind_get(path.c_str(), 6), SDL_SCANCODE_KP_PLUS);
  EXPECT_EQ(psx_test::read_file(path), golden("nes_default.ini"));
}

TEST_F(OtherBinds, NesOlderFileGainsTheCamera) {
  const std::string path = dir.file("keybinds.ini");
  // This file has no [camera] section, and its values test the spelling of true: Yes turns the
  // mouse on, while on is not accepted and leaves the crosshair off.
  psx_test::write_file(path, "[player1]\na = Q\n\n[Player2]\nb = Q\n[zapper]\nmouse = Yes\ncrosshair = on\n");
  bui_nes_binds_init(path.c_str());
  EXPECT_EQ(bui_nes_binds_get(path.c_str(), 0, 4), SDL_SCANCODE_Q);
  EXPECT_EQ(bui_nes_binds_get(path.c_str(), 1, 5), 15) << "Player2 is not a player section";
  int mouse = -1, crosshair = -1;
  bui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
  EXPECT_EQ(mouse, 1);
  EXPECT_EQ(crosshair, 0);
  const std::string text = psx_test::read_file(path);
  // The missing camera section is added after the user's last line, separated by a blank line,
  // with its default keys.
  EXPECT_NE(text.find("crosshair = on\n\n[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
}

// The store reads a section only by its exact name, so it writes only
// there: a [Camera] or [Player2] the user wrote keeps its lines (loading
// once replaced them with the defaults it had not read), and a key set
// while only [Player2] exists is read back.
TEST_F(OtherBinds, NesWritesOnlyInSectionsItReads) {
  const std::string path = dir.file("keybinds.ini");
  const std::string user = "[Camera]\nlook_up = F1\n\n[Player2]\nb = Q\n\n[Zapper]\nmouse = false\n";
  psx_test::write_file(path, user);
  bui_nes_binds_init(path.c_str());
  EXPECT_EQ(bui_nes_camera_bind_get(path.c_str(), 0), SDL_SCANCODE_KP_8);
  std::string text = psx_test::read_file(path);
  // Compares the start of the file with the user's text, so each byte of it must survive and new
  // sections may only follow.
  EXPECT_EQ(text.compare(0, user.size(), user), 0) << text;
  EXPECT_NE(text.find("\n[camera]\nlook_up = Keypad 8\n"), std::string::npos) << text;
  // No [player2] section exists yet, only the user's [Player2]. The set has to create one with the
  // exact name, or the reload below would not find the key.
  bui_nes_binds_set(path.c_str(), 1, 5, SDL_SCANCODE_X);
  bui_nes_zapper_set(path.c_str(), 0, 0);
  bui_nes_binds_init(path.c_str());
  EXPECT_EQ(bui_nes_binds_get(path.c_str(), 1, 5), SDL_SCANCODE_X);
  int mouse = -1, crosshair = -1;
  bui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
  EXPECT_EQ(mouse, 0);
  EXPECT_EQ(crosshair, 0);
  text = psx_test::read_file(path);
  EXPECT_EQ(text.compare(0, user.size(), user), 0) << text;
}

TEST_F(OtherBinds, NesWrites) {
  const std::string path = dir.file("keybinds.ini");
  bui_nes_binds_init(path.c_str());
  // Scancode 0 unbinds the action and is written as None, so the line stays in the file.
  bui_nes_binds_set(path.c_str(), 1, 4, 0);
  EXPECT_NE(psx_test::read_file(path).find("[player2]\na = None\n"), std::string::npos);
  bui_nes_zapper_set(path.c_str(), 0, 1);
  EXPECT_NE(psx_test::read_file(path).find("mouse = false\n"), std::string::npos);
  EXPECT_NE(psx_test::read_file(path).find("crosshair = true\n"), std::string::npos);
  // Two actions on one key are accepted.
  bui_nes_binds_set(path.c_str(), 0, 0, SDL_SCANCODE_X);
  EXPECT_EQ(bui_nes_binds_get(path.c_str(), 0, 0), SDL_SCANCODE_X);
  EXPECT_EQ(bui_nes_binds_get(path.c_str(), 0, 5), SDL_SCANCODE_X);
  // Resets player 1 alone, which also removes the shared key: up returns to the arrow key.
  bui_nes_binds_reset(path.c_str(), 0);
  EXPECT_EQ(bui_nes_binds_get(path.c_str(), 0, 0), SDL_SCANCODE_UP);
  bui_nes_camera_bind_set(path.c_str(), 11, SDL_SCANCODE_F1);
  bui_nes_binds_init(path.c_str());
  EXPECT_EQ(bui_nes_camera_bind_get(path.c_str(), 11), SDL_SCANCODE_F1);
  bui_nes_camera_bind_reset(path.c_str());
  EXPECT_EQ(bui_nes_camera_bind_get(path.c_str(), 11), SDL_SCANCODE_KP_0);
  // The NES names: the common aliases only.
  EXPECT_EQ(nes_kb_name_to_scancode("backslash"), 49);
  EXPECT_EQ(nes_kb_name_to_scancode("lalt"), 0);
  EXPECT_EQ(nes_kb_name_to_scancode("mouse1"), 0);
}

// --- Genesis ---

TEST_F(OtherBinds, GenesisSections) {
  const std::string path = dir.file("settings.ini");
  psx_test::write_file(path, "[video]\nscale = 2\n[input.p1]\nkey.Up = 26\n\n[audio]\nrate = 1\n");
  // Player index 1 has no section yet. A full one with its defaults is added at the end of the
  // file, and only A carries the new key: K is scancode 14.
  bui_genesis_binds_set_key(path.c_str(), 1, 4, SDL_SCANCODE_K);
  std::string text = psx_test::read_file(path);
  EXPECT_EQ(text.rfind("[video]\nscale = 2\n[input.p1]\nkey.Up = 26\n\n[audio]\nrate = 1\n\n[input.p2]\nkey.Up = 12\n", 0),
            0u)
      << text;
  EXPECT_NE(text.find("key.A = 14\n"), std::string::npos);
  EXPECT_NE(text.find("pad.Mode = button:4\n"), std::string::npos);
  // Seven lines were there before. The addition is one blank line, one header and 24 bindings, a
  // key and a pad line for each of 12 buttons, which makes 33.
  EXPECT_EQ(bind_test::lines_of(text).size(), 7u + 1u + 1u + 24u);

  // W is scancode 26, so the Up line stays as it was. The lines this section lacked are filled in
  // after it, before the blank line that leads to [audio], so they stay in the right section.
  bui_genesis_binds_set_key(path.c_str(), 0, 0, SDL_SCANCODE_W);
  text = psx_test::read_file(path);
  EXPECT_EQ(text.rfind("[video]\nscale = 2\n[input.p1]\nkey.Up = 26\nkey.Down = 81\n", 0), 0u) << text;
  EXPECT_NE(text.find("pad.Mode = button:4\n\n[audio]\n"), std::string::npos) << text;
}

TEST_F(OtherBinds, GenesisReading) {
  const std::string path = dir.file("settings.ini");
  psx_test::write_file(path,
                       "[input.p1]\npad.Start = axis:5:-\npad.A = axis:5\npad.B = trigger\nkey.up = 9\n"
                       "key.C = 999999\nkey.X = abc\npad.Y = button:99\n[input.p2\nkey.Z = 5\n");
  int kind = 0, index = 0, sign = 0;
  // The return value is the axis direction. Start was given as axis:5:- and yields -1, while A as
  // axis:5 without a sign counts as positive.
  EXPECT_EQ(bui_genesis_binds_get_pad(path.c_str(), 0, 7, &kind, &index, &sign), -1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(index, 5);
  bui_genesis_binds_get_pad(path.c_str(), 0, 4, &kind, &index, &sign);
  EXPECT_EQ(sign, 1);
  bui_genesis_binds_get_pad(path.c_str(), 0, 5, &kind, &index, &sign);
  EXPECT_EQ(kind, 0);
  bui_genesis_binds_get_pad(path.c_str(), 0, 9, &kind, &index, &sign);
  EXPECT_EQ(kind, 0) << "a button SDL does not have";
  EXPECT_EQ(bui_genesis_binds_get_key(path.c_str(), 0, 0), 82) << "button names are case-sensitive";
  EXPECT_EQ(bui_genesis_binds_get_key(path.c_str(), 0, 6), 0) << "out of range";
  EXPECT_EQ(bui_genesis_binds_get_key(path.c_str(), 0, 8), 0) << "not a number";
  EXPECT_EQ(bui_genesis_binds_get_key(path.c_str(), 0, 10), 5) << "a [ line without ] changes nothing";
  // A raw axis reading is accepted, but only its sign is stored: -32768 becomes the - at the end
  // of the line.
  bui_genesis_binds_set_pad(path.c_str(), 1, 0, 2, 3, -32768);
  EXPECT_NE(psx_test::read_file(path).find("pad.Up = axis:3:-\n"), std::string::npos);
  bui_genesis_binds_reset(path.c_str(), 1);
  // The default for Up is a button, so the direction is 0, and 11 is SDL's d-pad up.
  EXPECT_EQ(bui_genesis_binds_get_pad(path.c_str(), 1, 0, &kind, &index, &sign), 0);
  EXPECT_EQ(index, 11);
}

// A "[" line without "]" is no header to the reader, so the section goes on
// past it for the writer too: the line set there is the one replaced.
TEST_F(OtherBinds, GenesisWritesPastAnUnclosedHeader) {
  const std::string path = dir.file("settings.ini");
  // The key.Down line sits behind the unclosed header and still belongs to p1. The form feed
  // before [input.p2] counts as white space, so that line is a proper header.
  psx_test::write_file(path, "[input.p1]\nkey.Up = 26\n[junk\nkey.Down = 5\n\f[input.p2]\nkey.Up = 9\n");
  bui_genesis_binds_set_key(path.c_str(), 0, 1, SDL_SCANCODE_K);
  bui_genesis_binds_set_key(path.c_str(), 1, 0, SDL_SCANCODE_L);
  const std::string text = psx_test::read_file(path);
  EXPECT_EQ(text.find("key.Down = 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("key.Up = 9"), std::string::npos) << text;
  // The search starts two characters past the form feed, which is just inside the first header's
  // bracket, so a hit would be a second p2 section.
  EXPECT_EQ(text.find("[input.p2]", text.find("\f[input.p2]") + 2), std::string::npos) << "one p2 section: " << text;
  // Drops what the stores hold in memory, so the two checks below read the values from the file.
  bind_test::reset_stores();
  EXPECT_EQ(bui_genesis_binds_get_key(path.c_str(), 0, 1), SDL_SCANCODE_K);
  EXPECT_EQ(bui_genesis_binds_get_key(path.c_str(), 1, 0), SDL_SCANCODE_L);
}

// --- Game Boy ---

TEST_F(OtherBinds, GameBoyLines) {
  const std::string path = dir.file("runtime_prefs.ini");
  // This format has no sections, so the [x] line neither ends nor hides anything and the line
  // after it is read. Its value is not a number and gives key 0.
  psx_test::write_file(path, "volume=3\nkeyboard.a.0=key:4\r\n[x]\nkeyboard.b.0 = key:abc\n");
  EXPECT_EQ(bui_gb_binds_get(path.c_str(), 4), 4);
  EXPECT_EQ(bui_gb_binds_get(path.c_str(), 5), 0);
  // The buttons run from 0 to 7, so 8 is out of range and reads as no key.
  EXPECT_EQ(bui_gb_binds_get(path.c_str(), 8), 0);
  // Lines already present are replaced where they stand, the missing buttons follow at the end,
  // and the carriage return goes. Unrelated lines such as volume=3 are kept.
  bui_gb_binds_set(path.c_str(), 7, 0);
  EXPECT_EQ(psx_test::read_file(path),
            "volume=3\nkeyboard.a.0=key:4\n[x]\nkeyboard.b.0=none\nkeyboard.up.0=key:82\nkeyboard.down.0=key:81\n"
            "keyboard.left.0=key:80\nkeyboard.right.0=key:79\nkeyboard.start.0=key:40\nkeyboard.select.0=none\n");
  // A null path works on the table in memory, so the default for select, key 42, is back without a
  // file being involved.
  bui_gb_binds_reset(nullptr);
  EXPECT_EQ(bui_gb_binds_get(nullptr, 7), 42);

  // The line the reader takes for a key, white space and all, is the one
  // replaced.
  psx_test::write_file(path, "keyboard.a.0\f=key:4\n\tkeyboard.up.0 = key:9\n");
  bind_test::reset_stores();
  bui_gb_binds_set(path.c_str(), 4, 7);
  EXPECT_EQ(psx_test::read_file(path).rfind("keyboard.a.0=key:7\nkeyboard.up.0=key:9\nkeyboard.down.0=", 0), 0u)
      << psx_test::read_file(path);
}

// --- Two-player keyboard store ---

TEST_F(OtherBinds, TwoPlayerStore) {
  // A null path makes the store use the current folder, so the test moves into a temporary one to
  // keep keybinds.ini out of the source tree.
  psx_test::TempDir cwd(true);
  testing::internal::CaptureStdout();
  riviruviri_keybinds_init(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
  const std::vector<std::string> lines = bind_test::lines_of(psx_test::read_file("keybinds.ini"));
  ASSERT_EQ(lines.size(), 13u + 2u * 18u);
  EXPECT_EQ(lines[0], "# Controller Keybinds");
  EXPECT_EQ(lines[12], "");
  EXPECT_EQ(lines[13], "[player1]");
  EXPECT_EQ(lines[14], "a       = X");
  EXPECT_EQ(lines[29], "r3      = None");

  const std::string saves = cwd.path() + "/saves";
  ASSERT_EQ(mkdir(saves.c_str(), 0755), 0);
  psx_test::write_file(saves + "/keybinds.ini", "[player2]\nstart = enter\nselect = LShift\nup = backslash\nl = lalt\n");
  // Set before the file is loaded. The file has no line for button 0, so this key must still be
  // there afterwards.
  riviruviri_keybinds_set_button(2, 0, SDL_SCANCODE_P);
  testing::internal::CaptureStdout();
  // Only the folder of the given path is used; the file name is replaced by keybinds.ini, so
  // anything.cfg does not have to exist.
  riviruviri_keybinds_init((saves + "/anything.cfg").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + saves + "/keybinds.ini\n");
  EXPECT_EQ(riviruviri_keybinds_get_button(2, 6), 40);
  EXPECT_EQ(riviruviri_keybinds_get_button(2, 7), 225);
  EXPECT_EQ(riviruviri_keybinds_get_button(2, 8), 49);
  EXPECT_EQ(riviruviri_keybinds_get_button(2, 4), 0) << "no Alt aliases here";
  EXPECT_EQ(riviruviri_keybinds_get_button(2, 0), SDL_SCANCODE_P) << "keys the file leaves out stay";
  EXPECT_STREQ(riviruviri_keybinds_button_name(16), "?");

  unsigned char keys[600] = {};
  // The result is a bit mask. Button a contributes 8 and up contributes 128, so holding X and the
  // up arrow gives 136.
  keys[SDL_SCANCODE_X] = keys[SDL_SCANCODE_UP] = 1;
  EXPECT_EQ(riviruviri_keybinds_read_player(keys, 1), 136);
  riviruviri_keybinds_set_button(1, 0, 513);
  riviruviri_keybinds_set_button(1, 1, 590);
  // Sets the entry that code 513 would reach if it were wrapped to the 512 SDL scancodes: 513 &
  // 511 is 1. The result of 128 shows that only up is held, so the mouse code was not looked up
  // there.
  keys[513 & 511] = 1;
  EXPECT_EQ(riviruviri_keybinds_read_player(keys, 1), 128) << "mouse and out-of-range codes never index the state";
  EXPECT_EQ(riviruviri_keybinds_read_player(nullptr, 1), 0);
}

}  // namespace
