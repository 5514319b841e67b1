/* Mod runtime: applies the committed plan while the game runs. */
#ifndef PSX_MODS_MOD_RUNTIME_H
#define PSX_MODS_MOD_RUNTIME_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called first in every dispatch: patches the executable once at the
 * plan's trigger address. */
void mod_runtime_on_dispatch(uint32_t address);
/* Re-applies the active mods' state after a savestate load. */
void mod_runtime_on_savestate_loaded(void);
/* Called once per vblank: runs the plugins' vblank functions. */
void mod_runtime_on_vblank(void);
/* Called by the interpreter's router on every routed entry: runs the
 * function-entry plugins registered for addr. */
void psx_mod_function_entry(CPUState* cpu, uint32_t addr);
/* Called after every successful disc read: applies the plan's disc writes
 * and overlays that fall in this sector, in place. raw 0: user-data space
 * (size 2048); raw 1: raw image space (size 2352). */
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* sector, int size);
/* Start-up: arms disc-sector patching once the disc is open. */
void mod_runtime_enable_disc_patches(void);
/* Start-up: calls the activation function of every plugin of the plan. */
void mod_runtime_activate_plugins(void);

#ifdef __cplusplus
}

#include <filesystem>
#include <string>

namespace PSXBrenmarkV4 {

/* Start-up: resets the mod runtime for the game (id, entry address, boot
 * executable) on the mods folder. False with *error filled when the mods
 * cannot be used; the run then goes on without them. */
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t entry_address, const std::filesystem::path& executable_path,
                            std::string& error);
/* Resolves the selection against the chosen disc, saves the selection and
 * makes the plan active; false with *error on failure. */
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error);
/* Drops every mod effect for a vanilla netplay session (one stdout line). */
bool mod_runtime_clear_for_netplay(std::string* error);
/* The derived disc image to mount instead of the chosen one ("": none). */
std::filesystem::path mod_runtime_effective_disc_path();

}  // namespace PSXBrenmarkV4
#endif

#endif
