/*
 * Connects the runtime to this frontend through one table of function pointers.
 * frontend_hooks_install fills the table with functions from here and from other frontend modules
 * and registers it with psx_host_set_hooks; the runtime then calls back through it. The functions
 * here mostly read or set globals owned by other frontend modules. The two load callbacks do more:
 * they drop presentation state that belonged to the moment before the load and make the renderer
 * rebuild its picture.
 */
#include "frontend/frontend_hooks.h"

#include <cstdio>

#include "frontend/frame_accel.h"
#include "frontend/frame_diag.h"
#include "frontend/host_audio.h"
#include "frontend/host_config.h"
#include "frontend/host_frame.h"
#include "frontend/host_keymap.h"
#include "frontend/host_options.h"
#include "frontend/host_osd.h"
#include "frontend/host_widescreen.h"
#include "frontend/latency_ring.h"
#include "frontend/mod_settings.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "frontend/present_frame.h"
#include "frontend/present_rings.h"
#include "frontend/present_shot.h"
#include "mods/mod_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate_menu.h"

namespace {

bool display_is_24bit() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.is_24bit != 0;
}

}  // namespace

extern "C" {

// Turns the outcome of a save or load into an on-screen message. Slots count from 0 inside and
// from 1 on screen, so slot 0 reads "Saved slot 1". The side effects belong to success only: a
// save refreshes the slot menu, a load arms the pad guard, and a failure just shows its text.
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
  char text[64];
  if (!is_load && ok) {
    host_audio_note_state_saved();
    psx_savestate_menu_note_slots_changed();
    std::snprintf(text, sizeof text, "Saved slot %d", slot + 1);
  } else if (is_load && ok) {
    pad_input_guard_arm();
    std::snprintf(text, sizeof text, "Loaded slot %d", slot + 1);
  } else {
    std::snprintf(text, sizeof text, is_load ? "Load failed slot %d" : "Save failed slot %d", slot + 1);
  }
  host_osd_push(text, 2000);
}

// Machine state has jumped, so host state derived from earlier frames no longer applies: the pacer
// deadline, the frame-rate sample, the smoothing history and the 24-bit switch-over flags are all
// cleared.
void psx_frontend_on_savestate_loaded(void) {
  mod_runtime_on_savestate_loaded();
  s_disabled_frame_presented = 0;
  // Asks for a present of the loaded picture instead of leaving the one from before the load on
  // screen.
  s_force_present_after_load = 1;
  smooth_60_reset();
  s_frame_pacer.deadline = 0;
  s_fps_last_time = 0;
  s_fps_last_frame = 0;
  host_audio_resync_after_load();
  gpu_depth24_on_savestate_loaded();
  s_d24_cutover_blank = 0;
  s_d24_saw_gap = 0;
  // Seeded from the display mode just loaded, so the next frame is compared with that and not with
  // the mode before the load.
  s_d24_prev_mdec = display_is_24bit() ? 1 : 0;
  gl_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
  // Comes last so that the probe's baseline already includes the work above, which would otherwise
  // be charged to its first frame.
  post_load_probe_arm();
}

// A lighter version of the savestate path: the pacer deadline, frame-rate sample, smoothing
// history and post-load probe are left running, and no present is forced unless video or streamed
// audio is in progress.
void psx_frontend_on_rb_snap_loaded(void) {
  const bool d24 = display_is_24bit();
  // Any one sign of a movie is enough: 24-bit display, recent MDEC activity, or a pending FMV
  // stream.
  const bool movie = d24 || mdec_recently_active(8) || cdrom_fmv_stream_pending();
  g_audio_cycle_resync = 1;
  gpu_depth24_on_savestate_loaded();
  s_d24_cutover_blank = 0;
  if (movie || cdrom_xa_stream_active()) {
    s_d24_saw_gap = 0;
    // The condition groups as (d24 || recent MDEC) ? 1 : 0. A stream alone gets into this block
    // but stores 0, since nothing has been decoded or shown in 24-bit yet.
    s_d24_prev_mdec = d24 || mdec_recently_active(8) ? 1 : 0;
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
  }
  gl_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
  // Netplay is told last, when the display and audio flags above are already set.
  psx_netplay_on_rb_snap_loaded();
}

int psx_video_set_scanlines(int on, float strength) {
  g_video_scanlines = on ? 1 : 0;
  // A strength outside 0 to 1 keeps the earlier value, so passing -1 switches the scanlines
  // without changing how strong they are. NaN fails both comparisons and is ignored too.
  if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
  return gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* strength) {
  if (strength) *strength = g_video_scanline_strength;
  return g_video_scanlines;
}

// An interface of this build: nothing in it sets the smoothing after start-up.
int psx_smooth_60fps_set(int on) {
  g_smooth_60fps = on ? 1 : 0;
  return g_smooth_60fps;
}

