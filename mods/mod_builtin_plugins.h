// The plugins built into the executable: "psx.fast-loading", "psx.cd-speed",
// "psx.pgxp" and "psx.bezel", activation functions only.
#ifndef PSX_MODS_MOD_BUILTIN_PLUGINS_H
#define PSX_MODS_MOD_BUILTIN_PLUGINS_H

#include <cstdint>

namespace PSXBrenmarkV4 {

// Registers the four; later calls do nothing. Made before the first
// resolution (a static library never links a unit that holds only static
// constructors).
void mod_register_builtin_plugins();

// A count option as the plugins read it: decimal with optional blanks and
// sign before it, saturating to 32 bits, used only when the whole text is a
// number above 0; else fallback.
int32_t mod_builtin_count(const char* text, bool read, int32_t fallback);

}  // namespace PSXBrenmarkV4

#endif
