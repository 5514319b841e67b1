/* The setup dialog's gates and build-tools step, and the PLAY gate: when
 * setup may finish, when a BIOS regeneration may start (and what blocks it),
 * when the game may launch, and the toolchain install or reuse. */
#ifndef PSX_LAUNCHER_LAUNCHER_SETUP_H
#define PSX_LAUNCHER_LAUNCHER_SETUP_H

#include <stdbool.h>

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The dialog only confirms the media: a setup host, setup not required, and
 * a prepare or generate hook. */
bool launcher_model_setup_media_confirm_only(const LauncherModel* m);
/* With a setup host, BIOS choice and a chosen BIOS: whether it needs a
 * rebuild; else 0. */
int launcher_model_setup_needs_bios_regen(const LauncherModel* m);
/* Null unless a regeneration is wanted; then the first reason it cannot
 * start, or null. */
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
int launcher_model_can_start_bios_regen(const LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
int launcher_model_can_finish_setup(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
int launcher_model_can_launch(const LauncherModel* m);
bool launcher_model_netplay_disc_ok(const LauncherModel* m);

bool launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_start_ensure_toolchain(LauncherModel* m);

#ifdef __cplusplus
}
#endif

#endif
