/* CPU timing model: load delay, multiply/divide, GTE busy time, i-cache. */
#ifndef PSX_CPU_TIMING_H
#define PSX_CPU_TIMING_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles (minus the instruction's own) of the GTE command with this
 * function code (low six bits used). */
uint32_t psx_gte_cmd_latency(uint32_t function_code);

/* A GTE command starts: it keeps the GTE busy for latency cycles. */
void psx_gte_set(CPUState* ctx, uint32_t latency);

#ifdef __cplusplus
}
#endif

#endif
