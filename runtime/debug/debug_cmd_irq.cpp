#include "runtime/debug/debug_cmd_irq.h"

#include <cstdint>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_listing.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/dma_diag.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/memory/memory.h"

namespace {

using ull = unsigned long long;


const char* dma_kind(uint32_t kind) {
  switch (kind) {
    case DMA_TRACE_DICR_WRITE: return "write";
    case DMA_TRACE_START: return "start";
    case DMA_TRACE_COMPLETE: return "complete";
    default: return "unknown";
  }
}

// The in-flight flag and the two progress values of a channel: its
// pending completion when one waits, else its scheduled transfer.
void channel_progress(const DmaDebugState& s, int ch, uint32_t* active, uint32_t* remaining, uint32_t* cycles) {
  *active = *remaining = *cycles = 0;
  const DmaAsyncState* async = ch <= 1 ? &s.mdec[ch] : ch == 3 ? &s.cdrom : nullptr;
  if (s.delayed[ch].pending) {
    *active = 1;
    *remaining = s.delayed[ch].words;
    *cycles = s.delayed[ch].cycles_left;
  } else if (async && async->active) {
    *active = 1;
    *remaining = async->remaining;
    *cycles = async->credit;
  }
}

void word_array(DebugText* t, const uint32_t* words, unsigned count) {
  uint64_t position = t->len;
  append_word_array(t->buf, t->cap, &position, words, count);
  t->len = static_cast<size_t>(position);
}

}  // namespace

extern "C" {

void handle_irq_state(int id, const char*) {
  const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                        "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                        id, i_stat, i_mask, i_stat & i_mask, sr, static_cast<int>(sr & 1u),
                        static_cast<int>((sr >> 10) & 1u), static_cast<int>((sr >> 22) & 1u), dma_get_dpcr(),
                        dma_get_dicr());
}

void handle_vblank_rate(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                        "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u}",
                        id, static_cast<ull>(g_vblank_raise_count), static_cast<ull>(g_vblank_deliver_count),
                        static_cast<ull>(g_pollhack_vblank_count), g_doff_min_last, g_doff_max_last,
                        g_doff_cnt_last);
}

void handle_cycles_to_next_event(int id, const char*) {
  const uint32_t mask = i_mask;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                        "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                        id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask),
                        dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void handle_timers_state(int id, const char*) {
  uint16_t counts[3], targets[3];
  uint32_t modes[3], toggles[3], frac[3];
  timers_get_snapshot(counts, modes, targets, toggles, frac);
  char buf[512];
  DebugText t{buf, sizeof buf, 0, 0};
  buf[0] = '\0';
  t.add("{\"id\":%d,\"ok\":true,\"timers\":[", id);
  for (int ch = 0; ch < 3; ++ch) {
    t.add("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}", ch ? "," : "",
          ch, counts[ch], modes[ch], targets[ch], static_cast<int>(toggles[ch]), frac[ch]);
  }
  t.add("]}");
  debug_server_send_line(buf);
}

void handle_dma_state(int id, const char*) {
  DmaDebugState s{};
  dma_debug_get_state(&s);
  GpuOtStats ot{};
  dma_debug_get_gpu_ot_stats(&ot);
  char buf[4096];
  DebugText t{buf, sizeof buf, 0, 0};
  buf[0] = '\0';
  t.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, s.dpcr, s.dicr);
  for (int ch = 0; ch < 7 && t.len <= 3903; ++ch) {
    uint32_t active, remaining, cycles;
    channel_progress(s, ch, &active, &remaining, &cycles);
    t.add("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
          "\"remaining_words\":%u,\"cycles_accum\":%u}",
          ch ? "," : "", ch, s.madr[ch], s.bcr[ch], s.chcr[ch], active, remaining, cycles);
  }
  t.add("]");
  t.add(",\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
        "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u}",
        static_cast<ull>(ot.walks), static_cast<ull>(ot.refused), static_cast<ull>(ot.completions),
        static_cast<ull>(ot.cancellations), ot.last_nodes, ot.max_nodes, ot.last_steps, ot.max_steps,
        static_cast<ull>(ot.last_cycles), static_cast<ull>(ot.max_cycles), static_cast<unsigned>(s.walker.active));
  t.add(",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
        "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
        static_cast<ull>(ot.chcr_polls), static_cast<ull>(ot.walk_chcr_polls),
        static_cast<unsigned>(ot.cancellations), s.initiator_pc[2]);
  const uint64_t shown = ot.cancellations < 8 ? ot.cancellations : 8;
  for (uint64_t k = ot.cancellations - shown; k < ot.cancellations && t.len < 3904; ++k) {
    const GpuOtCancel& c = ot.cancels[k % 8];
    t.add("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
          k + shown == ot.cancellations ? "" : ",", c.pc, c.chcr, c.nodes, c.steps, static_cast<uint32_t>(c.cycles),
          c.polls);
  }
  // The closing brackets always fit: the limits above keep room for them.
  t.add("]}");
  debug_server_send_line(buf);
}

