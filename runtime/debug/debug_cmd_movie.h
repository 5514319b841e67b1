/* MDEC and movie inspection: the MDEC's state and its event trace, and the
 * movie-skip settings beside the CD-ROM and pad figures that matter while a
 * movie plays. */
#ifndef PSX_DEBUG_DEBUG_CMD_MOVIE_H
#define PSX_DEBUG_DEBUG_CMD_MOVIE_H

#include <stdint.h>

#include "runtime/devices/mdec.h"

#ifdef __cplusplus
extern "C" {
#endif

void handle_mdec_state(int id, const char* line);
void handle_mdec_trace(int id, const char* line);
void handle_fmv_state(int id, const char* line);
void handle_mdec_trace_clear(int id, const char* line);

/* Test-only: the event source mdec_trace reads (NULLs put the MDEC's own
 * back), for the window over a trace the MDEC of this build never fills. */
void debug_movie_set_event_source_for_tests(uint64_t (*total)(void),
                                            uint32_t (*copy)(uint64_t lo, uint64_t hi, MdecTraceEvent* out,
                                                             uint32_t capacity));

#ifdef __cplusplus
}
#endif

#endif
