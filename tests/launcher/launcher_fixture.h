// A PlayStation host's configuration and an in-range settings record, as the
// front end fills them, for the launcher model's tests.
#ifndef PSX_TESTS_LAUNCHER_FIXTURE_H
#define PSX_TESTS_LAUNCHER_FIXTURE_H

#include <cstring>
#include <memory>

#include "launcher/launcher_model.h"

namespace launcher_test {

inline const char* const kRenderers[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// The order gives the index used by the hotkey arrays, and hotkey_count below has to match the
// number of labels.
inline const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

// Zeroing first leaves every option not named here off and every pointer null; a test then
// switches on just what it needs.
inline BrenmarkLauncherCConfig psx_config() {
  BrenmarkLauncherCConfig c;
  std::memset(&c, 0, sizeof c);
  c.title = "Kelvenmoor";
  c.region = "NTSC-U";
  c.console_name = "PLAYSTATION";
  c.console_id = "psx";
  c.media_noun = "Disc";
  c.pad_modes_offered = 1;
  c.per_player_pad_modes = 1;
  c.window_size_offered = 1;
  c.renderer_offered = 1;
  c.supersampling_offered = 1;
  c.antialiasing_offered = 1;
  c.texture_filter_offered = 1;
  c.screen_kind_offered = 1;
  c.audio_options_offered = 1;
  c.bios_choice_offered = 0;
  c.deadzone_offered = 1;
  c.perspective_offered = 1;
  c.rewind_offered = 1;
  c.vsync_offered = 1;
  c.fmv_filter_offered = 1;
  c.host_shortcuts_offered = 1;
  // The label arrays have static storage, so the pointers stay valid in the returned copy.
  c.hotkey_labels = kShortcuts;
  c.hotkey_count = 4;
  c.renderer_labels = kRenderers;
  // Two of the three labels are offered, so "Vulkan" is out of range until a test raises the
  // count.
  c.renderer_count = 2;
  return c;
}

// Every value already where the model's start would put it.
inline BrenmarkLauncherCSettings psx_settings() {
  BrenmarkLauncherCSettings s;
  // memset clears padding as well, which matters because the commit test compares whole records
  // with memcmp.
  std::memset(&s, 0, sizeof s);
  s.output_kind = 2;
  s.window_scale = 4;
  s.reserved_1 = 1;
  s.audio_rate = 44100;
  s.volume = 80;
  s.source_kind[0] = 1;
  s.source_kind[1] = 2;
  for (int& dz : s.deadzone_pct) dz = 15;
  // Fills all ports first; the next line then gives port 1 its own mode, so the order counts.
  for (int& mode : s.pad_mode) mode = 1;
  s.pad_mode[0] = 2;
  s.window_width = 1280;
  s.renderer_index = 1;
  s.supersampling = 2;
  s.texture_filter = 1;
  s.screen_kind = 1;
  s.fmv_filter = 4;
  s.vsync_mode = 2;
  s.memcard_enabled[0] = 1;  // the host writes 1 on, -1 off
  s.memcard_enabled[1] = 1;
  s.ff_speed = 2;
  s.rewind_depth = 100;
  s.rewind_interval = 15;
  s.hotkey_key[0] = 42;
  s.hotkey_pad[2] = 7;
  std::strcpy(s.player_name, "Ada");
  std::strcpy(s.device_guid[1], "030000005e040000e002000000000000");
  return s;
}

// The model header also compiles as C, so the type has no constructor and make_unique zeroes it.
// launcher_model_init still has to run before the model is used.
inline std::unique_ptr<LauncherModel> make_model() { return std::make_unique<LauncherModel>(); }

}  // namespace launcher_test

#endif
