/* Widescreen hooks of interpreted and overlay code: the cull-site lists of
 * the game configuration and the widened replacement tests.
 *
 * Every computation widens the game's test by the side margin m of the
 * widescreen state (psx_ws_x_margin) and, while m <= 0, equals the game's own
 * instruction. Site addresses are kept on 29 bits and compared with the
 * masked pc. */
#ifndef PSX_GPU_WS_CULL_H
#define PSX_GPU_WS_CULL_H

#include <stdint.h>

#include "psx_runtime.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_cull_cone.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while any hook below (or a backdrop hook of ws_backdrop.h) can
 * change what the interpreter computes: a site list is filled (aspect-cone and
 * backdrop sites included) or an automatic hook is on. While it is 0 every
 * hook returns the game's own result, so per-instruction callers may skip
 * them. One bit per source: */
extern int32_t g_ws_interp_hooks_live;
#define WS_HOOKS_CULL_SITES 1u
#define WS_HOOKS_ASPECT_CONE 2u
#define WS_HOOKS_BACKDROP_SITES 4u
#define WS_HOOKS_AUTO 8u
/* Raises or clears one source bit. */
void ws_interp_hooks_note(uint32_t source, int on);

/* Site membership. */
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
/* One of the screen-width immediates (exactly the stored 1..8). */
int psx_ws_is_cull_w_imm(uint32_t value);
int psx_ws_auto_cull_on(void);
int psx_ws_auto_backdrop_on(void);

/* Replacement computations; imm is the 16-bit immediate zero-extended, word
 * the instruction word. */
int psx_ws_cull_slti(int32_t value, uint32_t imm);
int psx_ws_cull_slti_lower(int32_t value, uint32_t word);
int psx_ws_cull_sltiu(uint32_t value, uint32_t imm);
int psx_ws_cull_bltz(int32_t value);
int psx_ws_cull_vxrange(uint32_t value, uint32_t word);
int32_t psx_ws_depth_bound(int32_t value);
uint32_t psx_ws_plane_nx(uint32_t value);
uint32_t psx_ws_xclip_bound(uint32_t value);
uint32_t psx_ws_player_x_bound(uint32_t value);
uint32_t psx_ws_cull_keep_result(uint32_t game, uint32_t forced);
uint32_t psx_ws_angle_widen(uint32_t angle);
/* The Q12 half-angle a widened by margin m (1..1023; a itself at m <= 0). */
uint32_t psx_ws_widen_angle_q12(uint32_t a, int32_t m);

/* Site resolvers: 1 when pc (and word) is a site, the result through out. */
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t game_result, uint32_t* out);
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out);

/* Automatic screen-cull detection over a window of instruction words. */
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index);

/* Start-up configuration from game.toml's [widescreen] and [widescreen.cull]
 * tables (main thread, before emulation). A list setter keeps up to 64
 * entries and replaces its list. */
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_cull_guard_pixels(int px);
void gpu_ws_set_activation_guard_pixels(int px);
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int n_bias, const uint32_t* slti, int n_slti,
                                    const uint32_t* range, int n_range);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int count);
void gpu_ws_set_depth_cull_sites(const uint32_t* sites, int count);
void gpu_ws_set_plane_nx_sites(const uint32_t* sites, int count);
void gpu_ws_set_xclip_load_sites(const uint32_t* sites, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int count);
/* Also zeroes the angle statistics. */
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
/* A list is replaced only when its array is given and its count is positive
 * (at most 8 kept). */
void gpu_ws_set_cull_imms(const uint32_t* w_imms, int n_w, const uint32_t* h_imms, int n_h);

/* The angle statistics and the aspect-cone counters of the debug record. */
void ws_cull_fill_debug(GpuWsDebug* out);

#ifdef __cplusplus
}
#endif

#endif
