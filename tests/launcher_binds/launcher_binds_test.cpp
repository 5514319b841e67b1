// The binding front on a PlayStation model: load, labels, hotkeys and the
// host shortcut cells in config.ini, keys and pads, the per-frame gamepad
// synchronisation, launch preparation, the saves' results, and the other
// consoles' branches.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "bind_test_util.h"
#include "frontend/host_keymap.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_fixture.h"  // tests/launcher
#include "launcher/support/psx_binds.h"
#include "support/test_support.h"

namespace {

using bind_test::inode_of;

// Runs the launcher's binding calls against a LauncherModel backed by config.ini, keybinds.ini and
// input.ini in a temporary folder. A test first adjusts the settings, the configuration or the
// files, then loads the model, makes its binding calls and compares the labels and the file text
// with what it expects. The stores behind those calls are shared by the whole process, so the
// fixture resets them before each test. Where a call must not write, the test compares the file's
// inode before and after, since a save puts a new file in place.
constexpr const char* kPadGuid = "030000005e040000e002000000000000";
constexpr const char* kOtherGuid = "03000000de280000ff11000001000000";

// The values index the second dimension of the label arrays, so their order must match the rows of
// the PlayStation binding table: kCross is 6 and kL1 is 8. Rows past those are written as plain
// numbers below, such as 14 for start.
enum Action { kUp, kDown, kLeft, kRight, kTriangle, kCircle, kCross, kSquare, kL1 };

// Builds one entry of the connected-pad list. The structure is zeroed first and snprintf cuts a
// long name or GUID to its field, so both strings end in a terminator.
LauncherPadState pad(int id, const char* name, const char* guid) {
  LauncherPadState p{};
  p.instance_id = id;
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

// Holds the folder, the paths and the model for one test. dir has to stay declared before the
// three path strings, because their initialisers call it and members are built in declaration
// order.
class Front : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_test::reset_stores();
    cfg = launcher_test::psx_config();
    settings = launcher_test::psx_settings();
  }
  // A PlayStation model over the folder's files.
  void load(const BrenmarkLauncherCSettings* s = nullptr) {
    // Each load builds a new model, and the model keeps its own settings. Changes to settings, cfg
    // or the files therefore have to come before load(); afterwards a test edits m->settings
    // instead.
    m = launcher_test::make_model();
    launcher_model_init(m.get(), s ? s : &settings, &cfg, nullptr);
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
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

TEST_F(Front, LoadWritesTheFilesAndFillsTheLabels) {
  load();
  EXPECT_EQ(file(keybinds), bind_test::golden("fresh_keybinds.ini"));
  EXPECT_TRUE(psx_test::file_exists(input));
  EXPECT_FALSE(psx_test::file_exists(config)) << "loading writes no config.ini";
  EXPECT_STREQ(m->key_label[0][kCross], "X");
  EXPECT_STREQ(m->alt_key_label[0][kCross], "(unbound)");
  EXPECT_STREQ(m->key_label[4][kL1], "Q");
  EXPECT_STREQ(m->key_label[5][kCross], "(unbound)") << "ports 6-8 have no keys";
  EXPECT_STREQ(m->pad_label[1][kCross], "a");
  EXPECT_STREQ(m->pad_label[0][20], "righty-");
  // An unnamed pad is labelled with the tail of its GUID, here the last eight digits. The string
  // literal is split in two because the digits would otherwise be taken as part of the \xA6
  // escape.
  EXPECT_STREQ(m->pad_name[1], "Controller \xE2\x80\xA6" "00000000") << "hydrated from the GUID";
  // One label for each of the 16 hotkeys, in hotkey order. An empty string marks a hotkey without
  // a default key, such as Rewind at 14.
  const char* labels[16] = {"Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R",
                            "",           "",       "",        "",  "F7"};
  for (int i = 0; i < 16; ++i) EXPECT_STREQ(m->hotkey_label[i], labels[i]) << i;
  // The host shortcut cells as the game would read them, and its defaults.
  const int cells[4] = {0, SDL_SCANCODE_F7, SDL_SCANCODE_TAB, SDL_SCANCODE_F9};
  // The cells hold bare scancodes: cell 0 is Rewind, 1 is SaveStateMenu and 2 is Turbo. With no
  // config.ini the current values and the defaults have to agree, and 0 means no key.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->settings.hotkey_key[i], cells[i]) << i;
    EXPECT_EQ(m->default_hotkey_keys[i], cells[i]) << i;
  }
}

TEST_F(Front, DefaultHotkeyLabelsAreTheGamesDefaults) {
  load();
  // The seven hotkeys the game reads, each label written as its value.
  const struct {
    int hotkey;
    const char* key;
  } seven[] = {{0, "Fullscreen"}, {4, "Turbo"}, {7, "VolumeUp"}, {8, "VolumeDown"}, {9, "DisplayPerf"}, {14, "Rewind"},
               {15, "SaveStateMenu"}};
  // Writing the label text as the setting's value makes a round trip: if a label were not in the
  // form the game parses, the matches below would fail.
  for (const auto& h : seven) launcher_ini_kv_write_keymap(config.c_str(), h.key, m->hotkey_label[h.hotkey]);
  host_keymap_load(config.c_str());
  const struct {
    int action;
    SDL_Keycode key;
    int mods;
  } first[] = {{HOST_KEY_FULLSCREEN, SDLK_RETURN, KMOD_LALT}, {HOST_KEY_TURBO, SDLK_TAB, 0},
               {HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 0},          {HOST_KEY_VOLUME_DOWN, SDLK_KP_MINUS, 0},
               {HOST_KEY_DISPLAY_PERF, SDLK_f, 0},             {HOST_KEY_SAVE_STATE_MENU, SDLK_F7, 0}};
  // The scancode is passed as 0, so the match has to come from the key code and the modifiers.
  // Rewind is missing from this table because it has no key to press; its empty label is checked
  // instead.
  for (const auto& f : first) EXPECT_EQ(host_keymap_match_event(f.action, f.key, 0, f.mods), 1) << f.action;
  char label[32];
  EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, label, sizeof label), "") << "Rewind has none";
}

