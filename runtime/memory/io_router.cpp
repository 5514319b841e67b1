/*
 * Decodes an I/O address by a chain of range tests and passes the access to the owner of the first
 * range that matches. The six entry points follow one path: bring the devices up to the present,
 * decode, act, and report the access to the debug trace. Stores end with a reschedule, because any
 * of them may move the next device event. Narrow stores are shifted into their byte lane and
 * merged, or handed on with a lane mask. I_MASK stores of any width meet in one function, I_STAT
 * stores in another, and both finish by refreshing Cause IP2.
 */
#include "runtime/memory/io_router.h"

#include <cstring>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/spu/spu.h"

uint32_t mem_ctrl[16];
uint32_t ram_size_reg = 0;
uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_vblank_ack_count = 0;

// A ring: the index is the slot written next, while the count keeps growing. Once the count
// exceeds the ring size, that next slot also holds the oldest entry.
static ImaskTraceEntry imask_trace[IMASK_TRACE_SIZE];
static uint32_t imask_trace_idx = 0;
static uint64_t imask_trace_count = 0;
static uint32_t imask_bit7_set_count = 0;
static uint32_t imask_bit7_clear_count = 0;

namespace {

constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kIMask = 0x1F801074u;
constexpr uint32_t kRamSize = 0x1F801060u;
constexpr uint32_t kIrqBits = 0x7FFu;
// Bits 11-31 of I_STAT never change through a write.
constexpr uint32_t kIStatKeep = 0xFFFFF800u;

// 0x1F802000-0x1F802FFF (expansion region 2) is not counted as open bus by
// the 32- and 8-bit forms.
inline bool in_expansion2(uint32_t a) { return a >= 0x1F802000u && a <= 0x1F802FFFu; }
// The mask leaves out the low five bits, so this covers 0x1F801040-0x1F80105F.
inline bool is_sio0_word(uint32_t a) { return (a & 0x1F803FE0u) == 0x1F801040u; }
inline bool is_dma(uint32_t a) { return (a & 0x1F803F80u) == 0x1F801080u; }
inline bool is_timer(uint32_t a) { return a >= 0x1F801100u && a <= 0x1F80112Fu; }
inline bool is_spu(uint32_t a) { return (a & 0x1F803C00u) == 0x1F801C00u; }
// Needs a >= 0x1F801000; the callers test only the upper bound, so a lower address would wrap to a
// huge index. 0x1F801014 gives 0x14 >> 2 = 5, and 0x1F80103F gives 15, the last word.
inline uint32_t mem_ctrl_index(uint32_t a) { return (a - 0x1F801000u) >> 2; }

inline void begin_access() {
  psx_devices_mmio_sync();
  ++g_mmio_access_count;
  g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
}

// A read of a register that only changes at a device event (or through a
// write) needs the devices brought up only when an event is due.
inline void begin_event_read() {
  psx_devices_event_read_sync();
  ++g_mmio_access_count;
  g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
}

// The CD-ROM's interrupt enable/flag register: games poll it while a sector
// or a command answer is on its way.
constexpr uint32_t kCdromFlags = 0x1F801803u;
// SIO0's status: polled through every byte of a pad or card exchange.
constexpr uint32_t kSioStat = 0x1F801044u;

// A DMA channel's control word: polled until the channel's transfer ends,
// which is an event (a transfer that moves asks for every cycle).
inline bool is_dma_chcr(uint32_t a) { return a >= 0x1F801080u && a < 0x1F8010F0u && (a & 0xFu) == 8u; }

// The tests match exact addresses, so a halfword read at 0x1F801046 or 0x1F80108A still takes the
// full sync. So does a status read that would itself act, since it needs the devices at the
// present cycle.
inline void begin_read(uint32_t a) {
  // I_STAT's read runs the same SIO tick as a status read.
  if (is_dma_chcr(a) || ((a == kSioStat || a == kIStat) && !sio_stat_read_acts())) {
    begin_event_read();
  } else {
    begin_access();
  }
}

// The value must already be shifted into its lane; its bits outside the mask are dropped. For
// example, merge(0x11223344, 0xAB00, 0xFF00) gives 0x1122AB44.
inline uint32_t merge(uint32_t word, uint32_t value, uint32_t mask) {
  return (word & ~mask) | (value & mask);
}

// I_STAT &= keep; counts a vblank acknowledge and refreshes Cause IP2.
void istat_clear(uint32_t keep) {
  // A 0 bit clears and a 1 bit keeps, so a store can never raise an interrupt here. With I_STAT
  // 0x0D and keep 0xFFFFFFFE the result is 0x0C, and one vblank acknowledge is counted; storing
  // the same again counts nothing.
  uint32_t old = i_stat;
  i_stat = old & (keep | kIStatKeep);
  if ((old & 1u) && !(i_stat & 1u)) ++g_vblank_ack_count;
  psx_irq_refresh_cause_ip2();
}

// GP0 words written by the BIOS's word-by-word send loop are labelled with
// the RAM word they came from.
uint32_t gp0_source() {
  // The pointer in gpr[4] is one word past the word being sent, hence the 4 taken off. 0x80010004
  // becomes RAM offset 0x10000.
  if (g_debug_last_store_pc == 0xBFC38B1Cu && debug_cpu_ptr)
    return (debug_cpu_ptr->gpr[4] - 4) & 0x1FFFFCu;
  return 0x1F801810u;
}

}  // namespace

