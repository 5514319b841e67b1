/*
 * Parses game.toml once and spreads the result over three kinds of target: front-end globals,
 * setter calls into the widescreen, pad, scheduler and translation code, and the HostStartValues
 * the caller passes in. host_game_config_phase does the loading and the error reports; distribute
 * then walks the parsed GameConfig, with the apply_ functions writing mostly globals and setters
 * and the keep_ functions mostly kept values. Many keys carry a has_ flag, and where one is
 * missing the target keeps its earlier value or gets a fixed fallback. Some environment switches
 * are read after the file's value and win over it.
 */
#include "frontend/game_config_phase.h"

#include <exception>
#include <vector>

#include "config/game_config.h"
#include "config/overlay_hash.h"
#include "frontend/host_config.h"
#include "frontend/user_report.h"
#include "platform/psx_log.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/core/vsync_query.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_bg2d.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/state/text_xlate.h"

namespace PSXBrenmarkV4 {
namespace {

// Drops the top three address bits, so the cached and uncached views of the same memory compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kAddressMask = 0x1FFFFFFFu;
// Lower limit for the overlay region floor. A computed text end must lie above it, while a floor
// given by game.toml or the environment may also equal it.
constexpr uint32_t kLowestFloor = 0x10000u;

// Disc stem -> per-disc text, for the discs that have one.
void fill_disc_map(std::map<std::string, std::string>& map, const std::vector<std::string>& discs,
                   const std::vector<std::string>& values) {
  // Starting from an empty map keeps entries of an earlier disc set from surviving a second load.
  map.clear();
  // The two lists are paired by index and the walk ends with the shorter one. Three discs with the
  // values "A", "" and nothing give a single entry, for the first disc; a later disc with the same
  // stem key would replace an earlier one.
  for (size_t i = 0; i < discs.size() && i < values.size(); ++i)
    if (!values[i].empty()) map[host_disc_stem_key(discs[i])] = values[i];
}

// Text that matches none of the three spellings, the empty string included, gives 0, so a misspelt
// aspect is not reported here.
int viewport_aspect_code(const std::string& text) {
  if (text == "16:9") return 1;
  if (text == "21:9") return 2;
  if (text == "adaptive") return 3;
  return 0;
}

int count_of(size_t n) { return static_cast<int>(n); }

// Splits the identity between the kept values, which hold what the file says, and the globals that
// offline play and netplay read.
void keep_identity(const GameConfig& c, HostStartValues& kept) {
  kept.game_name = c.name;
  kept.game_id = c.id;
  kept.region = c.region;
  kept.players = c.players;
  kept.has_disc_crc = c.has_disc_crc;
  kept.disc_crc = c.disc_crc;
  // Clamped to 1 or 2 for offline play: 0 becomes 1 and 4 becomes 2. kept.players above still
  // holds the unclamped 4.
  g_offline_pad_count = c.players < 1 ? 1 : c.players > 2 ? 2 : c.players;
  g_netplay_disc_expect = c.netplay_disc;
  g_netplay_local_viewport = c.local_viewport == "vertical_split" ? 1 : 0;
  g_netplay_local_viewport_aspect = viewport_aspect_code(c.local_viewport_aspect);
}

// The disc list has to be complete before the two maps are filled, because they take their keys
// from kept.disc_set and pair it by index with the serials and frame rates.
void keep_discs(const GameConfig& c, HostStartValues& kept) {
  kept.disc_set.clear();
  for (const std::filesystem::path& d : c.discs) kept.disc_set.push_back(d.string());
  fill_disc_map(g_disc_serials, kept.disc_set, c.disc_serials);
  fill_disc_map(g_disc_netplay_fps, kept.disc_set, c.required_disc_fps);
  // The first listed disc becomes the default. With an empty list the default path set earlier
  // stands.
  if (!kept.disc_set.empty()) kept.default_disc_path = kept.disc_set.front();
}

// Reacts to the presence of the keys, not their values, so turbo_loads = false is reported too.
// With both keys present the line names "turbo_loads / offer_turbo_loads".
void warn_deprecated_turbo_keys(const RuntimeConfig& rt) {
  if (!rt.has_turbo_loads && !rt.has_offer_turbo_loads) return;
  psx_log("game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
          "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
          rt.has_turbo_loads ? "turbo_loads" : "", rt.has_turbo_loads && rt.has_offer_turbo_loads ? " / " : "",
          rt.has_offer_turbo_loads ? "offer_turbo_loads" : "");
}

// PSX_IDLE_SKIP, when present at all, decides (on only for a leading '1').
void apply_idle_skip(const RuntimeConfig& rt) {
  // The same variable is asked two questions, whether it is present and what it says, so each
  // question has its own state variable.
  static int s_present = -1;
  static int s_on = -1;
  const bool env = psx_switch(&s_present, PSX_SW_PRESENT, "PSX_IDLE_SKIP");
  // Presence is tested first so that the environment can also switch the feature off: with
  // PSX_IDLE_SKIP=0 the result is off even when game.toml has idle_skip on.
  g_idle_skip_enabled = env ? psx_switch(&s_on, PSX_SW_EXPERIMENTAL, "PSX_IDLE_SKIP") : (rt.idle_skip ? 1 : 0);
  psx_log("idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled", env ? " (environment override)" : "");
}

// Most of these globals are overwritten without a has_ check, so they end up with whatever
// RuntimeConfig holds, whether or not the file named the key. The window width and the skip end
// total are the exceptions.
void apply_video(const RuntimeConfig& rt) {
  g_video_scale = rt.supersampling;
  // A width of 0 or less counts as not given: the current width stays and the explicit mark is not
  // set.
  if (rt.window_width > 0) {
    g_video_win_w = rt.window_width;
    g_video_win_w_explicit = 1;
  }
  g_video_aa = rt.antialiasing;
  g_video_texfilter = rt.texture_filtering;
  g_video_fmv_filter = rt.fmv_filter;
  g_video_geometry_correction = rt.geometry_correction;
  g_video_perspective_texturing = rt.perspective_texturing;
  g_video_pgxp_cpu_mode = rt.pgxp_cpu_mode;
  g_video_pgxp_tolerance = static_cast<float>(rt.pgxp_tolerance);
  g_video_renderer = rt.renderer;
  g_video_screen = rt.crt_filter;
  g_video_scanlines = rt.scanlines;
  g_video_scanline_strength = static_cast<float>(rt.scanline_strength);
  g_video_aspect_num = rt.aspect_num;
  g_video_aspect_den = rt.aspect_den;
  g_low_latency_input = rt.low_latency_input;
  g_video_vsync = rt.vsync;
  g_frame_interpolation = rt.frame_interpolation;
  g_frame_interpolation_fps = rt.frame_interpolation_fps;
  g_fmv_skip_total_table = rt.fmv_skip_total_table;
  g_fmv_skip_movie_id = rt.fmv_skip_movie_id;
  // Here 0 means no value, so the total already in the global survives; the neighbouring skip
  // settings are replaced even by 0.
  if (rt.fmv_skip_end_total != 0) g_fmv_skip_end_total = rt.fmv_skip_end_total;
  g_fmv_skip_no_xa = rt.fmv_skip_no_xa;
  g_fmv_skip_no_xa_hold = rt.fmv_skip_no_xa_hold;
}

// Hands over the site lists as pointer and count. The calls are made for empty lists as well, with
// a count of 0.
void apply_cull_sites(const GameConfig& c) {
  gpu_ws_set_cull_guard_pixels(c.guard_pixels);
  gpu_ws_set_activation_guard_pixels(c.activation_guard_pixels);
  gpu_ws_set_explicit_cull_sites(c.bias_sites.data(), count_of(c.bias_sites.size()), c.slti_sites.data(),
                                 count_of(c.slti_sites.size()), c.range_sites.data(),
                                 count_of(c.range_sites.size()));
  gpu_ws_set_slti_lower_cull_sites(c.slti_lower_sites.data(), count_of(c.slti_lower_sites.size()));
  gpu_ws_set_negsub_cull_sites(c.negsub_sites.data(), count_of(c.negsub_sites.size()));
  gpu_ws_set_vxrange_cull_sites(c.vxrange_sites.data(), count_of(c.vxrange_sites.size()));
  gpu_ws_set_depth_cull_sites(c.depth_sites.data(), count_of(c.depth_sites.size()));
  gpu_ws_set_plane_nx_sites(c.plane_nx_sites.data(), count_of(c.plane_nx_sites.size()));
  gpu_ws_set_xclip_load_sites(c.xclip_load_sites.data(), count_of(c.xclip_load_sites.size()));

  // The setters below take separate columns instead of structs, so the site structs are taken
  // apart: index i in each vector describes the same site. The vectors are reused and then freed
  // at the end of the function, so their pointers are valid just for the duration of a call.
  std::vector<uint32_t> addr, expected;
  std::vector<int32_t> result;
  for (const WidescreenCullKeepSite& s : c.cull_keep_sites) {
    addr.push_back(s.address);
    expected.push_back(s.expected);
    result.push_back(s.result);
  }
  gpu_ws_set_cull_keep_sites(addr.data(), expected.data(), result.data(), count_of(addr.size()));

  // The columns are used again for the angle sites. Without clearing, three keep sites followed by
  // two angle sites would be passed on as five angle sites. The result column is left alone
  // because angle sites have none.
  addr.clear();
  expected.clear();
  for (const WidescreenAngleSite& s : c.cull_angle_sites) {
    addr.push_back(s.address);
    expected.push_back(s.expected);
  }
  gpu_ws_set_angle_sites(addr.data(), expected.data(), count_of(addr.size()));
}

// Takes the site structs apart into eight columns of equal length n, filled by index, so a field
// added to the struct needs a new column, a new assignment in the loop and a new argument in the
// call.
void apply_aspect_cone(const GameConfig& c) {
  const size_t n = c.aspect_cone_sites.size();
  std::vector<uint32_t> addr(n), expected(n);
  std::vector<int32_t> cosine(n), object(n), x(n), z(n), y(n);
  // Bytes instead of bool, because std::vector<bool> packs its elements and offers no plain array
  // to point to.
  std::vector<uint8_t> guard(n);
  for (size_t i = 0; i < n; ++i) {
    const WidescreenAspectConeSite& s = c.aspect_cone_sites[i];
    addr[i] = s.address;
    expected[i] = s.expected;
    cosine[i] = s.cosine_threshold;
    object[i] = s.object_reg;
    x[i] = s.x_reg;
    z[i] = s.z_reg;
    y[i] = s.y_reg;
    guard[i] = s.queue_guard ? 1 : 0;
  }
  // One call carries both the per-site columns, with n as their common count, and the settings
  // shared by the sites. The three queue arrays go without a count, so the config and the setter
  // have to agree on their length.
  gpu_ws_set_aspect_cone(addr.data(), expected.data(), cosine.data(), object.data(), x.data(), z.data(), y.data(),
                         guard.data(), count_of(n), c.forward_addr, c.object_type_offset, c.hysteresis_pixels,
                         c.queue_reserve, c.queue_count_addrs.data(), c.queue_capacities.data(),
                         c.queue_type_masks.data());
}

// Covers the widescreen settings in one pass: plain globals, setters for single values, then the
// site lists through apply_cull_sites and apply_aspect_cone. kept receives just the Vulkan offer.
void apply_widescreen(const GameConfig& c, HostStartValues& kept) {
  g_ws_anchor_addr = c.sprite_anchor_addr;
  g_ws_hud_sprt = c.hud_sprt_squash;
  gpu_ws_set_auto_ui_squash(c.auto_ui_squash);
  gpu_ws_set_full_2d(c.full_2d);
  gpu_ws_bg2d_configure(c.layer_base, c.ring_base, c.map_size_addr, c.layer_stride_addr, c.ring_cols,
                        c.layer_count, c.layer_struct_stride, c.packet_cap);
  gpu_ws_set_gte_game_mode(c.gte_game_mode);
  gpu_ws_set_precise_nclip(c.precise_nclip);
  gpu_ws_set_gameplay_state_gate(c.gameplay_state_addr, c.gameplay_state_values.data(),
                                 count_of(c.gameplay_state_values.size()));
  g_ws_native_wide = c.native_wide;
  gpu_ws_set_nw_hud_corners(c.nw_hud_corners);
  gpu_ws_set_nw_left_hud_packet_range(c.nw_left_hud_packet_lo, c.nw_left_hud_packet_hi);
  gpu_ws_set_nw_backdrop(c.nw_backdrop);
  gpu_ws_set_nw_flat_backdrop(c.nw_flat_backdrop);
  gpu_ws_set_nw_phase_backdrop(c.nw_phase_backdrop);
  gpu_ws_set_nw_textured_edges(c.nw_textured_edges, c.nw_textured_edge_scale);
  // The fast path skips mirroring the canonical columns: a full mirror turns it off.
  gl_renderer_set_wide_fast(!c.nw_full_mirror);

  // Same column layout as in apply_cull_sites: addr[i] and expected[i] belong to one site.
  std::vector<uint32_t> addr, expected;
  for (const WidescreenSignedBoundSite& s : c.signed_x_bound_sites) {
    addr.push_back(s.address);
    expected.push_back(s.expected);
  }
  gpu_ws_set_signed_x_bound_sites(addr.data(), expected.data(), count_of(addr.size()));
  gpu_ws_set_clear_reveal(c.clear_reveal);
  apply_cull_sites(c);
  apply_aspect_cone(c);
  gte_ws_configure_dome_sites(c.dome_call_sites.data(), count_of(c.dome_call_sites.size()));
  gpu_ws_set_auto_hooks(c.auto_screen_x, c.auto_backdrop);
  gpu_ws_set_cull_imms(c.screen_w_imms.data(), count_of(c.screen_w_imms.size()), c.screen_h_imms.data(),
                       count_of(c.screen_h_imms.size()));
  kept.offer_vulkan = c.offer_vulkan;
  // Unlike the other site lists, an empty one makes no call here, so backdrop sites that are
  // already set stay in force.
  if (!c.backdrop_x_sites.empty())
    psx_ws_set_backdrop_sites(c.backdrop_x_sites.data(), count_of(c.backdrop_x_sites.size()));
}

void apply_controller(const RuntimeConfig& rt, HostStartValues& kept) {
  // Without configured pad modes both ports get mode 1. The devices below are different: a missing
  // key leaves the kept device as it was.
  kept.pad_mode[0] = rt.has_pad_modes ? rt.p1_pad_mode : 1;
  kept.pad_mode[1] = rt.has_pad_modes ? rt.p2_pad_mode : 1;
  if (rt.has_p1_device) kept.pad_device[0] = rt.p1_device;
  if (rt.has_p2_device) kept.pad_device[1] = rt.p2_device;
  // The dead zone is kept in two forms. -1 records that game.toml gave none, while the default
  // below always holds a usable number: a configured 5000 gives 5000 in both, a missing key gives
  // -1 and 3277.
  kept.deadzone = rt.has_deadzone ? rt.deadzone : -1;
  kept.pad_deadzone_default = rt.has_deadzone ? rt.deadzone : 3277;
  if (rt.has_anti_deadzone) controller_anti_deadzone = rt.anti_deadzone;
  kept.lock_mode = rt.lock_mode;
  kept.lock_device = rt.lock_device;
  // The port number becomes a flag: 2 selects true and any other number false. Without the key the
  // setter is not called.
  if (rt.has_multitap_port) sio_set_multitap_port(rt.multitap_port == 2);
  if (rt.has_multitap_analog) {
    kept.multitap_analog = rt.multitap_analog;
    sio_set_multitap_analog(rt.multitap_analog);
  }
  sio_set_legacy_cfg(rt.legacy_pad_config);
}

// Settles where the game's own text ends, which is the overlay region floor. Three sources are
// applied in rising priority: the end computed from load address and size, then game.toml, then
// PSX_OVERLAY_REGION_FLOOR. A value that fails its limit is skipped and the previous one stands.
void apply_code_region(const GameConfig& c) {
  // Example: load address 0x80010000 and text size 0x80000 add up to 0x80090000, which the mask
  // turns into a floor of 0x90000.
  const uint32_t end = (c.load_address + c.text_size) & kAddressMask;
  if (end > kLowestFloor) g_overlay_region_floor = end;
  const uint32_t lo = c.load_address & kAddressMask;
  // The low end is taken over when it lies strictly between 0x10000 and the floor as it stands at
  // this point. A game loaded at 0x80020000 sets 0x20000; one loaded at 0x80010000 leaves the
  // global unchanged.
  if (lo > kLowestFloor && lo < g_overlay_region_floor) g_text_image_lo = lo;
  if (c.runtime.has_overlay_region_floor && (c.runtime.overlay_region_floor & kAddressMask) >= kLowestFloor)
    g_overlay_region_floor = c.runtime.overlay_region_floor & kAddressMask;
  static PsxSwitchNum s_floor = PSX_SWITCH_NUM_INIT;
  if (psx_switch_num_present(&s_floor, "PSX_OVERLAY_REGION_FLOOR")) {
    // Masked before the comparison, so 0x80090000 and 0x90000 ask for the same floor. The fallback
    // of 0 lies below the limit and so would change nothing.
    const uint32_t v = static_cast<uint32_t>(psx_switch_num(&s_floor, "PSX_OVERLAY_REGION_FLOOR", 0)) & kAddressMask;
    if (v >= kLowestFloor) g_overlay_region_floor = v;
  }
  psx_log("overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", g_overlay_region_floor,
          g_text_image_lo);
}

void keep_overlay(const GameConfig& c, HostStartValues& kept) {
  const RuntimeConfig& rt = c.runtime;
  kept.overlay_cache = rt.overlay_cache;
  // With the cache off, kept.overlay is left untouched, so its fields mean something only while
  // kept.overlay_cache is true.
  if (!rt.overlay_cache) return;
  HostOverlaySettings& o = kept.overlay;
  o.project_root = c.project_root;
  o.native_block = rt.overlay_native_block;
  // The hash is taken over the whole GameConfig, not just its runtime part, and is computed now
  // because the parsed config no longer exists once this phase returns.
  o.codegen_hash = overlay_codegen_config_hash(c);
  o.backend = rt.overlay_backend;
  o.has_autocompile_cmd = rt.has_overlay_autocompile_cmd;
  o.autocompile_cmd = rt.overlay_autocompile_cmd;
  o.has_autocompile_cmd_tcc = rt.has_overlay_autocompile_cmd_tcc;
  o.autocompile_cmd_tcc = rt.overlay_autocompile_cmd_tcc;
  o.capture_history = rt.overlay_capture_history;
  o.capture_persist_dir = rt.overlay_capture_persist_dir;
}

// Runs the whole hand-over in one sequence. Optional keys are copied under their has_ flag, so
// defaults already in kept survive a missing key.
void distribute(const GameConfig& c, const std::string& game_path, HostStartValues& kept) {
  const RuntimeConfig& rt = c.runtime;
  keep_identity(c, kept);
  keep_discs(c, kept);
  if (rt.has_memcard_dir) kept.memcard_dir = rt.memcard_dir.string();
  if (rt.has_window_title) kept.window_title = rt.window_title;
  // The path string is a temporary that lives until the call ends, so its pointer is good for that
  // long and no longer.
  text_xlate_init(c.project_root.string().c_str(), rt.language.c_str());
  kept.language = rt.language;
  kept.language_options = rt.languages;
  if (rt.has_disc_speed) kept.disc_speed = rt.disc_speed;
  kept.instant_max_per_frame = rt.has_instant_max_per_frame ? rt.instant_max_per_frame : 0;
  kept.warm_cd_routes = rt.warm_cd_routes;
  warn_deprecated_turbo_keys(rt);
  if (rt.turbo_audio_sink) {
    // Two flags are raised together: one records that the config asked for it, the other is the
    // switch itself. Nothing here lowers them when the key is off.
    g_turbo_audio_sink_config_enabled = 1;
    g_turbo_audio_sink_enabled = 1;
    psx_log("turbo_audio_sink enabled (opt-in)\n");
  }
  apply_idle_skip(rt);
  psx_precise_slice_init_from_env();
  for (uint32_t pc : c.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(pc);
  for (uint32_t pc : c.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(pc);
  apply_video(rt);
  apply_widescreen(c, kept);
  g_audio_spu_hq = rt.spu_hq;
  g_auto_skip_fmv = rt.auto_skip_fmv;
  apply_controller(rt, kept);
  static int s_cpu_present = -1;
  if (psx_switch(&s_cpu_present, PSX_SW_FLAG, "PSX_GL_FORCE_CPU_PRESENT")) g_gl_fbo_present = 1;
  kept.entry_address = c.entry_pc;
  kept.fast_boot = rt.fast_boot;
  kept.bios_hle = rt.bios_hle;
  kept.bios_hle_keep_intro = rt.bios_hle_keep_intro;
  s_openbios_allowed = rt.openbios;
  kept.exe_path = c.exe_path.string();
  kept.load_address = c.load_address;
  psx_hle_scheduler_set_default(rt.hle_scheduler);
  apply_code_region(c);
  keep_overlay(c, kept);
  kept.project_root = c.project_root;
  // Set after the hand-over, so an exception in a step above leaves game_loaded as it was.
  kept.game_loaded = true;
  psx_log("loaded game config %s (%s, %s)\n", game_path.c_str(), c.name.c_str(), c.id.c_str());
}

}  // namespace

int host_game_config_phase(const std::string& game_path, HostStartValues& kept, const char* found_in) {
  // Stored before the load, so the path is kept even when the phase returns 1.
  kept.game_path = game_path;
  if (!game_path.empty()) {
    try {
      // The config is parsed completely before distribute begins, so a file that fails to load has
      // changed no globals here. The parsed object is a temporary that lasts until distribute
      // returns.
      distribute(load_game_config(game_path), game_path, kept);
    } catch (const std::exception& e) {
      // A null found_in means the player named the file with --game, and a log line is enough.
      // Otherwise the message also has to say where the file was found.
      if (!found_in) {
        psx_log_err("failed to load --game %s: %s\n", game_path.c_str(), e.what());
        return 1;
      }
      // Nobody named this file: the player learns which one it was.
      const std::string text =
          "could not load " + game_path + ", found in " + found_in + ": " + e.what();
      launcher_warning("Game configuration not loaded", text.c_str());
      return 1;
    }
  }
  // Reached with and without a game.toml; an empty name leaves the picker's current one in place.
  if (!kept.game_name.empty()) s_picker_game_name = kept.game_name;
  return 0;
}

}  // namespace PSXBrenmarkV4
