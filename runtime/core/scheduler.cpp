#include "runtime/core/scheduler.h"

#include "runtime/core/dispatch.h"
#include "runtime/debug/psx_fatal.h"

// Least behaviour until the scheduler is built.
extern "C" {

int psx_syscall(CPUState* ctx, uint32_t) {
  ctx->pc = 0;
  return 0;
}
void psx_break(CPUState*, uint32_t, uint32_t) { psx_fatal_halt("BREAK"); }
void psx_arith_overflow(CPUState*) { psx_fatal_halt("OVERFLOW"); }
void psx_unaligned_access(CPUState*, uint32_t, uint32_t) { psx_fatal_halt("ADEL"); }
void psx_unknown_dispatch(CPUState* ctx, uint32_t, uint32_t) { ctx->pc = 0; }
int psx_hle_scheduler_enabled(void) { return 1; }
void psx_hle_scheduler_set_default(int) {}
int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != 0x80000048u; }
void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
// Least form until the scheduler is built: one run from the context's pc.
void psx_scheduler_run(CPUState* ctx) { psx_dispatch(ctx, ctx->pc); }

}  // extern "C"