extern "C" {

void io_router_reset(void) {
  std::memset(mem_ctrl, 0, sizeof mem_ctrl);
  ram_size_reg = 0;
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width) {
  uint32_t old = i_mask;
  // Takes value where mask is 1 and old elsewhere: old 0x81, value 0x0C and mask 0xFF give 0x0C,
  // while mask 0xFF00 leaves 0x81.
  uint32_t nw = old ^ (mask & (value ^ old));
  // A store that would drop bit 7 while the card code asks to hold it keeps the bit enabled and
  // also raises it in I_STAT, so that interrupt is both pending and unmasked.
  if ((old & 0x80u) && !(nw & 0x80u) && sio_card_should_hold_imask_bit7()) {
    nw |= 0x80u;
    i_stat |= 0x80u;
  }
  i_mask = nw & kIrqBits;

  // Recorded after the hold, so a held store shows no bit 7 change and is not counted as a clear.
  ImaskTraceEntry& e = imask_trace[imask_trace_idx];
  e.old_mask = old;
  e.new_mask = i_mask;
  e.func = g_psx_last_fn_entry;
  e.store_pc = g_debug_last_store_pc;
  e.width = uint8_t(width);
  e.bit7_on = !(old & 0x80u) && (i_mask & 0x80u);
  e.bit7_off = (old & 0x80u) && !(i_mask & 0x80u);
  e.in_exception = psx_get_in_exception() ? 1 : 0;
  imask_bit7_set_count += e.bit7_on;
  imask_bit7_clear_count += e.bit7_off;
  imask_trace_idx = (imask_trace_idx + 1) % IMASK_TRACE_SIZE;
  ++imask_trace_count;

  sio_card_handoff_on_imask(old, i_mask);
  // Has to come last, so that it sees the final mask and the I_STAT bit raised above.
  psx_irq_refresh_cause_ip2();
}

uint32_t mmio_read32(uint32_t a) {
  begin_read(a);
  uint32_t v;
  if (a <= 0x1F80103Cu) {
    v = mem_ctrl[mem_ctrl_index(a)];
  } else if (is_sio0_word(a)) {
    v = sio_read(a);
  } else if (a == kIMask) {
    v = i_mask;
  } else if (a == kIStat) {
    // Runs before I_STAT is fetched, so that an interrupt bit the tick raises shows in this read
    // and not only in the next.
    sio_tick(0);
    v = i_stat;
  } else if (a == kRamSize) {
    v = ram_size_reg;
  } else if (is_dma(a)) {
    v = dma_read(a);
  } else if (is_timer(a)) {
    v = timers_read(a);
  } else if ((a & 0x1F803FFCu) == 0x1F801800u) {
    v = cdrom_read(a);
  } else if (a == 0x1F801814u) {
    v = gpu_read_gpustat();
  } else if (a == 0x1F801810u) {
    v = gpu_read_gpuread();
  } else if ((a & 0x1F803FFBu) == 0x1F801820u) {
    // The mask ignores bit 2, so 0x1F801820 and 0x1F801824 both come here.
    v = mdec_read(a);
  } else if (is_spu(a)) {
    v = spu_read(a);
  } else {
    v = 0;
    if (!in_expansion2(a)) ++g_io_openbus_reads;
  }
  debug_server_trace_mmio_read(a, v, 32);
  return v;
}

void mmio_write32(uint32_t a, uint32_t v) {
  begin_access();
  debug_server_trace_mmio_write(a, v, 32);
  if (a <= 0x1F80103Cu) {
    mem_ctrl[mem_ctrl_index(a)] = v;
  } else if (is_sio0_word(a)) {
    sio_write(a, v);
  } else if (a == kIMask) {
    interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32);
  } else if (a == kIStat) {
    istat_clear(v);
  } else if (a == kRamSize) {
    ram_size_reg = v;
  } else if (is_dma(a)) {
    dma_write(a, v);
  } else if (is_timer(a)) {
    timers_write(a, v);
  } else if ((a & 0x1F803FFCu) == 0x1F801800u) {
    cdrom_write(a, v);
  } else if (a == 0x1F801814u) {
    gpu_write_gp1(v);
  } else if (a == 0x1F801810u) {
    // Set before the word is sent, so that the label belongs to this word.
    gpu_set_gp0_source(gp0_source());
    gpu_write_gp0(v);
  } else if ((a & 0x1F803FFBu) == 0x1F801820u) {
    mdec_write(a, v);
  } else if (is_spu(a)) {
    spu_write(a, v);
  } else if (!in_expansion2(a)) {
    ++g_io_openbus_writes;
  }
  psx_devices_reschedule();
}

