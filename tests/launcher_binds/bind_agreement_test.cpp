// The launcher's stores and the game's readers agree: every pad source the
// store writes is the input the game reads, every key either keybinds.ini
// writer names reads back the same through the other, the game's own default
// files load into the stores unchanged, and every [KeyMap] value the
// launcher writes matches exactly its key and modifiers in the game.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bind_test_util.h"
#include "config/keymap_file.h"
#include "config/pad_actions.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/keybinds.h"
#include "launcher/support/ini_kv_write.h"
#include "launcher/support/psx_binds.h"
#include "support/test_support.h"

namespace {

using PSXBrenmarkV4::kPadActionNames;
using PSXBrenmarkV4::kPadActions;

constexpr const char* kGuid = "03000000de280000ff11000001000000";

class Agreement : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_test::reset_stores();
    psx_keybinds_reset_for_tests();
  }
  std::string input_ini() { return dir.file("input.ini"); }
  std::string keybinds_ini() { return dir.file("keybinds.ini"); }
  psx_test::TempDir dir;
};

const PsxButtonMap& game_row(const ControllerMap& map, int action) {
  for (const PsxButtonMap& row : map) {
    if (std::string(row.name) == kPadActionNames[action]) return row;
  }
  ADD_FAILURE() << "no row " << kPadActionNames[action];
  return map[0];
}

// The game's row index of an action (its own order).
int game_index(int action) {
  for (int i = 0; i < psx_keybinds_button_count(); ++i) {
    if (std::string(psx_keybinds_button_name(i)) == kPadActionNames[action]) return i;
  }
  return -1;
}

TEST_F(Agreement, EveryPadSourceIsTheInputTheGameReads) {
  struct Input {
    int kind, index, sign;
    ControllerSource source;
  };
  std::vector<Input> inputs;
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    inputs.push_back({1, b, 0, {ControllerSource::kButton, uint32_t(b)}});
  }
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
    inputs.push_back({2, a, 1, {ControllerSource::kAxisPositive, uint32_t(a)}});
    inputs.push_back({2, a, -1, {ControllerSource::kAxisNegative, uint32_t(a)}});
  }
  ASSERT_EQ(inputs.size(), 21u + 12u);
  for (size_t first = 0; first < inputs.size(); first += kPadActions) {
    bind_test::reset_stores();
    for (size_t i = first; i < inputs.size() && i < first + kPadActions; ++i) {
      const Input& in = inputs[i];
      ASSERT_EQ(bui_psx_pad_binds_set(input_ini().c_str(), kGuid, int(i - first), in.kind, in.index, in.sign), 1);
    }
    load_input_config_in(dir.path());
    const ControllerMap& map = controller_maps_by_guid.at(kGuid);
    for (size_t i = first; i < inputs.size() && i < first + kPadActions; ++i) {
      char label[32];
      bui_psx_pad_binds_label(input_ini().c_str(), kGuid, int(i - first), label, sizeof label);
      EXPECT_EQ(game_row(map, int(i - first)).sources, std::vector<ControllerSource>{inputs[i].source})
          << "kind " << inputs[i].kind << " index " << inputs[i].index << " written " << label;
      EXPECT_EQ(parse_source_list(label), std::vector<ControllerSource>{inputs[i].source}) << label;
    }
  }
}

// Every code a binding file can name: scancodes whose SDL name is their own
// (and holds no comma, which the readers split at) and the mouse buttons.
std::vector<int> nameable_codes() {
  std::vector<int> codes;
  for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
    const char* name = SDL_GetScancodeName(SDL_Scancode(sc));
    if (!*name || std::string(name).find(',') != std::string::npos) continue;
    if (SDL_GetScancodeFromName(name) == sc) codes.push_back(sc);
  }
  for (int m = 513; m <= 517; ++m) codes.push_back(m);
  return codes;
}

