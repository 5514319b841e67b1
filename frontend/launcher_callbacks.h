/* The checks the launcher asks of the runtime while the player chooses: is
 * this disc image the game, can this BIOS file be used, what does this
 * memory card hold. Each fills the caller's record and returns 1, or 0 (the
 * record untouched) for unusable arguments; none prints or throws. They read
 * the expected disc the launcher phase sets (g_lnch_*). UI thread. */
#ifndef PSX_FRONTEND_LAUNCHER_CALLBACKS_H
#define PSX_FRONTEND_LAUNCHER_CALLBACKS_H

#include "launcher/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

int ae_disc_verify(const char* path, BrenmarkLauncherCDiscVerify* out);
/* The empty path asks whether the built-in open BIOS will do. */
int ae_bios_verify(const char* path, BrenmarkLauncherCBiosVerify* out);
int ae_memcard_inspect(const char* path, BrenmarkLauncherCMemcard* out);

#ifdef __cplusplus
}
#endif

#endif
