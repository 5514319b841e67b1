// The settings view's audio, input, system and hotkeys panels in headless
// ImGui frames over a real model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "imgui_items.h"
#include "launcher/launcher_fixture.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/settings_panels.h"
#include "launcher/ui/ui_assets.h"
#include "support/test_support.h"

namespace {

using imgui_items::child_seed;
using imgui_items::here;
using imgui_items::item_id;
using imgui_items::item_id_int;

// Fixture for the panel tests. The constructor prepares the theme, the style and default config
// and settings, but not the model: a test first changes config, then calls init(), then changes
// model fields directly, and only then draws or presses.
struct Panels : ::testing::Test {
  Panels() : ui(1100.0f, 880.0f) {
    g_th = launcher_theme_for_console("psx");
    launcher_build_style(*g_th);
    config = launcher_test::psx_config();
    settings = launcher_test::psx_settings();
  }
  void init() { launcher_model_init(&model, &settings, &config, nullptr); }
  // Draws one panel and returns its text as a string to search. The tests expect buttons in
  // brackets, such as "[ Browse ]".
  std::string shown(void (*panel)(LauncherModel*, const LauncherTheme*)) {
    return imgui_items::shown(ui, [&] { panel(&model, g_th); });
  }
  // The ID comes as a callable and not as a value, so that it can be worked out while the panel's
  // windows exist. It must follow the same nesting of child, pushed IDs and label that the panel
  // uses.
  void press(void (*panel)(LauncherModel*, const LauncherTheme*), const std::function<ImGuiID()>& id) {
    imgui_items::press(ui, id, [&] { panel(&model, g_th); });
  }