uint32_t mmio_read16(uint32_t a) {
  begin_read(a);
  uint32_t sh = (a & 2u) ? 16 : 0;
  uint32_t v;
  if (a <= 0x1F80103Fu) {
    v = mem_ctrl[mem_ctrl_index(a)] >> sh;
  } else if ((a & 0x1F803FFCu) == kRamSize) {
    v = ram_size_reg >> sh;
  } else if (a >= 0x1F801040u && a <= 0x1F80105Fu) {
    v = sio_read(a);
  } else if (a >= kIStat && a <= 0x1F801072u) {
    sio_tick(0);
    v = i_stat >> sh;
  } else if (a >= kIMask && a <= 0x1F801076u) {
    v = i_mask >> sh;
  } else if (is_timer(a)) {
    v = timers_read(a);
  } else if (is_dma(a)) {
    // Reads the aligned register and picks the half: 0x1F8010F6 reads 0x1F8010F4 and takes bits
    // 16-31.
    v = dma_read(a & 0x1F8010FCu) >> sh;
  } else if ((a & 0x1F803FF8u) == 0x1F801820u) {
    v = mdec_read(a & 0x1F801824u) >> sh;
  } else if (is_spu(a)) {
    v = spu_read(a);
  } else {
    // CD-ROM and GPU registers take no 16-bit access.
    v = 0;
    ++g_io_openbus_reads;
  }
  // The shifted words above can still carry upper bits; the trace and the caller must get only 16.
  v &= 0xFFFFu;
  debug_server_trace_mmio_read(a, v, 16);
  return v;
}

void mmio_write16(uint32_t a, uint32_t v) {
  begin_access();
  // Traced before the cut to 16 bits, so the trace receives the value as the caller passed it.
  debug_server_trace_mmio_write(a, v, 16);
  v &= 0xFFFFu;
  uint32_t sh = (a & 2u) ? 16 : 0;
  uint32_t lane = 0xFFFFu << sh;
  if (a <= 0x1F80103Fu) {
    uint32_t& w = mem_ctrl[mem_ctrl_index(a)];
    w = merge(w, v << sh, lane);
  } else if ((a & 0x1F803FFCu) == kRamSize) {
    ram_size_reg = merge(ram_size_reg, v << sh, lane);
  } else if (a >= 0x1F801040u && a <= 0x1F80105Fu) {
    sio_write(a, v);
  } else if (a >= kIStat && a <= 0x1F801072u) {
    // ~lane fills the other half with ones, so its bits are kept. Storing 0xFFFE at 0x1F801070
    // gives keep 0xFFFFFFFE, which clears bit 0 alone.
    istat_clear((v << sh) | ~lane);
  } else if (a >= kIMask && a <= 0x1F801076u) {
    interrupt_write_mask_masked(v << sh, lane, 16);
  } else if (is_timer(a)) {
    timers_write(a, v);
  } else if (is_dma(a)) {
    // The lane mask goes along instead of a merged word because DMA interrupt flags clear when
    // written as 1: writing back bits just read would acknowledge flags outside the stored half.
    dma_write_masked(a & 0x1F8010FCu, v << sh, lane);
  } else if ((a & 0x1F803FF8u) == 0x1F801820u) {
    uint32_t reg = a & 0x1F801824u;
    mdec_write(reg, merge(mdec_read(reg), v << sh, lane));
  } else if (is_spu(a)) {
    spu_write(a, v);
  } else {
    ++g_io_openbus_writes;
  }
  psx_devices_reschedule();
}