TEST_F(Front, HotkeyLabelsFromConfig) {
  // The section and key names match in any case, so pause and [keymap] count. The Reset under
  // [Other] and the Turbo under [KeyMapX] belong to other sections, which is why Reset comes out
  // as F2 and Turbo keeps Tab.
  psx_test::write_file(config, "[KeyMap]\n  pause = Ctrl+P  # mine\r\nRewind =\n[Other]\nReset = F1\n[keymap]\nReset = F2\n"
                               "[KeyMapX]\nTurbo = F3\n");
  load();
  EXPECT_STREQ(m->hotkey_label[2], "Ctrl+P  # mine") << "the value as the game reads it";
  EXPECT_STREQ(m->hotkey_label[14], "");
  EXPECT_STREQ(m->hotkey_label[1], "F2") << "both KeyMap sections are read";
  EXPECT_STREQ(m->hotkey_label[4], "Tab");
}

TEST_F(Front, SetHotkey) {
  load();
  // The left and right variants of a modifier are written alike, so left Ctrl with right Shift
  // becomes Ctrl+Shift+P.
  launcher_binds_set_hotkey(m.get(), 2, SDLK_p, KMOD_LCTRL | KMOD_RSHIFT);
  EXPECT_EQ(file(config), "[KeyMap]\nPause = Ctrl+Shift+P\n");
  EXPECT_STREQ(m->hotkey_label[2], "Ctrl+Shift+P");
  // Key 0 clears the hotkey. The line stays in the file with an empty value, which keeps the
  // default from coming back, and the label reads (unbound).
  launcher_binds_set_hotkey(m.get(), 14, 0, 0);
  EXPECT_EQ(file(config), "[KeyMap]\nPause = Ctrl+Shift+P\nRewind = \n");
  EXPECT_STREQ(m->hotkey_label[14], "(unbound)");
  // Keys the game could not read back leave the hotkey as it was.
  launcher_binds_set_hotkey(m.get(), 2, SDLK_COMMA, 0);
  launcher_binds_set_hotkey(m.get(), 2, SDLK_RETURN2, 0);
  // Hotkeys run from 0 to 15, so 16 is out of range and must change neither the file nor a label.
  launcher_binds_set_hotkey(m.get(), 16, SDLK_a, 0);
  EXPECT_EQ(file(config), "[KeyMap]\nPause = Ctrl+Shift+P\nRewind = \n");
  EXPECT_STREQ(m->hotkey_label[2], "Ctrl+Shift+P");
  // An unreadable config.ini stays.
  ASSERT_EQ(chmod(config.c_str(), 0200), 0);
  // Root ignores permission bits, so the call runs unprivileged to make the read fail. Taking the
  // unreadable file for an empty one and saving would lose the Pause and Rewind lines.
  psx_test::run_unprivileged(dir.path(), [&] {
    launcher_binds_set_hotkey(m.get(), 0, SDLK_F11, 0);
    return 0;
  });
  chmod(config.c_str(), 0644);
  EXPECT_EQ(file(config), "[KeyMap]\nPause = Ctrl+Shift+P\nRewind = \n");
}

