/*
 * Reports state that helps to explain a hang: one snapshot gathered from many runtime counters,
 * and listings of several diagnostic rings. The ring handlers share one scheme: newest picks how
 * many records to show, and the walk runs from total - n up to total, oldest first, with the
 * sequence number modulo the ring size as the slot. Most of them size their text from that number
 * and stop before it is full, whereas the CD-ROM timing listing is sent piece by piece. The
 * capture freeze frame is the one setting that can be changed here.
 */
#include "runtime/debug/debug_cmd_freeze.h"

#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/irq_poll.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_diag.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/memory/memory.h"

// Zero means that no freeze frame is set; handle_capture_freeze sets and reports it.
uint32_t g_capture_freeze_frame = 0;

namespace {

using ull = unsigned long long;

// The newest n = min(count, total, capacity) records of a ring.
uint64_t newest(int count, uint64_t total, uint64_t capacity) {
  // A count of 128 with a total of 50 and a capacity of 64 gives 50; with a total of 500 it gives
  // 64. The result never exceeds total, so the callers' total - n cannot wrap, and never exceeds
  // capacity, so no slot is visited twice.
  uint64_t n = count > 0 ? static_cast<uint64_t>(count) : 0;
  if (n > total) n = total;
  return n < capacity ? n : capacity;
}

}  // namespace

extern "C" {

void handle_freeze_check(int id, const char* line) {
  int window = 256;
  debug_field_int(line, "window", &window);
  // The window is limited and then only echoed in the reply; it selects nothing, as hist is always
  // empty.
  window = debug_clamp(window, 1, 65536);
  // All the output variables start at zero, so the reply prints defined values even for one the
  // calls leave alone.
  uint64_t checks = 0, cooldown = 0, entries = 0, reentry_blocks = 0;
  int32_t dispatch_count = 0, in_exception = 0;
  psx_get_freeze_diag(&checks, &dispatch_count, &in_exception, &cooldown, &entries, &reentry_blocks);
  int sio_pending = 0, sio_countdown = 0, card_active = 0;
  uint32_t sio_stat = 0, sio_ctrl = 0;
  sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);

  DebugText t;
  if (!debug_text_open(&t, 8192)) return send_error(id, "oom");
  // The object is built in several pieces. Each piece but the last ends in a comma, so a new group
  // of fields has to go before the one that closes the object with hist.
  t.add("{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",", id,
        g_debug_current_func_addr, g_debug_last_store_pc);
  t.add("\"total_checks\":%llu,\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%llu,"
        "\"exception_entries\":%llu,\"exception_reentry_blocks\":%llu,",
        static_cast<ull>(checks), static_cast<uint32_t>(dispatch_count), in_exception, static_cast<ull>(cooldown),
        static_cast<ull>(entries), static_cast<ull>(reentry_blocks));
  t.add("\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
        "\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
        sio_pending, sio_countdown, sio_stat, sio_ctrl, card_active ? 1 : 0, i_stat, i_mask);
  t.add("\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,"
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
        "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,",
        g_async_rfe_resume_pc, g_dirty_safe_resume_pc, static_cast<ull>(g_async_rfe_set_count),
        static_cast<ull>(g_async_rfe_fire_count), static_cast<ull>(g_sentinel_reach_dirty),
        static_cast<ull>(g_sentinel_reach_traps), g_sentinel_reach_async, static_cast<ull>(g_dirty_ram_blocks_run),
        static_cast<ull>(g_dirty_ram_insns_run), static_cast<ull>(g_dirty_ram_aborts),
        static_cast<ull>(g_dirty_ram_guard_yields), static_cast<ull>(g_slice_fired),
        static_cast<ull>(g_slice_irq_taken), g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn,
        g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr, g_slice_entry_deliverable);
  // The ring query gets null outputs because just its return value, the total, is wanted here.
  // fn_entry_total is a fixed 0.
  t.add("\"fn_entry_total\":0,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%u,\"mc_aborts\":%u,"
        "\"mc_read_done\":%u,\"tx_writes\":%u,",
        sio_get_irq_ring(nullptr, nullptr), sio_get_seq(), sio_get_mc_max_state(), sio_get_mc_abort_count(),
        sio_get_mc_read_done(), sio_get_tx_writes());
  // Nothing pauses, steps or connects in this build.
  t.add("\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":0,\"step_count\":0,\"run_to\":0,"
        "\"client_connected\":0,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
        "\"recent_total\":0,",
        static_cast<ull>(psx_get_cycle_count()), static_cast<ull>(s_frame_count), window, 0u, 0u);
  t.add("\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
        "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",",
        static_cast<ull>(g_pczero_count), g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe,
        g_pczero_dirty_safe);
  // The only piece without a trailing comma; it closes the object.
  t.add("\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,"
        "\"hist\":[]}",
        static_cast<ull>(g_nestgate_depth), static_cast<ull>(g_nestgate_rfepend),
        static_cast<ull>(g_nestgate_escreason), static_cast<ull>(g_nestgate_iec));
  debug_text_send(&t);
}

