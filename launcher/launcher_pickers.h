/* The launcher's native file and folder pickers (zenity, else kdialog; the
 * screens fall back to their built-in browser when neither is installed),
 * with a default title per kind and an extension test that refuses, with a
 * message box, a file matching none of the caller's patterns. A chosen path
 * that does not fit the caller's buffer is never cut: the picker reports a
 * bad buffer and leaves it empty. UI thread only. */
#ifndef PSX_LAUNCHER_LAUNCHER_PICKERS_H
#define PSX_LAUNCHER_LAUNCHER_PICKERS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Text of the refusal box. */
#define LAUNCHER_PICKER_REFUSAL                                                                                  \
  "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation " \
  "discs, select the .cue sheet)."

/* 1 when zenity or kdialog is on PATH. */
int launcher_native_file_picker_available(void);

/* "Select game file", any file. */
int launcher_pick_rom(char* buffer, size_t size);
/* title null: "Select folder". */
int launcher_pick_folder(const char* title, char* buffer, size_t size);
/* title null: "Select file". 1 chosen, 0 cancelled or refused, -1 unusable
 * buffer or a path longer than it. Patterns such as "*.cue"; "*" and "*.*"
 * take any file. */
int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* filter_description, char* buffer, size_t size);
/* launcher_try_pick_file gave 1. */
int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* filter_description, char* buffer, size_t size);
/* title null: "Save file"; the dialog asks before replacing a file. */
int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* filter_description, char* buffer, size_t size);

/* Headless runs show no refusal box (its stderr line stays). */
void launcher_pickers_set_headless(int headless);

#ifdef __cplusplus
}
#endif

#endif
