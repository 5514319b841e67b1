// Host key map: config.ini's KeyMap section over the defaults, explicit
// unbinding, unknown keys, the binding limit, event and held-key matching
// with exact modifier groups, and the labels.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "frontend/host_keymap.h"
#include "support/test_support.h"

namespace {

// Checks how key bindings are parsed, matched against key codes, scancodes and modifiers, and
// turned back into labels. A test first replaces the process-wide bindings through load or
// host_keymap_load, then queries them, so each query reflects the latest load. The exception is
// the HostKeymapFresh test, which depends on no load having happened. The label helper returns a
// std::string copy, made before its local buffer goes out of scope.
std::string label(int action) {
  char buf[64];
  return host_keymap_label(action, buf, sizeof buf);
}

// Loads a config.ini with this text; returns what went to stderr.
std::string load(const std::string& text) {
  // The bindings outlive this folder: the file is read during the call, and the tests query the
  // result afterwards.
  psx_test::TempDir dir;
  psx_test::write_file(dir.file("config.ini"), text);
  testing::internal::CaptureStderr();
  host_keymap_load(dir.file("config.ini").c_str());
  return testing::internal::GetCapturedStderr();
}

TEST(HostKeymap, DefaultsWithoutAFileOrSection) {
  for (const char* text : {"", "[Other]\nFullscreen = F1\n"}) {
    load(text);
    EXPECT_TRUE(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_RETURN, KMOD_LALT));
    // Ctrl+F is fullscreen while plain F is the performance display, so the two defaults coexist
    // only because modifiers are part of the match. Left and right variants count alike.
    EXPECT_TRUE(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_f, KMOD_RCTRL));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO, SDLK_TAB, 0));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 0));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_VOLUME_DOWN, SDLK_KP_MINUS, 0));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_DISPLAY_PERF, SDLK_f, 0));
    EXPECT_FALSE(host_keymap_match(HOST_KEY_REWIND, SDLK_r, 0)) << "Rewind has no default";
    EXPECT_TRUE(host_keymap_match(HOST_KEY_SAVE_STATE_MENU, SDLK_F7, 0));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_SCANLINES, SDLK_F6, 0));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO_TOGGLE, SDLK_F9, 0));
  }
  // A null path and a path that does not exist both give the defaults.
  host_keymap_load(nullptr);
  EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO, SDLK_TAB, 0));
  host_keymap_load("/no/such/config.ini");
  EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO, SDLK_TAB, 0));
}

TEST(HostKeymap, FileBindings) {
  const std::string err = load(
      "  ; comment\n"
      "[keymap]\n"
      "fullscreen = ctrl+alt+f11\n"
      "  Turbo\t=\tShift+T , alt+shift+ctrl+Y\r\n"
      "Rewind =\n"
      "VolumeUp = None\n"
      "VolumeDown = (unbound)\n"
      "DisplayPerf = Bogus Key\n"
      "Scanlines = F1, F2, F3, F4, F5\n"
      "Unknown = F8\n"
      "TurboToggle = F10 ; " + std::string(600, 'x') + ", F12\n"
      "# " + std::string(600, 'x') + "Rewind = F5\n"
      "[Other]\n"
      "SaveStateMenu = F3\n");
  // Messages follow file order. The second one shows that ';' inside a value starts no comment:
  // the text up to the comma is taken as one key name, and F12 after it still binds. The fifth
  // Scanlines key and the Unknown action are dropped without a message.
  EXPECT_EQ(err, "host_keymap: unknown key 'Bogus Key'\n"
                 "host_keymap: unknown key 'F10 ; " + std::string(600, 'x') + "'\n");
  EXPECT_TRUE(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F11, KMOD_LCTRL | KMOD_RALT));
  EXPECT_FALSE(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_RETURN, KMOD_LALT)) << "the file replaces the defaults";
  EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO, SDLK_t, KMOD_LSHIFT));
  EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO, SDLK_y, KMOD_SHIFT | KMOD_CTRL | KMOD_ALT));
  // An empty value, None, (unbound) and a line with only an unknown key all leave the action with
  // no binding, since naming an action already discards its defaults.
  for (int a : {HOST_KEY_REWIND, HOST_KEY_VOLUME_UP, HOST_KEY_VOLUME_DOWN, HOST_KEY_DISPLAY_PERF}) {
    EXPECT_EQ(label(a), "") << "explicitly unbound: no default (" << a << ")";
  }
  EXPECT_FALSE(host_keymap_match(HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 0));
  EXPECT_FALSE(host_keymap_match(HOST_KEY_DISPLAY_PERF, SDLK_f, 0));
  for (SDL_Keycode k : {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4}) EXPECT_TRUE(host_keymap_match(HOST_KEY_SCANLINES, k, 0));
  EXPECT_FALSE(host_keymap_match(HOST_KEY_SCANLINES, SDLK_F5, 0)) << "four bindings at most";
  EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO_TOGGLE, SDLK_F12, 0)) << "a value is never cut";
  EXPECT_FALSE(host_keymap_match(HOST_KEY_REWIND, SDLK_F5, 0)) << "a long comment's tail binds nothing";
  EXPECT_TRUE(host_keymap_match(HOST_KEY_SAVE_STATE_MENU, SDLK_F7, 0)) << "outside the section";
}

