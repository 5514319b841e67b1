/* Gamepad mapping store: for one console family at a time, which SDL
 * game-controller input drives each pad action, as one shared default
 * mapping and up to 16 per-pad profiles keyed by the pad's SDL joystick
 * GUID (display name, user-name flag, dead zone in percent, a source per
 * action), kept in an INI file (input.ini for the PlayStation, which the
 * game reads at start). Every change rewrites the file at once: foreign
 * lines stay, the store's own sections are regenerated.
 *
 * A family is known by the address of its description. The first argument
 * of every operation is the description, the second the file path (null
 * means "input.ini"). Launcher thread only. */
#ifndef LAUNCHER_SUPPORT_PAD_BINDS_H
#define LAUNCHER_SUPPORT_PAD_BINDS_H

#ifdef __cplusplus
extern "C" {
#endif

#define BUI_PAD_MAX_STORES 4
#define BUI_PAD_MAX_PROFILES 16
#define BUI_PAD_MAX_ACTIONS 24
#define BUI_PAD_GUID_SIZE 40
#define BUI_PAD_NAME_SIZE 64
#define BUI_PAD_SOURCE_SIZE 48
/* What a hand-edited line lists after its first source, kept for the game
 * (which honours every listed source). */
#define BUI_PAD_TAIL_SIZE 160

/* One family's constant action description. */
typedef struct BuiPadBindsSpec {
  const char* const* action_names;    /* file keys, lower case, in action order */
  const char* const* default_sources; /* a null entry counts as empty */
  int action_count;                   /* at most the first 24 are used */
  int heal_count;                     /* leading actions (the d-pad) healing repairs */
  int default_deadzone;               /* percent */
  int name_column;                    /* 0 or less: the larger of 11 and the longest name */
  const char* seed;                   /* head of a file that has nothing else to keep */
  const char* const* legacy_probes;   /* null-terminated line prefixes, or null */
} BuiPadBindsSpec;

/* Loads the file afresh. */
void bui_pad_binds_init(const BuiPadBindsSpec* spec, const char* path);
void bui_pad_binds_label(const BuiPadBindsSpec* spec, const char* path, const char* guid, int action, char* out,
                         int size);
/* kind 1: SDL controller button `index`; kind 2: SDL axis `index` with "+"
 * or "-" by the sign; any other kind clears the action. */
/* The operations that change something return 1 when the file was
 * replaced, else 0. */
int bui_pad_binds_set(const BuiPadBindsSpec* spec, const char* path, const char* guid, int action, int kind,
                      int index, int sign);
int bui_pad_binds_reset(const BuiPadBindsSpec* spec, const char* path, const char* guid);
int bui_pad_binds_remember(const BuiPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                           int deadzone);
int bui_pad_binds_save_profile(const BuiPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                               int name_custom, int deadzone);
int bui_pad_binds_rename(const BuiPadBindsSpec* spec, const char* path, const char* guid, const char* name);
int bui_pad_binds_delete(const BuiPadBindsSpec* spec, const char* path, const char* guid);
int bui_pad_binds_known_count(const BuiPadBindsSpec* spec, const char* path);
int bui_pad_binds_known_at(const BuiPadBindsSpec* spec, const char* path, int n, char* guid_out, int guid_size,
                           char* name_out, int name_size);
void bui_pad_binds_name(const BuiPadBindsSpec* spec, const char* path, const char* guid, char* out, int size);
int bui_pad_binds_name_is_custom(const BuiPadBindsSpec* spec, const char* path, const char* guid);
int bui_pad_binds_deadzone(const BuiPadBindsSpec* spec, const char* path, const char* guid);

/* The family wrappers bui_<family>_pad_binds_*: each operation with the
 * family's description as its first argument. */
#define BUI_PAD_BINDS_WRAPPERS(family, spec)                                                                       \
  void bui_##family##_pad_binds_init(const char* path) { bui_pad_binds_init(&spec, path); }                         \
  void bui_##family##_pad_binds_label(const char* path, const char* guid, int action, char* out, int size) {         \
    bui_pad_binds_label(&spec, path, guid, action, out, size);                                                       \
  }                                                                                                                  \
  int bui_##family##_pad_binds_set(const char* path, const char* guid, int action, int kind, int index, int sign) {   \
    return bui_pad_binds_set(&spec, path, guid, action, kind, index, sign);                                          \
  }                                                                                                                  \
  int bui_##family##_pad_binds_reset(const char* path, const char* guid) {                                           \
    return bui_pad_binds_reset(&spec, path, guid);                                                                   \
  }                                                                                                                  \
  int bui_##family##_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {        \
    return bui_pad_binds_remember(&spec, path, guid, name, deadzone);                                                \
  }                                                                                                                  \
  int bui_##family##_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,   \
                                            int deadzone) {                                                          \
    return bui_pad_binds_save_profile(&spec, path, guid, name, name_custom, deadzone);                               \
  }                                                                                                                  \
  int bui_##family##_pad_binds_rename(const char* path, const char* guid, const char* name) {                        \
    return bui_pad_binds_rename(&spec, path, guid, name);                                                            \
  }                                                                                                                  \
  int bui_##family##_pad_binds_delete(const char* path, const char* guid) {                                          \
    return bui_pad_binds_delete(&spec, path, guid);                                                                  \
  }                                                                                                                  \
  int bui_##family##_pad_binds_known_count(const char* path) { return bui_pad_binds_known_count(&spec, path); }      \
  int bui_##family##_pad_binds_known_at(const char* path, int n, char* guid_out, int guid_size, char* name_out,      \
                                        int name_size) {                                                             \
    return bui_pad_binds_known_at(&spec, path, n, guid_out, guid_size, name_out, name_size);                         \
  }                                                                                                                  \
  void bui_##family##_pad_binds_name(const char* path, const char* guid, char* out, int size) {                      \
    bui_pad_binds_name(&spec, path, guid, out, size);                                                                \
  }                                                                                                                  \
  int bui_##family##_pad_binds_name_is_custom(const char* path, const char* guid) {                                  \
    return bui_pad_binds_name_is_custom(&spec, path, guid);                                                          \
  }                                                                                                                  \
  int bui_##family##_pad_binds_deadzone(const char* path, const char* guid) {                                        \
    return bui_pad_binds_deadzone(&spec, path, guid);                                                                \
  }

/* Test-only: every store free again. */
void bui_pad_binds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
