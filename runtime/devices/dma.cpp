/*
 * Emulates the seven guest DMA channels behind the registers at 0x1F801080. A CHCR write that sets
 * the start bit runs try_execute, which hands the channel to its start function. GPU block, SPU,
 * parallel port and table-clear transfers move their data at once; GPU and SPU blocks then report
 * completion later through a delayed entry. MDEC, CD-ROM and linked-list transfers only record
 * state at the start, and dma_advance moves their words as cycles pass. Both routes end in
 * complete_transfer, which clears the start bit and sets the DICR flag. The state lives in g_dma,
 * so dma_init must run first.
 */
#include "runtime/devices/dma.h"

#include <cstring>

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/debug/event_ring.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/devices/dma_diag.h"
#include "runtime/devices/dma_state.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"

// Above zero while a start or an advance is running; each entry point raises and lowers it in
// pairs, so an added early return between the two would leave it stuck.
int32_t g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;
// Back to -1 once a start or an advance ends. The MADR and BCR copies below are not cleared then
// and keep their last values, so test this one first.
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;

DmaController g_dma;

// The last-store pc when each channel was started.
static uint32_t s_dma_ch_initiator_pc[7];

namespace {

using namespace dma_bits;

constexpr uint32_t kBase = 0x1F801080u;
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
// Each channel owns four bits and bit 3 of them enables it. The digits 1 to 7 all have that bit
// clear, so every channel is disabled after a reset until the guest writes DPCR.
constexpr uint32_t kDpcrReset = 0x07654321u;
// Bits 24 to 30 are left out because a write can only clear those flags, and bit 31 because
// dicr_read computes it on each read.
constexpr uint32_t kDicrWritable = 0x00FF807Fu;
// Means "no event" as a distance in cycles, the ceiling of saturated sums, and "no channel" in a
// trace record, where channel -1 converts to the same value.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// In words, so 2 MiB. The check in try_execute is strictly greater: 0x800 blocks of 0x100 words
// give exactly 0x80000 and still pass.
constexpr uint32_t kInsaneWords = 0x80000u;
// Handed to the walker as its node limit; gpu_ll_complete is told when a walk stopped there
// instead of at the end marker.
constexpr uint32_t kWalkNodeLimit = 0x40000u;
constexpr uint32_t kCaptureBelow = 0x1C0000u;
constexpr uint32_t kSpuCyclesPerWord = 48;
constexpr uint32_t kMdecOutCyclesPerWord = 14;

// The force bit asserts the line alone; otherwise the master bit and at least one channel flag are
// needed.
inline bool irq_asserted(uint32_t d) { return (d & kForce) || ((d & kMaster) && (d & kFlags)); }
inline uint32_t dicr_read() { return g_dma.dicr | (uint32_t(irq_asserted(g_dma.dicr)) << 31); }
inline uint32_t irq_flags(uint32_t d) { return (d >> 24) & 0x7Fu; }

inline bool enabled(int ch) { return g_dma.dpcr & (8u << (4 * ch)); }
inline bool started(int ch) { return g_dma.channels[ch].chcr & kStart; }
// Decides whether a completion sets a flag at all. Without the master bit and the channel's own
// enable bit the transfer ends silently, and enabling them afterwards does not bring the flag
// back.
inline bool raises_irq(int ch) { return (g_dma.dicr & kMaster) && (g_dma.dicr & (1u << (16 + ch))); }
inline uint32_t sync_mode(uint32_t chcr) { return (chcr >> 9) & 3u; }
// The backward step is -4 in unsigned arithmetic; next_offset adds it and masks, so both
// directions wrap inside RAM.
inline uint32_t step_of(uint32_t chcr) { return (chcr & kBackward) ? 0xFFFFFFFCu : 4u; }
inline uint32_t next_offset(uint32_t offset, uint32_t step) { return (offset + step) & kRamMask; }
inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
// An unsigned sum smaller than one of its operands has wrapped. Clamping it keeps a huge cycle
// count from turning into a tiny credit.
inline uint32_t add_sat(uint32_t a, uint32_t b) { return a + b < a ? kNone : a + b; }

inline uint32_t block_words(uint32_t bcr) {
  // A size field of 0 means 0x10000 words, the one count that 16 bits cannot hold.
  const uint32_t low = bcr & 0xFFFFu;
  return low ? low : 0x10000u;
}

// Words a start moves: the block size, times the block count in sync mode 1;
// channel 3 without a block size takes the drive's sector.
uint32_t word_count(int ch) {
  // In sync mode 1 a BCR of 0x00100020 gives 0x20 words times 0x10 blocks, 0x200 in all; a block
  // count of 0 is taken as 1. The GPU start computes its own count for that mode.
  const DmaChannel& c = g_dma.channels[ch];
  if (ch == 3 && (c.bcr & 0xFFFFu) == 0) return cdrom_dma_sector_word_count();
  uint32_t n = block_words(c.bcr);
  if (sync_mode(c.chcr) == 1) {
    const uint32_t high = c.bcr >> 16;
    n *= high ? high : 1u;
  }
  return n;
}

// ---- trace ------------------------------------------------------------------

void trace_before(DmaTraceRecord& r, uint32_t kind, int ch) {
  // Clearing first matters for channel -1: its channel fields are then zero and free for
  // write_dicr to fill with its own values.
  std::memset(&r, 0, sizeof r);
  r.kind = kind;
  r.channel = uint32_t(ch);
  if (ch >= 0) {
    r.madr_before = g_dma.channels[ch].madr;
    r.bcr_before = g_dma.channels[ch].bcr;
    r.chcr_before = g_dma.channels[ch].chcr;
  }
  r.dicr_before = dicr_read();
  r.istat_before = i_stat;
}

void trace_after(DmaTraceRecord& r) {
  if (r.channel != kNone) {
    const DmaChannel& c = g_dma.channels[r.channel];
    r.madr_after = c.madr;
    r.bcr_after = c.bcr;
    r.chcr_after = c.chcr;
  }
  r.dpcr = g_dma.dpcr;
  r.dicr_after = dicr_read();
  r.istat_after = i_stat;
}

// ---- completion and cancellation --------------------------------------------

void complete_transfer(int ch) {
  // Expects the caller to have stored the final MADR and dropped its transfer state. The interrupt
  // is raised only when the DICR line goes from idle to asserted: if channel 2 finishes while
  // channel 3's flag is still unacknowledged, bit 26 is set but no second interrupt follows.
  DmaChannel& c = g_dma.channels[ch];
  DmaTraceRecord r;
  trace_before(r, DMA_TRACE_COMPLETE, ch);
  c.chcr &= ~(kStart | kTrigger);
  if (raises_irq(ch)) {
    const bool was = irq_asserted(g_dma.dicr);
    g_dma.dicr |= 1u << (24 + ch);
    if (!was) psx_irq_raise(PSX_IRQ_DMA, irq_flags(g_dma.dicr));
  }
  trace_after(r);
  dma_trace_append(&r);
  event_ring_record_aux(EVENT_RING_DMA_DONE, ch, int(c.chcr));
  event_ring_record_aux(EVENT_RING_DEQ, ch + 1, int(c.chcr));
}

void schedule_completion(int ch, uint32_t words, uint32_t cycles) {
  // By now the data has been moved; only the cleared start bit and the interrupt are held back.
  // There is one entry per channel, so a new start replaces a completion still pending.
  g_dma.delayed_complete[ch] = DmaDelayedCompletion{1, words, cycles};
  event_ring_record_aux(EVENT_RING_DMA_SCHED, ch, int(cycles));
}

// Must run while the channel registers still show the transfer, that is before complete_transfer
// clears the start bit. State 1 marks a finished transfer and 2 a cancelled one; with no open
// entry it does nothing.
void close_cdrom_history(uint32_t state) {
  DmaCdromHistoryEntry* e = dma_cdrom_history_active();
  if (!e) return;
  const DmaChannel& c = g_dma.channels[3];
  e->ram_end = c.madr & kRamMask;
  e->madr_after = c.madr;
  e->bcr_after = c.bcr;
  e->chcr_after = c.chcr;
  dma_cdrom_history_close(state);
}

// Stops a channel without setting a DICR flag or raising an interrupt. Words already moved stay
// where they are.
void cancel_async_transfer(int ch) {
  if (ch <= 1) {
    g_dma.mdec_async[ch] = DmaAsyncState{};
  } else if (ch == 3) {
    if (g_dma.cdrom_async.active) close_cdrom_history(2);
    g_dma.cdrom_async = DmaAsyncState{};
  } else if (ch == 2 && g_dma.gpu_linked_list.active) {
    GpuOtStats& s = gpu_ot_stats;
    const GpuLinkedList& w = g_dma.gpu_linked_list;
    // A ring of the last eight cancellations, filled before the walker is cancelled because it
    // copies the node and step counts out of it.
    s.cancels[s.cancellations % 8] = GpuOtCancel{g_debug_last_store_pc, g_dma.channels[2].chcr, w.nodes, w.steps,
                                                 psx_get_cycle_count() - s.walk_start_cycle, s.walk_polls};
    ++s.cancellations;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&g_dma.gpu_linked_list);
  }
  // Needed for the GPU and SPU too: complete_transfer does not look at the start bit, so an entry
  // left here would still raise an interrupt for a stopped channel.
  g_dma.delayed_complete[ch] = DmaDelayedCompletion{};
}

