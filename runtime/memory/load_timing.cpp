#include "runtime/memory/load_timing.h"

#include <cstring>

#include "runtime/core/psx_switch.h"
#include "runtime/debug/traces.h"
#include "runtime/devices/dma.h"
#include "runtime/interp/lockstep.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"

#define PSX_INLINE __attribute__((always_inline)) inline
#define PSX_NOINLINE __attribute__((noinline))

extern "C" {
int g_psx_load_delay = -1;
PsxSwitchNum g_psx_poll_proof = PSX_SWITCH_NUM_INIT;
}

namespace {

constexpr uint32_t kRamEnd = 0x800000;  // four mirrors of 2 MiB
constexpr uint32_t kRamWait = 3;
constexpr uint32_t kLoadBase = 2;
constexpr uint32_t kLwc2Base = 1;
constexpr uint32_t kNoPendingExtra = 2;
constexpr uint32_t kSinkReg = 32;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kKseg2 = 0xC0000000u;

int s_mmio_wait = -1;

inline int mmio_wait_enabled() { return psx_switch(&s_mmio_wait, PSX_SW_DEFAULT_ON, "PSX_MMIO_WAIT"); }

inline bool in_scratchpad(uint32_t phys) { return (phys & 0x1FFFFC00u) == 0x1F800000u; }
// The I/O registers whose loads take a device wait.
inline bool in_wait_window(uint32_t phys) { return phys >= 0x1F801000u && phys <= 0x1F802FFFu; }

// The little-endian value of Size bytes at p, zero-extended.
template <uint32_t Size>
inline uint32_t read_bytes(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, Size);
  return v;
}

// The device wait cycles of a load of size bytes from I/O address a, by the
// first matching row.
PSX_INLINE uint32_t device_wait_row(uint32_t a, uint32_t size) {
  if ((a & 0x1F803C00u) == 0x1F801C00u) return size == 4 ? 36 : 16;  // SPU
  if ((a & 0x1F803FF0u) == 0x1F801800u) return 6 * size;             // CD-ROM
  if ((a & 0x1F803FF8u) == 0x1F801810u) return 1;                    // GPU
  if ((a & 0x1F803FF8u) == 0x1F801820u) return 1;                    // MDEC
  if ((a & 0x1F803FE0u) == 0x1F801040u) return 1;                    // SIO
  if ((a & 0x1F803FF8u) == 0x1F801070u) return 1;                    // interrupt control
  if ((a & 0x1F803F80u) == 0x1F801080u) return 1;                    // DMA
  if (a < 0x1F801024u) return 1;                                     // memory control
  if ((a & 0x1F803FC0u) == 0x1F801100u) return 1;                    // root counters
  return 0;
}

PSX_INLINE uint32_t device_wait(uint32_t a, uint32_t size) {
  return mmio_wait_enabled() ? device_wait_row(a, size) : 0;
}

// The step of a load instruction and the commit of the load pending before
// it; one into the same register is overwritten and its countdown goes to
// slot 0.
PSX_INLINE void load_step(CPUState* ctx, uint32_t rt, uint32_t mask) {
  psx_cyc_step_issue(ctx, mask);
  const uint8_t index = ctx->pending_load_reg == rt ? 0 : ctx->pending_load_reg;
  ctx->load_stall[index] = static_cast<uint8_t>(ctx->pending_load_latency);
  ctx->last_load_reg = index;
  ctx->stall_reg = static_cast<uint8_t>(ctx->stall_reg | (index & 0x1F));
  ctx->pending_load_reg = kSinkReg;
}

PSX_INLINE void bus_busy(CPUState* ctx) {
  ctx->load_stall[ctx->stall_reg] = 0;
  ctx->stall_reg = 0;
}

// A scratchpad load: no wait, and nothing left for the next instructions.
PSX_INLINE void scratchpad_cost(CPUState* ctx, uint32_t rt) {
  ctx->pending_load_latency = 0;
  ctx->pending_load_reg = static_cast<uint8_t>(rt);
}

// A load off scratchpad: its latency, and its cycles (2 more when no load
// was pending) with the open batch folded first.
PSX_INLINE void bus_cost(CPUState* ctx, uint32_t latency, uint32_t rt) {
  ctx->pending_load_latency = latency;
  psx_advance_cycles(latency + ((ctx->last_load_reg & 0x20) ? kNoPendingExtra : 0));
  ctx->pending_load_reg = static_cast<uint8_t>(rt);
}

