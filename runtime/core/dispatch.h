/* Dispatcher: runs guest code by following ctx->pc from one generated
 * function (or router step) to the next. The algorithm itself is
 * psx_dispatch_impl in psx_runtime.h; these are the entry points the rest of
 * the runtime uses and the counters diagnostics read. */
#ifndef PSX_CORE_DISPATCH_H
#define PSX_CORE_DISPATCH_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs guest code from addr on the active BIOS backend until a step leaves
 * no successor. Does nothing while no backend is active. */
void psx_dispatch(CPUState* ctx, uint32_t addr);

/* Runs guest code from addr as a call returning to ret (gpr[31] already
 * holds ret); comes back when the guest reaches ret in the caller's frame or
 * when a bail unwinds it. */
void psx_dispatch_call(CPUState* ctx, uint32_t addr, uint32_t ret);

/* The table entry with exactly this key, or null. */
const PsxBiosDispatchEntry* psx_dispatch_lookup(const PsxBiosDispatchLayout* layout, uint32_t key);

/* Dispatcher activations on the host stack (reset by the scheduler). */
extern int g_psx_dispatch_depth;
/* Bit d: activation d (below 64) was opened by an interpreted call, which
 * keeps nothing on the host stack that the guest's own state does not hold.
 * Set g_psx_dispatch_next_by_interp right before such a call. */
extern uint64_t g_psx_dispatch_interp_levels;
extern int g_psx_dispatch_next_by_interp;
/* 1 when an activation above the outermost one was opened by native code. */
int psx_dispatch_nested_natively(void);
/* A dispatched call must unwind: its guest code left the frame. */
extern int g_psx_call_bail;

extern uint64_t g_psx_bail_first;     /* bails raised by the dispatcher */
extern uint64_t g_psx_bail_flattened; /* bails absorbed by the outermost one */
extern uint64_t g_psx_bail_resolved;  /* bails that ended at their call */
extern uint64_t g_dispatch_static_hits; /* dispatches served from the BIOS table */
extern uint32_t g_debug_current_func_addr; /* key of the BIOS entry being run */

/* Recently entered guest functions (entry k in slot k mod 64, k counted in
 * g_psx_recent_fn_i) and the function the recursion guard flagged (0: none);
 * the crash report reads them. */
extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;
extern uint32_t g_psx_recursion_func;

#ifdef __cplusplus
}
#endif

#endif
