/* Key names of the binding files: the one reader that turns a key name into
 * a key code and the one writer that names a code, shared by the game's
 * keyboard bindings and every launcher binding store.
 *
 * Key codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons 1..5. */
#ifndef CONFIG_KEY_NAMES_H
#define CONFIG_KEY_NAMES_H

#ifdef __cplusplus
extern "C" {
#endif

#define KEY_CODE_MOUSE_FIRST 513
#define KEY_CODE_MOUSE_LAST 517

/* The alias sets a reader accepts after SDL's own names: the game's whole
 * set (Alt keys and mouse buttons included), or the common one of the NES
 * and two-player files. */
enum KeyAliasSet { KEY_ALIASES_FULL = 0, KEY_ALIASES_COMMON = 1 };

/* Key code of a key name: empty gives 0; SDL's scancode names (any case)
 * first, then the set's lower-cased aliases; anything else 0. */
int key_name_to_code(const char* name, int alias_set);

/* The game's reader (the whole alias set). */
int name_to_scancode(const char* name);

/* SDL's name of a scancode, or null for 0, a code SDL has no name for and
 * codes outside the scancode range. */
const char* key_code_sdl_name(int code);

/* The name a binding file writes: "None" for 0 and unnamed codes, "Mouse1"
 * to "Mouse5" for 513..517, else SDL's name. Static text. */
const char* key_code_name(int code);

#ifdef __cplusplus
}
#endif

#endif
