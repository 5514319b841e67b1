#include "frontend/frontend_hooks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "frontend/frame_accel.h"
#include "frontend/frame_diag.h"
#include "frontend/host_audio.h"
#include "frontend/host_config.h"
#include "frontend/host_frame.h"
#include "frontend/host_keymap.h"
#include "frontend/host_options.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/latency_ring.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "frontend/present_frame.h"
#include "frontend/present_rings.h"
#include "frontend/present_shot.h"
#include "mods/mod_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"

int g_mod_controller_mode_override[2] = {-1, -1};
int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;
int g_frame_interpolation_blend = 0;
int g_ws_engaged = 0;
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;
int g_ws_adaptive_view = 0;
int g_ws_adaptive_max_num = 16;
int g_ws_adaptive_max_den = 9;
std::string g_bezel_path;

namespace {

std::vector<ModFrameHook>& mod_frame_hooks() {
  static std::vector<ModFrameHook> hooks;
  return hooks;
}

// 4:3 <= num:den <= 32:9, both 1..99.
bool aspect_in_range(uint32_t num, uint32_t den) {
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && 3 * num >= 4 * den && 9 * num <= 32 * den;
}

bool pace_rate_ok(uint32_t fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }

// A mod may choose the OpenGL presenter; a headless run stays on the
// software renderer it was set up with.
void want_opengl() {
  if (!g_headless) g_video_renderer = 1;
}

bool display_is_24bit() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.is_24bit != 0;
}

}  // namespace

extern "C" {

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

void psx_frontend_on_savestate_loaded(void) {
  mod_runtime_on_savestate_loaded();
  s_disabled_frame_presented = 0;
  s_force_present_after_load = 1;
  smooth_60_reset();
  s_frame_pacer.deadline = 0;
  s_fps_last_time = 0;
  s_fps_last_frame = 0;
  host_audio_resync_after_load();
  gpu_depth24_on_savestate_loaded();
  s_d24_cutover_blank = 0;
  s_d24_saw_gap = 0;
  s_d24_prev_mdec = display_is_24bit() ? 1 : 0;
  gl_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
  post_load_probe_arm();
}

void psx_frontend_on_rb_snap_loaded(void) {
  const bool d24 = display_is_24bit();
  const bool movie = d24 || mdec_recently_active(8) || cdrom_fmv_stream_pending();
  g_audio_cycle_resync = 1;
  gpu_depth24_on_savestate_loaded();
  s_d24_cutover_blank = 0;
  if (movie || cdrom_xa_stream_active()) {
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = d24 || mdec_recently_active(8) ? 1 : 0;
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
  }
  gl_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
  psx_netplay_on_rb_snap_loaded();
}

int psx_video_set_scanlines(int on, float strength) {
  g_video_scanlines = on ? 1 : 0;
  if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
  return gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* strength) {
  if (strength) *strength = g_video_scanline_strength;
  return g_video_scanlines;
}

int psx_smooth_60fps_set(int on) {
  g_smooth_60fps = on ? 1 : 0;
  return g_smooth_60fps;
}

void psx_ws_set_native_wide(int on) {
  g_ws_native_wide = on ? 1 : 0;
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                          const char** config_path) {
  if (auto_skip) *auto_skip = g_auto_skip_fmv;
  if (total_table) *total_table = g_fmv_skip_total_table;
  if (movie_id) *movie_id = g_fmv_skip_movie_id;
  if (no_xa_hold) *no_xa_hold = g_fmv_skip_no_xa_hold;
  if (config_path) *config_path = g_active_config_path ? g_active_config_path : "(null)";
}

void mod_register_frame_hook(ModFrameHook fn) {
  if (fn) mod_frame_hooks().push_back(fn);
}

void mod_run_frame_hooks(void) {
  for (ModFrameHook fn : mod_frame_hooks()) fn();
}

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
  if (!aspect_in_range(num, den)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid display aspect %u:%u\n", num, den);
    return 0;
  }
  g_video_aspect_num = static_cast<int>(num);
  g_video_aspect_den = static_cast<int>(den);
  g_ws_adaptive_view = 0;
  std::printf("psxbrenmark: mod selected fixed display aspect %u:%u\n", num, den);
  return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den) {
  if (!aspect_in_range(num, den)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
    return 0;
  }
  g_ws_adaptive_view = 1;
  g_ws_adaptive_max_num = static_cast<int>(num);
  g_ws_adaptive_max_den = static_cast<int>(den);
  std::printf("psxbrenmark: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
              g_video_aspect_num, g_video_aspect_den, num, den);
  return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
  if (!pace_rate_ok(fps)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid native VBlank rate %u FPS\n", fps);
    return 0;
  }
  g_guest_frame_period_ms = g_frame_period_ms = fps ? 1000.0 / fps : 0.0;
  if (fps == 0 || fps > 60) g_video_vsync = 0;
  if (fps) {
    std::printf("psxbrenmark: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                g_frame_period_ms);
  } else {
    std::printf("psxbrenmark: mod selected uncapped native guest VBlank pacing\n");
  }
  return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps) {
  if (!pace_rate_ok(fps)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid interpolated frame rate %u FPS\n", fps);
    return 0;
  }
  want_opengl();
  g_video_vsync = 0;
  g_frame_interpolation = 1;
  g_frame_interpolation_fps = static_cast<int>(fps);
  if (fps) {
    std::printf("psxbrenmark: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                "remains stock (no motion vectors)\n",
                fps);
  } else {
    std::printf("psxbrenmark: mod selected display-refresh presentation-only temporal blending; guest timing "
                "remains stock (no motion vectors)\n");
  }
  return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
  if (mode > 1) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid frame-interpolation blend %u\n", mode);
    return 0;
  }
  g_frame_interpolation_blend = static_cast<int>(mode);
  std::printf("psxbrenmark: frame-interpolation blend = %s\n", mode ? "motion-adaptive clarity" : "linear crossfade");
  return 1;
}