TEST_F(Agreement, KeysReadBackThroughTheOtherWriter) {
  const std::vector<int> codes = nameable_codes();
  ASSERT_GT(codes.size(), 200u);
  // Up to 5 players x 24 actions x 2 slots per file, each code once.
  for (size_t first = 0; first < codes.size(); first += 240) {
    bind_test::reset_stores();
    psx_keybinds_reset_for_tests();
    std::vector<std::pair<int, int>> where;  // (player, action * 2 + slot)
    for (size_t i = first; i < codes.size() && i < first + 240; ++i) {
      const int n = int(i - first);
      where.emplace_back(n / 48, n % 48);
    }
    // Launcher writes, the game reads.
    bui_psx_binds_init(keybinds_ini().c_str());
    for (int p = 0; p < 5; ++p) bui_psx_binds_reset(keybinds_ini().c_str(), p);
    for (size_t i = 0; i < where.size(); ++i) {
      bui_psx_binds_set_slot(keybinds_ini().c_str(), where[i].first, where[i].second / 2, where[i].second % 2,
                             codes[first + i]);
    }
    psx_keybinds_init((dir.path() + "/").c_str());
    for (size_t i = 0; i < where.size(); ++i) {
      const int player = where[i].first + 1;
      const int index = game_index(where[i].second / 2);
      const int got = where[i].second % 2 ? psx_keybinds_get_button_alt(player, index)
                                          : psx_keybinds_get_button(player, index);
      EXPECT_EQ(got, codes[first + i]) << "launcher -> game " << SDL_GetScancodeName(SDL_Scancode(codes[first + i]));
    }
    // The game writes, the launcher reads.
    for (int p = 1; p <= 5; ++p) {
      for (int i = 0; i < kPadActions; ++i) {
        psx_keybinds_set_button_alt(p, i, 0);
        psx_keybinds_set_button(p, i, 0);
      }
    }
    for (size_t i = 0; i < where.size(); ++i) {
      const int player = where[i].first + 1;
      const int index = game_index(where[i].second / 2);
      if (where[i].second % 2) {
        psx_keybinds_set_button_alt(player, index, codes[first + i]);
      } else {
        psx_keybinds_set_button(player, index, codes[first + i]);
      }
    }
    psx_keybinds_save();
    bui_psx_binds_init(keybinds_ini().c_str());
    for (size_t i = 0; i < where.size(); ++i) {
      EXPECT_EQ(bui_psx_binds_get_slot(keybinds_ini().c_str(), where[i].first, where[i].second / 2, where[i].second % 2),
                codes[first + i])
          << "game -> launcher " << codes[first + i];
    }
  }
}

TEST_F(Agreement, TheGamesDefaultFilesLoadUnchanged) {
  load_input_config_in(dir.path());  // writes both default files
  const long long input_inode = bind_test::inode_of(input_ini());
  const long long keys_inode = bind_test::inode_of(keybinds_ini());
  bui_psx_pad_binds_init(input_ini().c_str());
  bui_psx_binds_init(keybinds_ini().c_str());
  EXPECT_EQ(bind_test::inode_of(input_ini()), input_inode) << "input.ini rewritten";
  EXPECT_EQ(bind_test::inode_of(keybinds_ini()), keys_inode) << "keybinds.ini rewritten";
  for (int a = 0; a < kPadActions; ++a) {
    char label[32];
    bui_psx_pad_binds_label(input_ini().c_str(), "", a, label, sizeof label);
    EXPECT_EQ(parse_source_list(label), game_row(controller_map, a).sources) << kPadActionNames[a];
    for (int p = 0; p < 5; ++p) {
      EXPECT_EQ(bui_psx_binds_get_slot(keybinds_ini().c_str(), p, a, 0), psx_keybinds_get_button(p + 1, game_index(a)));
      EXPECT_EQ(bui_psx_binds_get_slot(keybinds_ini().c_str(), p, a, 1), 0);
    }
  }
}

