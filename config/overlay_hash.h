// The 32-bit hash of the game.toml settings that change overlay code
// generation. It names the overlay cache folder, which the runtime and the
// overlay compiler must compute alike, so the procedure is fixed bit for bit.
#ifndef CONFIG_OVERLAY_HASH_H
#define CONFIG_OVERLAY_HASH_H

#include <cstdint>

#include "config/game_config.h"

namespace PSXBrenmarkV4 {

// Reads the record only; every list it orders is a copy.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace PSXBrenmarkV4

#endif
