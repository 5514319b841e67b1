#include "frontend/launcher_handoff.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/runtime_paths.h"
#include "launcher/boot_timing.h"
#include "launcher/launcher_window.h"
#include "runtime/core/game_glue.h"

std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;

namespace {

constexpr size_t kOutPathBytes = 1024;

bool launcher_wanted(const LauncherPhaseInputs& in) {
  if (in.force_launcher) return true;
  // PSX_NO_LAUNCHER counts whatever its value, even "0".
  return !(std::getenv("PSX_NO_LAUNCHER") || in.settings_skip || in.skip_launcher);
}

}  // namespace

LauncherOutcome run_launcher_phase(const LauncherPhaseInputs& in) {
  if (!launcher_wanted(in)) return LauncherOutcome::Continue;
  launcher_boot_timing_mark("host:before_sdl_init");
  SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
  SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return LauncherOutcome::Continue;
  launcher_boot_timing_mark("host:after_sdl_init");
  brenmark_launcher_set_preserve_sdl(1);

  g_lnch_expected_serial = in.game_id;
  g_lnch_expected_crc = in.disc_crc;
  g_lnch_has_crc = in.has_disc_crc;
  const std::string title = (in.game_name.empty() ? std::string("PSX") : in.game_name) + " - Launcher";
  const std::string exe_dir = exe_dir_from_argv(in.argv0).string();
  launcher_boot_timing_mark("host:setup_checks_done");

  char out_path[kOutPathBytes] = {0};
  launcher_boot_timing_mark("host:before_run_window");
  const int result = brenmark_launcher_run_window(title.c_str(), nullptr, nullptr, exe_dir.c_str(),
                                                  in.initial_disc.c_str(), out_path, sizeof out_path);
  launcher_boot_timing_mark("host:after_run_window");
  if (result == BRENMARK_LAUNCHER_QUIT) {
    std::printf("psxbrenmark: launcher closed; exiting.\n");
    SDL_Quit();
    return LauncherOutcome::Quit;
  }
  if (result == BRENMARK_LAUNCHER_RELAUNCH) {
    std::printf("psxbrenmark: relaunch after generate/rebuild\n");
    std::fflush(stdout);
    psx_game_codegen_relaunch_or_exit(out_path[0] ? out_path : in.initial_disc.c_str());
  }
  return LauncherOutcome::Continue;  // play, or no window
}
