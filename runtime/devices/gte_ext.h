/* GTE widescreen and precision extensions around the perspective transform:
 * the widescreen X scale of projection mode with its far-background and dome
 * exceptions, the screen-indexed geometry-correction cache of projected
 * sub-pixel positions, the speculation bookkeeping that keeps precise data
 * consistent, and the SWC2 precision hook (declared in psx_runtime.h).
 *
 * Stale cache cells are told apart by a 32-bit generation: invalidation is a
 * generation bump; only a wrap from 0xFFFFFFFF zeroes the cache (and restarts
 * at 1).
 */
#ifndef PSX_DEVICES_GTE_EXT_H
#define PSX_DEVICES_GTE_EXT_H

#include <stddef.h>

#include "psx_runtime.h"
#include "runtime/devices/pgxp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Widescreen scale: the reduced (4 den):(3 num) when both are positive, else
 * 1:1 (also 1:1 when the reduced factor does not fit in 32 bits). */
void gte_set_display_aspect(int num, int den);
/* The squash factor of a display aspect by that rule (the widescreen
 * machinery squashes by the same one). */
void gte_squash_factor(int num, int den, int32_t* xnum, int32_t* xden);

/* What the extensions read of the widescreen machinery, which registers it
 * at its set-up: whether this frame presents at native 4:3, whether NCLIP
 * also takes the sign from precise positions, and the note of n vertices
 * projected (1 for RTPS, 3 for RTPT). Until then: 0, 0 and nothing. */
typedef struct GteWsEntry {
  int (*present_native_43)(void);
  int (*precise_nclip_enabled)(void);
  void (*note_project)(int n);
} GteWsEntry;
extern GteWsEntry g_gte_ws;
void gte_ws_register(const GteWsEntry* entry);
/* Far suppression: vertices at or beyond the far threshold keep their x. */
int gte_ws_set_suppress(int flag);
void gte_ws_set_far_threshold(int v);
int gte_ws_get_far_threshold(void);
/* Depth statistics since the last read (min 0 when n is 0); reading resets
 * them. Each pointer may be null. */
void gte_ws_get_sz_stats(uint32_t* min, uint32_t* max, uint32_t* n, uint32_t* far);
/* Dome expansion of far vertices by 3w:4h (when w, h > 0 and 4h < 3w, else
 * 1:1); returns the numerator. */
int gte_ws_set_dome_expand(int on, int w, int h);
/* Start-up: the dome call sites of game.toml (up to 32, 29-bit). */
void gte_ws_configure_dome_sites(const uint32_t* addresses, int count);
/* Probe of far projections (48 entries by call site). Arming clears it; a
 * positive threshold replaces the probe threshold. */
void gte_dome_probe(int arm, int threshold);
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int capacity);

/* Geometry correction (precise vertex positions for the GPU). Switching
 * zeroes the counters, allocates the 64 MiB cache on the first enable (on
 * failure correction stays off), starts a new generation and re-derives the
 * PGXP enable. */
void gte_geometry_correction_set(int flag);
int gte_geometry_correction_enabled(void);
uint32_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrecorded,
                                   uint32_t* miss_ambiguous);
/* Precise 16.16 position recorded for the packed screen position
 * (SY << 16 | SX): 1 and *x, *y on a hit. */
int gte_geometry_correction_lookup(uint32_t packed_xy, int32_t* x, int32_t* y);

/* Drop all precise data: PGXP shadows and, unless speculating, the cache
 * generation; while speculating only mark the timeline invalidated. */
void gte_precision_timeline_invalidate(void);

/* Speculative GTE execution nesting. begin returns the PGXP suppression's
 * result. */
int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);

/* PGXP tracking on or off. */
void gte_precision_tracking_set(int enabled);

/* 0 while speculating, else the PGXP precise word. */
int gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z);
void gte_precision_invalidate_word(uint32_t address);

/* The GTE records no projection, latch, interpolation or frame rings: the
 * totals are 0 and the dumps write an empty text. */
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* out, int capacity, int count, int newest, int frame);
int gte_intpl_ring_dump_json(char* out, int capacity, int count, int newest, int frame, int offset);
int gte_fstat_dump_json(char* out, int capacity, int frames);
int gte_latch_dump_json(char* out, int capacity, int count);

/* Tests: the cache generation. */
uint32_t gte_geometry_test_generation(void);
void gte_geometry_test_set_generation(uint32_t g);

#ifdef __cplusplus
}

namespace PSXBrenmark::GTE {

/* 1 while speculative GTE execution is active. */
bool gte_precision_speculating();

/* True while the widescreen step leaves Fx as it is and counts nothing (no
 * squash or dome factor that could apply, no probe armed). */
extern bool g_gte_ws_identity;
int64_t gte_ws_scale_x_slow(int64_t fx, uint32_t sz3);

/* The widescreen step of the transform: Fx = IR1 x q before OFX is added. */
inline int64_t gte_ws_scale_x(int64_t fx, uint32_t sz3) {
  return g_gte_ws_identity ? fx : gte_ws_scale_x_slow(fx, sz3);
}

/* True while projected vertices are recorded in the geometry-correction
 * cache (it exists, correction is on, nothing is speculating). */
extern bool g_gte_geom_recording;
void gte_note_projected_vertex_slow(int64_t fx, int64_t fy, uint32_t sz3, int32_t sx, int32_t sy,
                                    uint32_t packed);

/* After each projected vertex, outside the replay sandbox: the precise push
 * and the geometry-cache record with the unrounded Fx + OFX and Fy + OFY. */
inline void gte_note_projected_vertex(int64_t fx, int64_t fy, uint32_t sz3, int32_t sx, int32_t sy,
                                      uint32_t packed) {
  if (g_pgxp_active || g_gte_geom_recording) gte_note_projected_vertex_slow(fx, fy, sz3, sx, sy, packed);
}

}  // namespace PSXBrenmark::GTE

#endif

#endif
