/* One key of one section of an INI file, written in place: every other
 * line, comment and section stays as it was (but for the key's stale later
 * lines), line endings become line feeds. Headers and key lines are
 * recognised as the store's reader reads them (the INI walk, or the game's
 * [KeyMap] walk), so the line written is the one that reader takes. The
 * launcher's hotkeys and the NES and Super Nintendo bindings are written
 * through it. */
#ifndef LAUNCHER_SUPPORT_INI_KV_WRITE_H
#define LAUNCHER_SUPPORT_INI_KV_WRITE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sets "key = value" (a null value is empty) in the first section named
 * `section`, replacing the key's line, or else its "#"-commented line, or
 * inserting it after the section's last non-blank line; a missing section
 * is appended. Later lines setting the
 * key, there or in a later section of the same name, are removed, so a
 * reader that keeps a key's last line (the game's) reads the value written.
 * A missing file is created; a file that exists but cannot be read whole,
 * or that the user may not write, is left alone. Returns 1 when the file
 * was replaced, else 0. Lines are taken as the INI walk takes them (white
 * space trimmed), section and key names as the launcher's readers compare
 * them (ASCII case ignored, up to a NUL). */
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

/* The same for a store whose reader takes a section only by its exact name
 * (the NES bindings): a header matches `section` byte for byte, so a value
 * is never written into a section that reader passes over; keys in any
 * case. */
int launcher_ini_kv_write_exact(const char* path, const char* section, const char* key, const char* value);

/* The same for the [KeyMap] section of config.ini, whose reader is the
 * game's: its lines are taken as the game's walk takes them (a carriage
 * return before "=" trimmed, a name compared up to a NUL). */
int launcher_ini_kv_write_keymap(const char* path, const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#endif