// What a load's step and its commit do to the countdowns in one go, for a
// load whose cycles the caller charges: the step's countdown (at stall_reg)
// runs down one unless it is out, the overlap of every register the
// instruction names ends, the pending load commits at index (0 when the new
// load overwrites its register) and the bus is busy.
PSX_INLINE void load_countdowns(CPUState* ctx, unsigned stall, unsigned countdown, unsigned index, uint32_t mask) {
  ctx->load_stall[stall] = static_cast<uint8_t>(countdown - (countdown != 0));
  mask &= ~1u;
  while (mask != 0) {
    ctx->load_stall[unsigned(__builtin_ctz(mask))] = 0;
    mask &= mask - 1;
  }
  ctx->load_stall[index] = static_cast<uint8_t>(ctx->pending_load_latency);
  ctx->last_load_reg = static_cast<uint8_t>(index);
  ctx->load_stall[(index & 0x1F) | stall] = 0;
  ctx->stall_reg = 0;
}

PSX_INLINE void readmem(CPUState* ctx, uint32_t a, uint32_t size, uint32_t base, uint32_t rt) {
  bus_busy(ctx);
  if (in_scratchpad(a)) return scratchpad_cost(ctx, rt);
  uint32_t extra = 0;
  if (a < kRamEnd) {
    extra = kRamWait;
  } else if (in_wait_window(a)) {
    extra = device_wait(a, size);
  }
  bus_cost(ctx, base + extra, rt);

  if (a < kRamEnd) {
    const uint32_t extra_ram = psx_cyc_poll_proof_cycles();
    if (extra_ram == 0 || g_ls_replay_active) return;
    const uint64_t c = psx_cycle_count + extra_ram;
    if (!g_event_step_conservative && g_psx_cycle_fast_limit != 0 && c > psx_cycle_count &&
        c <= g_psx_cycle_fast_limit) {
      psx_cycle_count = c;
    } else {
      psx_advance_cycles(extra_ram);
    }
  }
}

template <uint32_t Size>
uint32_t read_bus(uint32_t a) {
  if constexpr (Size == 4) return psx_read_word(a);
  if constexpr (Size == 2) return psx_read_half(a);
  return psx_read_byte(a);
}

template <uint32_t Size>
uint32_t read_io(uint32_t phys) {
  if constexpr (Size == 4) return mmio_read32(phys);
  if constexpr (Size == 2) return mmio_read16(phys);
  return mmio_read8(phys);
}

// A timed load of Size bytes by the bus path's rules: RAM that nothing
// watches takes the compiled code's inline bookkeeping and is read directly;
// everything else takes the bus's timing step and read. The quick paths
// below answer the common cases the same way.
template <uint32_t Size>
PSX_NOINLINE uint32_t load_by_rules(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  if ((addr & (Size - 1)) == 0 && psx_cyc_ram_load_direct(addr)) {
    if (psx_cyc_load_delay_on()) psx_cyc_ram_load_delay_now(ctx, rt, mask);
    return read_bytes<Size>(g_psx_ram + (addr & 0x1FFFFFu));
  }
  psx_cyc_load_timing(ctx, addr, Size, rt, mask);
  return read_bus<Size>(addr);
}

// A scratchpad load with the load-delay model on and no recorder watching:
// the bus path's timing step and the scratchpad read, without the decode.
template <uint32_t Size>
PSX_NOINLINE uint32_t load_scratchpad(CPUState* ctx, uint32_t phys, uint32_t rt, uint32_t mask) {
  load_step(ctx, rt, mask);
  bus_busy(ctx);
  scratchpad_cost(ctx, rt);
  return read_bytes<Size>(g_psx_scratchpad + (phys & (PSX_SCRATCHPAD_SIZE - Size)));
}

// The timing of a load from an I/O register with a device wait (load_step,
// bus_busy, bus_cost) in one go, where the time base takes the plain road:
// the step's cycle, batched or folded, and the bus cost's fold of the batch
// with its own cycles end with that sum in the count, the batch closed, and
// no device serviced. False, before any effect, where the time base must
// take its own path (or the wait switch is still unread).
PSX_INLINE bool io_load_timing_quick(CPUState* ctx, uint32_t phys, uint32_t size, uint32_t rt, uint32_t mask) {
  if (s_mmio_wait < 0) return false;
  const uint32_t latency = kLoadBase + (s_mmio_wait ? device_wait_row(phys, size) : 0);
  const uint32_t batch = g_psx_cyc_batch;
  const uint64_t count = psx_cycle_count;
  const uint64_t busy = uint64_t(uint32_t(g_ls_replay_active | g_event_step_conservative | psx_in_device_service |
                                          g_plp_cycle_diag)) |
                        reinterpret_cast<uintptr_t>(g_psx_cyc_local_acc);
  // The step's cycle and the 2 of no pending load at most.
  if (busy != 0 || int32_t(batch) < 0 || count + batch + latency + 3 >= psx_next_service_cycle) return false;
  const unsigned stall = ctx->stall_reg;
  const unsigned countdown = ctx->load_stall[stall];
  const unsigned pending = ctx->pending_load_reg;
  const unsigned index = pending & (0u - (pending != rt));
  const unsigned step = countdown == 0;
  psx_cycle_count = count + batch + step + latency + ((index >> 4) & 2);
  if ((batch | step) != 0) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
  }
  load_countdowns(ctx, stall, countdown, index, mask);
  ctx->pending_load_latency = latency;
  ctx->pending_load_reg = static_cast<uint8_t>(rt);
  return true;
}

