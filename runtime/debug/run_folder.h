/* Files that debug requests name for writing stay inside the run folder
 * (the current working directory, where the reports go). */
#ifndef PSX_DEBUG_RUN_FOLDER_H
#define PSX_DEBUG_RUN_FOLDER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 and the absolute path in out when requested is non-empty, relative,
 * has no ".." component and, links followed, names a file inside the run
 * folder (its folder must exist); 0 otherwise. */
int debug_run_folder_path(const char* requested, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