TEST_F(Front, HostShortcutsReachKeyMap) {
  psx_test::write_file(config, "[KeyMap]\nRewind = F8\nSaveStateMenu = Ctrl+F7\n");
  load();
  EXPECT_EQ(m->settings.hotkey_key[0], SDL_SCANCODE_F8);
  // The cell has no room for modifiers, so Ctrl+F7 shows as plain F7.
  EXPECT_EQ(m->settings.hotkey_key[1], SDL_SCANCODE_F7);
  // Fast-forward set to F10 and Rewind cleared in the shortcut cells.
  m->settings.hotkey_key[2] = SDL_SCANCODE_F10;
  m->settings.hotkey_key[0] = 0;
  // The per-frame call also carries edited shortcut cells into config.ini. Only cells that differ
  // from the last known value are written: SaveStateMenu was not touched, so its line keeps the
  // Ctrl that the cell cannot show.
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_EQ(file(config), "[KeyMap]\nRewind = \nSaveStateMenu = Ctrl+F7\nTurbo = F10\n");
  EXPECT_STREQ(m->hotkey_label[4], "F10") << "one value in both screens";
  EXPECT_STREQ(m->hotkey_label[14], "(unbound)");
  host_keymap_load(config.c_str());
  EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, SDLK_F10, SDL_SCANCODE_F10, 0), 1);
  EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, 0), 0);
  EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0), 0);
  EXPECT_EQ(host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, SDLK_F7, SDL_SCANCODE_F7, KMOD_LCTRL), 1);
  // Turbo captured on the hotkeys panel shows in the shortcut cell and is
  // not written again by the next frame.
  launcher_binds_set_hotkey(m.get(), 4, SDLK_F11, KMOD_LALT);
  // The cell takes the key without Alt. The following sync must not see that as an edit, or it
  // would rewrite the line as plain F11.
  EXPECT_EQ(m->settings.hotkey_key[2], SDL_SCANCODE_F11);
  const long long inode = inode_of(config);
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_EQ(inode_of(config), inode);
  EXPECT_NE(file(config).find("Turbo = Alt+F11\n"), std::string::npos);
  // A shortcut cell the file could not name back is put back.
  m->settings.hotkey_key[3] = SDL_SCANCODE_COMMA;
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  // Comma has no name the file could hold, so the cell returns to its previous value, F9, and
  // config.ini is not written.
  EXPECT_EQ(m->settings.hotkey_key[3], SDL_SCANCODE_F9);
  EXPECT_EQ(inode_of(config), inode);
}

TEST_F(Front, InputPathForms) {
  struct Case {
    const char* binding;
    const char* input;
  } cases[] = {{"C:/Game/keybinds.ini", "C:/Game/input.ini"},
               {"keybinds.ini", "input.ini"},
               {nullptr, "input.ini"},
               {"", "input.ini"},
               {"C:\\Game\\keybinds.ini", "input.ini"},
               {"/a/b/", "/a/b/input.ini"}};
  for (const Case& c : cases) {
    // With no model and no config path the call still derives the input.ini path, replacing what
    // follows the last forward slash. A backslash does not count as a separator, and a null or
    // empty path gives a bare input.ini.
    launcher_binds_load(nullptr, nullptr, c.binding);
    EXPECT_STREQ(psx_input_ini_path(), c.input) << (c.binding ? c.binding : "null");
  }
  // The folder part is cut to 1023 characters before input.ini is added. Here that leaves the
  // slash and 1022 letters, and the nine characters of the file name make 1032.
  const std::string deep = "/" + std::string(1100, 'd') + "/keybinds.ini";
  launcher_binds_load(nullptr, nullptr, deep.c_str());
  EXPECT_EQ(std::string(psx_input_ini_path()), deep.substr(0, 1023) + "input.ini");
}

