// UserSettings: settings.toml in memory. Every setting is a was-set flag and
// a value; only flagged values count, which is how settings.toml sits between
// game.toml and the command line. Read by load_user_settings, written by
// save_user_settings (exactly the flagged values).
#ifndef CONFIG_USER_SETTINGS_H
#define CONFIG_USER_SETTINGS_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXBrenmarkV4 {

inline constexpr int kUserSettingsPlayers = 5;

// Player keys of [controller], index 0 for player 1.
extern const char* const kDevKeys[kUserSettingsPlayers];
extern const char* const kModeKeys[kUserSettingsPlayers];
extern const char* const kDzKeys[kUserSettingsPlayers];
extern const char* const kAnalogKeys[kUserSettingsPlayers];  // older boolean form, read only

// Largest pad hotkey code: a chord of all 21 controller buttons.
inline constexpr int64_t kMaxPadHotkeyCode = 1000 + (1 << 21) - 1;

struct UserSettings {
  bool parse_failed = false;  // the file exists but could not be read or parsed

  bool has_renderer = false;
  int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
  bool has_supersampling = false;
  int32_t supersampling = 1;
  bool has_window_width = false;
  int32_t window_width = 1280;
  bool has_antialiasing = false;
  bool antialiasing = true;
  bool has_texture_filtering = false;
  int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
  bool has_fmv_filter = false;
  int32_t fmv_filter = 0;  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
  bool has_geometry_correction = false;
  bool geometry_correction = false;
  bool has_perspective_texturing = false;
  bool perspective_texturing = false;
  bool has_crt_filter = false;
  int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool has_scanlines = false;
  bool scanlines = false;
  bool has_scanline_strength = false;
  double scanline_strength = 0.5;
  bool has_auto_skip_fmv = false;
  bool auto_skip_fmv = false;
  bool has_turbo_loads = false;  // retired; read only to warn about it
  bool turbo_loads = false;
  bool has_fast_boot = false;
  bool fast_boot = false;
  bool has_bios_hle = false;
  bool bios_hle = false;
  bool has_fullscreen = false;
  int32_t fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
  bool has_low_latency_input = false;
  bool low_latency_input = true;
  bool has_vsync = false;
  int32_t vsync = 1;  // 1 on, 0 immediate, -1 adaptive
  bool has_frame_interpolation = false;
  bool frame_interpolation = false;
  bool has_frame_interpolation_fps = false;
  int32_t frame_interpolation_fps = 0;
  bool has_skip_launcher = false;
  bool skip_launcher = false;
  bool has_player_name = false;
  std::string player_name;
  bool has_lobby_url = false;
  std::string lobby_url;
  bool has_aspect_ratio = false;
  int32_t aspect_num = 4;
  int32_t aspect_den = 3;
  bool has_adaptive_view = false;
  bool adaptive_view = false;
  bool has_rewind = false;
  bool rewind = false;
  bool has_rewind_depth = false;
  int32_t rewind_depth = 50;
  bool has_rewind_interval = false;
  int32_t rewind_interval = 15;
  bool has_rewind_pad = false;
  int32_t rewind_pad = 1272;
  bool has_save_state_menu_pad = false;
  int32_t save_state_menu_pad = 2040;
  bool has_fast_forward_pad = false;
  int32_t fast_forward_pad = 1528;
  bool has_fast_forward_toggle_pad = false;
  int32_t fast_forward_toggle_pad = 0;
  bool has_spu_hq = false;
  bool spu_hq = false;
  bool has_frequency = false;
  int32_t frequency = 44100;
  bool has_bios_path = false;
  std::filesystem::path bios_path;
  bool has_disc_path = false;
  std::filesystem::path disc_path;
  bool has_disc_selected = false;
  int32_t disc_selected = 1;
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_memcard_card1 = false;
  std::filesystem::path memcard_card1;
  bool has_memcard_card2 = false;
  std::filesystem::path memcard_card2;
  bool has_memcard_enable1 = false;
  bool memcard_enable1 = true;
  bool has_memcard_enable2 = false;
  bool memcard_enable2 = true;
  bool has_pad_device[kUserSettingsPlayers] = {};
  std::string pad_device[kUserSettingsPlayers] = {"keyboard", "none", "none", "none", "none"};
  bool has_pad_mode[kUserSettingsPlayers] = {};
  int32_t pad_mode[kUserSettingsPlayers] = {1, 1, 1, 1, 1};  // 1 analog, 2 digital
  bool has_pad_deadzone[kUserSettingsPlayers] = {};
  int32_t pad_deadzone[kUserSettingsPlayers] = {3277, 3277, 3277, 3277, 3277};
  bool has_deadzone = false;
  int32_t deadzone = 3277;  // the single dead zone of older files
  bool has_multitap = false;
  bool multitap = true;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_language = false;
  std::string language = "en";
  bool has_tessaly_mode = false;
  std::string tessaly_mode = "stock";
  bool has_tessaly_extra_early = false;
  int32_t tessaly_extra_early = 0;
  bool has_tessaly_extra_late = false;
  int32_t tessaly_extra_late = 0;

  UserSettings() = default;
};

// Never throws for a bad file: a missing file (or an empty path) gives the
// defaults; one that cannot be read or parsed gives the defaults with
// parse_failed and, in *error when given, the reader's reason. Keys of the
// wrong type or outside their range are skipped.
UserSettings load_user_settings(const std::filesystem::path& path, std::string* error = nullptr);

// Writes the flagged values as settings.toml text through a temporary file
// and a rename: false (the old file intact, *error saying why) unless the
// whole text landed. A file the user cannot write (a read-only one, or a
// link to one) is left as it is; a link to a writable file is written
// through. A text or path that is not UTF-8 (the reader would refuse the
// whole file) is left out; *left_out, when given, gets its "[table] key"
// name.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings,
                        std::vector<std::string>* left_out = nullptr, std::string* error = nullptr);

// The settings.toml text save_user_settings writes.
std::string user_settings_text(const UserSettings& settings, std::vector<std::string>* left_out = nullptr);

// Trimmed of blanks and ASCII lower-cased: tells "none"/"", "keyboard" and a
// controller name apart.
std::string normalize_launcher_device(const std::string& text);

}  // namespace PSXBrenmarkV4

#endif