// ---- the walker's consumer: the GPU ------------------------------------------

uint32_t gpu_ll_resolve_address(void*, uint32_t a) { return psx_mod_gpu_dma_resolve_address(a); }
uint32_t gpu_ll_read_word(void*, uint32_t a) { return psx_read_word(a); }
void gpu_ll_observe_header(void*, uint32_t a, uint32_t header) { gpu_ws_validate_linked_list_header(a, header); }

int gpu_ll_begin_node(void*, uint32_t a, uint32_t count) {
  gpu_ws_validate_linked_list_node(a, count);
  gpu_set_gp0_linked_list_node(a, count);
  return 1;
}

// The source address goes first so that it is already set when the GPU takes the word.
void gpu_ll_emit_word(void*, uint32_t a, uint32_t word) {
  gpu_set_gp0_source(a);
  gpu_write_gp0(word);
}

// Called by the walker at the end of a list. MADR becomes the end marker, or the current node if
// the node limit stopped the walk, and is set before complete_transfer so the completion trace
// shows it.
void gpu_ll_complete(void*, int stopped_at_limit) {
  GpuOtStats& s = gpu_ot_stats;
  const GpuLinkedList& w = g_dma.gpu_linked_list;
  ++s.completions;
  s.last_nodes = w.nodes;
  s.last_steps = w.steps;
  s.last_cycles = psx_get_cycle_count() - s.walk_start_cycle;
  if (s.last_nodes > s.max_nodes) s.max_nodes = s.last_nodes;
  if (s.last_steps > s.max_steps) s.max_steps = s.last_steps;
  if (s.last_cycles > s.max_cycles) s.max_cycles = s.last_cycles;
  g_dma.channels[2].madr = stopped_at_limit ? w.node : DMA_LL_END;
  gpu_ws_end_linked_list();
  complete_transfer(2);
}