TEST_F(Agreement, KeyMapValuesMatchExactlyTheirKeyAndModifiers) {
  const int mod_sets[8] = {0,        KMOD_LCTRL,           KMOD_RALT,           KMOD_LSHIFT,
                           KMOD_CTRL | KMOD_ALT, KMOD_RCTRL | KMOD_LSHIFT, KMOD_ALT | KMOD_SHIFT,
                           KMOD_CTRL | KMOD_ALT | KMOD_SHIFT};
  // Key codes come from the keyboard map SDL's video layer sets up.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  const std::string config = dir.file("config.ini");
  std::vector<SDL_Keycode> keys;
  for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
    const SDL_Keycode k = SDL_GetKeyFromScancode(SDL_Scancode(sc));
    const char* name = SDL_GetKeyName(k);
    // The keys the launcher writes: named, no comma, the name its own.
    if (k != SDLK_UNKNOWN && *name && std::string(name).find(',') == std::string::npos &&
        SDL_GetKeyFromName(name) == k) {
      keys.push_back(k);
    }
  }
  ASSERT_GT(keys.size(), 200u);
  testing::internal::CaptureStderr();
  // Nine keys per file, one on each action the game reads.
  for (size_t first = 0; first < keys.size(); first += HOST_KEY_ACTIONS) {
    const size_t n = std::min<size_t>(HOST_KEY_ACTIONS, keys.size() - first);
    for (int m = 0; m < 8; ++m) {
      std::string file = "[KeyMap]\n";
      for (size_t a = 0; a < n; ++a) {
        char text[64];
        keymap_binding_text(keys[first + a], mod_sets[m], text, sizeof text);
        // The line launcher_ini_kv_write makes of it (its own tests pin the form).
        file += std::string(keymap_action_name(int(a))) + " = " + text + "\n";
      }
      psx_test::write_file(config, file);
      host_keymap_load(config.c_str());
      for (size_t a = 0; a < n; ++a) {
        const SDL_Keycode k = keys[first + a];
        const SDL_Scancode sc = SDL_GetScancodeFromKey(k);
        // The eight sets differ in which of Ctrl, Alt and Shift they hold.
        for (int other = 0; other < 8; ++other) {
          EXPECT_EQ(host_keymap_match_event(int(a), k, sc, mod_sets[other]), other == m ? 1 : 0)
              << SDL_GetKeyName(k) << " with set " << m << " against set " << other;
        }
        if (m != 0) continue;
        for (SDL_Keycode o : keys) {
          if (o == k) continue;
          EXPECT_EQ(host_keymap_match_event(int(a), o, 0, 0), 0) << SDL_GetKeyName(k) << " also matches " << SDL_GetKeyName(o);
        }
      }
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a written key the game does not know";
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Agreement, DefaultKeyMapTextsGiveTheGamesDefaults) {
  const std::string config = dir.file("config.ini");
  for (int action = 0; action < HOST_KEY_ACTIONS; ++action) {
    host_keymap_load(nullptr);
    char defaults_label[64];
    host_keymap_label(action, defaults_label, sizeof defaults_label);
    char text[64];
    keymap_default_text(action, text, sizeof text);
    launcher_ini_kv_write_keymap(config.c_str(), keymap_action_name(action), text);
    host_keymap_load(config.c_str());
    char label[64];
    host_keymap_label(action, label, sizeof label);
    EXPECT_STREQ(label, action == HOST_KEY_REWIND ? "" : defaults_label) << keymap_action_name(action) << " = " << text;
  }
  char text[64];
  EXPECT_STREQ(keymap_default_text(HOST_KEY_FULLSCREEN, text, sizeof text), "Alt+Return");
  EXPECT_STREQ(keymap_default_text(HOST_KEY_VOLUME_UP, text, sizeof text), "Keypad +");
  EXPECT_STREQ(keymap_default_text(HOST_KEY_REWIND, text, sizeof text), "");
}

// Hand-edited [KeyMap] lines, each a key the launcher then writes and the
// game reads: the writer takes a line for the key exactly when the game's
// walk reads it as that key (a carriage return before "=" trimmed, a name
// up to a NUL, a section named up to a NUL), so the one line left for the
// key holds the value written, and every line the game reads as something
// else stays.
TEST_F(Agreement, AKeyMapLineIsTheKeysExactlyWhenTheGameReadsItSo) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string before;
  };
  const Case cases[] = {
      {"a carriage return before =", "[KeyMap]\nRewind\r= F3\n"},
      {"a NUL after the name", "[KeyMap]\nRewind\0 = F3\n"s},
      {"text after a NUL in the name", "[KeyMap]\nrewind\0old = F3\n"s},
      {"in a later section, a carriage return", "[KeyMap]\nTurbo = Tab\n[Other]\nA = 1\n[KeyMap]\nRewind\r= F3\n"},
      {"in a later section, a NUL", "[KeyMap]\nTurbo = Tab\n[Other]\n[KeyMap]\n\tRewind\0\t= F3\n"s},
      {"a section named up to a NUL", "[KeyMap\0 old]\nRewind = F3\n"s},
      {"a later section named up to a NUL", "[KeyMap]\nTurbo = Tab\n[keymap\0]\nRewind = F3\n"s},
      {"lines the game reads as no Rewind stay",
       "[KeyMap]\n\vRewind = F2\n\rRewind = F4\nRe wind = F6\n[Other]\nRewind = F9\n"},
  };
  const std::string config = dir.file("config.ini");
  // The game's reading of a text: each Rewind line's value, and the lines
  // it reads as anything else.
  auto game_reads = [](const std::string& text, std::vector<std::string>* others) {
    std::vector<std::string> rewind;
    bool keymap = false;
    for_each_line(text, [&](const std::string& raw) {
      const IniLine line = keymap_file_line(raw);
      if (line.kind == IniLine::kSection) keymap = keymap_file_names(line.name, "KeyMap");
      if (keymap && line.kind == IniLine::kEntry && keymap_file_names(line.name, "Rewind")) {
        rewind.push_back(line.value);
      } else if (others) {
        others->push_back(raw);
      }
    });
    return rewind;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    psx_test::write_file(config, c.before);
    std::vector<std::string> kept;
    game_reads(c.before, &kept);
    ASSERT_EQ(launcher_ini_kv_write_keymap(config.c_str(), "Rewind", "F5"), 1);
    const std::string after = psx_test::read_file(config);
    std::vector<std::string> others;
    EXPECT_EQ(game_reads(after, &others), std::vector<std::string>{"F5"}) << after;
    for (const std::string& line : kept) {
      EXPECT_NE(std::find(others.begin(), others.end(), line), others.end()) << "gone: " << line;
    }
    host_keymap_load(config.c_str());
    EXPECT_EQ(host_keymap_match(HOST_KEY_REWIND, SDLK_F5, 0), 1) << after;
    EXPECT_EQ(host_keymap_match(HOST_KEY_REWIND, SDLK_F3, 0), 0) << after;
  }
}

}  // namespace
