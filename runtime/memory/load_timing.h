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
#include "runtime/core/psx_switch.h"
#include "runtime/debug/traces.h"
#include "runtime/devices/dma.h"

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

/* PSX_POLL_PROOF's cycles on every slow-path RAM load (its cache: absent,
 * the usual case, answers at once). */
extern PsxSwitchNum g_psx_poll_proof;
uint32_t psx_cyc_poll_proof_read(void);
static inline uint32_t psx_cyc_poll_proof_cycles(void) {
  return PSX_LIKELY(g_psx_poll_proof.state == 0) ? 0 : psx_cyc_poll_proof_read();
}

/* 1 when a load at address may read RAM directly: nothing replays, records
 * or watches the read and no DMA runs it. */
static inline int psx_cyc_ram_read_direct(uint32_t address) {
  return ((uint32_t)(g_ls_replay_active | g_ls_mode | g_ds_recording | g_ram_read_watch_active) |
          (address & 0x1F800000u)) == 0 &&
         address < 0xC0000000u && g_dma_exec_depth <= 0;
}

/* 1 when such a load also takes the compiled code's inline timing (what
 * psx_cyc_load_byte and the slow word and halfword loads test first): no
 * poll-proof cycles are added. The switch's state rides in the first test,
 * so the usual answer takes one compare of the flags together. */
static inline int psx_cyc_ram_load_direct(uint32_t address) {
  if (PSX_LIKELY(((uint32_t)(g_ls_replay_active | g_ls_mode | g_ds_recording | g_ram_read_watch_active |
                             g_psx_poll_proof.state) |
                  (address & 0x1F800000u)) == 0 &&
                 address < 0xC0000000u && g_dma_exec_depth <= 0))
    return 1;
  return psx_cyc_ram_read_direct(address) && psx_cyc_poll_proof_cycles() == 0;
}

/* psx_cyc_ram_load_delay (psx_runtime.h) with its cycles charged by charge
 * (psx_cyc_charge_ram_load or a caller's equivalent of it). */
static inline __attribute__((always_inline)) void psx_cyc_ram_load_delay_by(CPUState* ctx, uint32_t rt,
                                                                            uint32_t mask,
                                                                            void (*charge)(uint32_t)) {
  uint8_t* ls = ctx->load_stall;
  uint8_t* countdown = &ls[ctx->stall_reg];
  uint8_t index;
  if (*countdown != 0) {
    --*countdown;
  } else {
    charge(1);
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
  charge((ctx->last_load_reg & 0x20) ? 7 : 5);
  ctx->pending_load_reg = (uint8_t)rt;
}

/* psx_cyc_ram_load_delay (psx_runtime.h) with its cycles charged as above. */
static inline void psx_cyc_ram_load_delay_now(CPUState* ctx, uint32_t rt, uint32_t mask) {
  psx_cyc_ram_load_delay_by(ctx, rt, mask, psx_cyc_charge_ram_load);
}

#ifdef __cplusplus
}
#endif

#endif