  HeadlessImGui ui;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

TEST_F(Panels, SampleRateCyclesAndVolumeSteps) {
  init();
  model.settings.audio_rate = 32040;
  // Each value is the rate expected after one press, so the four presses go from 32040 through
  // 32000, 44100 and 48000 and back to the start.
  for (int want : {32000, 44100, 48000, 32040}) {
    // Read afresh in each round: the button's label is also its ID, and it changes with the rate,
    // so a label kept from the last round would miss the button.
    const std::string label = launcher_model_freq_label(&model);
    EXPECT_TRUE(has(shown(panel_audio_draw), ("Sample rate [ " + label + " ]").c_str())) << label;
    press(panel_audio_draw, [&] { return item_id(child_seed("audio"), {}, label.c_str()); });
    EXPECT_EQ(model.settings.audio_rate, want);
  }
  // A press moves the volume by 5 and the result stays within 0 to 100: 80 becomes 85 or 75, 100
  // stays 100, and 3 goes to 0 instead of -2.
  const struct {
    int from;
    const char* button;
    int to;
  } steps[] = {{80, "+", 85}, {80, "-", 75}, {100, "+", 100}, {0, "-", 0}, {3, "-", 0}};
  for (const auto& s : steps) {
    model.settings.volume = s.from;
    press(panel_audio_draw, [&] { return item_id(child_seed("audio"), {"vol"}, s.button); });
    EXPECT_EQ(model.settings.volume, s.to) << s.from << s.button;
  }
}

TEST_F(Panels, AudioRowsFollowTheOffers) {
  // The config takes bare pointers to these arrays, so they have to outlive the draws that read
  // them.
  static const char* const kDevices[] = {"Speakers", "", "Headset"};
  static const char* const kLanguages[] = {"English", "Deutsch"};
  const struct {
    bool devices, languages, fixed_rate;
    std::vector<const char*> present, absent;
  } cases[] = {
      {false, false, false, {"Sample rate", "Volume", "High-quality SPU"}, {"Output device", "Language"}},
      {true, true, false, {"Output device { (system default) }", "Language [ English ]"}, {}},
      {false, false, true, {"Volume"}, {"Sample rate"}},
  };
  for (const auto& c : cases) {
    // Starting again from the defaults keeps one case's offers out of the next.
    config = launcher_test::psx_config();
    config.audio_device_labels = c.devices ? kDevices : nullptr;
    config.audio_device_count = c.devices ? 3 : 0;
    config.language_labels = c.languages ? kLanguages : nullptr;
    config.language_count = c.languages ? 2 : 0;
    init();
    // The fixed rate belongs to the profile, not the config, so the test changes a copy and points
    // the model at it. The model holds only the pointer, so the copy must live until the panel has
    // been drawn.
    LauncherSystemProfile profile = *model.profile;
    profile.fixed_sample_rate = c.fixed_rate ? 1 : 0;
    model.profile = &profile;
    const std::string text = shown(panel_audio_draw);
    for (const char* p : c.present) EXPECT_TRUE(has(text, p)) << p << "\n" << text;
    for (const char* a : c.absent) EXPECT_FALSE(has(text, a)) << a << "\n" << text;
  }
}

TEST_F(Panels, InputShowsOnlyWhatIsAvailable) {
  // Multitap needs more than two players, and its analog row needs the per-player pad modes as
  // well; the stylus depends on its own offer alone. The search is for substrings, so an absent
  // "Multitap" rules out the analog row too.
  const struct {
    int players;
    bool analog_modes, stylus;
    std::vector<const char*> present, absent;
  } cases[] = {
      {2, true, false, {}, {"Multitap", "Virtual Stylus"}},
      {4, false, false, {"Multitap"}, {"Multitap analog", "Virtual Stylus"}},
      {4, true, true, {"Multitap", "Multitap analog (hack)", "Virtual Stylus"}, {}},
      {2, true, true, {"Virtual Stylus"}, {"Multitap"}},
  };
  for (const auto& c : cases) {
    config = launcher_test::psx_config();
    config.player_count = c.players;
    config.per_player_pad_modes = c.analog_modes ? 1 : 0;
    config.default_pad_mode = 2;
    config.virtual_stylus_offered = c.stylus ? 1 : 0;
    init();
    const std::string text = shown(panel_input_draw);
    for (const char* p : c.present) EXPECT_TRUE(has(text, p)) << p << "\n" << text;
    for (const char* a : c.absent) EXPECT_FALSE(has(text, a)) << a << "\n" << text;
  }
  // A tick reaches the model's toggle.
  config = launcher_test::psx_config();
  // With two players there would be no Multitap box to press.
  config.player_count = 4;
  init();
  press(panel_input_draw, [] { return item_id(child_seed("input"), {}, "Multitap"); });
  EXPECT_EQ(model.settings.multitap, 1);
}

TEST_F(Panels, SystemBiosRow) {
  config.bios_choice_offered = 1;
  init();
  std::string text = shown(panel_system_draw);
  EXPECT_TRUE(has(text, "BIOS OpenBIOS")) << text;
  EXPECT_TRUE(has(text, "[ Browse ]")) << text;
  EXPECT_TRUE(has(text, "Use OpenBIOS")) << text;
  // "Use OpenBIOS" is disabled while OpenBIOS is the choice.
  const int before = model.bios_confirm_open;
  // The press must change nothing: neither the confirmation's state nor the path.
  press(panel_system_draw, [] { return item_id(child_seed("system"), {}, "Use OpenBIOS"); });
  EXPECT_EQ(model.bios_confirm_open, before);
  EXPECT_STREQ(model.settings.bios_path, "");

  // A long path keeps its file name.
  std::string long_path = "/very";
  while (long_path.size() < 400) long_path += "/deeply/nested/folder";
  // Nineteen rounds of 21 characters bring "/very" to 404, and the file name makes 417. The name
  // stands at the very end, so a path cut at either the copy or the display's tail would lose it.
  long_path += "/SCPH1001.BIN";
  std::snprintf(model.settings.bios_path, sizeof model.settings.bios_path, "%s", long_path.c_str());
  text = shown(panel_system_draw);
  // These bytes are the UTF-8 ellipsis. It stands for the dropped start of the path, which is why
  // "/very/deeply" must be gone below.
  EXPECT_TRUE(has(text, "\xE2\x80\xA6")) << text;
  EXPECT_TRUE(has(text, "SCPH1001.BIN")) << text;
  EXPECT_FALSE(has(text, "/very/deeply")) << text;
}

TEST_F(Panels, OptimizeFmvPlaybackNeedsAReadableGameAndNoJob) {
  // Stands in for the optimizer so that the action is offered. The test looks only at pgo_confirm,
  // not at this result.
  config.pgo_optimize = [](const char*, char*, size_t, char*, size_t, BrenmarkLauncherCProgressFn, void*) { return 1; };
  // The first row meets every condition; each later row breaks exactly one of them, so a failure
  // names the condition that was ignored.
  const struct {
    bool selected;
    const char* path;
    const char* size;
    bool job;
    bool enabled;
  } cases[] = {{true, "/games/demo.cue", "700.0 MB", false, true},
               {false, "/games/demo.cue", "700.0 MB", false, false},
               {true, "", "700.0 MB", false, false},
               {true, "/games/demo.cue", "--", false, false},
               {true, "/games/demo.cue", "700.0 MB", true, false}};
  for (const auto& c : cases) {
    // Run in each round so that the confirmation opened by the first row does not carry over into
    // the rows that expect none.
    init();
    model.game_selected = c.selected;
    std::snprintf(model.rom_path, sizeof model.rom_path, "%s", c.path);
    std::snprintf(model.rom_size_text, sizeof model.rom_size_text, "%s", c.size);
    model.job_running = c.job;
    EXPECT_TRUE(has(shown(panel_system_draw), "Train this PC on the intro FMV"));
    // A running job also refuses the request itself: clear it to see the button.
    press(panel_system_draw, [] { return item_id(child_seed("system"), {}, "Optimize FMV Playback"); });
    model.job_running = false;
    EXPECT_EQ(model.pgo_confirm, c.enabled) << c.path << " " << c.size << " " << c.job;
  }
}

TEST_F(Panels, HotkeysOfThePlayStation) {
  init();
  std::snprintf(model.hotkey_label[0], sizeof model.hotkey_label[0], "%s", "F11");
  model.hotkey_label[4][0] = '\0';
  std::string text = shown(panel_hotkeys_draw);
  size_t at = 0;
  // Each search starts where the last name was found, so this checks the order of the hotkeys as
  // well as their presence.
  for (const char* name :
       {"Fullscreen", "Fast-forward", "Volume up", "Volume down", "FPS readout", "Save states menu"}) {
    const size_t found = text.find(name, at);
    ASSERT_NE(found, std::string::npos) << name << "\n" << text;
    at = found;
  }
  for (const char* absent : {"Reset", "Pause", "Window bigger", "Rewind", "Solar"}) {
    EXPECT_FALSE(has(text, absent)) << absent;
  }
  EXPECT_TRUE(has(text, "F11"));
  EXPECT_TRUE(has(text, "(unbound)"));
  // While hotkey 0 is being captured, the prompt takes the place of its key, so "F11" must vanish
  // from the text.
  model.hotkey_capture_active = true;
  model.hotkey_capture_index = 0;
  text = shown(panel_hotkeys_draw);
  EXPECT_TRUE(has(text, "[ press... ]"));
  EXPECT_FALSE(has(text, "F11"));
}

// The column count grows with the width but stays between 1 and 3, even for a width of 0 or 2000.
TEST(HotkeyLayout, MaskAndColumns) {
  EXPECT_EQ(settings_hotkey_columns(200.0f), 1);
  EXPECT_EQ(settings_hotkey_columns(600.0f), 2);
  EXPECT_EQ(settings_hotkey_columns(900.0f), 3);
  EXPECT_EQ(settings_hotkey_columns(2000.0f), 3);
  EXPECT_EQ(settings_hotkey_columns(0.0f), 1);
  // No model is valid input and gives the low eleven bits. The model below, with solar_offered
  // set, gives fourteen, adding bits 11 to 13.
  EXPECT_EQ(settings_hotkey_mask(nullptr), 0x7FF);
  LauncherModel m{};
  m.solar_offered = true;
  EXPECT_EQ(settings_hotkey_mask(&m), 0x3FFF);
}

TEST_F(Panels, HotkeyButtonStartsItsCapture) {
  init();
  // The table "hk" pushes its own ID; each cell pushes the hotkey index.
  press(panel_hotkeys_draw, [&] {
    const ImGuiID table = item_id(child_seed("hotkeys"), {}, "hk");
    // The label is part of the ID, so this finds the button only while hotkey 9 has no key after
    // init(). A default key for it would need its label here.
    return item_id_int(table, 9, "(unbound)");
  });
  EXPECT_TRUE(model.hotkey_capture_active);
  EXPECT_EQ(model.hotkey_capture_index, 9);
}

TEST_F(Panels, Msu1FolderThroughTheBuiltInBrowser) {
  psx_test::TempDir dir;
  const std::string music = dir.file("music");
  std::filesystem::create_directories(music);
  config.msu1_offered = 1;
  init();
  EXPECT_TRUE(has(shown(panel_audio_draw), "(not set)"));
  // The picker's state is global and outlives a test, so it is cleared before use.
  g_rom_picker = BuiltinPickerState();
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", dir.path().c_str(), 1);  // no desktop picker
  press(panel_audio_draw, [] { return item_id(child_seed("audio"), {}, "Browse"); });
  // Restored before the assertion below, which can leave the test early and would otherwise pass
  // the changed PATH on to later tests.
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_EQ(g_rom_picker.kind, Msu1Folder);
  EXPECT_TRUE(builtin_picker_is_folder_kind(Msu1Folder));
  // The folder listed is the one taken.
  std::snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "%s", music.c_str());
  // The browser draws this button, not the audio panel, so the fixture's own press() cannot reach
  // it.
  imgui_items::press(ui, [] { return ImGui::GetID("Use this folder"); },
                     [&] { draw_builtin_rom_picker_contents(&model, *g_th, false); });
  EXPECT_FALSE(g_rom_picker.open);
  // Taking the folder both closes the browser and stores the path in the model, and the panel then
  // shows the folder where "(not set)" stood.
  EXPECT_EQ(std::string(model.settings.msu1_dir), music);
  EXPECT_TRUE(has(shown(panel_audio_draw), "music"));
}

}  // namespace
