// Start-up phase 4: game.toml is loaded and its values handed to their
// owners (front-end globals, widescreen, translation, pads, scheduler) and to
// the kept values; without one the built-in defaults stand.
#ifndef PSX_FRONTEND_GAME_CONFIG_PHASE_H
#define PSX_FRONTEND_GAME_CONFIG_PHASE_H

#include <string>

#include "frontend/start_values.h"

namespace PSXBrenmarkV4 {

// game_path empty: no game.toml. Returns 0, or 1 (the run ends with status
// 1) after the line "psxbrenmark: failed to load --game %s: %s" when --game
// named the file; a game.toml the start-up found itself (found_in: where)
// is reported as found there, on stderr and in a warning box. The caller
// marks "host:game_config_done" afterwards.
int host_game_config_phase(const std::string& game_path, HostStartValues& kept,
                           const char* found_in = nullptr);

}  // namespace PSXBrenmarkV4

#endif
