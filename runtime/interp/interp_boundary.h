/* Boundary between interpreted and compiled guest code: entry into compiled
 * game code with its host-stack guard, the calling-convention check after a
 * native call, the resume poll and non-local calls through the dispatcher. */
#ifndef PSX_INTERP_INTERP_BOUNDARY_H
#define PSX_INTERP_INTERP_BOUNDARY_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How the last non-local call ended: 11 call bail, 12 the callee left a pc,
 * 13 returned to the return address. */
extern uint32_t g_nl_exit_code;

/* PSX_MIXED_OWNER (default on) and PSX_MIXED_STACK_KB (default 700, at
 * least 64), read once. */
int psx_mixed_owner_enabled(void);
uint32_t psx_mixed_stack_watermark(void);

/* 1 when compiled code ran for target (or the call was handed to an outer
 * dispatcher through a bail), 0 when there is no usable compiled code. */
int interp_enter_compiled(CPUState* cpu, uint32_t target);

/* After a native call: 0 when the caller may continue at ret, 1 when control
 * must leave (cpu->pc holds where to go). sp is the caller's sp before. */
int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp);

/* After a native call returned normally: poll at ret. 0 with *next = ret to
 * go on interpreting, 1 when the poll diverted control. */
int dirty_ram_finish_call_return(CPUState* cpu, uint32_t ret, uint32_t* next);

/* Runs target through the dispatcher until it returns to ret. 0 with
 * *next = ret to go on interpreting, 1 when control must leave. */
int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next);

/* Cached automatic-cull window tests of the interpreter's widescreen hooks. */
int ws_cull_site(uint32_t pc);
int ws_cull_bltz_site(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
