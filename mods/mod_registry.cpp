/*
 * Keeps two maps for the life of the process, one from plugin id to its pair of functions, one
 * from resolver id to a callable. The C entry points at the end turn a plain string and function
 * pointer into the same registration calls C++ code uses. Both plugin kinds share one register and
 * one invoke helper, told apart by a pointer to member. Channel words are converted separately and
 * touch neither map.
 */
#include "mods/mod_registry.h"

#include <map>
#include <utility>

#include "psx_mod_plugin.h"
#include "mods/mod_values.h"

namespace PSXBrenmarkV4 {

namespace {

struct RegisteredPlugin {
  ModPluginFunction activation = nullptr;
  ModPluginFunction vblank = nullptr;
};

// Created on first use, whichever static constructor or call comes first.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
  static std::map<std::string, ModBuiltinResolver> resolvers;
  return resolvers;
}

// The slot picks the kind, so one id can hold an activation and a vblank function, registered in
// either order.
bool register_plugin(const std::string& id, ModPluginFunction function, ModPluginFunction RegisteredPlugin::*slot) {
  if (!valid_mod_id(id) || !function) return false;
  // Indexing creates a missing entry with both pointers null; the checks above come first so that
  // a refused call leaves no empty entry behind.
  ModPluginFunction& entry = registered_plugins()[id].*slot;
  if (entry) return false;
  entry = function;
  return true;
}

// An unknown id, or one registered only for the other kind, does nothing.
void invoke_plugin(const std::string& id, ModPluginFunction RegisteredPlugin::*slot) {
  const auto& plugins = registered_plugins();
  const auto it = plugins.find(id);
  if (it != plugins.end() && it->second.*slot) (it->second.*slot)();
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, ModPluginFunction function) {
  return register_plugin(id, function, &RegisteredPlugin::activation);
}

bool mod_register_vblank_plugin(const std::string& id, ModPluginFunction function) {
  return register_plugin(id, function, &RegisteredPlugin::vblank);
}

bool mod_plugin_registered(const std::string& id) {
  const auto& plugins = registered_plugins();
  const auto it = plugins.find(id);
  return it != plugins.end() && (it->second.activation || it->second.vblank);
}

void mod_invoke_activation_plugin(const std::string& id) { invoke_plugin(id, &RegisteredPlugin::activation); }

void mod_invoke_vblank_plugin(const std::string& id) { invoke_plugin(id, &RegisteredPlugin::vblank); }

void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
  if (!valid_mod_id(id) || !resolver) return false;
  // emplace keeps an existing entry, so a duplicate id gives false and the first resolver stays.
  return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

// The pointer refers into the map: later registrations leave it valid, clearing the resolvers does
// not.
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id) {
  const auto& resolvers = builtin_resolvers();
  const auto it = resolvers.find(id);
  return it == resolvers.end() ? nullptr : &it->second;
}

void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

const char* mod_channel_name(ModChannel channel) {
  switch (channel) {
    case ModChannel::experimental:
      return "experimental";
    case ModChannel::developer:
      return "developer";
    default:
      return "stable";
  }
}

bool mod_channel_from_name(const std::string& name, ModChannel& channel) {
  static constexpr ModChannel kChannels[] = {ModChannel::stable, ModChannel::experimental, ModChannel::developer};
  // Comparing against mod_channel_name keeps both directions in step; "Stable" matches none and
  // gives false.
  for (const ModChannel c : kChannels) {
    if (name == mod_channel_name(c)) {
      channel = c;
      return true;
    }
  }
  return false;
}

}  // namespace PSXBrenmarkV4

// The null test must come first, since building a std::string from a null pointer is undefined.
extern "C" int psx_mod_register_activation_plugin(const char* id, void (*function)(void)) {
  return id && PSXBrenmarkV4::mod_register_activation_plugin(id, function) ? 1 : 0;
}

extern "C" int psx_mod_register_vblank_plugin(const char* id, void (*function)(void)) {
  return id && PSXBrenmarkV4::mod_register_vblank_plugin(id, function) ? 1 : 0;
}
