/* The launcher's whole state behind flat C accessors: the game or disc
 * picked, named and checked, the multi-disc set, the edited settings with a
 * label for every row, each port's input source and the binding capture.
 *
 * One value record, zeroed and filled by launcher_model_init from the
 * configuration and settings records; it owns no heap memory and borrows the
 * configuration's pointers for the launcher's run. Launcher thread only (the
 * worker job fields excepted). Accessors take the model first and accept a
 * null model (doing nothing, or returning 0, -1 or ""); indexes are clamped;
 * texts are cut at 511 (paths), 255 (messages) or 63 (names) characters; a
 * label stays valid until the next call of the same operation. */
#ifndef PSX_LAUNCHER_LAUNCHER_MODEL_H
#define PSX_LAUNCHER_LAUNCHER_MODEL_H

#include <stdbool.h>
#include <stdint.h>

#include "launcher/launcher_records.h"
#include "launcher/lobby_client.h"
#include "launcher/system_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Views of the launcher window. */
enum {
  LAUNCHER_VIEW_DASHBOARD = 0,
  LAUNCHER_VIEW_SETTINGS = 1,
  LAUNCHER_VIEW_CONTROLLER = 2,
  LAUNCHER_VIEW_LOBBY_BROWSER = 3,
  LAUNCHER_VIEW_MODS = 4,
  LAUNCHER_VIEW_ASSIST = 5,
  LAUNCHER_VIEW_CREDITS = 6,
  LAUNCHER_VIEW_LOBBY_ROOM = 7
};

/* `result` values: the launcher ends when it is non-zero. */
enum { LAUNCHER_RESULT_RUNNING = 0, LAUNCHER_RESULT_PLAY = 1, LAUNCHER_RESULT_QUIT = 2, LAUNCHER_RESULT_RELAUNCH = 3 };

/* The netplay screens' own state (they are inert in this build). */
typedef struct LauncherNetplayUi {
  char player_name[64]; /* the name edit buffer, from the settings' player name */
  char name_error[128];
  char lobby_name_error[128];
  bool name_dialog_open;
  bool name_prompt_shown;
  bool network_dialog_open;
  bool host_dialog_open;
  bool join_dialog_open;
  bool direct_dialog_open;
  bool room_settings_open;
  bool room_mods_open;
  char lobby_server[256];
  char lobby_name[96]; /* "%s's Lobby" */
  char host_password[64];
  char join_password[64];
  char port_text[16];
  char host_address[64];
  char preferred_address[64];
  char preferred_port[16];
  char host_error[128];
  bool lan_only;
  BrenmarkLauncherCNetplayAddress addresses[8];
  int address_count;
  char lan_endpoint[96];
  bool in_lobby;
  bool list_requested;
  int selected_row; /* -1 none */
  char direct_address[64];
  char direct_port[16];
  char status[160];
  bool lobby_mode;
  bool input_delay_manual;
  bool rollback_manual;
  bool rollback_enabled;
  int input_delay;     /* 2..20 */
  int rollback_window; /* 2..16 */
  int max_players;
  int lobby_players;
  char public_address[64];
  bool public_address_fetched;
  int room_seats;
  char room_chat[256];
  uint32_t room_chat_stamp;
  bool room_chat_refocus;
  char server_chat[256];
  uint32_t server_chat_stamp;
  bool server_chat_refocus;
  BrenmarkLauncherCNetplayLaunch launch;
} LauncherNetplayUi;

