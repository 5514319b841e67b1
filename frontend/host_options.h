/* The command line of the front end: the launch options it fills, the
 * headless switch, and where game.toml is looked for. */
#ifndef PSX_FRONTEND_HOST_OPTIONS_H
#define PSX_FRONTEND_HOST_OPTIONS_H

#include <stdint.h>

#include <optional>
#include <string>

#include "frontend/runtime_paths.h"
#include "runtime/state/netplay.h"

extern "C" {
/* The game.toml of the run (null without one). */
extern const char* g_active_config_path;
}

struct HostLaunchOptions {
  std::string bios_path = "bios/SCPH1001.BIN";
  bool bios_explicit = false;  // the request came from the user
  bool bios_selected = false;  // the command line chose it
  std::optional<std::string> game_path;
  bool game_given = false;  // --game named it (else it was found)
  RuntimePathOrigin game_found = RuntimePathOrigin::None;  // where a game.toml --game did not name was found
  std::optional<std::string> disc_path;
  std::optional<std::string> memcard_dir;
  int renderer = -1;  // -1 none, 0 software, 1 OpenGL, 2 Vulkan
  std::optional<std::string> window_title;
  bool force_launcher = false;
  bool skip_launcher = false;
  PsxNetplayConfig netplay{};
};

/* Scans argv[1..argc) into *out (whose netplay record already holds its
 * defaults and environment overrides), then applies PSX_HEADLESS. May set
 * g_headless (frontend/host_config.h). */
void host_scan_command_line(int argc, char** argv, HostLaunchOptions* out);

/* The value of the path option at argv[*i]: argv[*i + 1], or the longest
 * blank-joined run of the following words (up to the next "--" word) that
 * names an existing path. Advances *i to the last word used. */
std::string rejoin_path_argument(int argc, char** argv, int* i);

/* The game.toml to load: --game (resolved unless fully qualified), else a
 * game.toml found as a runtime file (out->game_found says where). Sets
 * out->game_path and g_active_config_path. */
void host_locate_game_config(HostLaunchOptions* out, const char* argv0);

/* strtoul(value, base 0) of a set, non-empty variable; else fallback. */
uint32_t env_number_or_default(const char* name, uint32_t fallback);

#endif