// Shift, Ctrl and Alt are compared as groups: the held groups must equal the bound ones, so an
// extra Ctrl or Shift blocks Alt+Return, while Num Lock, Caps Lock and the GUI key do not count.
TEST(HostKeymap, ModifierGroupsMatchExactly) {
  host_keymap_load(nullptr);
  struct Case {
    int keycode, scancode, mods;
    bool fullscreen;
  } cases[] = {
      {SDLK_RETURN, 0, KMOD_LALT, true},
      {SDLK_RETURN, 0, KMOD_RALT | KMOD_NUM | KMOD_CAPS | KMOD_LGUI, true},  // other bits ignored
      {SDLK_RETURN, 0, 0, false},
      {SDLK_RETURN, 0, KMOD_LCTRL | KMOD_LALT, false},
      {SDLK_RETURN, 0, KMOD_LALT | KMOD_RSHIFT, false},
      {0, SDL_SCANCODE_RETURN, KMOD_LALT, true},  // by scancode
      {SDLK_KP_ENTER, 0, KMOD_LALT, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, c.keycode, c.scancode, c.mods), c.fullscreen)
        << c.keycode << " " << c.scancode << " " << c.mods;
  }
  // Keycode 0 must not match by itself, and the action numbers -1 and 9 must be turned down rather
  // than used as an index.
  EXPECT_FALSE(host_keymap_match(HOST_KEY_FULLSCREEN, 0, KMOD_LALT));
  EXPECT_FALSE(host_keymap_match(-1, SDLK_RETURN, KMOD_LALT));
  EXPECT_FALSE(host_keymap_match(9, SDLK_RETURN, KMOD_LALT));

  // The held-key array is indexed by SDL scancode, not keycode. The modifier rule is the same as
  // for events, and a null array means nothing is held.
  uint8_t keys[512] = {};
  EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys, 0));
  keys[SDL_SCANCODE_TAB] = 1;
  EXPECT_TRUE(host_keymap_down(HOST_KEY_TURBO, keys, KMOD_NUM));
  EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys, KMOD_LSHIFT));
  EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, nullptr, 0));
}

TEST(HostKeymap, Labels) {
  // Labels are rebuilt from the parsed binding, not echoed: Alt+Shift+Ctrl comes out as
  // Ctrl+Alt+Shift. In "Ctrl+Alt+Keypad +" the last plus belongs to the key's name and is no
  // separator.
  load("[KeyMap]\nFullscreen = Shift+/\nTurbo = Ctrl+Alt+Keypad +\nRewind = Alt+Shift+Ctrl+'\n"
       "VolumeUp = Tab\nSaveStateMenu = None\n");
  EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "Shift+SLASH");
  EXPECT_EQ(label(HOST_KEY_TURBO), "Ctrl+Alt+KEYPAD +");
  EXPECT_EQ(label(HOST_KEY_REWIND), "Ctrl+Alt+Shift+APOS");
  EXPECT_EQ(label(HOST_KEY_VOLUME_UP), "TAB");
  EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "") << "explicitly unbound";
  EXPECT_EQ(label(HOST_KEY_SCANLINES), "F6");
  EXPECT_EQ(label(9), "");
  // Five bytes hold four characters and the terminator, hence "Shif". A null buffer or a size of 0
  // still yields a readable empty string.
  char small[5];
  EXPECT_STREQ(host_keymap_label(HOST_KEY_FULLSCREEN, small, sizeof small), "Shif");
  EXPECT_STREQ(host_keymap_label(HOST_KEY_FULLSCREEN, nullptr, 10), "");
  EXPECT_STREQ(host_keymap_label(HOST_KEY_FULLSCREEN, small, 0), "");
}

TEST(HostKeymapFresh, SaveStateMenuReadsF7BeforeAnyLoad) {
  // Each test runs in its own process: nothing was loaded here.
  EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "F7");
  // Unlike the menu key, fullscreen has no binding until a load installs the defaults.
  EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "");
}

// The whole strings must agree apart from case; a shared prefix is not enough, and null equals
// nothing.
TEST(HostKeymap, Ieq) {
  EXPECT_TRUE(ieq("KeyMap", "keymap"));
  EXPECT_FALSE(ieq("KeyMap", "keymaps"));
  EXPECT_FALSE(ieq("a", nullptr));
}

}  // namespace
