#include "runtime/memory/load_timing.h"

#include <cstring>

#include "runtime/core/psx_switch.h"
#include "runtime/debug/traces.h"
#include "runtime/devices/dma.h"
#include "runtime/interp/lockstep.h"
#include "runtime/memory/memory.h"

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

int mmio_wait_enabled() {
  static int s_mmio_wait = -1;
  return psx_switch(&s_mmio_wait, PSX_SW_DEFAULT_ON, "PSX_MMIO_WAIT");
}

// A RAM load nothing watches takes the compiled code's inline bookkeeping:
// the same cycles, charged to the open batch instead of folded at once (any
// access that could observe them folds the batch first).
bool ram_fast_load(uint32_t address) { return psx_cyc_ram_load_direct(address) != 0; }

}  // namespace

extern "C" uint32_t psx_cyc_poll_proof_read(void) {
  int64_t v = psx_switch_num(&g_psx_poll_proof, "PSX_POLL_PROOF", 0);
  if (v <= 0) return 0;
  return v > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

extern "C" int psx_load_delay_enabled(void) {
  return psx_switch(&g_psx_load_delay, PSX_SW_DEFAULT_ON, "PSX_LOAD_DELAY");
}

extern "C" uint32_t psx_cyc_mmio_wait(uint32_t a, uint32_t size) {
  if (!mmio_wait_enabled()) return 0;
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

extern "C" void psx_cyc_readmem(CPUState* ctx, uint32_t a, uint32_t size, uint32_t base,
                                uint32_t rt) {
  ctx->load_stall[ctx->stall_reg] = 0;  // the bus is busy
  ctx->stall_reg = 0;
  if ((a & 0x1FFFFC00u) == 0x1F800000u) {
    // Scratchpad: no wait, and nothing left for the next instructions.
    ctx->pending_load_latency = 0;
    ctx->pending_load_reg = static_cast<uint8_t>(rt);
    return;
  }
  uint32_t extra = 0;
  if (a < kRamEnd) {
    extra = kRamWait;
  } else if (a >= 0x1F801000u && a <= 0x1F802FFFu) {
    extra = psx_cyc_mmio_wait(a, size);
  }
  ctx->pending_load_latency = base + extra;
  psx_advance_cycles(base + extra + ((ctx->last_load_reg & 0x20) ? kNoPendingExtra : 0));
  ctx->pending_load_reg = static_cast<uint8_t>(rt);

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

extern "C" void psx_cyc_load_timing(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt,
                                    uint32_t mask) {
  if (!psx_cyc_load_delay_on()) return;
  psx_cyc_step_issue(ctx, mask);
  // Commit the previous pending load; one into the same register is
  // overwritten and its countdown goes to slot 0.
  const uint8_t index = ctx->pending_load_reg == rt ? 0 : ctx->pending_load_reg;
  ctx->load_stall[index] = static_cast<uint8_t>(ctx->pending_load_latency);
  ctx->last_load_reg = index;
  ctx->stall_reg = static_cast<uint8_t>(ctx->stall_reg | (index & 0x1F));
  ctx->pending_load_reg = kSinkReg;
  psx_cyc_readmem(ctx, addr & 0x1FFFFFFFu, size, kLoadBase, rt);
}

extern "C" void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t rt,
                                              uint32_t mask) {
  psx_cyc_load_timing(ctx, addr, 4, rt, mask);
}

extern "C" uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t rt,
                                           uint32_t mask) {
  if ((addr & 3u) == 0 && ram_fast_load(addr)) {
    if (psx_cyc_load_delay_on()) psx_cyc_ram_load_delay_now(ctx, rt, mask);
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 4);
    return v;
  }
  psx_cyc_load_timing(ctx, addr, 4, rt, mask);
  return psx_read_word(addr);
}

extern "C" uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t rt,
                                           uint32_t mask) {
  if ((addr & 1u) == 0 && ram_fast_load(addr)) {
    if (psx_cyc_load_delay_on()) psx_cyc_ram_load_delay_now(ctx, rt, mask);
    uint16_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 2);
    return v;
  }
  psx_cyc_load_timing(ctx, addr, 2, rt, mask);
  return psx_read_half(addr);
}

extern "C" uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  if (ram_fast_load(addr)) {
    if (psx_cyc_load_delay_on()) psx_cyc_ram_load_delay_now(ctx, rt, mask);
    return g_psx_ram[addr & 0x1FFFFFu];
  }
  psx_cyc_load_timing(ctx, addr, 1, rt, mask);
  return psx_read_byte(addr);
}

extern "C" uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr) {
  psx_cyc_readmem(ctx, addr & 0x1FFFFFFFu, 4, kLwc2Base, kSinkReg);
  if (psx_cyc_ram_read_direct(addr) && (addr & 0x1FFFFFu) <= 0x1FFFFCu) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 4);
    return v;
  }
  return psx_read_word(addr);
}
