/* Overlay loader commands: the RAM regions holding code written at run
 * time dumped to files, the loader's status, candidates, native-call ring,
 * shadow comparison and call fingerprints, and the switches of native
 * overlay execution (on, off, blocked addresses, interrupt-check
 * suppression, event granularity, shadow diff, candidate probe, capture,
 * rescan). */
#ifndef PSX_DEBUG_DEBUG_CMD_OVERLAY_H
#define PSX_DEBUG_DEBUG_CMD_OVERLAY_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_overlay_dump(int id, const char* line);
void handle_overlay_loader_status(int id, const char* line);
void handle_overlay_candidates(int id, const char* line);
void handle_overlay_native_ring(int id, const char* line);
void handle_overlay_irq_suppress_on(int id, const char* line);
void handle_overlay_irq_suppress_off(int id, const char* line);
void handle_overlay_irq_ratelimit(int id, const char* line);
void handle_overlay_native_event_granularity(int id, const char* line);
void handle_overlay_diff_on(int id, const char* line);
void handle_overlay_diff_off(int id, const char* line);
void handle_overlay_shadow_dump(int id, const char* line);
void handle_overlay_shadow_detail(int id, const char* line);
void handle_overlay_fp_dump(int id, const char* line);
void handle_overlay_native_on(int id, const char* line);
void handle_overlay_native_off(int id, const char* line);
void handle_overlay_native_block(int id, const char* line);
void handle_overlay_cps_probe(int id, const char* line);
void handle_overlay_capture_dump(int id, const char* line);
void handle_overlay_rescan(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
