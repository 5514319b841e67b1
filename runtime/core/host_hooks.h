/* What the console needs of its host, declared where the console lives: the
 * host frame counter and the code-region bounds the host sets before
 * emulation; the mod runtime's hooks, which it registers at its set-up; and
 * the host's table, by client (the savestate service's notices, the
 * presenter's overlays, screenshots and marks, the settings the debug server
 * reads and sets, the mod-owned settings, the host state that rings and
 * diagnostics read), which the front end fills at set-up. Until then, and
 * for every entry the host leaves null, an entry answers as a console
 * without a host: nothing done, 0, empty. Emulation thread only. */
#ifndef PSX_CORE_HOST_HOOKS_H
#define PSX_CORE_HOST_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host frame counter: reset to 0 at machine set-up, incremented once per
 * vblank call; rings stamp frames with its low 32 bits. */
extern uint64_t s_frame_count;

/* RAM offsets set once before emulation: offsets at or above the floor are
 * always interpreted (default 0x98000); offsets from 0x10000 up to the text
 * low bound likewise (default 0x10000). */
extern uint32_t g_overlay_region_floor;
extern uint32_t g_text_image_lo;

#define PSX_OVERLAY_REGION_FLOOR_DEFAULT 0x98000u
#define PSX_TEXT_IMAGE_LO_DEFAULT 0x10000u

/* The mod runtime's hooks (null: none), registered when it initialises:
 * first in every dispatch; every vblank, before its interrupt; after every
 * successful disc read, on the sector in place (raw 0: user data, raw 1: a
 * raw sector). The plugins' function-entry hook, registered with the first
 * function-entry callback: before the interpreter's dispatch runs a guest
 * function. */
struct CPUState;
extern void (*g_psx_mod_dispatch_hook)(uint32_t address);
extern void (*g_psx_mod_vblank_hook)(void);
extern void (*g_psx_mod_sector_hook)(uint32_t sector, int raw, uint8_t* buffer, uint32_t size);
extern void (*g_psx_mod_function_entry_hook)(struct CPUState* cpu, uint32_t address);

/* The front end's rings that diagnostics read. Record n lives at n modulo
 * the ring size and is readable while fewer than a ring's worth came after
 * it. */
#define PRESENT_RING_SIZE 4096
#define LOAD_TRANSITION_RING_SIZE 512

/* Present kinds. */
enum {
  PRESENT_KIND_BLANK = 0,
  PRESENT_KIND_NATIVE_43 = 1, /* also 24-bit or widescreen pending */
  PRESENT_KIND_WIDENED = 2,
  PRESENT_KIND_PLAIN = 3
};

/* One present. */
typedef struct PresentRecord {
  uint32_t frame;
  uint16_t width;
  uint16_t height;
  uint16_t presented_width; /* 0 for a blank frame */
  uint16_t wide_offset;
  uint8_t kind;
  uint8_t fallback; /* a widened render failed and the frame went out plain */
  uint8_t game_mode;
  uint8_t native_43;
  int32_t tag_age; /* frames since the last widescreen tag, 0x7FFFFFFF when out of range */
  uint16_t vertices;
  uint16_t overhead;
} PresentRecord;

/* One change of the load flags. */
typedef struct LoadTransitionRecord {
  uint32_t frame;
  uint32_t ms;
  uint16_t load_run;
  uint8_t data_read;
  uint8_t loading;
  uint8_t accelerated;
} LoadTransitionRecord;

struct ControllerPolicyRequest;

/* The host's table, one sub-table per client. Every entry is a function
 * pointer; one the host leaves null answers as a console without a host. */

/* The savestate service (runtime/state): an OSD line for slot + 1 (0 save /
 * 1 load, outcome); presentation and pacing restarted after a load; the
 * same after a rollback or self-check snapshot load; and for its menu, the
 * label of a host action's first key binding (returns buf). */
typedef struct PsxHostSavestate {
  void (*notify)(int is_load, int slot, int ok);
  void (*loaded)(void);
  void (*rb_snap_loaded)(void);
  const char* (*key_label)(int action, char* buf, size_t size);
} PsxHostSavestate;

/* The OpenGL presenter (runtime/gpu): whether an overlay must be presented
 * this frame; the OSD text image and the volume bar (1 with pixels, width
 * and height, else 0); the overlays drawn; the screenshot the next present
 * takes (1 with its path) and its result; the latency marks 1..3 of the
 * newest frame; whether driver vsync owns the cadence. */
typedef struct PsxHostPresenter {
  int (*osd_needs_present)(void);
  int (*osd_image)(uint32_t** pixels, int* width, int* height);
  int (*osd_volume_image)(uint32_t** pixels, int* width, int* height);
  void (*osd_present_done)(void);
  int (*shot_take)(char* buffer, int size);
  void (*shot_done)(int ok);
  void (*latency_mark)(int mark);
  int (*vsync_owns_cadence)(void);
} PsxHostPresenter;