void handle_dma_trace_dump(int id, const char* line) {
  int count = 256;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(DMA_TRACE_SIZE));
  const DmaTraceRecord* ring = nullptr;
  DebugListing l;
  if (!debug_listing_open(&l, id, count, 512, 256, dma_debug_get_trace(&ring), DMA_TRACE_SIZE)) return;
  for (uint64_t seq = debug_listing_window(&l, count); ring && seq < l.total && l.room(); ++seq) {
    const DmaTraceRecord& r = ring[seq % DMA_TRACE_SIZE];
    if (r.seq != seq) continue;
    // A DICR write keeps the register address and values where a channel
    // record keeps MADR, BCR and CHCR: those are not reported.
    const bool channel = r.kind != DMA_TRACE_DICR_WRITE;
    l.text.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\","
               "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
               "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\","
               "\"pc\":\"0x%08X\"}",
               l.next(), static_cast<ull>(r.seq), r.frame, dma_kind(r.kind), r.channel, r.words,
               channel ? r.madr_before : 0, channel ? r.bcr_before : 0, channel ? r.chcr_before : 0, r.dpcr,
               r.dicr_before, r.dicr_after, r.istat_before, r.istat_after, r.func, r.pc);
  }
  debug_listing_send(&l);
}

void handle_dma_trace_clear(int id, const char*) {
  dma_debug_clear_trace();
  send_ok(id);
}

void handle_dma_cdrom_history(int id, const char* line) {
  int count = 256, frame_lo = -1, frame_hi = -1, newest = 0;
  debug_field_int(line, "count", &count);
  debug_field_int(line, "frame_lo", &frame_lo);
  debug_field_int(line, "frame_hi", &frame_hi);
  debug_field_int(line, "newest", &newest);
  count = debug_clamp(count, 1, static_cast<int>(DMA_CDROM_HISTORY_SIZE));
  const DmaCdromHistoryEntry* ring = nullptr;
  DebugListing l;
  if (!debug_listing_open(&l, id, count, 1152, 896, dma_debug_get_cdrom_history(&ring), DMA_CDROM_HISTORY_SIZE)) {
    return;
  }
  DebugText& t = l.text;
  const uint64_t from = newest ? debug_listing_window(&l, count) : l.oldest;
  for (uint64_t seq = from; ring && seq < l.total && l.emitted < count && l.room(); ++seq) {
    const DmaCdromHistoryEntry& e = ring[seq % DMA_CDROM_HISTORY_SIZE];
    if (e.seq != seq) continue;
    if ((frame_lo >= 0 && e.start_frame < static_cast<uint32_t>(frame_lo)) ||
        (frame_hi >= 0 && e.start_frame > static_cast<uint32_t>(frame_hi))) {
      continue;
    }
    // The history keeps the controller as the transfer started; what it
    // does not keep (DPCR, DICR, the end state, the guest function) reads 0.
    const CdromDebugSnapshot& cd = e.cdrom;
    t.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
          "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
          "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
          "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
          "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
          "\"completed\":%u,\"first_words\":",
          l.next(), static_cast<ull>(e.seq), e.start_frame, e.end_frame, e.madr_before, e.madr_after, e.words,
          e.words_moved, e.bcr_before, e.chcr_before, 0u, 0u, 0u, cd.i_stat, 0u, 0u, 0u, e.lba, cd.sector_size,
          cd.sector_read_pos, 0, cd.mode, cd.sector_available, 0u, e.state == 1 ? 1u : 0u);
    word_array(&t, e.first_words, e.words_moved < 15 ? e.words_moved : 15);
    t.add(",\"last_words\":");
    word_array(&t, e.last_words, e.words_moved < 16 ? e.words_moved : 16);
    t.add("}");
  }
  debug_listing_send(&l);
}

}  // extern "C"