/* LauncherModel is declared with the system profile. */
struct LauncherModel {
  /* 1. Configuration copy. Texts and lists are borrowed. */
  const char* title;        /* "Unknown Game" without one */
  const char* region;       /* "" without one */
  const char* console_name;
  const char* console_id;
  const char* media_noun;   /* "ROM" without one */
  const char* platform_label; /* the console's display name */
  const char* boxart_path;
  const char* icon_path;
  const char* credits_text;
  const char* assist_tools_text;
  const char* identity_hint;
  const char* config_ini_path;
  const char* keybinds_ini_path;
  const char* lobby_text;
  const char* msu1_text_a;
  const char* msu1_patch_path;
  const char* sram_path;
  const char* password_text_path;
  const char* password_save_path;
  const char* password_aux_a;
  const char* password_aux_b;
  int password_save_size;
  int password_offset;
  const char* generate_label;
  const char* generate_help;
  const char* bios_regen_label;
  const char* generate_status_text;
  const char* sources_ready_text;
  const char* rebuild_status_text;
  const char* rebuild_done_text;
  const char* pgo_status_text;
  const char* pgo_done_text;
  const char* fmv_timing_status_text;
  const char* fmv_timing_done_text;
  const char* rom_patch_filter;
  const char* rom_patch_cache_dir;
  const char* rom_patch_sha1;
  /* cartridge identities */
  uint32_t rom_crc32;
  bool rom_crc32_valid;
  const uint8_t (*rom_sha256)[32];
  size_t rom_sha256_count;
  const char* const* rom_sha1;
  size_t rom_sha1_count;
  /* offered flags */
  bool widescreen_offered;
  bool msu1_offered;
  bool pad_modes_offered;
  bool per_player_pad_modes;
  bool controller_extra_offered;
  bool window_size_offered;
  bool renderer_offered;
  bool supersampling_offered;
  bool antialiasing_offered;
  bool texture_filter_offered;
  bool screen_kind_offered;
  bool interp_fps_offered;
  bool audio_options_offered;
  bool skip_fmv_offered;
  bool bios_choice_offered;
  bool deadzone_offered;
  bool controller_config_offered;
  bool mouse_offered;
  bool integer_scale_offered;
  bool hdpack_offered;
  bool zapper_offered;
  bool solar_offered;
  bool adaptive_view_offered;
  bool gyro_offered;
  bool sharp_fractional_offered;
  bool affine_filter_offered;
  bool bios_regen_offered;
  bool perspective_offered;
  bool rewind_offered;
  bool vsync_offered;
  bool assist_tools_offered;
  bool host_shortcuts_offered; /* host shortcut bindings kept in the settings */
  bool identity_offered;
  bool shader_presets_offered;
  bool fmv_filter_offered;
  bool rom_patch_offered;
  bool virtual_stylus_offered;
  bool frame_blend_offered;
  bool battery_save_offered; /* a battery-save file is configured */
  bool system_panel_offered;
  bool bindings_hidden;
  bool controller_panel_hidden;
  bool netplay_enabled;
  bool netplay_available; /* netplay_enabled and a callback table */
  bool start_in_lobby;
  bool open_setup_at_start;
  bool setup_host_present;
  bool setup_required;
  bool toolchain_step_offered;
  bool auto_rebuild;
  bool relaunch_after_build;
  bool prepare_is_generate;        /* the prepare step runs the generate hook */
  bool prepare_uses_selected_game; /* the prepare step starts from the chosen game */
  int default_pad_mode;            /* 0..2 */
  int aspect_flags;
  int player_count; /* 1..8, at most the profile's ports */
  int tpak_slot_count;
  int ff_speed_min;
  int ff_speed_max;
  /* callbacks */
  BrenmarkLauncherCDiscVerifyFn disc_verify;
  BrenmarkLauncherCMemcardInspectFn memcard_inspect;
  BrenmarkLauncherCBiosVerifyFn bios_verify;
  BrenmarkLauncherCTpakInspectFn tpak_inspect;
  BrenmarkLauncherCPersistSetupFn persist_setup;
  BrenmarkLauncherCPersistDiscsFn persist_setup_discs;
  void* host_user_data;
  BrenmarkLauncherCJobFn prepare_disc;     /* setup host present only */
  BrenmarkLauncherCJobFn prepare_generate; /* setup host present only */
  BrenmarkLauncherCJobFn rebuild;          /* setup host present only */
  BrenmarkLauncherCToolchainReadyFn toolchain_is_ready;
  BrenmarkLauncherCEnsureToolchainFn ensure_toolchain;
  BrenmarkLauncherCToolchainUpdateFn toolchain_update_available;
  BrenmarkLauncherCRepairNoteFn toolchain_repair_note;
  BrenmarkLauncherCJobFn pgo_optimize;
  BrenmarkLauncherCJobFn fmv_timing_optimize;
  const BrenmarkLauncherCModProvider* mod_provider;
  const BrenmarkLauncherCNetplayCallbacks* netplay_callbacks;
  /* label lists */
  const char* const* language_labels;
  int language_count;
  const char* const* view_mode_labels;
  int view_mode_count;
  const char* const* audio_device_labels;
  int audio_device_count;
  const char* const* renderer_labels;
  int renderer_count;
  const char* const* display_layout_labels;
  int display_layout_count;
  const char* const* hotkey_labels; /* host shortcut names */
  int hotkey_count;                 /* 0..8 */
  int default_hotkey_keys[8];
  int default_hotkey_pads[8];

