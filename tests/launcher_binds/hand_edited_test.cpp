// Binding files as users leave them: locked read-only, edited by hand (a
// byte-order mark, a key named twice, a second [KeyMap], comments after a
// value) or grown past any size a binding file has. Whatever the launcher
// shows and writes, the game's own readers read back the same.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bind_test_util.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "config/ini_lines.h"
#include "frontend/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_fixture.h"  // tests/launcher
#include "launcher/support/gb_binds.h"
#include "launcher/support/genesis_binds.h"
#include "launcher/support/ini_kv_write.h"
#include "launcher/support/n64_binds.h"
#include "launcher/support/nes_binds.h"
#include "launcher/support/psx_binds.h"
#include "launcher/support/twoplayer_keybinds.h"
#include "support/test_support.h"

namespace {

using bind_test::inode_of;

constexpr const char* kPadGuid = "030000005e040000e002000000000000";
const std::string kBom = "\xEF\xBB\xBF";
constexpr int kCross = 6;  // the launcher's number of the cross button

class HandEdited : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_test::reset_stores();
    psx_keybinds_reset_for_tests();
    cfg = launcher_test::psx_config();
    settings = launcher_test::psx_settings();
  }
  // A PlayStation launcher over the folder's files.
  void load() {
    m = launcher_test::make_model();
    launcher_model_init(m.get(), &settings, &cfg, nullptr);
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
  }
  // The game's readers over the same files.
  void load_game() {
    host_keymap_load(config.c_str());
    load_input_config_in(dir.path());
  }
  std::string file(const std::string& path) { return psx_test::read_file(path); }

  psx_test::TempDir dir;
  std::string config = dir.file("config.ini");
  std::string keybinds = dir.file("keybinds.ini");
  std::string input = dir.file("input.ini");
  BrenmarkLauncherCConfig cfg;
  BrenmarkLauncherCSettings settings;
  std::unique_ptr<LauncherModel> m;
};

// The game's key of player 1..5 for an input named as in the files.
int game_key(int player, const std::string& name) {
  for (int i = 0; i < psx_keybinds_button_count(); ++i) {
    if (name == psx_keybinds_button_name(i)) return psx_keybinds_get_button(player, i);
  }
  ADD_FAILURE() << "no input " << name;
  return -1;
}

std::vector<ControllerSource> game_sources(const std::string& name) {
  for (const PsxButtonMap& row : controller_map) {
    if (name == row.name) return row.sources;
  }
  ADD_FAILURE() << "no row " << name;
  return {};
}

bool game_hotkey(int action, SDL_Keycode key, int mods = 0) {
  return host_keymap_match_event(action, key, SDL_GetScancodeFromKey(key), mods) == 1;
}

// Every store's write, on a file the user may read but not write: the file
// keeps its bytes and its inode, and a call that reports reports failure.
TEST_F(HandEdited, AReadOnlyFileIsNotReplaced) {
  struct Case {
    const char* what;
    const char* name;
    std::string text;
    std::function<int(const char*)> write;  // -1: the call reports nothing
  };
  const Case cases[] = {
      {"[KeyMap] hotkey", "config.ini", "[KeyMap]\nTurbo = Tab\n",
       [](const char* p) { return launcher_ini_kv_write_keymap(p, "Turbo", "F10"); }},
      {"PlayStation key", "keybinds.ini", bind_test::golden("fresh_keybinds.ini"),
       [](const char* p) { return bui_psx_binds_set_slot(p, 0, 6, 0, SDL_SCANCODE_K); }},
      {"PlayStation key reset", "keybinds.ini", bind_test::golden("fresh_keybinds.ini"),
       [](const char* p) { return bui_psx_binds_reset(p, 2); }},
      {"PlayStation pad", "input.ini", bind_test::golden("fresh_input.ini"),
       [](const char* p) { return bui_psx_pad_binds_set(p, kPadGuid, 6, 1, 2, 0); }},
      {"N64 binding", "input.cfg", bind_test::golden("n64_keyboard_a.cfg"),
       [](const char* p) { return bui_n64_binds_set(p, 0, 0, 0, 1, SDL_SCANCODE_K); }},
      {"NES key", "keybinds.ini", bind_test::golden("nes_default.ini"),
       [](const char* p) { return bui_nes_binds_set(p, 0, 0, SDL_SCANCODE_K), -1; }},
      {"Genesis key", "settings.ini", "[input.p1]\nkey.a = 4\n",
       [](const char* p) { return bui_genesis_binds_set_key(p, 0, 0, SDL_SCANCODE_K), -1; }},
      {"Game Boy key", "runtime_prefs.ini", "keyboard.a.0=key:4\n",
       [](const char* p) { return bui_gb_binds_set(p, 0, SDL_SCANCODE_K), -1; }},
      {"two-player key", "keybinds.ini", "[player1]\na = X\n",
       [](const char* p) {
         riviruviri_keybinds_init(p);
         riviruviri_keybinds_set_button(1, 0, SDL_SCANCODE_K);
         return riviruviri_keybinds_save(), -1;
       }},
  };
  for (const Case& c : cases) {
    bind_test::reset_stores();
    const std::string path = dir.file(c.name);
    psx_test::write_file(path, c.text);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const long long inode = inode_of(path);
    // The stores load in the child too: the parent's stay untouched.
    const int result = psx_test::run_unprivileged(dir.path(), [&] { return c.write(path.c_str()) + 1; }) - 1;
    EXPECT_EQ(inode_of(path), inode) << c.what;
    EXPECT_TRUE(file(path) == c.text) << c.what << " rewritten";
    if (result != -1) {
      EXPECT_EQ(result, 0) << c.what << " reported success";
    }
    chmod(path.c_str(), 0644);
    std::remove(path.c_str());
  }
}