TEST_F(Front, KeysAndTheirLabels) {
  load();
  // The front counts players from 1 while the label arrays and the store count from 0, so player 1
  // is row 0. A key serves one binding per player: giving Return to the second slot of cross takes
  // it from start.
  launcher_binds_set_button_slot(m.get(), 1, kCross, 1, SDL_SCANCODE_RETURN);
  EXPECT_STREQ(m->alt_key_label[0][kCross], "Return");
  EXPECT_STREQ(m->key_label[0][14], "(unbound)") << "start gave its key away";
  EXPECT_EQ(bui_psx_binds_get_slot(keybinds.c_str(), 0, 14, 0), 0);
  launcher_binds_set_button(m.get(), 2, kSquare, 513);
  EXPECT_STREQ(m->key_label[1][kSquare], "Mouse1");
  // A key keybinds.ini cannot name back leaves the binding as it was.
  const long long inode = inode_of(keybinds);
  launcher_binds_set_button_slot(m.get(), 1, kCross, 0, SDL_SCANCODE_COMMA);
  launcher_binds_set_button_slot(m.get(), 1, kCross, 0, SDL_SCANCODE_KP_COMMA);
  launcher_binds_set_button_slot(m.get(), 1, kCross, 0, SDL_SCANCODE_RETURN2);
  // Player 6 has no keyboard bindings, so the call leaves both the file and the label alone.
  launcher_binds_set_button_slot(m.get(), 6, kCross, 0, SDL_SCANCODE_K);
  EXPECT_EQ(inode_of(keybinds), inode);
  EXPECT_STREQ(m->key_label[0][kCross], "X");
  EXPECT_STREQ(m->key_label[5][kCross], "(unbound)");
  launcher_binds_reset_player(m.get(), 1);
  EXPECT_STREQ(m->key_label[0][14], "Return");
  // The result is 1 when the keyboard section was saved and 0 for a player number out of range.
  EXPECT_EQ(launcher_binds_save_psx_keyboard(m.get(), 1), 1);
  EXPECT_EQ(launcher_binds_save_psx_keyboard(m.get(), 9), 0);
}

TEST_F(Front, PadButtonsAndHandEditedLists) {
  // The golden text is followed by a mapping with two sources for cross. The label shows the first
  // of them.
  psx_test::write_file(input, bind_test::golden("fresh_input.ini") + "[mapping." + kPadGuid + "]\ncross = a, x\nls_up = lefty-\n");
  load();
  EXPECT_STREQ(m->pad_label[1][kCross], "a");
  // Kind 1 is a button. Setting it replaces the first source in the list and keeps the rest, so a,
  // x becomes guide, x.
  launcher_binds_set_pad_button(m.get(), 2, kCross, 1, SDL_CONTROLLER_BUTTON_GUIDE, 0);
  EXPECT_STREQ(m->pad_label[1][kCross], "guide");
  // Cuts the text at this pad's own section, so a cross line in an earlier section cannot satisfy
  // the check.
  const std::string section = file(input).substr(file(input).find(std::string("[mapping.") + kPadGuid));
  EXPECT_NE(section.find("cross     = guide, x\n"), std::string::npos) << section;
  launcher_binds_set_pad_button(m.get(), 2, kCross, 0, 0, 0);
  EXPECT_STREQ(m->pad_label[1][kCross], "(unbound)") << "the game reads none as no source";
  // A keyboard player has no GUID: nothing to bind.
  const long long inode = inode_of(input);
  launcher_binds_set_pad_button(m.get(), 1, kCross, 1, 0, 0);
  EXPECT_EQ(inode_of(input), inode);
  launcher_binds_reset_player(m.get(), 2);
  EXPECT_STREQ(m->pad_label[1][kCross], "a");
}