  /* 2. Password, patch, memory-card and Transfer Pak summaries. */
  char password_text[128];
  char patch_message[256];
  char prepared_rom_path[512];
  char prepared_rom_sha1[41];
  bool memcard_formatted[2];
  bool memcard_inspected[2];
  bool memcard_created[2];
  uint16_t memcard_block_mask[2]; /* bit i: save block i + 1 in use */
  char memcard_note[2][256];      /* why the slot's last pick or new card was refused; "" none */
  int memcard_state[2];           /* LauncherCardState: what the game will make of the slot's file */
  BrenmarkLauncherCTpakIdentity tpak_identity[4];
  bool tpak_identified[4];

  /* 3. The console family. */
  const LauncherSystemProfile* profile;

  /* 4. Current game. */
  bool game_selected;
  char rom_path[512];
  char rom_sha1_hex[41];
  char rom_display_name[128];
  char rom_size_text[48];
  bool rom_crc_ok;
  bool rom_sha256_ok;
  bool rom_sha1_ok;
  bool msu1_patch_offer;
  bool msu1_patch_handled;

  /* 5. Disc set. */
  const BrenmarkLauncherCDiscSlot* disc_roster;
  int disc_count;    /* 0..8 */
  int disc_selected; /* -1 without a set */
  char disc_override[8][512];
  char disc_label_buf[8][32];

  /* 6. Disc verdict (the last disc check). */
  char disc_serial[16];
  char disc_region[8];
  bool disc_header_ok;
  int disc_verdict; /* 0 none, 1 ok, 2 warning, 3 bad */
  int disc_track_count;
  int disc_tracks_ok;
  char disc_identity[65];
  char disc_note[160];
  char netplay_disc_message[256]; /* empty while the disc suits netplay */

  /* 7. Settings. */
  BrenmarkLauncherCSettings settings; /* the edited copy */
  BrenmarkLauncherCSettings defaults;
  bool has_defaults;

  /* 8. Navigation and confirmations. */
  int view;
  int result;
  int config_player; /* 0..7 */
  bool restore_confirm;
  bool pgo_confirm;
  bool fmv_timing_confirm;
  bool skip_confirm_open;
  bool setup_open;
  int setup_step; /* 0 build tools, 1 disc and BIOS */

  /* 9. Toolchain. */
  bool tc_auto_download;
  bool tc_ready;
  bool tc_update_checked; /* the start-up update check reported */
  bool tc_update_available;
  bool tc_update_skipped;
  char tc_current_version[64];
  char tc_latest_version[64];
  char tc_zip_path[512];

  /* 10. BIOS. */
  bool openbios_available; /* the check accepts the built-in open BIOS */
  bool bios_ok;
  bool bios_crc_warning;
  bool bios_needs_rebuild;
  char bios_message[256];
  bool bios_confirm_open;
  char bios_staged_path[512];
  bool bios_return_to_setup;
  bool bios_revert_pending;
  char bios_previous_path[512];
  bool bios_play_prompt;