// An editor's byte-order mark before the first section hides it from no
// reader, the game's or the launcher's, and the launcher's writes go into
// that section.
TEST_F(HandEdited, AByteOrderMarkHidesNoSection) {
  psx_test::write_file(config, kBom + "[KeyMap]\nRewind = F8\n");
  psx_test::write_file(keybinds, kBom + "[player1]\ncross = C\n");
  psx_test::write_file(input, kBom + "[mapping]\ncross = x\nls_up = lefty-\n");
  load_game();
  EXPECT_TRUE(game_hotkey(HOST_KEY_REWIND, SDLK_F8));
  EXPECT_EQ(game_key(1, "cross"), SDL_SCANCODE_C);
  EXPECT_EQ(game_sources("cross"), (std::vector<ControllerSource>{{ControllerSource::kButton, 2}}));
  load();
  EXPECT_STREQ(m->hotkey_label[14], "F8");
  EXPECT_STREQ(m->key_label[0][kCross], "C");
  EXPECT_STREQ(m->pad_label[0][kCross], "x");
  launcher_binds_set_hotkey(m.get(), 15, SDLK_F6, 0);
  EXPECT_EQ(file(config), "[KeyMap]\nRewind = F8\nSaveStateMenu = F6\n") << "one [KeyMap], the mark dropped";
  launcher_binds_set_button_slot(m.get(), 1, kCross, 1, SDL_SCANCODE_V);
  launcher_binds_set_pad_button(m.get(), 2, kCross, 1, SDL_CONTROLLER_BUTTON_Y, 0);
  load_game();
  EXPECT_TRUE(game_hotkey(HOST_KEY_SAVE_STATE_MENU, SDLK_F6));
  EXPECT_TRUE(game_hotkey(HOST_KEY_REWIND, SDLK_F8));
  EXPECT_EQ(game_key(1, "cross"), SDL_SCANCODE_C);
  EXPECT_EQ(game_sources("cross"), (std::vector<ControllerSource>{{ControllerSource::kButton, 2}}));
  EXPECT_EQ(controller_maps_by_guid.at(kPadGuid)[4].sources,
            (std::vector<ControllerSource>{{ControllerSource::kButton, 3}}));
}

// The text followed by comment lines up to exactly `size` bytes.
std::string padded(std::string text, size_t size) {
  while (text.size() < size) {
    const size_t n = std::min<size_t>(size - text.size(), 4096);
    text += "#" + std::string(n - 1, 'x');
    text.back() = '\n';
  }
  return text;
}

// The game and the launcher take binding files up to one size: at it both
// read the file, past it neither does, and the launcher leaves it alone.
TEST_F(HandEdited, OneSizeLimitForTheGameAndTheLauncher) {
  const std::string keys = "[player1]\ncross = C\n";
  const std::string pads = bind_test::golden("fresh_input.ini") + "[mapping." + kPadGuid + "]\ncross = y\n";
  for (size_t size : {kIniFileMaxBytes, kIniFileMaxBytes + 1}) {
    const bool read = size == kIniFileMaxBytes;
    SCOPED_TRACE(size);
    bind_test::reset_stores();
    psx_keybinds_reset_for_tests();
    psx_test::write_file(config, padded("[KeyMap]\nRewind = F8\n", size));
    psx_test::write_file(keybinds, padded(keys, size));
    psx_test::write_file(input, padded(pads, size));
    load_game();
    EXPECT_EQ(game_hotkey(HOST_KEY_REWIND, SDLK_F8), read);
    EXPECT_EQ(game_key(1, "cross"), read ? SDL_SCANCODE_C : SDL_SCANCODE_X);
    EXPECT_EQ(controller_maps_by_guid.count(kPadGuid), read ? 1u : 0u);
    load();
    EXPECT_STREQ(m->hotkey_label[14], read ? "F8" : "");
    EXPECT_STREQ(m->key_label[0][kCross], read ? "C" : "X");
    EXPECT_STREQ(m->pad_label[1][kCross], read ? "y" : "a");
    if (read) continue;
    const long long inodes[3] = {inode_of(config), inode_of(keybinds), inode_of(input)};
    launcher_binds_set_hotkey(m.get(), 14, SDLK_F5, 0);
    EXPECT_EQ(bui_psx_binds_set_slot(keybinds.c_str(), 0, kCross, 0, SDL_SCANCODE_V), 0);
    EXPECT_EQ(bui_psx_pad_binds_set(input.c_str(), kPadGuid, kCross, 1, SDL_CONTROLLER_BUTTON_X, 0), 0);
    EXPECT_EQ(inode_of(config), inodes[0]);
    EXPECT_EQ(inode_of(keybinds), inodes[1]);
    EXPECT_EQ(inode_of(input), inodes[2]);
  }
}

