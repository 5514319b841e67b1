/* Hang and timing diagnostics: a one-shot freeze check of the counters that
 * tell whether the emulation is stuck, readers of the small post-mortem
 * rings other subsystems keep (stores to the word at 0x79D44, interrupt
 * contexts, stack-domain changes, the dispatch tail), the CD-ROM timing
 * ring, and the capture-freeze frame. */
#ifndef PSX_DEBUG_DEBUG_CMD_FREEZE_H
#define PSX_DEBUG_DEBUG_CMD_FREEZE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frame number of a capture freeze (0 = none); only capture_freeze uses it. */
extern uint32_t g_capture_freeze_frame;

void handle_freeze_check(int id, const char* line);
void handle_d44_ring(int id, const char* line);
void handle_irqctx_ring(int id, const char* line);
void handle_sp_ring(int id, const char* line);
void handle_disp_ring(int id, const char* line);
void handle_cdrom_timing_dump(int id, const char* line);
void handle_capture_freeze(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
