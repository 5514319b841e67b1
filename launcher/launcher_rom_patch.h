/* A cartridge game's patch file: chosen, switched, and prepared before play
 * into a checked copy in the patch cache, named by the SHA-1 of the game and
 * of the patch, which then stands in for the game. */
#ifndef PSX_LAUNCHER_LAUNCHER_ROM_PATCH_H
#define PSX_LAUNCHER_LAUNCHER_ROM_PATCH_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
/* 1 when the game may start (the patched copy is ready, or there is nothing
 * to prepare); 0 with patch_message saying why. */
int launcher_model_prepare_rom_patch(LauncherModel* m);

#ifdef __cplusplus
}
#endif

#endif
