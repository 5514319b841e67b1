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
/* A folder to write into, by the same rule: the folders missing on the way
 * are made, each checked to lie inside the run folder once it exists. 1 and
 * its absolute path in out, else 0 (what was made inside stays). */
int debug_run_folder_dir(const char* requested, char* out, size_t size);

/* 1 when requested would pass the rule but for a folder that does not
 * exist: the nearest folder on its way that does exists inside the run
 * folder. Commands then answer their own failure to open the file. */
int debug_run_folder_missing_dir(const char* requested);

/* The refusal of a path outside the rule. */
#define DEBUG_PATH_REFUSED "path refused (relative path inside the run folder only)"

#ifdef __cplusplus
}
#endif

#endif
