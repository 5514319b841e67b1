// Start-up phase 5: settings.toml beside the executable on top of game.toml
// (the command line keeps precedence), the legacy settings mods now own
// cleared, the PSX_* environment overrides, the memory-card folder, the
// game-option persistence of game_options.toml and the mod runtime.
#ifndef PSX_FRONTEND_SETTINGS_PHASE_H
#define PSX_FRONTEND_SETTINGS_PHASE_H

#include "frontend/start_values.h"

namespace PSXBrenmarkV4 {

// Runs after host_game_config_phase on the same kept values. Returns 0, or 1
// after "psxbrenmark: cannot create --memcard-dir %s: %s" (the run ends with
// status 1). The caller marks "host:pre_overlay_worker" afterwards.
int host_settings_phase(const HostSettingsArgs& args, HostStartValues& kept);

// A pad hotkey code from settings.toml: 0 (none), 1-21, 100-111 and codes
// above 1000 stand; anything else gives the hotkey's default.
int host_pad_hotkey_code(int code, int fallback);

}  // namespace PSXBrenmarkV4

#endif
