/* The launcher's plain C interface: the configuration record the host fills
 * (game, services, callbacks), the settings record the launcher edits and
 * hands back on PLAY, and the small result records of the host's checks.
 *
 * Records own no memory: texts are NUL-terminated arrays or borrowed
 * pointers the host keeps alive for the launcher's run; flags are ints (0 off);
 * a field this host does not use stays zero, which reads "not offered".
 * Field order and sizes are the interface: they are pinned below for x86-64. */
#ifndef PSX_LAUNCHER_LAUNCHER_RECORDS_H
#define PSX_LAUNCHER_LAUNCHER_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "mods/mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
#define LNCH_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LNCH_STATIC_ASSERT_JOIN2(a, b) a##b
#define LNCH_STATIC_ASSERT_JOIN(a, b) LNCH_STATIC_ASSERT_JOIN2(a, b)
#define LNCH_STATIC_ASSERT(cond, msg) \
  typedef char LNCH_STATIC_ASSERT_JOIN(lnch_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

/* The lobby client table belongs to the netplay screens; the launcher only
 * passes its pointer along. */
struct BrenmarkLauncherCNetplayCallbacks;

/* Ports, buttons per port and host shortcuts the records have room for. */
#define LNCH_MAX_PORTS 8
#define LNCH_MAX_BUTTONS 24
#define LNCH_MAX_SHORTCUTS 8
#define LNCH_MAX_DISCS 8
#define LNCH_TPAK_SLOTS 4

/* One disc of a multi-disc game's roster. */
typedef struct BrenmarkLauncherCDiscSlot {
  int number;        /* shown disc number; 0 or less: position + 1 */
  const char* label; /* null or empty: "Disc %d" */
  const char* path;  /* default image; null or empty: not known */
} BrenmarkLauncherCDiscSlot;

/* What the host's disc check found; zeroed by the launcher before the call. */
typedef struct BrenmarkLauncherCDiscVerify {
  char serial[16];
  char region[8];
  int header_ok;   /* the ISO 9660 header was read */
  int verdict;     /* 1 accepted, 2 accepted with a warning, 3 rejected, 0 not checked */
  int track_count;
  int tracks_ok;   /* the track layout is acceptable */
  char identity[65];
  char note[163];  /* warning shown under the verdict */
  int reserved;
} BrenmarkLauncherCDiscVerify;

/* What the host's BIOS check found. */
typedef struct BrenmarkLauncherCBiosVerify {
  int ok;          /* usable */
  int crc_warning; /* usable, but not the known image */
  char message[160];
  int needs_rebuild; /* a retail image this build does not contain */
} BrenmarkLauncherCBiosVerify;

/* Summary of a memory-card file. */
typedef struct BrenmarkLauncherCMemcard {
  int formatted;
  int used_blocks;
  uint8_t block_used[15]; /* one flag per save block */
} BrenmarkLauncherCMemcard;

/* Summary of a Transfer Pak cartridge, filled by `tpak_inspect`; only the
 * screens read it. */
typedef struct BrenmarkLauncherCTpakIdentity {
  int reserved;
  char title[64];
  char trainer_name[48];
  char trainer_id[32];
  int cart_type; /* 1..4: a coloured cartridge picture */
} BrenmarkLauncherCTpakIdentity;

/* Progress of a long job: fraction 0..1 (negative leaves it), text (null or
 * empty leaves it). */
typedef void (*BrenmarkLauncherCProgressFn)(void* context, float fraction, const char* text);

/* Worker jobs: (input path, output, 512, error, 256, progress, context) -> non-zero done. */
typedef int (*BrenmarkLauncherCJobFn)(const char* input, char* out, size_t out_size, char* err, size_t err_size,
                                      BrenmarkLauncherCProgressFn progress, void* context);
/* Toolchain job: mode 0 install from the zip (null: the callback decides),
 * 1 download and install, 2 download and install an update. */
typedef int (*BrenmarkLauncherCEnsureToolchainFn)(int mode, const char* zip_path, char* err, size_t err_size,
                                                  BrenmarkLauncherCProgressFn progress, void* context);

typedef int (*BrenmarkLauncherCDiscVerifyFn)(const char* path, BrenmarkLauncherCDiscVerify* out);
typedef int (*BrenmarkLauncherCMemcardInspectFn)(const char* path, BrenmarkLauncherCMemcard* out);
typedef int (*BrenmarkLauncherCBiosVerifyFn)(const char* path, BrenmarkLauncherCBiosVerify* out);
/* (cartridge path, save path or null, zeroed record) -> non-zero identified. */
typedef int (*BrenmarkLauncherCTpakInspectFn)(const char* rom_path, const char* save_path,
                                              BrenmarkLauncherCTpakIdentity* out);
typedef int (*BrenmarkLauncherCPersistSetupFn)(void* user_data, const char* game_path, const char* bios_path);
typedef int (*BrenmarkLauncherCPersistDiscsFn)(void* user_data, const char* const* paths, int count,
                                               const char* bios_path);
typedef int (*BrenmarkLauncherCToolchainReadyFn)(void);
/* (installed, size, latest, size) -> non-zero when an update exists. */
typedef int (*BrenmarkLauncherCToolchainUpdateFn)(char* current, size_t current_size, char* latest,
                                                  size_t latest_size);
typedef const char* (*BrenmarkLauncherCRepairNoteFn)(void);

struct BrenmarkLauncherCSettings;

/* The game and the host's services, filled by the host (and completed by the
 * setup host) before the launcher starts. */
typedef struct BrenmarkLauncherCConfig {
  const char* title; /* null: "Unknown Game" */
  const char* region;
  uint32_t rom_crc32;
  int rom_crc32_valid;
  const uint8_t (*rom_sha256)[32];
  size_t rom_sha256_count;
  const char* const* rom_sha1; /* 40 hexadecimal characters each */
  size_t rom_sha1_count;
  int widescreen_offered;
  int player_count; /* 0: 2, else 1..8 */
  int msu1_offered;
  int reserved_a;
  const char* msu1_text_a;
  const char* msu1_patch_path;
  const char* sram_path;
  const char* console_name; /* selects the system profile */
  const char* console_id;
  const char* config_ini_path;
  const char* keybinds_ini_path;
  int pad_modes_offered;
  int per_player_pad_modes;
  int default_pad_mode;
  int controller_extra_offered;
  int aspect_flags; /* bit 1: 16:9, bit 2: 21:9 */
  int window_size_offered;
  int renderer_offered;
  int supersampling_offered;
  int antialiasing_offered;
  int texture_filter_offered;
  int screen_kind_offered;
  int interp_fps_offered;
  int audio_options_offered;
  int skip_fmv_offered;
  int reserved_b[2];
  int bios_choice_offered;
  int deadzone_offered;
  const char* media_noun; /* null: "ROM" */
  const char* const* language_labels;
  int language_count;
  BrenmarkLauncherCDiscVerifyFn disc_verify;
  BrenmarkLauncherCMemcardInspectFn memcard_inspect;
  const char* boxart_path;
  const char* const* view_mode_labels;
  int view_mode_count;
  int reserved_c;
  const char* const* audio_device_labels;
  int audio_device_count;
  const char* const* renderer_labels;
  int renderer_count;
  int tpak_slot_count;
  BrenmarkLauncherCTpakInspectFn tpak_inspect;
  int controller_config_offered;
  int mouse_offered;
  int integer_scale_offered;
  int hdpack_offered;
  const char* password_text_path;
  const char* password_aux_a;
  const char* password_save_path;
  const char* password_aux_b;
  int password_save_size; /* 0 or less: 2,048 */
  int password_offset;
  int zapper_offered;
  int solar_offered;
  int adaptive_view_offered;
  int netplay_enabled;
  const struct BrenmarkLauncherCNetplayCallbacks* netplay_callbacks;
  int start_in_lobby;
  const char* lobby_text;
  int open_setup_at_start;
  BrenmarkLauncherCBiosVerifyFn bios_verify; /* the empty path: the built-in open BIOS */
  BrenmarkLauncherCJobFn prepare_disc;
  const char* generate_label;
  const char* generate_help;
  const char* reserved_d;
  BrenmarkLauncherCPersistSetupFn persist_setup;
  void* host_user_data;
  const BrenmarkLauncherCModProvider* mod_provider;
  int gyro_offered;
  int sharp_fractional_offered;
  int affine_filter_offered;
  const char* const* display_layout_labels;
  int display_layout_count;
  int bios_regen_offered;
  const char* bios_regen_label;
  const char* generate_status_text;
  const char* sources_ready_text;
  BrenmarkLauncherCJobFn prepare_generate;
  BrenmarkLauncherCJobFn rebuild;
  int auto_rebuild;
  int relaunch_after_build;
  const char* rebuild_status_text;
  const char* rebuild_done_text;
  BrenmarkLauncherCJobFn pgo_optimize;
  const char* pgo_status_text;
  const char* pgo_done_text;
  BrenmarkLauncherCJobFn fmv_timing_optimize;
  const char* fmv_timing_status_text;
  const char* fmv_timing_done_text;
  int setup_required;
  int toolchain_step_offered;
  BrenmarkLauncherCToolchainReadyFn toolchain_is_ready;
  BrenmarkLauncherCEnsureToolchainFn ensure_toolchain;
  int perspective_offered;
  int rewind_offered;
  int vsync_offered;
  int setup_host_present;
  BrenmarkLauncherCToolchainUpdateFn toolchain_update_available;
  BrenmarkLauncherCRepairNoteFn toolchain_repair_note;
  const char* reserved_e[2];
  const struct BrenmarkLauncherCSettings* defaults; /* "Restore default settings" */
  int assist_tools_offered;
  const char* assist_tools_text;
  const char* credits_text;
  int host_shortcuts_offered;
  const char* const* hotkey_labels;
  int hotkey_count; /* 0..8 */
  int identity_offered;
  const char* identity_hint;
  int shader_presets_offered;
  int fmv_filter_offered;
  const int (*default_hotkey_keys)[8];
  const int (*default_hotkey_pads)[8];
  int ff_speed_min;
  int ff_speed_max;
  int rom_patch_offered;
  const char* rom_patch_filter;
  const char* rom_patch_cache_dir;
  const char* rom_patch_sha1;
  const BrenmarkLauncherCDiscSlot* disc_roster;
  int disc_roster_count;
  const char* icon_path;
  BrenmarkLauncherCPersistDiscsFn persist_setup_discs;
  int virtual_stylus_offered;
  void (*reserved_f)(void);
  int frame_blend_offered;
} BrenmarkLauncherCConfig;

/* The user's settings: filled by the host from settings.toml, edited by the
 * launcher, read back by the host after a play result. */
typedef struct BrenmarkLauncherCSettings {
  int output_kind;
  int window_scale; /* 1..6 */
  int fullscreen;   /* 0 off, 1 borderless, 2 exclusive */
  int reserved_0;
  int linear_filter;
  int widescreen;
  int widescreen_copy;
  int reserved_1;
  int audio_rate;
  int volume; /* 0..100 */
  int source_kind[8];  /* 0 none, 1 keyboard, 2 named gamepad */
  int deadzone_pct[8]; /* 0..50 in steps of 5 */
  int skip_launcher;
  int msu1_enabled;
  char msu1_dir[512];
  int pad_mode[8];
  int aspect_index; /* 0 4:3, 1 16:9, 2 21:9, or a view-mode index */
  int window_width;
  int renderer_index;
  int supersampling;
  int antialiasing;
  int texture_filter;
  int screen_kind;
  int frame_interpolation;
  int interp_fps;
  int spu_hq;
  int skip_fmv;
  int turbo_loads;
  int language_index;
  char bios_path[512]; /* empty: the built-in open BIOS */
  char memcard_path[2][512];
  int memcard_enabled[2];
  char audio_device[128]; /* empty: the system default */
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int tpak_state[4];
  int keyboard_mouse;
  float mouse_sensitivity;
  int mouse_invert_x;
  int mouse_invert_y;
  int mouse_bind[3];
  int integer_scale;
  int hdpack_enabled;
  char hdpack_dir[512];
  int ws_cells;
  int adaptive_view;
  char player_name[64];
  uint8_t netplay_request[236];
  char device_guid[8][40];
  float gyro_sensitivity;
  int sharp_fractional;
  int affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int solar_source;
  int solar_manual_step;
  int solar_full_sun;
  int display_layout;
  int geometry_correction;
  int perspective_texturing;
  int multitap;
  int multitap_analog;
  int assist_tools_enabled;
  /* Two int[8][24] tables, keys then pads; read and written with memcpy
   * (lnch_binding_get and lnch_binding_set below). */
  uint8_t bindings[1536];
  int ff_speed;
  int hotkey_key[8];
  int hotkey_pad[8];
  int rewind_depth;
  int rewind_interval;
  char identity_name[64];
  char shader_path[512];
  int fmv_filter;
  int vsync_mode; /* 1 off, 2 on, 3 adaptive */
  int rom_patch_enabled;
  char rom_patch_path[512];
  char patch_source_path[512];
  char patched_sha1[41];
  char patched_crc32[9];
  int rewind_enabled;
  int selected_disc;
  int virtual_stylus;
  int frame_blend;
} BrenmarkLauncherCSettings;

/* Tables of `bindings`. */
#define LNCH_BIND_KEYS 0
#define LNCH_BIND_PADS 1

/* One code of `bindings`: table 0 keys, 1 pads; port 0..7, button 0..23
 * (callers clamp). */
static inline int lnch_binding_get(const BrenmarkLauncherCSettings* s, int table, int port, int button) {
  int code;
  memcpy(&code, s->bindings + (((size_t)table * 8 + (size_t)port) * 24 + (size_t)button) * sizeof(int), sizeof code);
  return code;
}
static inline void lnch_binding_set(BrenmarkLauncherCSettings* s, int table, int port, int button, int code) {
  memcpy(s->bindings + (((size_t)table * 8 + (size_t)port) * 24 + (size_t)button) * sizeof(int), &code, sizeof code);
}

#if defined(__x86_64__) || defined(_M_X64)
LNCH_STATIC_ASSERT(sizeof(BrenmarkLauncherCDiscSlot) == 24, "disc slot layout");
LNCH_STATIC_ASSERT(sizeof(BrenmarkLauncherCDiscVerify) == 272, "disc verify layout");
LNCH_STATIC_ASSERT(sizeof(BrenmarkLauncherCBiosVerify) == 172, "BIOS verify layout");
LNCH_STATIC_ASSERT(sizeof(BrenmarkLauncherCMemcard) == 24, "memory card layout");
LNCH_STATIC_ASSERT(sizeof(BrenmarkLauncherCTpakIdentity) == 152, "Transfer Pak identity layout");
LNCH_STATIC_ASSERT(offsetof(BrenmarkLauncherCTpakIdentity, title) == 4, "Transfer Pak title offset");
LNCH_STATIC_ASSERT(offsetof(BrenmarkLauncherCTpakIdentity, cart_type) == 148, "Transfer Pak type offset");
LNCH_STATIC_ASSERT(sizeof(BrenmarkLauncherCConfig) == 872, "configuration layout");
LNCH_STATIC_ASSERT(offsetof(BrenmarkLauncherCConfig, media_noun) == 200, "configuration layout");
LNCH_STATIC_ASSERT(offsetof(BrenmarkLauncherCConfig, mod_provider) == 464, "configuration layout");
LNCH_STATIC_ASSERT(offsetof(BrenmarkLauncherCConfig, frame_blend_offered) == 864, "configuration layout");
LNCH_STATIC_ASSERT(sizeof(BrenmarkLauncherCSettings) == 11032, "settings layout");
LNCH_STATIC_ASSERT(offsetof(BrenmarkLauncherCSettings, bios_path) == 708, "settings layout");
LNCH_STATIC_ASSERT(offsetof(BrenmarkLauncherCSettings, bindings) == 7740, "settings layout");
LNCH_STATIC_ASSERT(offsetof(BrenmarkLauncherCSettings, rewind_enabled) == 11016, "settings layout");
#endif

#ifdef __cplusplus
}
#endif

#endif
