/* The constant profile of each console family the launcher serves: buttons,
 * ports, pad modes, media, pictures, panels and file patterns. One profile is
 * chosen at the model's start from the configuration's console name. */
#ifndef PSX_LAUNCHER_SYSTEM_PROFILE_H
#define PSX_LAUNCHER_SYSTEM_PROFILE_H

#include "launcher/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

/* One selectable pad mode: its id, label and the buttons it uses. */
typedef struct LauncherPadMode {
  int id;
  const char* label;
  int button_count;
} LauncherPadMode;

typedef struct LauncherSystemProfile {
  const char* id;           /* "psx", "snes", ... */
  const char* display_name; /* "PLAYSTATION" */
  const char* media_noun;   /* "Disc", "ROM" */
  const char* const* console_names; /* names that select it, null-terminated */
  const char* const* button_names;  /* in button-index order */
  int button_count;
  int max_players; /* port limit */
  int key_slots;    /* key slots per button: 2 for "psx" and "n64", else 0 (one) */
  int pad_bindings; /* the family keeps gamepad bindings of its own */
  const int* layout; /* button indices by column, or null */
  int layout_columns;
  int layout_per_column;
  const LauncherPadMode* pad_modes; /* null: 1 analog, 2 digital */
  int pad_mode_count;
  int ws_cells;   /* the widescreen cell setting applies */
  int disc_media; /* 1: the game is a disc image judged by the disc verdict */
  /* Used when the configuration has no disc check or it fails; none here. */
  int (*verify_fallback)(LauncherModel* model, BrenmarkLauncherCDiscVerify* out);
  /* Fills the slot's block mask when it returns non-zero; none here. */
  int (*memcard_hook)(LauncherModel* model, int slot);
  const char* const* screen_kinds; /* null: the built-in four */
  int screen_kind_count;
  const char* const* renderer_names; /* pair (index 0, non-zero) or null */
  const char* pad_image;
  const char* pad_image_analog; /* null: none */
  const char* pad_image_digital;
  const char* brand_image;    /* null: the generic mark */
  const char* wordmark_image; /* null: the platform label is shown */
  int save_kind;  /* 2 memory cards, 1 battery save, 0 none */
  int card_count;
  int hotkey_mask; /* bit i offers launcher hotkey i */
  const char* const* panels_dashboard; /* null-terminated panel names */
  const char* const* panels_settings;
  const char* const* panels_controller;
  const char* const* file_patterns; /* game-file picker patterns */
  int file_pattern_count;
  const char* file_description;
  int fixed_sample_rate; /* the sample-rate row is hidden */
} LauncherSystemProfile;

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfileSmsGg;
extern const LauncherSystemProfile kSystemProfileVb;

/* The order in which map-all visits the PlayStation buttons. */
extern const int kPsxGamepadBindOrder[24];

/* 1 when both texts are non-null and equal ignoring the case of A-Z only. */
int lps_streq_ci(const char* a, const char* b);

/* The profile for a configuration: by console name; an unknown or missing
 * name gives PlayStation when any of the pad-mode, window-size, renderer,
 * BIOS or supersampling choices is offered, else Super Nintendo, as does a
 * null configuration. */
const LauncherSystemProfile* launcher_profile_select(const BrenmarkLauncherCConfig* config);

/* The eleven profiles, for lists and tests. */
int launcher_profile_count(void);
const LauncherSystemProfile* launcher_profile_at(int index);

#ifdef __cplusplus
}
#endif

#endif