// A load off RAM ((addr & 0x1F800000) != 0): with the load-delay model on
// and no recorder watching, an I/O register with a device wait and the
// scratchpad take their quick paths.
template <uint32_t Size>
PSX_NOINLINE uint32_t load_off_ram(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  const uint32_t phys = addr & kPhysMask;
  if (PSX_LIKELY((g_ls_mode | g_ds_recording) == 0 && addr < kKseg2 && g_psx_load_delay > 0)) {
    if (in_wait_window(phys) && io_load_timing_quick(ctx, phys, Size, rt, mask)) return read_io<Size>(phys);
    if (in_scratchpad(phys)) return load_scratchpad<Size>(ctx, phys, rt, mask);
  }
  return load_by_rules<Size>(ctx, addr, rt, mask);
}

// A timed load. The quick path: a RAM load nothing watches, with the
// load-delay model on and a time base that takes both of its charges (the
// step's and the load's, 8 cycles at most) straight into the folded count
// without servicing anything: the bookkeeping of psx_cyc_ram_load_delay_now
// with its cycles added in one go. Everything else takes the paths above
// before any effect.
template <uint32_t Size>
PSX_INLINE uint32_t timed_load(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  if (PSX_UNLIKELY((addr & 0x1F800000u) != 0)) return load_off_ram<Size>(ctx, addr, rt, mask);
  const uint32_t flags = static_cast<uint32_t>(g_ls_replay_active | g_ls_mode | g_ds_recording |
                                               g_ram_read_watch_active | g_psx_poll_proof.state |
                                               (g_psx_load_delay ^ 1) | g_event_step_conservative |
                                               psx_in_device_service) |
                         g_psx_cyc_batch | (addr & (Size - 1));
  const uint64_t busy = uint64_t(flags) | reinterpret_cast<uintptr_t>(g_psx_cyc_local_acc) | g_psx_cycle_fast_limit;
  const uint64_t count = psx_cycle_count;
  if (PSX_UNLIKELY(busy != 0 || addr >= kKseg2 || g_dma_exec_depth > 0 || count + 8 >= psx_next_service_cycle))
    return load_by_rules<Size>(ctx, addr, rt, mask);
  const unsigned stall = ctx->stall_reg;
  const unsigned countdown = ctx->load_stall[stall];
  const unsigned pending = ctx->pending_load_reg;
  const unsigned index = pending & (0u - (pending != rt));
  // 5 cycles, 7 when no load was pending (bit 5 of the committed index),
  // and the step's cycle unless a countdown absorbs it.
  psx_cycle_count = count + (countdown == 0) + 5 + ((index >> 4) & 2);
  load_countdowns(ctx, stall, countdown, index, mask);
  ctx->pending_load_latency = 5;
  ctx->pending_load_reg = static_cast<uint8_t>(rt);
  return read_bytes<Size>(g_psx_ram + (addr & 0x1FFFFFu));
}

}  // namespace

extern "C" uint32_t psx_cyc_poll_proof_read(void) {
  int64_t v = psx_switch_num(&g_psx_poll_proof, "PSX_POLL_PROOF", 0);
  if (v <= 0) return 0;
  return v > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

extern "C" int psx_load_delay_enabled(void) {
  return psx_switch(&g_psx_load_delay, PSX_SW_DEFAULT_ON, "PSX_LOAD_DELAY");
}

extern "C" uint32_t psx_cyc_mmio_wait(uint32_t a, uint32_t size) { return device_wait(a, size); }

extern "C" void psx_cyc_readmem(CPUState* ctx, uint32_t a, uint32_t size, uint32_t base, uint32_t rt) {
  readmem(ctx, a, size, base, rt);
}

extern "C" void psx_cyc_load_timing(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt,
                                    uint32_t mask) {
  if (!psx_cyc_load_delay_on()) return;
  load_step(ctx, rt, mask);
  psx_cyc_readmem(ctx, addr & kPhysMask, size, kLoadBase, rt);
}

extern "C" void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t rt,
                                              uint32_t mask) {
  psx_cyc_load_timing(ctx, addr, 4, rt, mask);
}

extern "C" uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t rt,
                                           uint32_t mask) {
  return timed_load<4>(ctx, addr, rt, mask);
}

extern "C" uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t rt,
                                           uint32_t mask) {
  return timed_load<2>(ctx, addr, rt, mask);
}

extern "C" uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  return timed_load<1>(ctx, addr, rt, mask);
}

extern "C" uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr) {
  readmem(ctx, addr & kPhysMask, 4, kLwc2Base, kSinkReg);
  if (psx_cyc_ram_read_direct(addr) && (addr & 0x1FFFFFu) <= 0x1FFFFCu) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 4);
    return v;
  }
  return psx_read_word(addr);
}
