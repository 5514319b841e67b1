/*
 * Puts widescreen, GTE and correction state back to known start values, and writes test data
 * straight into guest RAM. That state lives in globals and behind setters spread over several
 * modules, so a value changed by one test would otherwise reach the next one in the same process.
 * The pokes go through the pointer from memory_get_ram_ptr and not through an emulated store.
 */
#include "support/ws_support.h"

#include <cstring>
#include <initializer_list>

#include "frontend/frontend_hooks.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_bg2d.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/gpu/ws_tags.h"
#include "runtime/memory/memory.h"

namespace ws_test {

void reset_widescreen() {
  gpu_ws_configure(4, 3, 0, 0, 0);
  gpu_ws_set_margin_override(-1);
  gpu_ws_set_cull_guard_pixels(0);
  gpu_ws_set_activation_guard_pixels(0);
  gpu_ws_set_full_2d(0);
  gpu_ws_set_gte_game_mode(0);
  gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
  gpu_ws_set_netplay_local_viewport(0, 0);
  gpu_texture_correction_set(0);
  gte_geometry_correction_set(0);
  gpu_ws_set_precise_nclip(0);
  // The GTE takes its display aspect through its own call, besides the one given to
  // gpu_ws_configure.
  gte_set_display_aspect(4, 3);
  gte_ws_set_suppress(0);
  gte_ws_set_far_threshold(900);
  gte_ws_set_dome_expand(0, 0, 0);
  gte_ws_configure_dome_sites(nullptr, 0);
  gte_dome_probe(0, 4000);
  gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
  pgxp_set_cpu_mode(0);
  pgxp_set_tolerance(0.5f);

  gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
  gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
  // The braced list compiles only while these setters share one signature, a pointer and a count;
  // null with 0 empties each list.
  for (auto setter : {gpu_ws_set_slti_lower_cull_sites, gpu_ws_set_negsub_cull_sites, gpu_ws_set_vxrange_cull_sites,
                      gpu_ws_set_depth_cull_sites, gpu_ws_set_plane_nx_sites, gpu_ws_set_xclip_load_sites})
    setter(nullptr, 0);
  gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
  gpu_ws_set_angle_sites(nullptr, nullptr, 0);
  gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                         nullptr, nullptr, nullptr);
  psx_ws_set_backdrop_sites(nullptr, 0);
  gpu_ws_set_auto_hooks(0, 0);
  // Unlike the site lists, these do not go back to empty: two widths and two heights are put in
  // place.
  const uint32_t w[] = {320, 321}, h[] = {224, 241};
  gpu_ws_set_cull_imms(w, 2, h, 2);

  // Drawing transforms: tags, prepass, native-wide options, debug gate,
  // backdrop values and the 2D background layout.
  std::memset(ws_tags, 0, sizeof ws_tags);
  gpu_ws_set_auto_ui_squash(0);
  std::memset(ws_ui_reject, 0, sizeof ws_ui_reject);
  ws_ui_rankdrop_count = 0;
  gpu_ws_set_nw_hud_corners(0);
  gpu_ws_set_nw_hud_tag_rects(0);
  gpu_ws_set_nw_left_hud_packet_range(0, 0);
  gpu_ws_set_nw_backdrop(0);
  gpu_ws_set_nw_flat_backdrop(0);
  gpu_ws_set_nw_phase_backdrop(0);
  gpu_ws_set_nw_textured_edges(0, 0);
  g_dbg_mode = 0;
  g_dbg_lo = g_dbg_hi = g_dbg_clut = 0;
  psx_ws_dbg_gate_frame_snapshot();
  psx_ws_dbg_gate_frame_snapshot();
  g_ws_bd_margin = 0;
  g_ws_bd_from_interp = 0;
  s_bd_ring_seq = 0;
  gpu_ws_bg2d_configure(0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000);
  gpu_ws_bg2d_set_parent_links(1);
  gpu_ws_kzp5_set_freshfix(1);
  g_bg2d_native_cols = 21;

  // With the frame counter set to 1000 below, a stamp of -1000 lies 2000 frames back, so no tag,
  // GTE or overlay activity looks recent.
  ws_last_tag_stamp = ws_last_gte_stamp = ws_last_world3d_stamp = ws_sust_world3d_stamp = -1000;
  ws_last_ovh_stamp = ws_sust_ovh_stamp = -1000;
  ws_gte_frame = -1;
  ws_gte_count = ws_gte_prev_verts = 0;
  mdec_last_color_decode_cycle = -1000;
  ws_reset_video_frame_cache();
  s_frame_count = 1000;
}

// The mask keeps the offset inside 2 MB and drops the low two bits: 0x80010006 writes at offset
// 0x10004.
void poke32(uint32_t address, uint32_t value) { std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFC), &value, 4); }
void poke16(uint32_t address, uint16_t value) { std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFE), &value, 2); }
// No alignment is forced here, so each byte of RAM can be reached.
void poke8(uint32_t address, uint8_t value) { memory_get_ram_ptr()[address & 0x1FFFFF] = value; }

}  // namespace ws_test
