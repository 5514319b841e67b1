/*
 * Runs one launcher session and hands the player's choices back to the caller. The platform window
 * opens first, the model and bindings are filled, and the backend loop runs until it yields a
 * result. The window is then closed and the jobs are stopped before the settings are committed.
 * The relaunch path outlives the run in a buffer of its own that each run empties at its start, so
 * it has to be fetched before the next one.
 */
#include "launcher/launcher_window.h"

#include <cstdio>
#include <cstring>

#include "launcher/boot_timing.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_notices.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/frame_loop.h"
#include "launcher/ui/launcher_theme.h"

namespace {

char g_last_relaunch_exe[512];

/* Copies text when it fits whole; a path that does not fit names another
 * file, so the buffer gets "" instead. */
void copy_whole_or_empty(char* out, size_t size, const char* text) {
  // A length equal to size is refused because the NUL needs a byte too: size 4 takes "abc" but not
  // "abcd". Size must be at least 1, since the refusal itself writes out[0].
  const size_t n = std::strlen(text);
  if (n < size) {
    std::memcpy(out, text, n + 1);
  } else {
    out[0] = '\0';
  }
}

}  // namespace

extern "C" void brenmark_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve ? 0 : 1); }

extern "C" int brenmark_launcher_relaunch_exe(char* buf, size_t size) {
  if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
  copy_whole_or_empty(buf, size, g_last_relaunch_exe);
  // The stored path is known to be non-empty here, so an empty buf can only mean that it did not
  // fit.
  return buf[0] ? 1 : 0;
}

extern "C" int brenmark_launcher_run_window(const char* title, BrenmarkLauncherCSettings* settings,
                                            BrenmarkLauncherCConfig* config, const char*, const char* initial_path,
                                            char* out_path, size_t out_size) {
  g_last_relaunch_exe[0] = '\0';
  launcher_boot_timing_mark("bui:run_window:enter");
  LauncherPlatform platform;
  if (!launcher_platform_open(&platform, title && title[0] ? title : "Launcher", 1100, 880)) return 2;

  // The model is large; it lives for this run only.
  static LauncherModel model;
  if (config) {
    launcher_platform_set_icon(&platform, config->icon_path);
    launcher_model_init(&model, settings, config, initial_path);
    launcher_binds_load(&model, config->config_ini_path, config->keybinds_ini_path);
  } else {
    launcher_platform_set_icon(&platform, nullptr);
    launcher_model_init(&model, settings, nullptr, initial_path);
    launcher_binds_load(&model, nullptr, nullptr);
  }
  launcher_boot_timing_mark("bui:model+binds_ready");
  const LauncherTheme* theme = launcher_theme_for_console(config ? config->console_id : nullptr);
  const int result = launcher_backend_run(&platform, &model, theme);
  launcher_platform_close(&platform);
  launcher_notices_clear();
  // No worker job outlives the launcher: the settings it may still write
  // must be final before they are handed back.
  launcher_model_stop_jobs(&model);
  // The backend's numbers are not the ones returned: its 1 means play and becomes 0, 3 stays 3,
  // and anything else counts as quitting.
  if (result != 1 && result != 3) return 1;
  launcher_model_commit(&model, settings);
  if (out_path && out_size) {
    const char* eff = launcher_model_effective_rom_path(&model);
    const char* path = eff && eff[0] ? eff : (initial_path && initial_path[0] ? initial_path : "");
    copy_whole_or_empty(out_path, out_size, path);
  }
  if (result == 3) {
    // A path of 512 characters or more leaves the buffer empty; 3 is still returned, and
    // brenmark_launcher_relaunch_exe then answers 0.
    if (std::strlen(model.built_exe_path) < sizeof g_last_relaunch_exe) {
      std::memcpy(g_last_relaunch_exe, model.built_exe_path, std::strlen(model.built_exe_path) + 1);
    }
    return 3;
  }
  return 0;
}
