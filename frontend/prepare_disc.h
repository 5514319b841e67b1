/* The launcher's "Convert 2448-byte dump…" job: tools/prepare_disc.py (found
 * from the executable's folder upward) turns a raw 2,448-byte-per-sector
 * dump into a MODE2/2352 .bin with its .cue under qern/ beside the script.
 * Runs on the launcher's worker thread. */
#ifndef PSX_FRONTEND_PREPARE_DISC_H
#define PSX_FRONTEND_PREPARE_DISC_H

#include <stddef.h>

#include "launcher/launcher_records.h"

/* The title of the two files the converter writes: TITLE " (USA).cue" and
 * TITLE " (USA).bin". */
#define PSX_PREPARE_DISC_TITLE "Qern"
/* The script, relative to the folder that holds it. */
#define PSX_PREPARE_DISC_SCRIPT "tools/prepare_disc.py"

#ifdef __cplusplus
extern "C" {
#endif

/* A job function: 1 with the prepared disc's path in out_path; 0 with the
 * reason in message (when given). The progress arguments are not used. The
 * converter runs as a child of its own process group, which
 * host_stop_children() ends. */
int ae_prepare_disc(const char* source, char* out_path, size_t out_size, char* message, size_t message_size,
                    BrenmarkLauncherCProgressFn progress, void* context);

#ifdef __cplusplus
}
#endif

#endif