uint32_t mmio_read8(uint32_t a) {
  // The only byte read with the lighter sync; byte reads of I_STAT and the SIO status take the
  // full one.
  if (a == kCdromFlags) {
    begin_event_read();
  } else {
    begin_access();
  }
  uint32_t sh = 8 * (a & 3u);
  uint32_t v;
  if (a <= 0x1F80103Fu) {
    v = mem_ctrl[mem_ctrl_index(a)] >> sh;
  } else if ((a & 0x1F803FFCu) == kRamSize) {
    v = ram_size_reg >> sh;
  } else if (a >= kIStat && a <= 0x1F801073u) {
    sio_tick(0);
    v = i_stat >> sh;
  } else if (a >= kIMask && a <= 0x1F801077u) {
    v = i_mask >> sh;
  } else if (a >= 0x1F801040u && a <= 0x1F80104Fu) {
    v = sio_read(a & 0x1F803FFCu);
  } else if (is_dma(a)) {
    v = dma_read(a & 0x1F8010FCu) >> sh;
  } else if ((a & 0x1F803FF8u) == 0x1F801820u) {
    v = mdec_read(a & 0x1F801824u) >> sh;
  } else if ((a & 0x1F803FFCu) == 0x1F801800u) {
    v = cdrom_read(a);
  } else {
    // SIO1, root counters, GPU and SPU take no 8-bit reads.
    v = 0;
    if (!in_expansion2(a)) ++g_io_openbus_reads;
  }
  v &= 0xFFu;
  debug_server_trace_mmio_read(a, v, 8);
  return v;
}

void mmio_write8(uint32_t a, uint32_t v) {
  begin_access();
  debug_server_trace_mmio_write(a, v, 8);
  v &= 0xFFu;
  uint32_t sh = 8 * (a & 3u);
  uint32_t lane = 0xFFu << sh;
  if (a <= 0x1F80103Fu) {
    uint32_t& w = mem_ctrl[mem_ctrl_index(a)];
    w = merge(w, v << sh, lane);
  } else if ((a & 0x1F803FFCu) == kIMask) {
    interrupt_write_mask_masked(v << sh, lane, 8);
  } else if ((a & 0x1F803FFCu) == kIStat) {
    // Storing 0 at 0x1F801071 gives keep 0xFFFF00FF, which clears bits 8-10; bits 11-15 stay
    // because istat_clear protects them.
    istat_clear((v << sh) | ~lane);
  } else if ((a & 0x1F803FFCu) == kRamSize) {
    ram_size_reg = merge(ram_size_reg, v << sh, lane);
  } else if (a >= 0x1F801040u && a <= 0x1F80105Fu) {
    sio_write(a & 0x1F803FFCu, v);
  } else if (is_dma(a)) {
    dma_write_masked(a & 0x1F8010FCu, v << sh, lane);
  } else if (is_timer(a)) {
    uint32_t reg = a & 0x1F80113Cu;
    timers_write(reg, merge(timers_read(reg), v << sh, lane));
  } else if ((a & 0x1F803FF8u) == 0x1F801820u) {
    uint32_t reg = a & 0x1F801824u;
    mdec_write(reg, merge(mdec_read(reg), v << sh, lane));
  } else if ((a & 0x1F803FFCu) == 0x1F801800u) {
    cdrom_write(a, v);
  } else if (!in_expansion2(a)) {
    // GPU and SPU take no 8-bit writes.
    ++g_io_openbus_writes;
  }
  psx_devices_reschedule();
}

uint32_t memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }

// Returns the live ring, not a copy, so later I_MASK stores overwrite entries the caller is still
// reading.
const ImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint64_t* total) {
  if (next_index) *next_index = imask_trace_idx;
  if (total) *total = imask_trace_count;
  return imask_trace;
}

}  // extern "C"
