// The player's mod choices in state.toml in the mods root: the catalog's
// load_state and save_state (declared with ModPackageManager) and the
// quoting of the texts the writer puts in it.
#ifndef PSX_MODS_MOD_STATE_H
#define PSX_MODS_MOD_STATE_H

#include <string>

namespace PSXBrenmarkV4 {

// A TOML basic string that reads back as exactly text: line feed, carriage
// return, double quote and backslash escaped, the other control bytes and
// 0x7F as \u00XX, everything else as it stands.
std::string quote_toml(const std::string& text);

}  // namespace PSXBrenmarkV4

#endif