// Each output may be null when the caller does not want it. The path is the frontend's own string,
// not a copy, so the caller must not free it; with no active path the text "(null)" is returned,
// which can be printed directly.
void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                          const char** config_path) {
  if (auto_skip) *auto_skip = g_auto_skip_fmv;
  if (total_table) *total_table = g_fmv_skip_total_table;
  if (movie_id) *movie_id = g_fmv_skip_movie_id;
  if (no_xa_hold) *no_xa_hold = g_fmv_skip_no_xa_hold;
  if (config_path) *config_path = g_active_config_path ? g_active_config_path : "(null)";
}

}  // extern "C"

namespace {

// The host state the console reads and the debug server sets, by accessor.
int turbo_loads() { return g_turbo_loads_enabled; }
void set_turbo_loads(int on) { g_turbo_loads_enabled = on; }
uint64_t turbo_loads_frames() { return g_turbo_loads_frames; }
// This is the setting; turbo_audio_sink_active below tells whether audio is being sunk at this
// moment. The setting can be on while the other is 0.
int turbo_audio_sink() { return g_turbo_audio_sink_enabled; }
void set_turbo_audio_sink(int on) { g_turbo_audio_sink_enabled = on; }
int turbo_audio_sink_active() { return g_turbo_audio_sink_active; }
uint64_t turbo_audio_sink_frames() { return g_turbo_audio_sink_frames; }
int present_vsync_disabled() { return g_present_vsync_disabled; }
unsigned present_slow_count() { return g_present_slow_count; }

}  // namespace

extern "C" void frontend_hooks_install(void) {
  // Static storage keeps the table valid after this function returns. Designated initialisers in
  // C++ must follow the order of the struct's declaration, so a new hook goes in at its declared
  // place.
  static const PsxHostHooks hooks = {
      .savestate =
          {
              .notify = psx_frontend_on_savestate_notify,
              .loaded = psx_frontend_on_savestate_loaded,
              .rb_snap_loaded = psx_frontend_on_rb_snap_loaded,
              .key_label = host_keymap_label,
          },
      .presenter =
          {
              .osd_needs_present = host_osd_needs_present,
              .osd_image = host_osd_image,
              .osd_volume_image = host_osd_volume_image,
              .osd_present_done = host_osd_present_done,
              .shot_take = present_shot_take,
              .shot_done = present_shot_done,
              .latency_mark = latency_ring_mark,
              .vsync_owns_cadence = psx_present_vsync_owns_cadence,
          },
      .debug_settings =
          {
              .set_scanlines = psx_video_set_scanlines,
              .get_scanlines = psx_video_get_scanlines,
              .set_native_wide = psx_ws_set_native_wide,
              .get_native_wide = psx_ws_get_native_wide,
              .fmv_config = debug_get_fmv_config,
              .turbo_loads = turbo_loads,
              .set_turbo_loads = set_turbo_loads,
              .turbo_loads_frames = turbo_loads_frames,
              .turbo_audio_sink = turbo_audio_sink,
              .set_turbo_audio_sink = set_turbo_audio_sink,
              .turbo_audio_sink_active = turbo_audio_sink_active,
              .turbo_audio_sink_frames = turbo_audio_sink_frames,
          },
      .mod_settings =
          {
              .set_fixed_display_aspect = psx_mod_set_fixed_display_aspect,
              .set_adaptive_display_aspect = psx_mod_set_adaptive_display_aspect,
              .set_native_vblank_rate = psx_mod_set_native_vblank_rate,
              .set_frame_interpolation = psx_mod_set_frame_interpolation,
              .set_frame_interpolation_blend = psx_mod_set_frame_interpolation_blend,
              .set_auto_skip_fmv = psx_mod_set_auto_skip_fmv,
              .set_bezel_artwork = psx_mod_set_bezel_artwork,
              .set_load_acceleration = psx_mod_set_load_acceleration,
              .set_disc_speed = psx_mod_set_disc_speed,
              .set_controller_mode_override = psx_mod_set_controller_mode_override,
              .set_controller_presentation_policy = psx_mod_set_controller_presentation_policy,
          },
      .diag =
          {
              .shot_request = present_shot_request,
              .shot_seq = present_shot_seq,
              .shot_ok = present_shot_ok,
              .present_ring_total = present_ring_total,
              .present_ring_get = present_ring_get,
              .load_transition_total = load_transition_total,
              .load_transition_get = load_transition_get,
              .stack_profile_json = stack_profile_json,
              .latency_summary_json = latency_ring_summary_json,
              .latency_dump_json = latency_ring_dump_json,
              .audio_out_stats = psx_audio_out_stats,
              .present_vsync_disabled = present_vsync_disabled,
              .present_slow_count = present_slow_count,
          },
  };
  psx_host_set_hooks(&hooks);
}
