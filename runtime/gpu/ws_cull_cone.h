/* Aspect-cone culler: at the game's view-cone tests (a signed set-on-less-
 * than on a dot product), keeps an object the game would cull when it lies
 * inside the cone widened by the side margin, its guard or its hysteresis
 * band, unless the object's queue is nearly full. It never culls an object
 * the game keeps. */
#ifndef PSX_GPU_WS_CULL_CONE_H
#define PSX_GPU_WS_CULL_CONE_H

#include <stdint.h>

#include "psx_runtime.h"
#include "runtime/gpu/widescreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up (from [widescreen.cull.aspect_cone]): up to 64 sites; null
 * threshold arrays give 0, null register arrays register 0, a null guard
 * array guards every site; null queue arrays give zeros. Clears the object
 * table, the latch and every counter. */
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                            const int32_t* cosine_thresholds, const int32_t* object_regs,
                            const int32_t* x_regs, const int32_t* z_regs, const int32_t* y_regs,
                            const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            int32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t queue_count_addrs[3], const int32_t queue_capacities[3],
                            const uint32_t queue_type_masks[3]);

/* Site resolver of the interpreter: 1 when pc (and word, unless 0) is a site;
 * then *out (when given) = the decision for the object in the site's
 * registers. */
int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t game_result, uint32_t* out);

/* 1 = cull (the game's result stands), 0 = keep. */
int psx_ws_aspect_cone_result(uint32_t pc, int game_result, uint32_t object, int32_t x, int32_t z, int32_t y);

/* The cone test: object (x, z, y) inside the cone about forward (f0, f1, f2)
 * of cosine threshold (Q10) widened by margin pixels. */
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t f0, int32_t f1, int32_t f2,
                                int32_t cosine_threshold, int32_t margin);

/* Debug: out[0] = address AND 0x1FFFFFFF OR 0x80000000, then the site's calls,
 * identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep,
 * outside_reject, queue_reject. 0 when no site or no out. */
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint64_t out[9]);

/* The global counters and high-water marks of the debug record. */
void ws_cone_fill_debug(GpuWsDebug* out);

#ifdef __cplusplus
}
#endif

#endif
