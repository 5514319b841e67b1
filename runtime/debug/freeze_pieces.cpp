/*
 * Writes parts of a freeze report as JSON values into an already open dump file. Pieces that have
 * nothing to show write an empty array, so the surrounding document stays well formed. The frame
 * history is walked through the recorder's lookup, and the dirty block piece prints a single
 * logged entry. Write failures are not reported here; they stay in the DiagFile until it is
 * closed.
 */
#include "runtime/debug/freeze_pieces.h"

#include "runtime/debug/frame_recorder.h"
#include "runtime/interp/dirty_dispatch.h"

namespace {

void empty(DiagFile* f) {
  if (f) diag_file_puts(f, "[]");
}

}  // namespace

extern "C" {

// Rings that no recorder fills in this build.
void debug_server_freeze_dump_wtrace_all_json(DiagFile* f, int) { empty(f); }
void debug_server_freeze_dump_wtrace_json(DiagFile* f, int) { empty(f); }
void debug_server_freeze_dump_sio_pc_json(DiagFile* f, int) { empty(f); }
void debug_server_freeze_dump_thread_trace_json(DiagFile* f, int) { empty(f); }
void debug_server_freeze_dump_restore_trace_json(DiagFile* f, int) { empty(f); }
void debug_server_freeze_dump_fn_entry_json(DiagFile* f, int) { empty(f); }

void debug_server_freeze_dump_frame_history_json(DiagFile* f, int n) {
  if (!f) return;
  const uint64_t total = frame_history_count();
  if (n <= 0 || total == 0 || !frame_history_allocated()) return empty(f);
  uint64_t first = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
  // Starts no earlier than the oldest frame a slot can still hold: total 50,000 and n 40,000 give
  // 10,000, raised to 14,000.
  if (total > FRAME_HISTORY_SIZE && first < total - FRAME_HISTORY_SIZE) first = total - FRAME_HISTORY_SIZE;
  diag_file_puts(f, "[");
  // Tracks whether a record was written, since the first frames of the range may be skipped and an
  // index test would then leave a leading comma.
  bool any = false;
  for (uint64_t i = first; i < total; ++i) {
    const FrameRecord* r = frame_history_find(i);
    // Frames without a record, such as quiet ones, are left out, so fewer than n may appear.
    if (!r) continue;
    // Each record is one formatted piece and must fit the file's buffer whole, or the dump is
    // marked as failed. Only conversions that diag_vfmt knows may be used.
    diag_file_printf(f,
                     "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                     "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                     "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                     "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                     any ? "," : "", r->frame, r->verify_pass, r->sr, r->cause, r->epc, r->i_stat, r->i_mask,
                     static_cast<unsigned>(r->pad), static_cast<unsigned>(r->sio_stat),
                     static_cast<unsigned>(r->sio_ctrl), r->dispatch_count,
                     static_cast<unsigned long long>(r->total_dispatches), static_cast<unsigned>(r->disp_x),
                     static_cast<unsigned>(r->disp_y), static_cast<unsigned>(r->disp_w),
                     static_cast<unsigned>(r->disp_h), static_cast<unsigned>(r->disp_off), r->last_func);
    any = true;
  }
  diag_file_puts(f, "]");
}

// Only the latest block is held, so n merely switches the piece on or off.
void debug_server_freeze_dump_dirty_block_json(DiagFile* f, int n) {
  if (!f) return;
  const uint64_t seq = g_dirty_ram_block_log_seq;
  const DirtyRamBlockLog e = g_dirty_ram_block_log;
  // The counter is one past the entry it describes: at 8 the entry must carry 7. A mismatch, as
  // when the log moves on between the two reads, gives "[]" rather than an entry that does not
  // belong to the counter.
  if (n <= 0 || seq == 0 || e.seq != seq - 1) return empty(f);
  diag_file_printf(f,
                   "[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                   "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
                   "\"frame\":%u}]",
                   static_cast<unsigned long long>(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.sp,
                   e.frame);
}

}  // extern "C"
