/*
 * Turns the [[option]] entries of a TOML file into GameOption records, kept in file order. An
 * empty path, a path that does not exist or cannot be examined, and a document without `option`
 * end in an empty list, while a bad entry aborts the whole load by throwing.
 */
#include "config/game_options.h"

#include <limits>
#include <system_error>

#include "config/config_values.h"
#include "config/toml_read.h"

namespace PSXBrenmarkV4 {

GameOptions load_game_options(const std::filesystem::path& path) {
  GameOptions result;
  if (path.empty()) return result;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) return result;

  const toml::value doc = cfg::read_toml_file(path);
  if (!doc.contains("option")) return result;

  for (const toml::value& entry : toml::find<toml::array>(doc, "option")) {
    GameOption o;
    o.name = toml::find<std::string>(entry, "name");
    o.addr = parse_hex(toml::find<std::string>(entry, "addr"),
                       fmt::format("game_options [[option]] '{}' addr", o.name));
    // Outside int32 a size is wrong as it stands, never its low bits.
    const int64_t size = toml::find<int64_t>(entry, "size");
    if (size != 1 && size != 2) cfg::fail("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size);
    o.size = static_cast<int32_t>(size);
    if (auto pc = cfg::find_opt<std::string>(entry, "init_store_pc"))
      o.init_store_pc = parse_hex(*pc, fmt::format("game_options '{}' init_store_pc", o.name));
    // `min` counts only beside `max`: max = 3 alone gives the range 0 to 3, max = -1 alone fails
    // because min falls back to 0, and `min` alone is never read.
    if (auto max = cfg::find_opt<int64_t>(entry, "max")) {
      o.max = *max;
      o.min = cfg::find_opt<int64_t>(entry, "min").value_or(0);
      if (o.max < o.min) cfg::fail("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min);
      o.has_range = true;
    }
    result.options.push_back(std::move(o));
  }
  return result;
}

}  // namespace PSXBrenmarkV4