int psx_mod_set_auto_skip_fmv(int on) {
  if (on != 0 && on != 1) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid auto-skip-FMV value %d\n", on);
    return 0;
  }
  g_auto_skip_fmv = on;
  std::printf("psxbrenmark: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
  return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
  if (!path || !*path) {
    std::fprintf(stderr, "psxbrenmark: mod rejected empty bezel artwork path\n");
    return 0;
  }
  g_bezel_path = path;
  want_opengl();
  std::printf("psxbrenmark: mod selected bezel artwork %s\n", path);
  return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
  if (multiplier > 1024 || release_frames > 60) {
    std::fprintf(stderr, "psxbrenmark: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                 multiplier, release_frames);
    return 0;
  }
  g_mod_load_wall_multiplier = static_cast<int>(multiplier);
  g_mod_load_release_frames = static_cast<int>(release_frames);
  return 1;
}

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
  if (divisor >= 1 && divisor <= 1024) {
    g_mod_disc_speed_divisor = static_cast<int>(divisor);
    g_mod_disc_instant_rate = -1;
    return 1;
  }
  if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
    g_mod_disc_speed_divisor = 0;
    g_mod_disc_instant_rate = static_cast<int>(instant_budget);
    return 1;
  }
  std::fprintf(stderr, "psxbrenmark: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
               instant_budget);
  return 0;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
  if (player > 1 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
    return 0;
  }
  g_mod_controller_mode_override[player] = static_cast<int>(mode);
  return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player,
                                               uint32_t (*fn)(const struct ControllerPolicyRequest* request),
                                               uint32_t mode, uint32_t flag) {
  if (!fn || player > 1 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                 player, mode);
    return 0;
  }
  g_mod_controller_policy[player] = {fn, static_cast<int>(mode), static_cast<uint8_t>(flag != 0)};
  return 1;
}