// The walker reaches memory, the GPU and the completion code through this table alone, in the
// order its type declares.
const GpuLlOps gpu_ll_ops = {gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_observe_header,
                            gpu_ll_begin_node,      gpu_ll_emit_word, gpu_ll_complete};

// ---- starts -------------------------------------------------------------------

void start_mdec(int ch, uint32_t words) {
  // Moves nothing yet; advance_mdec_channel does the work. Starting a channel that is already
  // active keeps the running transfer's counts and credit.
  DmaAsyncState& a = g_dma.mdec_async[ch];
  if (a.active) return;
  a.active = 1;
  a.started = 1;
  a.total = a.remaining = words;
  a.credit = 0;
  const uint32_t offset = g_dma.channels[ch].madr & kRamMask;
  if (ch == 0) {
    mdec_debug_dma_in_start(offset, words);
  } else {
    mdec_debug_dma_out_start(offset, words);
  }
}

void start_walk() {
  DmaChannel& c = g_dma.channels[2];
  // A list can only be read out of RAM, so the other direction completes at once without data.
  if (!(c.chcr & kFromRam)) {
    complete_transfer(2);
    return;
  }
  GpuOtStats& s = gpu_ot_stats;
  // The running walk goes on untouched; the second start is only counted.
  if (g_dma.gpu_linked_list.active) {
    ++s.refused;
    return;
  }
  const uint32_t head = psx_mod_gpu_dma_resolve_address(c.madr);
  // Opens a bracket that gpu_ws_end_linked_list closes on completion or on cancellation. A new way
  // to end a walk has to close it too.
  gpu_ws_begin_linked_list();
  gpu_ws_prepass_linked_list(head);
  dma_gpu_ll_start(&g_dma.gpu_linked_list, head, kWalkNodeLimit);
  event_ring_record_aux(EVENT_RING_DMA_SCHED, 2, int(head));
  ++s.walks;
  s.walk_polls = 0;
  s.walk_start_cycle = psx_get_cycle_count();
}

void start_gpu() {
  DmaChannel& c = g_dma.channels[2];
  const uint32_t mode = sync_mode(c.chcr);
  if (mode == 2) {
    start_walk();
    return;
  }
  const bool from_ram = c.chcr & kFromRam;
  // Reading from the GPU works in sync mode 1 only; other modes complete without touching RAM.
  if (!from_ram && mode != 1) {
    complete_transfer(2);
    return;
  }
  // Sync mode 1 takes count x size as written: a zero half is no transfer.
  const uint32_t words = mode == 1 ? (c.bcr >> 16) * (c.bcr & 0xFFFFu) : block_words(c.bcr);
  const uint32_t step = step_of(c.chcr);
  uint32_t offset = c.madr & kRamMask;
  if (words == 0) {
    if (from_ram) c.madr = offset;
    complete_transfer(2);
    return;
  }
  if (from_ram) {
    const uint8_t* ram = memory_get_ram_ptr();
    // The bulk route passes a bare RAM pointer to the GPU, so it needs ascending addresses and RAM
    // reads that nobody has to observe.
    const bool plain = step == 4u && psx_ram_reads_plain();
    for (uint32_t i = 0; i < words;) {
      // Pixel words run straight from RAM to VRAM while no read is watched.
      if (plain) {
        // The run is capped at the words left and at the last RAM word: with offset equal to
        // kRamMask the limit is 1. When the GPU takes none, the single-word route below sends one
        // word, so the loop still advances.
        const uint32_t n = gpu_write_gp0_pixel_run(ram + offset, min_u32(words - i, (kRamMask - offset) / 4 + 1));
        if (n) {
          gpu_set_gp0_source(offset + 4 * (n - 1));
          offset = next_offset(offset, 4 * n);
          i += n;
          continue;
        }
      }
      const uint32_t w = psx_read_word(offset);
      gpu_set_gp0_source(offset);
      gpu_write_gp0(w);
      offset = next_offset(offset, step);
      ++i;
    }
  } else {
    for (uint32_t i = 0; i < words; ++i) {
      psx_write_word(offset, gpu_read_gpuread());
      offset = next_offset(offset, step);
    }
  }
  c.madr = offset;
  // One cycle per word: a block of 0x200 words reports completion 512 cycles after the start.
  schedule_completion(2, words, words);
}