// A hotkey named twice, or in a second [KeyMap]: the game keeps the last
// line, so the launcher's write is the one line left, and the game, the
// shortcut cells and the next launcher start all read the new key.
TEST_F(HandEdited, AHotkeySetReachesTheGameOverDuplicates) {
  psx_test::write_file(config, "[KeyMap]\nRewind = F8\nRewind = F9\n[Other]\nRewind = F2\n[KeyMap]\nRewind = F10\n"
                               "Turbo = Tab\n[keymap]\nTurbo = F3\n");
  load_game();
  EXPECT_TRUE(game_hotkey(HOST_KEY_REWIND, SDLK_F10));
  EXPECT_TRUE(game_hotkey(HOST_KEY_TURBO, SDLK_F3));
  load();
  EXPECT_STREQ(m->hotkey_label[14], "F10");
  EXPECT_STREQ(m->hotkey_label[4], "F3");
  launcher_binds_set_hotkey(m.get(), 14, SDLK_F5, 0);
  launcher_binds_set_hotkey(m.get(), 4, SDLK_F6, KMOD_LCTRL);
  EXPECT_EQ(file(config), "[KeyMap]\nRewind = F5\nTurbo = Ctrl+F6\n[Other]\nRewind = F2\n[KeyMap]\n[keymap]\n");
  load_game();
  EXPECT_TRUE(game_hotkey(HOST_KEY_REWIND, SDLK_F5));
  EXPECT_FALSE(game_hotkey(HOST_KEY_REWIND, SDLK_F10));
  EXPECT_TRUE(game_hotkey(HOST_KEY_TURBO, SDLK_F6, KMOD_LCTRL));
  load();
  EXPECT_STREQ(m->hotkey_label[14], "F5");
  EXPECT_STREQ(m->hotkey_label[4], "Ctrl+F6");
  EXPECT_EQ(m->settings.hotkey_key[0], SDL_SCANCODE_F5);
  EXPECT_EQ(m->settings.hotkey_key[2], SDL_SCANCODE_F6);
  // A shortcut cell written by the frame's flush lands the same way.
  psx_test::write_file(config, "[KeyMap]\nSaveStateMenu = F7\n[KeyMap]\nSaveStateMenu = F4\n");
  load();
  EXPECT_EQ(m->settings.hotkey_key[1], SDL_SCANCODE_F4);
  m->settings.hotkey_key[1] = SDL_SCANCODE_F11;
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  load_game();
  EXPECT_TRUE(game_hotkey(HOST_KEY_SAVE_STATE_MENU, SDLK_F11));
}

// "#" starts a comment line, never a comment after a value, on both sides:
// a hand-written comment after a key shows as the game reads it (a key it
// does not know), and the "#" key itself reads back as set.
TEST_F(HandEdited, AHashInAValueReadsAsTheGameReadsIt) {
  psx_test::write_file(config, "[KeyMap]\nRewind = F8 # mine\n# Turbo = F3\nPause = Shift+P#x\n");
  testing::internal::CaptureStderr();
  load_game();
  EXPECT_FALSE(game_hotkey(HOST_KEY_REWIND, SDLK_F8));
  EXPECT_TRUE(game_hotkey(HOST_KEY_TURBO, SDLK_TAB)) << "a comment line";
  load();
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(m->hotkey_label[14], "F8 # mine");
  EXPECT_STREQ(m->hotkey_label[2], "Shift+P#x");
  EXPECT_STREQ(m->hotkey_label[4], "Tab");
  EXPECT_EQ(m->settings.hotkey_key[0], 0) << "the Rewind cell as the game reads it";
  // The "#" key, as a hotkey and as a shortcut cell.
  launcher_binds_set_hotkey(m.get(), 14, SDLK_HASH, KMOD_LSHIFT);
  EXPECT_STREQ(m->hotkey_label[14], "Shift+#");
  m->settings.hotkey_key[1] = SDL_SCANCODE_NONUSHASH;
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_EQ(file(config), "[KeyMap]\nRewind = Shift+#\n# Turbo = F3\nPause = Shift+P#x\nSaveStateMenu = #\n");
  load_game();
  EXPECT_TRUE(game_hotkey(HOST_KEY_REWIND, SDLK_HASH, KMOD_LSHIFT));
  EXPECT_TRUE(game_hotkey(HOST_KEY_SAVE_STATE_MENU, SDLK_HASH));
  load();
  EXPECT_STREQ(m->hotkey_label[14], "Shift+#");
  EXPECT_STREQ(m->hotkey_label[15], "#");
  EXPECT_EQ(m->settings.hotkey_key[0], SDL_SCANCODE_NONUSHASH);
  EXPECT_EQ(m->settings.hotkey_key[1], SDL_SCANCODE_NONUSHASH);
}

}  // namespace
