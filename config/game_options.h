// game_options.toml: the guest RAM values (one or two bytes at fixed
// addresses) that the runtime carries from one run to the next.
#ifndef CONFIG_GAME_OPTIONS_H
#define CONFIG_GAME_OPTIONS_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXBrenmarkV4 {

struct GameOption {
  std::string name;  // also its key in the value file
  uint32_t addr = 0;
  int32_t size = 1;  // 1 or 2 bytes
  uint32_t init_store_pc = 0;
  bool has_range = false;  // max was given
  int64_t min = 0;
  int64_t max = 0;
};

struct GameOptions {
  std::vector<GameOption> options;  // file order
};

// An empty path or a missing file gives no options; anything wrong with an
// existing file throws (the TOML library's errors pass through; ours start
// with "game_options").
GameOptions load_game_options(const std::filesystem::path& path);

}  // namespace PSXBrenmarkV4

#endif