void start_cdrom(uint32_t words) {
  DmaChannel& c = g_dma.channels[3];
  if (c.chcr & kFromRam) {
    // Towards the drive: nothing moves and nothing completes.
    c.chcr &= ~(kStart | kTrigger);
    return;
  }
  DmaAsyncState& a = g_dma.cdrom_async;
  if (a.active) return;
  // The last field keeps the start offset. MADR moves on with every advance, and the overlay
  // capture later needs the place where the data began.
  a = DmaAsyncState{1, 0, words, words, 0, c.madr & kRamMask};
  if (DmaCdromHistoryEntry* e = dma_cdrom_history_open()) {
    e->ram_start = e->ram_end = a.extra;
    e->words = words;
    e->lba = cdrom_get_setloc_lba();
    e->madr_before = c.madr;
    e->bcr_before = c.bcr;
    e->chcr_before = c.chcr;
    cdrom_debug_snapshot(&e->cdrom);
  }
  // Possible when BCR has no block size and the drive reports an empty sector. Waiting would hang
  // the channel, because async_distance and the advance loop have no word left to count.
  if (words == 0) {
    close_cdrom_history(1);
    a = DmaAsyncState{};
    complete_transfer(3);
  }
}

void start_spu(uint32_t words) {
  DmaChannel& c = g_dma.channels[4];
  const uint32_t step = step_of(c.chcr);
  const uint32_t start = c.madr & kRamMask;
  uint32_t offset = start;
  const bool from_ram = c.chcr & kFromRam;
  if (from_ram) {
    for (uint32_t i = 0; i < words; ++i) {
      spu_dma_write(psx_read_word(offset));
      offset = next_offset(offset, step);
    }
  } else {
    for (uint32_t i = 0; i < words; ++i) {
      psx_write_word(offset, spu_dma_read());
      offset = next_offset(offset, step);
    }
  }
  audio_trace_event(from_ram ? 8 : 11, int32_t(words), start);
  c.madr = offset;
  // Samples are transferred immediately but the guest sees the channel busy for 48 cycles a word:
  // 0x200 words take 24576 cycles. The test before the multiplication keeps the product from
  // wrapping.
  const uint32_t cycles = words > kNone / kSpuCyclesPerWord ? kNone : words * kSpuCyclesPerWord;
  schedule_completion(4, words, cycles);
}

// No device is behind this channel: words read from RAM are dropped and RAM receives zeros, yet
// MADR advances and the completion is reported.
void start_parallel_port(uint32_t words) {
  DmaChannel& c = g_dma.channels[5];
  const uint32_t step = step_of(c.chcr);
  const bool from_ram = c.chcr & kFromRam;
  uint32_t offset = c.madr & kRamMask;
  for (uint32_t i = 0; i < words; ++i) {
    if (from_ram) {
      (void)psx_read_word(offset);
    } else {
      psx_write_word(offset, 0);
    }
    offset = next_offset(offset, step);
  }
  c.madr = offset;
  complete_transfer(5);
}

// Each entry links to the word below it; the last is the end marker.
void clear_ordering_table() {
  // With MADR 0x1000 and three entries, 0x1000 gets 0xFFC, 0xFFC gets 0xFF8 and 0xFF8 gets the end
  // marker. The direction bit and the block count are not consulted, and MADR keeps its value.
  const DmaChannel& c = g_dma.channels[6];
  const uint32_t n = block_words(c.bcr);
  uint32_t offset = c.madr & kRamMask;
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t below = (offset - 4) & kRamMask;
    psx_write_word(offset, below & 0xFFFFFCu);
    offset = below;
  }
  psx_write_word(offset, DMA_LL_END);
  complete_transfer(6);
}

