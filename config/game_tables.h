// Readers of the game.toml tables beside [game]: [recompiler] with its
// patches, [netplay], [video] offer_vulkan, data_shards, [load_accel.vsync_query].
// Internal to the game.toml loader; each throws std::runtime_error on a fault.
#ifndef CONFIG_GAME_TABLES_H
#define CONFIG_GAME_TABLES_H

#include <toml.hpp>

#include <string>

#include "config/game_config.h"

namespace PSXBrenmarkV4 {

void read_netplay_table(const toml::value& doc, GameConfig& g);
// `boot_file` is the exe/rom string as written (source of the default out_stem).
void read_recompiler_table(const toml::value& doc, const std::string& boot_file, GameConfig& g);
void read_video_offer(const toml::value& doc, GameConfig& g);
void read_data_shards(const toml::value& doc, GameConfig& g);
void read_recompiler_function_lists(const toml::value& doc, GameConfig& g);
void read_load_accel(const toml::value& doc, GameConfig& g);

}  // namespace PSXBrenmarkV4

#endif
