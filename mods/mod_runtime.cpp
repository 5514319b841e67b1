#include "mods/mod_runtime.h"

#include <cstdio>

// The mod runtime is not built yet: no plan is ever committed.

extern "C" {

void mod_runtime_on_dispatch(uint32_t) {}
void mod_runtime_on_vblank(void) {}
void mod_runtime_on_savestate_loaded(void) {}
void psx_mod_function_entry(CPUState*, uint32_t) {}
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, int) {}
void mod_runtime_enable_disc_patches(void) {}
void mod_runtime_activate_plugins(void) {}

}  // extern "C"

namespace PSXBrenmarkV4 {

bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t,
                            const std::filesystem::path&, std::string&) {
  return true;
}

bool mod_runtime_commit(const std::filesystem::path&, std::string*) { return true; }

bool mod_runtime_clear_for_netplay(std::string*) {
  std::printf("psxbrenmark: mods cleared for netplay (vanilla session)\n");
  return true;
}

std::filesystem::path mod_runtime_effective_disc_path() { return {}; }

}  // namespace PSXBrenmarkV4