void try_execute(int ch) {
  DmaChannel& c = g_dma.channels[ch];
  // A start on a disabled channel leaves the start bit set and does nothing more; a later CHCR
  // write with that bit is what runs it.
  if (!(c.chcr & kStart) || !enabled(ch)) return;
  const PhasePartScope part(PHASE_PART_DMA);
  DmaTraceRecord r;
  trace_before(r, DMA_TRACE_START, ch);
  c.chcr &= ~kTrigger;
  const uint32_t words = word_count(ch);
  r.words = words;
  trace_after(r);
  // Appended before the transfer runs, so that a transfer finishing inside its start function logs
  // its completion after its start.
  DmaTraceRecord* traced = dma_trace_append(&r);
  event_ring_record_aux(EVENT_RING_DMA_KICK, ch, int(c.chcr));
  event_ring_record_aux(EVENT_RING_ENQ, ch + 1, int(words));

  const uint32_t mode = sync_mode(c.chcr);
  // List walks are exempt because BCR does not give their length. Plain blocks need no check:
  // their largest count, 0x10000, is below the limit.
  const bool checked = !(ch == 2 && mode == 2) && ((ch == 3 && (c.bcr & 0xFFFFu) == 0) || mode == 1);
  if (checked && words > kInsaneWords) {
    psx_fatal_haltf("DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch, words,
                    c.madr, c.bcr, c.chcr);
  }

  // Kept per channel because MDEC, CD-ROM and list transfers touch memory long after this store,
  // when the last-store pc has moved on; the advance functions put it back.
  s_dma_ch_initiator_pc[ch] = g_debug_last_store_pc;
  g_dma_initiator_pc = g_debug_last_store_pc;
  ++g_dma_exec_depth;
  g_dma_cur_ch = ch;
  g_dma_cur_madr = c.madr;
  g_dma_cur_bcr = c.bcr;
  switch (ch) {
    case 0:
    case 1: start_mdec(ch, words); break;
    case 2: start_gpu(); break;
    case 3: start_cdrom(words); break;
    case 4: start_spu(words); break;
    case 5: start_parallel_port(words); break;
    default: clear_ordering_table(); break;
  }
  --g_dma_exec_depth;
  g_dma_cur_ch = -1;
  // The start's record shows the channel as the start left it.
  if (traced && traced->seq == r.seq) trace_after(*traced);
}

// ---- DICR -------------------------------------------------------------------

void write_dicr(uint32_t v, uint32_t m) {
  DmaTraceRecord r;
  trace_before(r, DMA_TRACE_DICR_WRITE, -1);
  // No channel belongs to this record, so the register address, value and mask travel in the
  // channel fields.
  r.madr_before = kDicr;
  r.bcr_before = v;
  r.chcr_before = m;
  const uint32_t old = g_dma.dicr;
  const uint32_t w = kDicrWritable & m;
  uint32_t d = (old & ~w) | (v & w);
  d &= ~(v & m & kFlags);  // flags written as 1 are acknowledged
  g_dma.dicr = d;
  if (!irq_asserted(old) && irq_asserted(d)) psx_irq_raise(PSX_IRQ_DMA, irq_flags(d));
  trace_after(r);
  dma_trace_append(&r);
}

// ---- advancing time -----------------------------------------------------------

void advance_mdec_channel(int ch, uint32_t n) {
  DmaAsyncState& a = g_dma.mdec_async[ch];
  DmaChannel& c = g_dma.channels[ch];
  // Clearing the enable bit in DPCR pauses a transfer rather than ending it; it resumes with its
  // counts once enabled again.
  if (!a.active || !started(ch) || !enabled(ch)) return;
  const bool input = ch == 0;
  const uint32_t start = c.madr & kRamMask;
  if (input != bool(c.chcr & kFromRam)) {
    // Wrong direction: done, without data.
    if (input) {
      mdec_debug_dma_in_end(start, a.total - a.remaining);
    } else {
      mdec_debug_dma_out_end(start, a.total - a.remaining);
    }
    a = DmaAsyncState{};
    complete_transfer(ch);
    return;
  }
  // Returning before the credit is added means that time spent waiting for the MDEC is not saved
  // up and spent later in a burst.
  if (!(input ? mdec_dma_write_ready() : mdec_dma_read_ready())) return;
  a.credit = add_sat(a.credit, n);
  const uint32_t cost = input ? 1u : kMdecOutCyclesPerWord;
  // Input costs one cycle a word and output 14. An output step of 30 cycles from zero credit
  // allows two words and carries 2 cycles over to the next call.
  uint32_t budget = a.credit / cost;
  if (budget == 0) return;

  const uint32_t step = step_of(c.chcr);
  uint32_t offset = start;
  uint32_t moved = 0;
  if (input && step == 4) {
    const uint8_t* ram = memory_get_ram_ptr();
    while (a.remaining > 0 && budget > 0 && mdec_dma_write_ready()) {
      // Each run stops at the end of RAM, since the MDEC reads it through a plain pointer; the
      // mask then wraps the offset and the loop takes the rest.
      const uint32_t run = min_u32(min_u32(a.remaining, budget), (PSX_RAM_SIZE - offset) / 4);
      const uint32_t took = mdec_dma_write_words(reinterpret_cast<const uint32_t*>(ram + offset), run);
      // Without this a decoder that accepts nothing while reporting ready would spin here forever.
      if (took == 0) break;
      moved += took;
      a.remaining -= took;
      budget -= took;
      offset = (offset + 4 * took) & kRamMask;
    }
  } else if (input) {
    while (a.remaining > 0 && budget > 0 && mdec_dma_write_ready()) {
      mdec_dma_write_word(psx_read_word(offset));
      ++moved;
      --a.remaining;
      --budget;
      offset = next_offset(offset, step);
    }
  } else {
    g_dma_cur_ch = 1;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[1];
    while (a.remaining > 0 && budget > 0 && mdec_dma_read_ready()) {
      psx_write_word(offset, mdec_dma_read_word());
      ++moved;
      --a.remaining;
      --budget;
      offset = next_offset(offset, step);
    }
    g_dma_cur_ch = -1;
  }
  a.credit -= moved * cost;
  c.madr = offset;
  if (a.remaining == 0) {
    if (input) {
      mdec_debug_dma_in_end(start, a.total);
    } else {
      mdec_debug_dma_out_end(start, a.total);
    }
    a = DmaAsyncState{};
    complete_transfer(ch);
  }
}

