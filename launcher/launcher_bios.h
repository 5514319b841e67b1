/* The launcher's BIOS choice: status, requests, the switch confirmation and
 * its revert. */
#ifndef PSX_LAUNCHER_LAUNCHER_BIOS_H
#define PSX_LAUNCHER_LAUNCHER_BIOS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Re-reads the chosen BIOS's status into bios_ok, bios_crc_warning,
 * bios_needs_rebuild and bios_message. */
void launcher_model_refresh_bios_status(LauncherModel* m);

#ifdef __cplusplus
}
#endif

#endif
