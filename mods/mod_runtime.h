/* Mod runtime: the one object that turns the persisted mod selection into the
 * plan in force for a session (initialise, commit, netplay clear), and the
 * hooks through which that plan takes effect while the game runs (the
 * dispatch, vblank and sector hooks registered with the console when it
 * initialises). Every hook does nothing until a plan is active, so callers
 * call them unconditionally. Main thread only. */
#ifndef PSX_MODS_MOD_RUNTIME_H
#define PSX_MODS_MOD_RUNTIME_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* First in every dispatch: at the plan's trigger (the game's entry, any
 * segment) the executable's guards are compared and its writes made, once
 * per commit. */
void mod_runtime_on_dispatch(uint32_t address);
/* First after a savestate load: the executable writes made again (or, for a
 * plan still waiting, once the restored bytes are stock or planned). */
void mod_runtime_on_savestate_loaded(void);
/* Start-up: arms disc-sector patching once the drive and disc are set up. */
void mod_runtime_enable_disc_patches(void);
/* Start-up, once after the commit: every plugin's activation function. */
void mod_runtime_activate_plugins(void);
/* Every vblank, before its interrupt: every plugin's vblank function. */
void mod_runtime_on_vblank(void);
/* After every successful disc read: the plan's disc writes and overlays that
 * fall in the sector, in place. raw 0: user data (size 2048); raw 1: a raw
 * sector (size 2352), whose Form 1 user data gets the user-space patches
 * too. */
void mod_runtime_patch_disc_sector(uint32_t sector, int raw, uint8_t* buffer, uint32_t size);

#ifdef __cplusplus
}

#include <filesystem>
#include <string>

struct BrenmarkLauncherCModProvider;

namespace PSXBrenmarkV4 {

/* Start-up: resets the runtime for the game (id, entry pc, executable) on
 * the mods folder. False with *error set when the catalog cannot be read;
 * the run then goes on without mods. */
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t trigger_address, const std::filesystem::path& executable_path,
                            std::string* error);
/* Resolves the selection against the game and the disc, checks the stock
 * bytes under disc overlays, prepares the derived disc, saves the selection
 * and makes the plan active. False with *error set; the plan in force then
 * stays. True without effect before a successful initialise. */
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error);
/* Drops every mod effect for a vanilla netplay session; always true. */
bool mod_runtime_clear_for_netplay(std::string* error);
/* The plan id in force ("" without a plan). */
std::string mod_runtime_fingerprint();
/* The derived disc image to mount instead of the chosen one ("": none). */
std::filesystem::path mod_runtime_effective_disc_path();
/* The launcher's provider table (static, never changes). */
const BrenmarkLauncherCModProvider* mod_runtime_launcher_provider();

}  // namespace PSXBrenmarkV4
#endif

#endif