// Moves the walk on by n cycles. The globals are set first because the walker calls back into
// gpu_ll_ops, where it may even finish the transfer.
void advance_walker(uint32_t n) {
  GpuLinkedList& w = g_dma.gpu_linked_list;
  if (!w.active || !started(2) || !enabled(2)) return;
  g_dma_cur_ch = 2;
  g_dma_cur_madr = w.node;
  g_dma_cur_bcr = g_dma.channels[2].bcr;
  g_dma_initiator_pc = s_dma_ch_initiator_pc[2];
  dma_gpu_ll_advance(&w, n, &gpu_ll_ops, nullptr);
  g_dma_cur_ch = -1;
}

void advance_cdrom(uint32_t n) {
  DmaAsyncState& a = g_dma.cdrom_async;
  DmaChannel& c = g_dma.channels[3];
  if (!a.active || !started(3) || (c.chcr & kFromRam) || !enabled(3) || !cdrom_dma_ready()) return;
  const uint32_t start = a.extra;
  a.credit = add_sat(a.credit, n);
  // True only on the first slice, before a word has landed: the capture has to see the old
  // contents of the range about to be overwritten. The length is cut at the end of RAM.
  if (a.remaining == a.total && start < kCaptureBelow)
    overlay_capture_before_dma(start, min_u32(a.total * 4, PSX_RAM_SIZE - start));

  g_dma_cur_ch = 3;
  g_dma_initiator_pc = s_dma_ch_initiator_pc[3];
  const uint32_t step = step_of(c.chcr);
  uint32_t offset = c.madr & kRamMask;
  uint32_t moved = 0;
  // One word per credited cycle. If the drive runs dry first, the unused credit and the remaining
  // count wait for a later advance.
  while (moved < a.credit && a.remaining > 0 && cdrom_dma_ready()) {
    const uint32_t w = cdrom_dma_read();
    g_dma_cur_madr = offset;
    psx_write_word(offset, w);
    // Loaded data may be guest code, so each word's range is marked as it is written.
    dirty_ram_mark_executable_range(offset, 4);
    dma_cdrom_history_word(w);
    ++moved;
    --a.remaining;
    offset = next_offset(offset, step);
  }
  g_dma_cur_ch = -1;
  a.credit -= moved;
  c.madr = offset;
  if (a.remaining > 0) return;

  close_cdrom_history(1);
  // The range is described as start plus length, which fits forward transfers only; backward ones
  // are neither logged nor captured.
  if (a.total > 0 && step == 4 && start < kCaptureBelow) {
    const uint32_t length = min_u32(a.total * 4, PSX_RAM_SIZE - start);
    const int32_t lba = cdrom_get_setloc_lba();
    if (lba >= 0) cd_dma_log_append(lba, start, length);
    overlay_capture_on_dma(start, length, memory_get_ram_ptr() + start);
  }
  a = DmaAsyncState{};
  complete_transfer(3);
}

// Entries count down whether or not the channel is enabled. Each is cleared before its completion
// runs, so it fires once.
void advance_delayed(uint32_t n) {
  for (int ch = 0; ch < 7; ++ch) {
    DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
    if (!d.pending) continue;
    if (n >= d.cycles_left) {
      d = DmaDelayedCompletion{};
      complete_transfer(ch);
    } else {
      d.cycles_left -= n;
    }
  }
}