  /* 11. Worker job. */
  bool job_running;
  float job_spinner;  /* 0..1 */
  float job_progress; /* -1 while no fraction is reported */
  char job_title[128];
  char status_text[256];
  char error_text[256];
  bool generate_done;
  char built_exe_path[512];

  /* 12. Mods view, netplay screens, ports and binding capture. */
  int mod_selected_feature;
  int mod_selected_package;
  uint8_t mods_subview; /* 0 features, 1 installed packages */
  char mod_search[96];
  char mod_status[256];
  LauncherNetplayUi np;
  int pad_instance[8]; /* SDL joystick instance id; -1 none */
  char pad_name[8][64];
  bool capture_active;
  bool capture_from_pad;
  bool capture_allow_mouse;
  bool capture_shortcut;
  int capture_index;
  int capture_slot; /* 0 primary, 1 alternate */
  bool map_all_active;
  bool map_all_wait_release;
  int map_all_step; /* 0..23 */
  bool camera_capture_active;
  int camera_capture_index; /* 0..11 */
  bool hotkey_capture_active;
  int hotkey_capture_index; /* 0..15 */
  bool zapper_mouse;
  bool zapper_crosshair;
  char key_label[8][24][32];
  char alt_key_label[8][24][32];
  char pad_label[8][24][32];
  char camera_label[12][32];
  char hotkey_label[16][32];
};

/* ---- core ---- */

/* Zeroes the model and fills it from the records (either may be null) and
 * the initial game path; returns the model. */
LauncherModel* launcher_model_init(LauncherModel* m, const BrenmarkLauncherCSettings* settings,
                                   const BrenmarkLauncherCConfig* config, const char* initial_game);
/* Copies the edited settings over the caller's record. */
void launcher_model_commit(const LauncherModel* m, BrenmarkLauncherCSettings* out);
void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_open_config(LauncherModel* m, int player);
int launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
char* launcher_model_rom_path(LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
/* Reloads `password_text` from the password save or text file. */
void launcher_model_password_reload(LauncherModel* m);
/* Inspects the memory card of slot 0 or 1 through `memcard_inspect`, then
 * checks both slots' files (launcher_model_check_memcards). */
void lm_inspect_memcard(LauncherModel* m, int slot);
/* Reads Transfer Pak slot's cartridge summary anew through `tpak_inspect`. */
void lm_tpak_identify(LauncherModel* m, int slot);
/* The start-up toolchain update check reported (the job poll calls this). */
void lm_take_update_check(LauncherModel* m, int result, const char* current, const char* latest);

/* ---- game and disc set ---- */

/* Makes the file current: names, measures and identifies it and keeps the
 * disc set in step; returns whether the MSU-1 patch is now offered. */
int launcher_model_set_rom(LauncherModel* m, const char* path);
int launcher_model_disc_count(const LauncherModel* m);
int launcher_model_disc_selected(const LauncherModel* m);
int launcher_model_disc_number(const LauncherModel* m, int index);
const char* launcher_model_disc_label(LauncherModel* m, int index);
const char* launcher_model_disc_path(const LauncherModel* m, int index);
void launcher_model_select_disc(LauncherModel* m, int index);
/* Stores an override path for entry index; 1 when stored. */
int launcher_model_set_disc_path(LauncherModel* m, int index, const char* path);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int index);
int launcher_model_disc_ready(const LauncherModel* m, int index);
int launcher_model_discs_ready_count(const LauncherModel* m);
int launcher_model_autofill_sibling_discs(LauncherModel* m);
int launcher_model_rom_verified(const LauncherModel* m);

/* ---- settings cycles, toggles and labels ---- */

