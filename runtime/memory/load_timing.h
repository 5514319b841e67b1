/* Load timing on the bus: the cost of one guest load by where it reads from
 * (a fixed base plus the region's and, for I/O, the device's wait cycles),
 * the load-delay bookkeeping of the CPU timing model, then the read. The
 * entry points generated code calls are declared in psx_runtime.h.
 *
 * Switches, each read once: PSX_LOAD_DELAY (on unless it starts with "0"),
 * PSX_MMIO_WAIT (same), PSX_POLL_PROOF (extra cycles on every slow-path RAM
 * load; unset means 0). Emulation thread only. */
#ifndef PSX_MEMORY_LOAD_TIMING_H
#define PSX_MEMORY_LOAD_TIMING_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device wait cycles of a load of size bytes from I/O address phys (0 for a
 * register with no wait, or when PSX_MMIO_WAIT is off). */
uint32_t psx_cyc_mmio_wait(uint32_t phys, uint32_t size);

/* Cycles of a RAM load's timing, added to the folded count at once when
 * that services nothing, else charged as psx_cyc_charge does. Charged, they
 * would wait in the batch for the next fold; nothing before it reads the
 * time, and a charge that would service takes the charge's own path. */
static inline void psx_cyc_charge_ram_load(uint32_t cycles) {
  const uint64_t c = psx_cycle_count + cycles;
  if (PSX_LIKELY((g_ls_replay_active | g_event_step_conservative | psx_in_device_service) == 0 &&
                 g_psx_cyc_batch == 0 && g_psx_cyc_local_acc == NULL && g_psx_cycle_fast_limit == 0 &&
                 c < psx_next_service_cycle)) {
    psx_cycle_count = c;
    return;
  }
  psx_cyc_charge(cycles);
}

/* psx_cyc_ram_load_delay (psx_runtime.h) with its cycles charged as above. */
static inline void psx_cyc_ram_load_delay_now(CPUState* ctx, uint32_t rt, uint32_t mask) {
  uint8_t* ls = ctx->load_stall;
  uint8_t* countdown = &ls[ctx->stall_reg];
  uint8_t index;
  if (*countdown != 0) {
    --*countdown;
  } else {
    psx_cyc_charge_ram_load(1);
  }
  mask &= ~1u;
  while (mask != 0) {
    ls[__builtin_ctz(mask)] = 0;
    mask &= mask - 1;
  }
  index = ctx->pending_load_reg == rt ? 0 : ctx->pending_load_reg;
  ls[index] = (uint8_t)ctx->pending_load_latency;
  ctx->last_load_reg = index;
  ls[(index & 0x1F) | ctx->stall_reg] = 0; /* the bus is busy */
  ctx->stall_reg = 0;
  ctx->pending_load_latency = 5;
  psx_cyc_charge_ram_load((ctx->last_load_reg & 0x20) ? 7 : 5);
  ctx->pending_load_reg = (uint8_t)rt;
}

#ifdef __cplusplus
}
#endif

#endif