// Cycles until an active transfer's words are all credited.
inline uint32_t async_distance(const DmaAsyncState& a) {
  if (!a.active || a.remaining == 0) return kNone;
  return a.credit > a.remaining ? 0 : a.remaining - a.credit;
}

uint32_t cycles_to_completion(bool deliverable_only) {
  // Takes the nearest completion over all sources, or kNone when nothing is pending. With
  // deliverable_only set, channels whose completion would set no DICR flag are left out.
  uint32_t d = kNone;
  for (int ch = 0; ch < 2; ++ch)
    if (!deliverable_only || raises_irq(ch)) d = min_u32(d, async_distance(g_dma.mdec_async[ch]));
  if (!deliverable_only || raises_irq(3)) d = min_u32(d, async_distance(g_dma.cdrom_async));
  if (!deliverable_only || raises_irq(2)) d = min_u32(d, dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list));
  for (int ch = 0; ch < 7; ++ch) {
    const DmaDelayedCompletion& p = g_dma.delayed_complete[ch];
    if (p.pending && (!deliverable_only || raises_irq(ch))) d = min_u32(d, p.cycles_left);
  }
  return d;
}

// Bits outside the mask keep their old value: 0x11223344 with value 0xAA00 and mask 0xFF00 becomes
// 0x1122AA44.
inline uint32_t merge(uint32_t word, uint32_t value, uint32_t mask) { return (word & ~mask) | (value & mask); }

}  // namespace

extern "C" {

void dma_init(void) {
  std::memset(&g_dma, 0, sizeof g_dma);
  std::memset(s_dma_ch_initiator_pc, 0, sizeof s_dma_ch_initiator_pc);
  g_dma.dpcr = kDpcrReset;
  g_dma_exec_depth = 0;
  g_dma_initiator_pc = 0;
  g_dma_cur_ch = -1;
  g_dma_cur_madr = 0;
  g_dma_cur_bcr = 0;
  dma_diag_reset();
}

uint32_t dma_read(uint32_t a) {
  if (a == kDicr) return dicr_read();
  if (a == kDpcr) return g_dma.dpcr;
  if (a >= kBase && a < kDpcr) {
    // Registers are 16 bytes apart per channel, and the range check above limits the index to 0
    // through 6.
    const int ch = int((a - kBase) >> 4);
    const DmaChannel& c = g_dma.channels[ch];
    switch ((a >> 2) & 3u) {
      case 0: return c.madr;
      case 1: return c.bcr;
      case 2:
        if (ch == 2) {
          GpuOtStats& s = gpu_ot_stats;
          // Polls of the GPU channel are counted here; walk_polls restarts with each walk and goes
          // into the record if that walk is cancelled.
          ++s.chcr_polls;
          if (g_dma.gpu_linked_list.active) {
            ++s.walk_chcr_polls;
            ++s.walk_polls;
          }
        }
        return c.chcr;
      default: return 0;
    }
  }
  ++g_io_openbus_reads;
  return 0;
}

void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFFu); }

void dma_write_masked(uint32_t a, uint32_t v, uint32_t m) {
  if (a == kDpcr) {
    // Enabling a channel never starts it: its next CHCR write does.
    g_dma.dpcr = merge(g_dma.dpcr, v, m);
    return;
  }
  if (a == kDicr) {
    write_dicr(v, m);
    return;
  }
  if (a < kBase || a >= kDpcr || ((a >> 2) & 3u) == 3) {
    ++g_io_openbus_writes;
    return;
  }
  const int ch = int((a - kBase) >> 4);
  DmaChannel& c = g_dma.channels[ch];
  switch ((a >> 2) & 3u) {
    case 0: c.madr = merge(c.madr, v, m); return;
    case 1: c.bcr = merge(c.bcr, v, m); return;
    default: break;
  }
  c.chcr = merge(c.chcr, v, m);
  // A narrow write that does not cover the start bit changes CHCR fields without starting or
  // cancelling anything. The test below uses the written value, not the merged register.
  if (!(m & kStart)) return;
  if (!(v & kStart)) {
    cancel_async_transfer(ch);
  } else {
    try_execute(ch);
  }
}

// Active transfers move first, then the delayed completions count down. Each cycle must be passed
// in once: the split calls below are an alternative to this one, not an addition.
void dma_advance(uint32_t n) {
  if (n == 0) return;
  const PhasePartScope part(PHASE_PART_DMA);
  ++g_dma_exec_depth;
  if (g_dma.mdec_async[0].active) advance_mdec_channel(0, n);
  if (g_dma.mdec_async[1].active) advance_mdec_channel(1, n);
  if (g_dma.gpu_linked_list.active) advance_walker(n);
  if (g_dma.cdrom_async.active) advance_cdrom(n);
  advance_delayed(n);
  --g_dma_exec_depth;
}

