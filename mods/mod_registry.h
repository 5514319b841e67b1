// The registry of code built into the executable that mods may name:
// plugins (an activation and a vblank function per id), built-in resolvers,
// and the release-channel words of packages and features. Ids follow the
// package-id rule; the first registration of a kind wins. Registration is
// complete before the first resolution.
#ifndef PSX_MODS_MOD_REGISTRY_H
#define PSX_MODS_MOD_REGISTRY_H

#include <string>

#include "mods/mod_records.h"
#include "mods/mod_resolution.h"

namespace PSXBrenmarkV4 {

using ModPluginFunction = void (*)(void);

// False for a bad id, a null function or a second function of that kind.
bool mod_register_activation_plugin(const std::string& id, ModPluginFunction function);
bool mod_register_vblank_plugin(const std::string& id, ModPluginFunction function);
// An entry with either function.
bool mod_plugin_registered(const std::string& id);
// Calls the function of that kind when there is one.
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_clear_plugins_for_tests();

// False for a bad id, an empty callable or an id already taken.
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
// The resolver of that id, or null.
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id);
void mod_clear_builtin_resolvers_for_tests();

// "stable", "experimental" or "developer"; an unknown value reads as stable.
const char* mod_channel_name(ModChannel channel);

// Exactly one of the three words (case-sensitive) sets channel; any other
// text leaves it untouched and gives false.
bool mod_channel_from_name(const std::string& name, ModChannel& channel);

}  // namespace PSXBrenmarkV4

#endif