void launcher_model_cycle_scale(LauncherModel* m);
const char* launcher_model_scale_label(const LauncherModel* m);
void launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
void launcher_model_cycle_fullscreen(LauncherModel* m);
int launcher_model_toggle_fullscreen(LauncherModel* m);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void launcher_model_toggle_filter(LauncherModel* m);
void launcher_model_cycle_scaling_filter(LauncherModel* m);
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
void launcher_model_toggle_affine_filter(LauncherModel* m);
void launcher_model_toggle_frame_blend(LauncherModel* m);
void launcher_model_toggle_widescreen(LauncherModel* m);
void launcher_model_toggle_adaptive_view(LauncherModel* m);
void launcher_model_cycle_view_mode(LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);
void launcher_model_cycle_aspect(LauncherModel* m);
const char* launcher_model_aspect_label(const LauncherModel* m);
int launcher_model_aspect_offered(const LauncherModel* m, int kind);
void launcher_model_cycle_display_layout(LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
int launcher_model_ws_cells_delta(LauncherModel* m, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* m);
void launcher_model_cycle_freq(LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
int launcher_model_volume_delta(LauncherModel* m, int delta);
void launcher_model_toggle_renderer(LauncherModel* m);
const char* launcher_model_renderer_label(const LauncherModel* m);
void launcher_model_cycle_supersampling(LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
void launcher_model_cycle_aa(LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
void launcher_model_toggle_texture_filter(LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
void launcher_model_cycle_fmv_filter(LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
void launcher_model_clear_shader_path(LauncherModel* m);
int launcher_model_toggle_geometry_correction(LauncherModel* m);
int launcher_model_geometry_correction_inert(const LauncherModel* m);
void launcher_model_toggle_perspective_texturing(LauncherModel* m);
int launcher_model_cycle_screen_kind(LauncherModel* m);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
int launcher_model_toggle_frame_interp(LauncherModel* m);
int launcher_model_cycle_interp_fps(LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
int launcher_model_toggle_spu_hq(LauncherModel* m);
void launcher_model_toggle_rewind_enabled(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
void launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
void launcher_model_cycle_vsync(LauncherModel* m);
void launcher_model_toggle_vsync(LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
int launcher_model_toggle_skip_fmv(LauncherModel* m);
int launcher_model_toggle_turbo_loads(LauncherModel* m);
void launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
int launcher_model_cycle_deadzone_pct(LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);

/* ---- ports, sources and binding capture ---- */

void launcher_model_set_pad_mode(LauncherModel* m, int port, int mode);
int launcher_model_active_button_count(const LauncherModel* m, int port);
int launcher_model_cycle_player_src(LauncherModel* m, int port);
void launcher_model_deadzone_delta(LauncherModel* m, int port, int delta);
/* kind 0 none, 1 keyboard, 2 gamepad (instance, name, GUID). */
void launcher_model_set_source(LauncherModel* m, int port, int kind, int instance, const char* name,
                               const char* guid);
void launcher_model_set_mouse_source(LauncherModel* m, int with_mouse);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
void launcher_model_set_mouse_bind(LauncherModel* m, int mouse_button, int pad_button);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);
const char* launcher_model_player_src_label(const LauncherModel* m, int port);
/* Captures return the button limit of the profile. */
int launcher_model_begin_capture(LauncherModel* m, int button);
int launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot);
int launcher_model_begin_pad_capture(LauncherModel* m, int button);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int shortcut, int from_pad);
void launcher_model_set_captured_key(LauncherModel* m, int code);
void launcher_model_set_captured_pad(LauncherModel* m, int code);
void launcher_model_reset_player_bindings(LauncherModel* m, int port);
void launcher_model_reset_assist_bindings(LauncherModel* m);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int action);
void launcher_model_cancel_camera_capture(LauncherModel* m);
const char* launcher_button_name(int index);
const char* launcher_hotkey_name(int index);
const char* launcher_view_name(int index);

#ifdef __cplusplus
}
#endif

#endif