TEST_F(Front, SyncGivesPadsToGamepadPorts) {
  // Source kind 2 is a gamepad and 1 is the keyboard. Both ports start without a GUID, so the sync
  // has to choose a pad for each.
  settings.source_kind[0] = 2;
  settings.source_kind[1] = 2;
  settings.device_guid[1][0] = '\0';
  load();
  const LauncherPadState one[] = {pad(0, "Pad One", kPadGuid)};
  launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
  EXPECT_STREQ(m->settings.device_guid[0], kPadGuid);
  EXPECT_STREQ(m->settings.device_guid[1], kPadGuid) << "claimed: the first pad of the list";
  // Instance 0 is a real pad. A port without a connected pad holds -1, so a test for zero would
  // mistake SDL's first pad for none.
  EXPECT_EQ(m->pad_instance[0], 0) << "SDL's first pad is 0";
  EXPECT_STREQ(m->pad_name[0], "Pad One");
  char name[64];
  bui_psx_pad_binds_name(input.c_str(), kPadGuid, name, sizeof name);
  EXPECT_STREQ(name, "Pad One") << "input.ini learns the device name";
  // Later frames read nothing and write nothing.
  const long long inode = inode_of(input);
  for (int i = 0; i < 3; ++i) launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
  EXPECT_EQ(inode_of(input), inode);
  // A name with a line end is stored blanked, once.
  const LauncherPadState odd[] = {pad(3, "Two\nLines", kPadGuid)};
  launcher_binds_sync_psx_pad_sources(m.get(), odd, 1);
  EXPECT_STREQ(m->pad_name[0], "Two Lines");
  const long long renamed = inode_of(input);
  EXPECT_NE(renamed, inode);
  launcher_binds_sync_psx_pad_sources(m.get(), odd, 1);
  EXPECT_EQ(inode_of(input), renamed);
  EXPECT_EQ(file(input).find("Two\nLines"), std::string::npos);
  // Disconnected: no pad, the stored name.
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_EQ(m->pad_instance[0], -1);
  EXPECT_STREQ(m->pad_name[0], "Two Lines");
  // A user's name wins over the device's.
  launcher_binds_rename_psx_gamepad(m.get(), 1, "Mine");
  launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
  EXPECT_STREQ(m->pad_name[0], "Mine");
  EXPECT_EQ(launcher_binds_psx_name_is_custom(kPadGuid), 1);
  EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
}

TEST_F(Front, SyncWithoutPadsTakesKnownOnes) {
  psx_test::write_file(input, bind_test::golden("fresh_input.ini") + "[gamepads]\n1234567 = Gamepad\n");
  settings.source_kind[0] = 2;
  settings.device_guid[1][0] = '\0';
  load();
  // With nothing connected the ports draw on the pads listed in input.ini. Port 1 takes the single
  // entry and port 2 stays empty: unlike a connected pad, a known one is not handed out twice.
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_STREQ(m->settings.device_guid[0], "1234567");
  EXPECT_EQ(m->pad_instance[0], -1) << "known only from input.ini";
  // The stored name Gamepad is replaced by Controller, and the port's label adds the GUID. This
  // GUID has only seven characters, so it appears whole.
  EXPECT_STREQ(m->pad_name[0], "Controller 1234567");
  EXPECT_STREQ(m->settings.device_guid[1], "") << "nothing left to take";
  EXPECT_EQ(launcher_binds_psx_known_count(), 1);
  char guid[40], name[64];
  EXPECT_EQ(launcher_binds_psx_known_at(0, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(name, "Controller");
}

TEST_F(Front, SyncStopsAtTheVisiblePorts) {
  cfg.player_count = 4;
  settings.source_kind[2] = 2;
  load();
  // The configuration allows four players but the model shows two. The third port asks for a
  // gamepad and must still get none, since the sync covers visible ports only.
  ASSERT_EQ(launcher_model_visible_player_count(m.get()), 2);
  const LauncherPadState one[] = {pad(5, "Pad", kOtherGuid)};
  launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
  EXPECT_STREQ(m->settings.device_guid[2], "");
}

TEST_F(Front, PrepareLaunchSavesEveryGamepadPort) {
  settings.source_kind[0] = 2;
  settings.source_kind[1] = 2;
  settings.device_guid[1][0] = '\0';
  load();
  // Set after load so that the out-of-range value reaches the save, which limits it to 100.
  m->settings.deadzone_pct[1] = 250;
  const LauncherPadState pads[] = {pad(0, "First", kPadGuid), pad(1, "Second", kOtherGuid)};
  // Two pads are connected for two empty ports, so each port takes its own: the second skips the
  // pad the first has claimed.
  launcher_binds_prepare_psx_launch(m.get(), pads, 2);
  EXPECT_STREQ(m->settings.device_guid[0], kPadGuid);
  EXPECT_STREQ(m->settings.device_guid[1], kOtherGuid);
  EXPECT_EQ(launcher_binds_psx_known_count(), 2);
  EXPECT_EQ(bui_psx_pad_binds_deadzone(input.c_str(), kOtherGuid), 100);
  char name[64];
  bui_psx_pad_binds_name(input.c_str(), kOtherGuid, name, sizeof name);
  EXPECT_STREQ(name, "Second");
  EXPECT_EQ(m->pad_instance[1], 1);
}

TEST_F(Front, SavesReportWhetherTheFileLanded) {
  load();
  m->settings.deadzone_pct[1] = 35;
  EXPECT_EQ(launcher_binds_save_psx_gamepad(m.get(), 2), 1);
  EXPECT_EQ(bui_psx_pad_binds_deadzone(input.c_str(), kPadGuid), 35);
  EXPECT_EQ(launcher_binds_save_psx_gamepad(m.get(), 1), 0) << "a keyboard player";
  // The folder is made read-only, not the file, because a save puts a new file in place and needs
  // to create it in the folder.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const int results = psx_test::run_unprivileged(dir.path(), [&] {
    // Packs both results into one number, as the helper returns a single int: 10 would mean that
    // the gamepad save succeeded and 1 the keyboard save, so 0 shows that both reported failure.
    return launcher_binds_save_psx_gamepad(m.get(), 2) * 10 + launcher_binds_save_psx_keyboard(m.get(), 1);
  });
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(results, 0);
}

