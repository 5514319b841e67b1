/* The launcher model's features for the other console families it serves:
 * Transfer Pak cartridges, battery-save import and clearing, MSU-1 audio and
 * its ROM patch, the solar sensor, integer scaling, high-definition packs, a
 * cartridge game's password and the light-gun options. Each is guarded by the
 * configuration's offer; this system's host offers none of them. User files
 * are replaced through a temporary and a rename, and a save is imported or
 * cleared only after a complete backup. */
#ifndef PSX_LAUNCHER_LAUNCHER_CONSOLES_H
#define PSX_LAUNCHER_LAUNCHER_CONSOLES_H

#include <stdbool.h>

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

void launcher_model_set_tpak_rom(LauncherModel* m, int slot, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int slot, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int slot);
bool launcher_model_tpak_enabled(const LauncherModel* m, int slot);
void launcher_model_toggle_tpak(LauncherModel* m, int slot);

/* Backs the battery save up as "<save>.bak", then copies file over it. */
void launcher_model_import_sram(LauncherModel* m, const char* file);
/* Backs the battery save up, then deletes it. */
void launcher_model_clear_sram(LauncherModel* m);

void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir);
/* Writes the game patched with the MSU-1 pack's IPS patch beside it and
 * makes that copy the game. */
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);

void launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void launcher_model_set_solar_country(LauncherModel* m, const char* text);
void launcher_model_set_solar_source(LauncherModel* m, int value);
void launcher_model_set_solar_manual_step(LauncherModel* m, int value);
void launcher_model_set_solar_full_sun(LauncherModel* m, int value);

void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir);

/* Stores a password: twelve digits 1-8 as the save file's record, or the
 * text as the password text file's line; then reloads the shown password. */
void launcher_model_password_commit(LauncherModel* m, const char* text);

void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);

#ifdef __cplusplus
}
#endif

#endif
