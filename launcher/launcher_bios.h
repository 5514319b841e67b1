/* The launcher's BIOS choice: the chosen file's status, a request for a new
 * one (a retail image this build lacks is staged, confirmed outside the setup
 * dialog or switched at once with a revert inside it), the "BIOS not ready to
 * Play" prompt and generate and rebuild for the chosen BIOS. A switch is
 * committed only by a successful build and undone on every failure. Paths
 * are made absolute and compared exactly: another letter case is another
 * file. */
#ifndef PSX_LAUNCHER_LAUNCHER_BIOS_H
#define PSX_LAUNCHER_LAUNCHER_BIOS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Re-reads the chosen BIOS's status into bios_ok, bios_crc_warning,
 * bios_needs_rebuild and bios_message. */
void launcher_model_refresh_bios_status(LauncherModel* m);
/* Stores the path (empty: the built-in open BIOS) without a check, drops a
 * staged or pending switch, refreshes the status and writes the sidecars. */
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
/* The player picked a BIOS file (empty: the built-in open BIOS). */
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
/* 1 when the chosen BIOS keeps an otherwise playable game from starting. */
int launcher_model_bios_blocks_play(const LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
void launcher_model_bios_play_use_openbios(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);

/* Restores the BIOS a pending switch replaced (status and sidecars too). */
void lm_bios_revert_uncommitted(LauncherModel* m);
/* Generate and rebuild for the chosen BIOS. */
void lm_bios_kick_generate(LauncherModel* m);

#ifdef __cplusplus
}
#endif

#endif
