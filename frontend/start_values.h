// What the entry function keeps of the start-up's configuration phases: the
// game.toml values after the GameConfig is released (game configuration
// phase), then settings.toml on top (settings phase). Later phases (launcher,
// disc and BIOS choice, machine set-up) read it.
#ifndef PSX_FRONTEND_START_VALUES_H
#define PSX_FRONTEND_START_VALUES_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/runtime_config.h"

namespace PSXBrenmarkV4 {

// Overlay machinery settings, kept only when game.toml turns it on.
struct HostOverlaySettings {
  std::filesystem::path project_root;
  std::vector<uint32_t> native_block;
  uint32_t codegen_hash = 0;
  std::string backend;
  bool has_autocompile_cmd = false;
  std::string autocompile_cmd;
  bool has_autocompile_cmd_tcc = false;
  std::string autocompile_cmd_tcc;
  bool capture_history = false;
  std::string capture_persist_dir;
};

struct HostStartValues {
  // game.toml (its defaults without one)
  bool game_loaded = false;
  std::string game_path;              // the game.toml loaded
  std::filesystem::path project_root;
  std::string game_name;
  std::string game_id;                // the disc serial
  std::string region;
  int32_t players = 1;
  std::string exe_path;               // the game executable
  uint32_t load_address = 0;
  uint32_t entry_address = 0;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::vector<std::string> disc_set;
  std::string default_disc_path;      // the set's first disc; settings.toml may replace it
  std::string language = "en";        // settings.toml may replace it
  std::vector<RuntimeConfig::LanguageOption> language_options;
  std::string window_title = "Kelvenmoor";
  std::string memcard_dir;            // settled by the settings phase
  std::string disc_speed;
  int32_t instant_max_per_frame = 0;  // CD instant-read budget; 0 none
  std::vector<RuntimeConfig::WarmCdRoute> warm_cd_routes;
  bool fast_boot = false;             // game.toml's; see effective_fast_boot
  bool bios_hle = false;
  bool bios_hle_keep_intro = false;
  bool overlay_cache = false;
  HostOverlaySettings overlay;
  int32_t pad_mode[2] = {1, 1};       // game.toml's (1 analog, 2 digital)
  std::string pad_device[2] = {"keyboard", "none"};  // settings.toml may replace them
  int32_t deadzone = -1;              // the general setting (-1 none); settings.toml may replace it
  int32_t pad_deadzone_default = 3277;
  bool lock_mode = false;
  bool lock_device = false;
  bool multitap_analog = true;        // settings.toml and lock mode may replace it
  bool offer_vulkan = false;

  // settings.toml, the environment and the command line
  bool effective_fast_boot = false;
  bool effective_bios_hle = false;
  bool renderer_set = false;          // settings.toml gave a renderer
  bool skip_launcher = false;
  bool has_player_name = false;
  std::string player_name;
  int32_t disc_number = 1;            // 1-based, within the disc set
  bool disc_number_from_launcher = false;  // the launcher's selection, for the disc it handed on
  std::string card_path[2];
  bool card_enabled[2] = {true, true};
  bool multitap = true;
  int32_t effective_pad_mode[2] = {1, 1};
  int32_t effective_pad_deadzone[2] = {3277, 3277};
  bool pads_locked_digital = false;
  bool multitap_analog_allowed = true;
  // settings.toml [bios] path, when the command line chose no BIOS: the
  // entry function's BIOS request (explicit) from here on.
  std::optional<std::string> settings_bios_path;
};

// What the settings phase needs of the command line.
struct HostSettingsArgs {
  std::string exe_dir;                     // the executable's folder
  bool bios_selected = false;              // --bios or a bare BIOS argument
  bool disc_given = false;                 // --disc
  std::optional<std::string> memcard_dir;  // --memcard-dir
};

}  // namespace PSXBrenmarkV4

#endif
