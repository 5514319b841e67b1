// Reader of game.toml's [widescreen] table and the tables below it
// ([[widescreen.signed_x_bound]], [widescreen.cull] with its keep, angle and
// aspect-cone tables, [widescreen.bg2d], [widescreen.backdrop],
// [widescreen.dome]). Internal to the game.toml loader; throws
// std::runtime_error (or lets a TOML library error through) on the first
// fault.
#ifndef CONFIG_GAME_WIDESCREEN_H
#define CONFIG_GAME_WIDESCREEN_H

#include <toml.hpp>

#include "config/game_config.h"

namespace PSXBrenmarkV4 {

void read_widescreen_tables(const toml::value& doc, GameConfig& g);

}  // namespace PSXBrenmarkV4

#endif