TEST_F(Front, DeleteMovesEveryPortOfThePadToTheKeyboard) {
  settings.source_kind[0] = 2;
  settings.source_kind[2] = 2;
  std::strcpy(settings.device_guid[0], kPadGuid);
  std::strcpy(settings.device_guid[2], kPadGuid);
  cfg.player_count = 4;
  load();
  launcher_binds_save_psx_gamepad(m.get(), 2);
  // Called for player 2 only, yet ports 0 and 2 hold the same GUID. They must leave it as well, or
  // they would go on pointing at a deleted pad.
  launcher_binds_delete_psx_gamepad(m.get(), 2);
  for (int port : {0, 1, 2}) {
    EXPECT_EQ(m->settings.source_kind[port], 1) << port;
    EXPECT_EQ(m->pad_instance[port], -1) << port;
  }
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(Front, ApplyProfile) {
  psx_test::write_file(input, bind_test::golden("fresh_input.ini") + "[mapping." + kPadGuid + "]\nname = Stored\ndeadzone = 40\nls_up = lefty-\n");
  load();
  m->settings.deadzone_pct[1] = 5;
  // This call takes a port counted from 0, unlike the player numbers above, so 1 is the second
  // player. The stored dead zone of 40 replaces the 5 set just before.
  launcher_binds_apply_psx_pad_profile(m.get(), 1);
  EXPECT_EQ(m->settings.deadzone_pct[1], 40);
  EXPECT_STREQ(m->pad_name[1], "Stored");
}

// --- Other consoles ---

class OtherFront : public Front {
 protected:
  // The profile is set after the model is initialised and before the bindings load, because the
  // load picks the console's branch from it. The path is kept in a member so the string lives as
  // long as the fixture.
  void load_as(const LauncherSystemProfile* profile, const std::string& binding) {
    m = launcher_test::make_model();
    launcher_model_init(m.get(), &settings, &cfg, nullptr);
    m->profile = profile;
    binding_path = binding;
    launcher_binds_load(m.get(), config.c_str(), binding_path.c_str());
  }
  std::string binding_path;
};

TEST_F(OtherFront, SuperNintendoGamepadLayout) {
  psx_test::TempDir cwd(true);  // the two-player store writes keybinds.ini here
  // Three entries fill slots 0 to 2 in order and the remaining slots keep their defaults. The text
  // after # is not part of the last entry.
  psx_test::write_file(config, "[GamepadMap]\nControls = B, A, Start # three\n");
  settings.source_kind[0] = 2;
  std::strcpy(settings.device_guid[0], kPadGuid);
  testing::internal::CaptureStdout();
  load_as(&kSystemProfileSnes, "");
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(m->pad_label[0][0], "B") << "Up holds slot 0";
  EXPECT_STREQ(m->pad_label[0][2], "Start");
  EXPECT_STREQ(m->pad_label[0][3], "D-Pad Right") << "slot 3 keeps its default";
  EXPECT_STREQ(m->pad_label[0][8], "L1");
  launcher_binds_set_pad_button(m.get(), 1, 8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1);
  EXPECT_EQ(file(config), "[GamepadMap]\nControls = B, A, Start # three\n") << "a negative trigger stores nothing";
  // An edit writes the whole list of twelve, so the defaults for slots 3 to 11 appear in the file
  // and the trailing comment goes. Slot 8 changes to L2.
  launcher_binds_set_pad_button(m.get(), 1, 8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
  EXPECT_NE(file(config).find("Controls = B, A, Start, DpadRight, Back, Start, B, A, Y, X, L2, Rb\n"), std::string::npos)
      << file(config);
  m->settings.deadzone_pct[0] = 30;
  std::strcpy(m->pad_name[0], "Snes Pad");
  launcher_binds_save_snes_gamepad(m.get(), 1);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);
  // Deleting empties the values but leaves the section in place. The profile then counts as
  // missing even though its header is still in the file.
  launcher_binds_delete_snes_gamepad(m.get(), 1);
  const std::string section = file(config).substr(file(config).find(std::string("[Controller.") + kPadGuid + "]"));
  EXPECT_EQ(section, std::string("[Controller.") + kPadGuid + "]\nControls = \nDeadzone = \nName = \nNameCustom = 0\n");
  EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
}

TEST_F(OtherFront, GameBoyHasOnePlayer) {
  const std::string prefs = dir.file("runtime_prefs.ini");
  load_as(&kSystemProfileGb, prefs);
  EXPECT_STREQ(m->key_label[0][4], "Z");
  // Player 2 does not exist here, so nothing is stored and the preferences file is not even
  // created.
  launcher_binds_set_button(m.get(), 2, 0, SDL_SCANCODE_K);
  EXPECT_FALSE(psx_test::file_exists(prefs));
  launcher_binds_set_button(m.get(), 1, 0, SDL_SCANCODE_K);
  EXPECT_STREQ(m->key_label[0][0], "K");
  EXPECT_NE(file(prefs).find("keyboard.up.0=key:14\n"), std::string::npos);
}

TEST_F(OtherFront, GenesisPadLabels) {
  char out[32];
  genesis_pad_label(2, SDL_CONTROLLER_AXIS_LEFTY, -1, out);
  EXPECT_STREQ(out, "lefty-");
  genesis_pad_label(1, SDL_CONTROLLER_BUTTON_START, 0, out);
  EXPECT_STREQ(out, "start");
  genesis_pad_label(0, 0, 0, out);
  EXPECT_STREQ(out, "(unbound)");
  load_as(&kSystemProfileGenesis, dir.file("settings.ini"));
  // Only the sign of the direction counts, so -5 gives the same label as -1.
  launcher_binds_set_pad_button(m.get(), 2, 4, 2, SDL_CONTROLLER_AXIS_RIGHTX, -5);
  EXPECT_STREQ(m->pad_label[1][4], "rightx-");
}

TEST_F(OtherFront, NesCameraAndN64Fields) {
  const std::string nes = dir.file("nes.ini");
  load_as(&kSystemProfileNes, nes);
  EXPECT_STREQ(m->camera_label[6], "Keypad +");
  EXPECT_TRUE(m->zapper_mouse);
  launcher_binds_set_camera(m.get(), 0, SDL_SCANCODE_I);
  EXPECT_STREQ(m->camera_label[0], "I");
  // This call takes no model, so it writes to the binding file named by the latest load.
  launcher_binds_set_zapper(0, 1);
  EXPECT_NE(file(nes).find("mouse = false\n"), std::string::npos);
  launcher_binds_reset_camera(m.get());
  EXPECT_STREQ(m->camera_label[0], "Keypad 8");

  settings.source_kind[1] = 2;
  load_as(&kSystemProfileN64, dir.file("input.cfg"));
  EXPECT_STREQ(m->key_label[0][0], "X");
  EXPECT_STREQ(m->key_label[1][0], "A") << "a gamepad player shows the controller table";
  // Capture follows the player's source: player 2 is on a gamepad and wants it, while player 1 is
  // on the keyboard and does not.
  EXPECT_EQ(launcher_binds_wants_pad_capture(m.get(), 2), 1);
  EXPECT_EQ(launcher_binds_wants_pad_capture(m.get(), 1), 0);
  // The arguments after the player are field 0, alternative 1, kind 3 and value 4, which the N64
  // store labels LT. It lands in the alternative label because of the 1.
  launcher_binds_set_field(m.get(), 2, 0, 1, 3, 4);
  EXPECT_STREQ(m->alt_key_label[1][0], "LT");
}

}  // namespace
