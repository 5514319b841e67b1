/* The files that remember the player's choices: "rom.cfg" (the game),
 * "disc.cfg" (the disc, or every disc of a set, one a line) and "bios.cfg"
 * (a chosen BIOS file; an empty line for the built-in open BIOS, where the
 * player may choose one), in the working folder, the running executable's
 * folder and the newly built executable's (there a path inside the folder
 * relative to it), then the host's persist hook. They are line files: a path
 * holding a line break is not written. */
#ifndef PSX_LAUNCHER_LAUNCHER_SIDECARS_H
#define PSX_LAUNCHER_LAUNCHER_SIDECARS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the three sidecars and calls persist_setup_discs (a set of more
 * than one disc) or persist_setup; returns the hook's result, 0 without one. */
int lm_persist_setup_sidecars(LauncherModel* m);

/* Writes the lines, each ended by a line feed, as dir/name, or removes the
 * file when count is 0; dir "" is the working folder. A joined path of 1,100
 * characters or more is skipped. */
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* const* lines, int count);

#ifdef __cplusplus
}
#endif

#endif
