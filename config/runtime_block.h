// Reader of game.toml's runtime tables into RuntimeConfig (internal to the
// game.toml loader).
#ifndef CONFIG_RUNTIME_BLOCK_H
#define CONFIG_RUNTIME_BLOCK_H

#include <toml.hpp>

#include <filesystem>

#include "config/runtime_config.h"

namespace PSXBrenmarkV4 {

// `root` is the whole document. Throws std::runtime_error at the first value
// out of range; wrong TOML types raise the library's own errors.
RuntimeConfig parse_runtime_block(const toml::value& root,
                                  const std::filesystem::path& project_root);

}  // namespace PSXBrenmarkV4

#endif