void handle_d44_ring(int id, const char*) {
  const uint64_t total = g_d44_seq;
  // The ring size is passed as the count too, so all the records still held are chosen; the
  // request has no say in it.
  const uint64_t n = newest(PSX_D44_RING_SIZE, total, PSX_D44_RING_SIZE);
  DebugText t;
  if (!debug_text_open(&t, 8192)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  // 7936 is 256 below the size of the text, and an entry takes at most 202 characters, so the last
  // one and the closing brackets fit.
  for (uint64_t seq = total - n; seq < total && t.size() < 7936; ++seq) {
    const D44RingEntry& e = g_d44_ring[seq % PSX_D44_RING_SIZE];
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"dma_depth\":%d,"
          "\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
          seq == total - n ? "" : ",", static_cast<ull>(e.seq), e.frame, e.old_value, e.new_value, e.store_pc,
          e.dma_exec_depth, e.dma_channel, e.dma_madr, e.dma_bcr);
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_irqctx_ring(int id, const char* line) {
  int frame_lo = -1, frame_hi = -1, count = 128;
  debug_field_int(line, "frame_lo", &frame_lo);
  debug_field_int(line, "frame_hi", &frame_hi);
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(PSX_IRQCTX_RING_SIZE));
  const IrqCtxRecord* ring = g_irqctx_ring;
  // A ring that does not exist is treated as empty, so the loop below never touches the null
  // pointer.
  const uint64_t total = ring ? g_irqctx_seq : 0;
  // The count is applied before the frame filter. It limits the records examined, so a narrow
  // frame range can list fewer than count, or none, even if older records would match.
  const uint64_t n = newest(count, total, PSX_IRQCTX_RING_SIZE);
  // An entry can be longer than the 410 characters the text allows each:
  // the margin keeps the last one whole.
  DebugText t;
  // For 128 records this asks for 53504 characters, and the loop stops adding at 52480, which
  // leaves 1024 for the last entry and the closing text.
  if (!debug_text_open(&t, n * 410 + 1024)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  int emitted = 0;
  for (uint64_t seq = total - n; seq < total && t.size() < n * 410; ++seq) {
    const IrqCtxRecord& e = ring[seq % PSX_IRQCTX_RING_SIZE];
    // Widened to 64 bits so that the unsigned frame compares correctly with the signed limits; a
    // frame above the int range would otherwise turn negative or make the limit wrap.
    const int64_t frame = e.frame;
    // Both ends are inclusive, and a negative limit leaves its side open. Frames 100 to 100 select
    // exactly one frame.
    if ((frame_lo >= 0 && frame < frame_lo) || (frame_hi >= 0 && frame > frame_hi)) continue;
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
          "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
          "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
          "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
          "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u}",
          emitted ? "," : "", static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.frame, e.vblank_pending,
          e.word_79d44, e.cdrom_dma_active, static_cast<int32_t>(e.dma_exec_depth), e.sr_entry, e.i_stat, e.i_mask,
          e.resume_candidate, e.epc, e.exit_pc, e.reason, e.same_thread, e.restored, e.v0_exit, e.v0_saved, e.v1_exit,
          e.v1_saved, e.ra_exit, e.ra_saved, e.restore_escapes, e.sp_entry, e.site);
    // Doubles as the comma test: filtered records are not counted, so the first one shown gets no
    // comma.
    ++emitted;
  }
  t.add("],\"emitted\":%d}", emitted);
  debug_text_send(&t);
}

void handle_sp_ring(int id, const char* line) {
  int count = 64;
  debug_field_int(line, "count", &count);
  const uint64_t total = g_spdom_seq;
  // A zero or negative count is raised to 1, and newest applies the upper limit.
  const uint64_t n = newest(count < 1 ? 1 : count, total, FNTRACE_SPDOM_ENTRIES);
  DebugText t;
  // The longest entry is 181 characters, so 200 each plus 256 for the header and the end hold all
  // n records. With n at 64 that makes 13056.
  if (!debug_text_open(&t, n * 200 + 256)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  for (uint64_t seq = total - n; seq < total && t.size() < n * 200; ++seq) {
    const SpdomEntry& e = g_spdom_ring[seq % FNTRACE_SPDOM_ENTRIES];
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
          seq == total - n ? "" : ",", static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.frame, e.prev_sp,
          e.new_sp, e.target, e.ra, e.tcb);
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_disp_ring(int id, const char* line) {
  int count = 64;
  debug_field_int(line, "count", &count);
  const uint64_t total = g_disp_tail_seq;
  const uint64_t n = newest(count < 1 ? 1 : count, total, FNTRACE_TAIL_ENTRIES);
  DebugText t;
  if (!debug_text_open(&t, n * 130 + 256)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  // The added 56 moves the stop to 200 characters before the end of the text. An entry needs at
  // most 116, so the last one still fits with the closing brackets.
  for (uint64_t seq = total - n; seq < total && t.size() < n * 130 + 56; ++seq) {
    const DispTailEntry& e = g_disp_tail[seq % FNTRACE_TAIL_ENTRIES];
    // The sequence printed is the loop's own number, whereas the other rings print the one stored
    // in the record.
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
          seq == total - n ? "" : ",", static_cast<ull>(seq), static_cast<ull>(e.cycle), e.target, e.ra, e.sp);
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_cdrom_timing_dump(int id, const char* line) {
  int tail = 1024, lba_lo = -1, lba_hi = -1;
  debug_field_int(line, "tail", &tail);
  debug_field_int(line, "lba_lo", &lba_lo);
  debug_field_int(line, "lba_hi", &lba_hi);
  // Also guarantees at least one record is requested, so a negative tail behaves like 1.
  tail = debug_clamp(tail, 1, static_cast<int>(CDROM_TIMING_RECORDS));
  const uint64_t total = cdrom_timing_total();
  const uint64_t n = newest(tail, total, CDROM_TIMING_RECORDS);
  // From here on the reply is already partly sent, so the handler can no longer answer with an
  // error and must reach the closing line. Sending each record by itself also avoids a text sized
  // for the whole listing.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  bool first = true;
  for (uint64_t seq = total - n; seq < total; ++seq) {
    CdromTimingRecord r;
    // Records that cannot be fetched are left out without ending the listing.
    if (!cdrom_timing_record(seq, &r)) continue;
    // The sector limits are inclusive, with a negative one meaning no limit. They apply after tail
    // has chosen the records, so they never reach further back.
    if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
    // The last six fields unpack flags from bit 0 upwards. Flags of 0x13 have bits 0, 1 and 4 set
    // and print data, dma and irq_armed as 1 and pended, lost and intc_seen as 0.
    debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                          "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,"
                          "\"intc_seen\":%u}",
                          first ? "" : ",", static_cast<ull>(r.seq), r.lba, r.frame, static_cast<ull>(r.due),
                          static_cast<ull>(r.buffer), static_cast<ull>(r.irq_arm), static_cast<ull>(r.intc),
                          r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u,
                          (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
    // Set only after a record is really sent, since skipped ones may come first and must not cause
    // a leading comma.
    first = false;
  }
  debug_server_send_line("]}\n");
}

void handle_capture_freeze(int id, const char* line) {
  int frame = -1;
  // Without a frame, or with a negative one, the stored value stays and the request is a plain
  // query. Frame 0 removes the setting.
  if (debug_field_int(line, "frame", &frame) && frame >= 0) g_capture_freeze_frame = static_cast<uint32_t>(frame);
  const uint32_t now = static_cast<uint32_t>(s_frame_count);
  const uint32_t stored = g_capture_freeze_frame;
  // The answer is computed from the two values copied above, so frozen agrees with the frames
  // printed beside it. With 600 stored, frame 599 gives 0 and frame 600 gives 1; a stored 0 gives
  // 0 at any frame.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id, stored, now,
                        stored != 0 && stored <= now ? 1 : 0);
}

}  // extern "C"
