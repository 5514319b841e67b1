/* The launcher's native file and folder pickers (zenity, else kdialog; the
 * screens fall back to their built-in browser when neither is installed),
 * with a default title per kind and an extension test that refuses, with a
 * message box, a file matching none of the caller's patterns. A chosen path
 * the launcher cannot use is refused with its reason (launcher_pick_refusal)
 * and the buffer left empty: one that does not fit the caller's buffer is
 * never cut (it would name another file), and one that is not UTF-8 is never
 * taken (settings.toml, which keeps the choices, is UTF-8 text). UI thread
 * only. */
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

/* Reasons a picked path is refused. */
#define LAUNCHER_PICK_NOT_UTF8                                                                                     \
  "That file's name is not UTF-8 text, so the launcher cannot keep it in its settings. Rename the file (or its " \
  "folder) or choose another."
#define LAUNCHER_PICK_TOO_LONG \
  "That path is too long for the launcher to use. Move the file to a shorter path or choose another."

/* Null when path can be taken into a buffer of size bytes, else the reason
 * it is refused. */
const char* launcher_pick_problem(const char* path, size_t size);
/* Why the last dialog shown had its path refused; "" after any other outcome. */
const char* launcher_pick_refusal(void);

/* 1 when zenity or kdialog is on PATH. */
int launcher_native_file_picker_available(void);

/* The pickers below return 1 for a usable path, 0 otherwise (a refused path
 * leaves its reason in launcher_pick_refusal). */
/* "Select game file", any file. */
int launcher_pick_rom(char* buffer, size_t size);
/* title null: "Select folder". */
int launcher_pick_folder(const char* title, char* buffer, size_t size);
/* title null: "Select file". 1 chosen, 0 cancelled or refused for its type,
 * -1 an unusable buffer or a path the launcher cannot use (its reason in
 * launcher_pick_refusal). Patterns such as "*.cue"; "*" and "*.*" take any
 * file. */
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
