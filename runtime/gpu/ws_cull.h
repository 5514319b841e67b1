/* Widescreen hooks of interpreted and overlay code: the cull-site lists of
 * the game configuration and the widened replacement tests.
 *
 * Only the 4:3 behaviour exists so far: no site is configured, the side
 * margin is 0 and every computation reduces to the game's own test. The
 * automatic screen-cull detection works on the default immediates. */
#ifndef PSX_GPU_WS_CULL_H
#define PSX_GPU_WS_CULL_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while any hook below (or a backdrop hook of ws_backdrop.h) can
 * change what the interpreter computes: a site list is filled, automatic
 * culling or backdrop tracking is on. While it is 0 every hook returns the
 * game's own result, so per-instruction callers may skip them. */
extern int32_t g_ws_interp_hooks_live;

/* Side margin in pixels (0 at 4:3) and the margin plus activation guard. */
int32_t psx_ws_x_margin(void);
int32_t psx_ws_activation_margin(void);

/* Site membership (addresses compared on 29 bits). */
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
int psx_ws_is_cull_w_imm(uint32_t value);
int psx_ws_auto_cull_on(void);

/* Replacement computations; imm is the 16-bit immediate zero-extended. */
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

/* Site resolvers: 1 when pc (and word) is a site, the result through out. */
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t game_result, uint32_t* out);
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out);
int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t result,
                            uint32_t* out);

/* Automatic screen-cull detection over a window of instruction words. */
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index);

/* Start-up configuration from game.toml's [widescreen] and [widescreen.cull]
 * tables (main thread, before emulation); each list setter replaces its list. */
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
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                            const int32_t* cosine_thresholds, const int32_t* object_regs,
                            const int32_t* x_regs, const int32_t* z_regs, const int32_t* y_regs,
                            const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            int32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t queue_count_addrs[3], const int32_t queue_capacities[3],
                            const uint32_t queue_type_masks[3]);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
void gpu_ws_set_cull_imms(const uint32_t* w_imms, int n_w, const uint32_t* h_imms, int n_h);

#ifdef __cplusplus
}
#endif

#endif
