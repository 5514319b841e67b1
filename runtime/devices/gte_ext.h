/* GTE widescreen and precision extensions around the perspective transform:
 * the widescreen X scale, the geometry-correction cache, speculation
 * bookkeeping and the SWC2 precision hook (declared in psx_runtime.h).
 *
 * In this build the widescreen scale is 1:1 and the correction cache is
 * never switched on, so the transform's hooks leave every value as it is.
 */
#ifndef PSX_DEVICES_GTE_EXT_H
#define PSX_DEVICES_GTE_EXT_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drop all precise data: PGXP shadows and, unless speculating, the cache
 * generation; while speculating only mark the timeline invalidated. */
void gte_precision_timeline_invalidate(void);

/* Speculative GTE execution nesting. begin returns the PGXP suppression's
 * result. */
int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);

/* Geometry correction (precise vertex positions for the GPU); off in this
 * build. */
int gte_geometry_correction_enabled(void);
/* Switches the correction cache (front-end set-up); stays off in this
 * build. */
int gte_geometry_correction_set(int on);

/* 0 while speculating, else the PGXP precise word. */
int gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z);
void gte_precision_invalidate_word(uint32_t address);

/* The GTE records no projection, latch or interpolation rings. */
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);

/* Start-up: the dome call sites of game.toml (up to 32, 29-bit). */
void gte_ws_configure_dome_sites(const uint32_t* addresses, int count);

#ifdef __cplusplus
}

namespace PSXBrenmark::GTE {

/* 1 while speculative GTE execution is active. */
bool gte_precision_speculating();

/* The widescreen step of the transform: Fx = IR1 x q before OFX is added. */
int64_t gte_ws_scale_x(int64_t fx, uint32_t sz3);

/* After each projected vertex, outside the replay sandbox: the precise push
 * and the geometry-cache record with the unrounded Fx + OFX and Fy + OFY. */
void gte_note_projected_vertex(int64_t fx, int64_t fy, uint32_t sz3, int32_t sx, int32_t sy,
                               uint32_t packed);

}  // namespace PSXBrenmark::GTE

#endif

#endif
