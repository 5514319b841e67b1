// The 32-bit hash of the game.toml settings that change overlay code
// generation; it names the overlay cache folder.
#ifndef CONFIG_OVERLAY_HASH_H
#define CONFIG_OVERLAY_HASH_H

#include <cstdint>

#include "config/game_config.h"

namespace PSXBrenmarkV4 {

uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace PSXBrenmarkV4

#endif