// Tells how far the list walk can be stepped on its own. It returns 0 when the walk is not ready
// to step or another transfer is active, else the cycles to the nearest delayed completion, or
// kNone if there is none.
uint32_t dma_cycles_beside_walk(void) {
  const GpuLinkedList& w = g_dma.gpu_linked_list;
  if (!w.active || !started(2) || !enabled(2) || w.wait > 1) return 0;
  if (g_dma.mdec_async[0].active || g_dma.mdec_async[1].active || g_dma.cdrom_async.active) return 0;
  uint32_t d = kNone;
  for (const DmaDelayedCompletion& p : g_dma.delayed_complete)
    if (p.pending) d = min_u32(d, p.cycles_left);
  return d;
}

uint32_t dma_walk_words(void) { return dma_gpu_ll_words_short_of_end(&g_dma.gpu_linked_list); }

// Steps the walk alone and returns nonzero while it is still active. The same cycles are still
// owed to the delayed completions through dma_advance_beside_walk.
int dma_walk_step(uint32_t cycles) {
  const PhasePartScope part(PHASE_PART_DMA);
  ++g_dma_exec_depth;
  advance_walker(cycles);
  --g_dma_exec_depth;
  return g_dma.gpu_linked_list.active;
}

void dma_advance_beside_walk(uint32_t n) {
  if (n == 0) return;
  const PhasePartScope part(PHASE_PART_DMA);
  ++g_dma_exec_depth;
  advance_delayed(n);
  --g_dma_exec_depth;
}

// Counts completions even where DICR would keep them silent, so the result is never later than the
// one dma_cycles_to_deliverable_irq gives.
uint32_t dma_cycles_to_irq(uint32_t i_mask) {
  if (!(i_mask & (1u << PSX_IRQ_DMA))) return kNone;
  return cycles_to_completion(false);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask) {
  if (!(i_mask & (1u << PSX_IRQ_DMA))) return kNone;
  return cycles_to_completion(true);
}

uint32_t dma_cycles_to_internal_event(void) {
  uint32_t d = kNone;
  // A walk steps every cycle: nothing can be nearer.
  if (g_dma.gpu_linked_list.active && started(2) && enabled(2) && g_dma.gpu_linked_list.wait <= 1) return 1;
  const DmaAsyncState& in = g_dma.mdec_async[0];
  if (in.active && in.remaining > 0 && started(0) && enabled(0)) {
    // A transfer in the wrong direction ends at the next advance without waiting for the decoder,
    // so it counts as one cycle away. A decoder that is not ready adds no distance.
    if (!(g_dma.channels[0].chcr & kFromRam) || mdec_dma_write_ready()) d = 1;
  }
  const DmaAsyncState& out = g_dma.mdec_async[1];
  if (out.active && out.remaining > 0 && started(1) && enabled(1)) {
    if (g_dma.channels[1].chcr & kFromRam) {
      d = 1;
    } else if (mdec_dma_read_ready()) {
      // Cycles still missing for the next word: with a credit of 5 it is 9 away.
      d = min_u32(d, out.credit >= kMdecOutCyclesPerWord ? 1u : kMdecOutCyclesPerWord - out.credit);
    }
  }
  if (g_dma.cdrom_async.active && started(3) && enabled(3)) {
    if ((g_dma.channels[3].chcr & kFromRam) || cdrom_dma_ready()) d = 1;
  }
  if (started(2) && enabled(2)) d = min_u32(d, dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list));
  for (const DmaDelayedCompletion& p : g_dma.delayed_complete)
    if (p.pending) d = min_u32(d, p.cycles_left);
  return d;
}

int dma_cdrom_transfer_active(void) {
  // The same conditions advance_cdrom tests, except for the drive being ready, so a transfer
  // waiting for data still counts as active.
  return g_dma.cdrom_async.active && started(3) && !(g_dma.channels[3].chcr & kFromRam) && enabled(3);
}

uint32_t dma_get_dicr(void) { return dicr_read(); }
uint32_t dma_get_dpcr(void) { return g_dma.dpcr; }

// Copies a snapshot without changing state; DICR is given as the guest would read it, with bit 31
// computed.
void dma_debug_get_state(DmaDebugState* out) {
  if (!out) return;
  for (int ch = 0; ch < 7; ++ch) {
    out->madr[ch] = g_dma.channels[ch].madr;
    out->bcr[ch] = g_dma.channels[ch].bcr;
    out->chcr[ch] = g_dma.channels[ch].chcr;
    out->delayed[ch] = g_dma.delayed_complete[ch];
    out->initiator_pc[ch] = s_dma_ch_initiator_pc[ch];
  }
  out->dpcr = g_dma.dpcr;
  out->dicr = dicr_read();
  out->mdec[0] = g_dma.mdec_async[0];
  out->mdec[1] = g_dma.mdec_async[1];
  out->cdrom = g_dma.cdrom_async;
  out->walker = g_dma.gpu_linked_list;
}

}  // extern "C"