/* Settings the debug server (runtime/debug) reads and sets: scanlines (a
 * strength outside 0..1 keeps the stored one), native-wide rendering, the
 * movie-skip configuration and the active game.toml path ("(null)" without
 * one; each output optional); the load acceleration's and the audio sink's
 * switches (0 or 1), whether the sink is sinking now, and the frames each
 * counted. */
typedef struct PsxHostDebugSettings {
  int (*set_scanlines)(int on, float strength);
  int (*get_scanlines)(float* strength);
  void (*set_native_wide)(int on);
  int (*get_native_wide)(void);
  void (*fmv_config)(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold, const char** config_path);
  int (*turbo_loads)(void);
  void (*set_turbo_loads)(int on);
  uint64_t (*turbo_loads_frames)(void);
  int (*turbo_audio_sink)(void);
  void (*set_turbo_audio_sink)(int on);
  int (*turbo_audio_sink_active)(void);
  uint64_t (*turbo_audio_sink_frames)(void);
} PsxHostDebugSettings;

/* Settings mods own (mods/: the built-in plugins set the bezel, the load
 * acceleration and the disc speed; the rest wait for plugins): 1 accepted
 * (acceptance lines on stdout), 0 refused (one stderr line naming the
 * values; nothing changes). */
typedef struct PsxHostModSettings {
  int (*set_fixed_display_aspect)(uint32_t num, uint32_t den);
  int (*set_adaptive_display_aspect)(uint32_t num, uint32_t den);
  int (*set_native_vblank_rate)(uint32_t fps);
  int (*set_frame_interpolation)(uint32_t fps);
  int (*set_frame_interpolation_blend)(uint32_t mode);
  int (*set_auto_skip_fmv)(int on);
  int (*set_bezel_artwork)(const char* path);
  int (*set_load_acceleration)(uint32_t multiplier, uint32_t release_frames);
  int (*set_disc_speed)(uint32_t divisor, uint32_t instant_budget);
  int (*set_controller_mode_override)(uint32_t player, uint32_t mode);
  int (*set_controller_presentation_policy)(uint32_t player,
                                            uint32_t (*fn)(const struct ControllerPolicyRequest* request),
                                            uint32_t mode, uint32_t flag);
} PsxHostModSettings;

/* Host state the rings and diagnostics read (the debug server, crash and
 * freeze reports): the screenshot mailbox (a request, 0 when refused;
 * completed attempts and the last result); the present and load-transition
 * rings (total, and record seq: 1 while still held); the stack profile and
 * the latency ring as JSON (length written); the audio output's statistics
 * (1 while it plays); driver vsync turned off after slow presents, and
 * their count. */
typedef struct PsxHostDiagnostics {
  int (*shot_request)(const char* path);
  unsigned (*shot_seq)(void);
  unsigned (*shot_ok)(void);
  uint64_t (*present_ring_total)(void);
  int (*present_ring_get)(uint64_t seq, PresentRecord* out);
  uint64_t (*load_transition_total)(void);
  int (*load_transition_get)(uint64_t seq, LoadTransitionRecord* out);
  int (*stack_profile_json)(char* buffer, int size);
  int (*latency_summary_json)(char* buffer, int size, int window);
  int (*latency_dump_json)(char* buffer, int size, int count);
  int (*audio_out_stats)(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                         double* correction, int* legacy, int* host_rate);
  int (*present_vsync_disabled)(void);
  unsigned (*present_slow_count)(void);
} PsxHostDiagnostics;

typedef struct PsxHostHooks {
  PsxHostSavestate savestate;
  PsxHostPresenter presenter;
  PsxHostDebugSettings debug_settings;
  PsxHostModSettings mod_settings;
  PsxHostDiagnostics diag;
} PsxHostHooks;

/* The table in force: every entry set (the defaults until the host's). */
extern PsxHostHooks g_psx_host;
/* Set-up: the host's table replaces the one in force, an entry it leaves
 * null taking the default (null restores the defaults). */
void psx_host_set_hooks(const PsxHostHooks* hooks);
/* Set-up of the mod runtime: its three hooks, and the plugins' function-entry
 * hook (each may be null). */
void psx_host_set_mod_hooks(void (*dispatch)(uint32_t address), void (*vblank)(void),
                            void (*sector)(uint32_t sector, int raw, uint8_t* buffer, uint32_t size));
void psx_host_set_mod_function_entry_hook(void (*entry)(struct CPUState* cpu, uint32_t address));

#ifdef __cplusplus
}
#endif

#endif
