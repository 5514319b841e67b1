/*
 * Builds the front end's settings from one macro list that is expanded twice: first into the
 * global definitions, then into the assignments of the test reset. A scalar added to the list
 * therefore gets its definition and its reset together. Settings of class type, and a few globals
 * that belong to other headers, are outside the list and are reset by hand. The disc maps are
 * keyed by the stem that host_disc_stem_key produces, so writers and readers must both go through
 * it.
 */
#include "frontend/host_config.h"

#include <filesystem>

#include "runtime/core/host_hooks.h"
#include "runtime/core/timebase.h"

// Every scalar setting with its initial value, defined and reset from one list.
#define HOST_CONFIG_SCALARS(X) \
  X(int, g_headless, 0) \
  X(int, g_video_scale, 1) \
  X(int, g_video_win_w, 0) \
  X(int, g_video_win_w_explicit, 0) \
  X(int, g_video_aa, 1) \
  X(int, g_video_texfilter, 0) \
  X(int, g_video_fmv_filter, 0) \
  X(int, g_video_geometry_correction, 0) \
  X(int, g_video_perspective_texturing, 0) \
  X(int, g_video_pgxp_cpu_mode, 0) \
  X(float, g_video_pgxp_tolerance, 0.5f) \
  X(int, g_video_renderer, 1) \
  X(int, g_video_screen, 0) \
  X(int, g_video_scanlines, 0) \
  X(float, g_video_scanline_strength, 0.5f) \
  X(int, g_video_aspect_num, 4) \
  X(int, g_video_aspect_den, 3) \
  X(int, g_low_latency_input, 1) \
  X(int, g_video_vsync, 1) \
  X(int, g_frame_interpolation, 0) \
  X(int, g_frame_interpolation_fps, 0) \
  X(int, g_smooth_60fps, 0) \
  X(int, g_fullscreen, 0) \
  X(int, g_gl_fbo_present, 0) \
  X(int, g_auto_skip_fmv, 0) \
  X(int, g_fmv_skip_total_table, 0) \
  X(int, g_fmv_skip_movie_id, 0) \
  X(int, g_fmv_skip_end_total, 3) \
  X(int, g_fmv_skip_no_xa, 0) \
  X(int, g_fmv_skip_no_xa_hold, 4) \
  X(int, g_audio_freq, 44100) \
  X(int, g_audio_spu_hq, 0) \
  X(int, g_turbo_loads_enabled, 0) \
  X(int, g_turbo_audio_sink_config_enabled, 0) \
  X(int, g_turbo_audio_sink_enabled, 0) \
  X(int, g_rewind_enabled, 0) \
  X(int, g_rewind_depth, 50) \
  X(int, g_rewind_interval, 15) \
  X(int, g_hotkey_pad_save_state_menu, HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT) \
  X(int, g_hotkey_pad_rewind, HOST_HOTKEY_REWIND_DEFAULT) \
  X(int, g_hotkey_pad_fast_forward, HOST_HOTKEY_FAST_FORWARD_DEFAULT) \
  X(int, g_hotkey_pad_fast_forward_toggle, HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT) \
  X(int, g_offline_pad_count, 2) \
  X(int, controller_anti_deadzone, 0) \
  X(int, g_ws_native_wide, 1) \
  X(uint32_t, g_ws_anchor_addr, 0) \
  X(int, g_ws_hud_sprt, 0) \
  X(int, s_openbios_allowed, 1) \
  X(int, g_netplay_local_viewport, 0) \
  X(int, g_netplay_local_viewport_aspect, 0)

extern "C" {
// X(int, g_video_scale, 1) becomes "int g_video_scale = 1;". The type and name must agree with the
// extern declaration in the header, which has C linkage too.
#define HOST_CONFIG_DEFINE(type, name, value) type name = value;
HOST_CONFIG_SCALARS(HOST_CONFIG_DEFINE)
#undef HOST_CONFIG_DEFINE
}  // extern "C"

// A global added to this group needs its own line in host_config_reset_for_tests, or its value
// leaks from one test into the next.
PSXBrenmarkV4::NetplayDiscExpect g_netplay_disc_expect;
std::map<std::string, std::string> g_disc_serials;
std::map<std::string, std::string> g_disc_netplay_fps;
std::string s_picker_game_name = "PSXBrenmark";
std::string g_lnch_settings_path;
std::string g_lnch_lobby_url;

// "discs/Game one.cue" gives "GAME ONE". One extension is removed, so "a.b.cue" gives "A.B".
std::string host_disc_stem_key(const std::string& path) {
  std::string stem = std::filesystem::path(path).stem().string();
  // Bytes outside a to z stay as they are, so the key does not depend on the locale.
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return stem;
}

void host_config_reset_for_tests(void) {
#define HOST_CONFIG_RESET(type, name, value) name = value;
  HOST_CONFIG_SCALARS(HOST_CONFIG_RESET)
#undef HOST_CONFIG_RESET
  g_idle_skip_enabled = -1;
  // This default and the next come from macros of the runtime headers, so a change there reaches
  // the reset as well.
  g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
  g_text_image_lo = PSX_TEXT_IMAGE_LO_DEFAULT;
  g_netplay_disc_expect = PSXBrenmarkV4::NetplayDiscExpect();
  g_disc_serials.clear();
  g_disc_netplay_fps.clear();
  s_picker_game_name = "PSXBrenmark";
  g_lnch_settings_path.clear();
  g_lnch_lobby_url.clear();
}