void refresh_widescreen_projection(void) {
  if (g_ws_engaged) return;
  const int num = g_video_aspect_num;
  const int den = g_video_aspect_den;
  int mode = 0;
  if (3 * num != 4 * den) {
    const bool native = g_netplay_local_viewport == 1
                            ? psx_netplay_active() && gpu_last_frame_vertical_split_screen()
                            : g_ws_native_wide != 0;
    mode = native ? 2 : 1;
  }
  if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
  g_ws_projection_mode = mode;
  g_ws_projection_num = num;
  g_ws_projection_den = den;
  if (mode == 1) {
    gte_set_display_aspect(num, den);
  } else {
    gte_set_display_aspect(4, 3);
  }
  gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

void psx_frontend_netplay_force_sw_gpu(void) {
  const int dual_scale = std::clamp(g_video_scale, 1, 4);
  if (s_netplay_sw_gpu_locked) {
    if (g_gl_active && s_netplay_gl_present && !g_gl_fbo_present && gl_renderer_cpu_auth_dual()) {
      gr_set_backend(GR_BACKEND_OPENGL);
      gl_renderer_set_cpu_auth_dual(1);
      gr_set_scale(dual_scale);
      s_netplay_sim_native_scale = 1;
      return;
    }
    if ((g_gl_active && g_gl_fbo_present) || (!g_gl_active && sdl_renderer && sdl_texture && sdl_pixel_buf)) {
      gr_set_scale(1);
      s_netplay_sim_native_scale = 1;
      return;
    }
  }
  if (g_gl_active && gr_backend() == GR_BACKEND_OPENGL && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
  if (!g_gl_active) {
    g_gl_fbo_present = 1;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    s_netplay_sim_native_scale = 1;
    s_netplay_gl_present = 0;
    if (ensure_sw_sdl_present() != 0) {
      s_netplay_sw_gpu_locked = 0;
      std::fprintf(stderr, "psxbrenmark: netplay SW GPU forced but present path failed (expect black/empty window "
                           "\u2014 will retry)\n");
    } else {
      s_netplay_sw_gpu_locked = 1;
      latency_ring_set_backend("software");
      std::fprintf(stderr, "psxbrenmark: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    }
    std::fflush(stderr);
    return;
  }
  gr_set_backend(GR_BACKEND_OPENGL);
  gl_renderer_set_cpu_auth_dual(1);
  gr_set_scale(dual_scale);
  g_gl_fbo_present = 0;
  s_netplay_gl_present = 1;
  s_netplay_sim_native_scale = 1;
  gl_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
  s_netplay_sw_gpu_locked = 1;
  latency_ring_set_backend("opengl");
  std::fprintf(stderr,
               "psxbrenmark: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
               dual_scale);
  std::fflush(stderr);
}

int netplay_gl_dual_quality(void) {
  return s_netplay_gl_present && g_gl_active && !g_gl_fbo_present && gl_renderer_cpu_auth_dual() ? 1 : 0;
}

}  // extern "C"

namespace {

// The host state the console reads and the debug server sets, by accessor.
int turbo_loads() { return g_turbo_loads_enabled; }
void set_turbo_loads(int on) { g_turbo_loads_enabled = on; }
uint64_t turbo_loads_frames() { return g_turbo_loads_frames; }
int turbo_audio_sink() { return g_turbo_audio_sink_enabled; }
void set_turbo_audio_sink(int on) { g_turbo_audio_sink_enabled = on; }
int turbo_audio_sink_active() { return g_turbo_audio_sink_active; }
uint64_t turbo_audio_sink_frames() { return g_turbo_audio_sink_frames; }
int present_vsync_disabled() { return g_present_vsync_disabled; }
unsigned present_slow_count() { return g_present_slow_count; }

}  // namespace

extern "C" void frontend_hooks_install(void) {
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
