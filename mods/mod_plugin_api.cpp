// The plugin interface: settings of the plan in force, guest memory, mod
// memory blocks, display geometry and function-entry hooks.
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_runtime_state.h"
#include "psx_mod_plugin.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/host_hooks.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

namespace PSXBrenmarkV4 {
namespace {

// A text result is delivered whole or not at all.
int deliver(const std::string& text, char* out, unsigned out_size) {
  // The size test leaves room for the terminator: an 8-byte buffer takes at most 7 characters.
  // Empty text also returns 0, so a caller cannot tell an empty value from an absent one.
  if (text.empty() || text.size() >= out_size) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// Runs before the argument checks, so it must accept a null or zero-sized buffer itself. Clearing
// first means that a call which fails later leaves an empty string, not the caller's old contents.
void clear_out(char* out, unsigned out_size) {
  if (out && out_size) out[0] = '\0';
}

bool plan_in_force(const RuntimeMods& rt) { return rt.initialized && rt.active.ok; }

struct FunctionEntryPlugin {
  std::string name;
  uint32_t address;
  PsxModFunctionEntryCallback callback;
};

// A function-local static is built on first use, so plugins can register from static initializers
// in other files whatever order those run in.
std::vector<FunctionEntryPlugin>& function_entry_plugins() {
  static std::vector<FunctionEntryPlugin> plugins;
  return plugins;
}

}  // namespace
}  // namespace PSXBrenmarkV4

using namespace PSXBrenmarkV4;

extern "C" {

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* out,
                         unsigned out_size) {
  clear_out(out, out_size);
  if (!out || !package_id || !feature_id || !option_id || out_size == 0) return 0;
  const RuntimeMods& rt = mod_runtime();
  if (!plan_in_force(rt)) return 0;
  // From the selection, not the plan: any selected package can be read.
  return deliver(rt.manager.feature_option_value(package_id, feature_id, option_id), out, out_size);
}

int psx_mod_current_resource_path(const char* resource_id, char* out, unsigned out_size) {
  clear_out(out, out_size);
  if (!resource_id || !*resource_id || !out || out_size == 0) return 0;
  const RuntimeMods& rt = mod_runtime();
  // The caller is known only through current_plugin; while that is null the lookup returns 0.
  const ModResolution::Plugin* caller = rt.current_plugin;
  if (!plan_in_force(rt) || !caller) return 0;
  for (const ModResolution::Resource& r : rt.active.resources) {
    // Package and feature must match as well as the id, so a plugin sees its own feature's
    // resources even where another feature uses the same id.
    if (r.package == caller->package && r.feature == caller->feature && r.id == resource_id) {
      return deliver(r.path.string(), out, out_size);
    }
  }
  return 0;
}

uint8_t psx_mod_read_byte(uint32_t address) { return static_cast<uint8_t>(psx_read_byte(address)); }
uint16_t psx_mod_read_half(uint32_t address) { return static_cast<uint16_t>(psx_read_half(address)); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
void psx_mod_write_byte(uint32_t address, uint8_t value) { psx_write_byte(address, value); }
void psx_mod_write_half(uint32_t address, uint16_t value) { psx_write_half(address, value); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

// For words the guest will execute: besides the store, it marks the four bytes as changed code.
// The mask drops the top three address bits, so 0x80012340 and its uncached mirror 0xA0012340 both
// mark 0x00012340.
void psx_mod_write_code_word(uint32_t address, uint32_t value) {
  psx_write_word(address, value);
  dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
  return psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
  return psx_mod_gpu_dma_memory_alloc(size, alignment);
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }

// A zero or negative width is reported as 0, so it cannot turn into a huge unsigned number.
uint32_t psx_mod_display_width(void) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.width > 0 ? static_cast<uint32_t>(info.width) : 0;
}

uint32_t psx_mod_display_height(void) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.height > 0 ? static_cast<uint32_t>(info.height) : 0;
}

// Returns 0 for missing arguments, address 0 or a name already registered at that address. One
// name may hook several addresses, and several names may share one.
int psx_mod_register_function_entry_plugin(const char* name, uint32_t address, PsxModFunctionEntryCallback callback) {
  if (!name || !*name || address == 0 || !callback) return 0;
  auto& plugins = function_entry_plugins();
  for (const FunctionEntryPlugin& p : plugins) {
    if (p.address == address && p.name == name) return 0;
  }
  plugins.push_back({name, address, callback});
  // Set after the entry is stored, so the hook is not installed by this function until there is
  // something to call.
  psx_host_set_mod_function_entry_hook(psx_mod_function_entry);
  return 1;
}

// Calls every callback registered for the address, in registration order.
void psx_mod_function_entry(CPUState* cpu, uint32_t address) {
  if (!cpu) return;
  const auto& plugins = function_entry_plugins();
  // Entries a callback adds are called from the next dispatch on; indexes
  // stay valid while the list grows.
  const size_t count = plugins.size();
  for (size_t i = 0; i < count; ++i) {
    if (plugins[i].address == address) plugins[i].callback(cpu, address);
  }
}

}  // extern "C"
