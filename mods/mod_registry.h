// The registry of code built into the executable that mods may name: the
// release-channel words of packages and features.
#ifndef PSX_MODS_MOD_REGISTRY_H
#define PSX_MODS_MOD_REGISTRY_H

#include <string>

#include "mods/mod_records.h"

namespace PSXBrenmarkV4 {

// "stable", "experimental" or "developer"; an unknown value reads as stable.
const char* mod_channel_name(ModChannel channel);

// Exactly one of the three words (case-sensitive) sets channel; any other
// text leaves it untouched and gives false.
bool mod_channel_from_name(const std::string& name, ModChannel& channel);

}  // namespace PSXBrenmarkV4

#endif
