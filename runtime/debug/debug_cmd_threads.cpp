/*
 * Prints the newest entries of the scheduler's ring of thread-context operations as JSON, and
 * gives fixed replies for the sreg and probe traces. The ring handler works from the number of
 * entries ever written, so a slot is found by sequence number modulo the ring size. The other
 * handlers read no recorder: their totals are constant zeros and the clear commands only
 * acknowledge.
 */
#include "runtime/debug/debug_cmd_threads.h"

#include "runtime/core/scheduler.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"

namespace {

// Only reported in the stats reply; nothing here allocates this many entries.
constexpr int kSregCapacity = 262144;

}  // namespace

extern "C" {

void handle_thread_ctx_ring(int id, const char* line) {
  int count = 64;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 0, static_cast<int>(PSX_SCHED_RING_SIZE));
  const uint64_t total = g_thread_ctx_ring_seq;
  const uint64_t available = total < PSX_SCHED_RING_SIZE ? total : PSX_SCHED_RING_SIZE;
  // With 100 entries written, a ring at least that large and the default count of 64, n is 64 and
  // the loop runs from sequence 36 to 99, oldest first.
  const uint64_t n = static_cast<uint64_t>(count) < available ? static_cast<uint64_t>(count) : available;
  DebugText t;
  // Sized before formatting: 240 bytes for each entry and 256 for the rest. Adding fields to an
  // entry means raising the factor.
  if (!debug_text_open(&t, n * 240 + 256)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
        static_cast<unsigned long long>(total), static_cast<unsigned long long>(available));
  for (uint64_t seq = total - n; seq < total; ++seq) {
    // seq, frame, operation, tcb, resume pc, sp, ra, SR, EPC
    const uint32_t* r = g_thread_ctx_ring[seq % PSX_SCHED_RING_SIZE];
    // Just the low byte of the operation word decides the name: 0 is a save, any other value a
    // restore.
    t.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
          seq == total - n ? "" : ",", r[0], r[1], (r[2] & 0xFFu) == 0 ? "save" : "restore", r[3], r[4], r[5], r[6],
          r[7], r[8]);
  }
  t.add("]}\n");
  debug_text_send(&t);
}

void handle_sreg_trace_dump(int id, const char* line) {
  DebugText t;
  if (!debug_text_open(&t, debug_count_text(line, 256, 4096, 1024))) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}", id);
  debug_text_send(&t);
}

void handle_sreg_trace_find(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void handle_sreg_trace_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":%d}", id, kSregCapacity);
}

void handle_sreg_trace_clear(int id, const char*) { send_ok(id); }

void handle_probe_trace(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
  debug_server_send_line("]}\n");
}

void handle_probe_clear(int id, const char*) { send_ok(id); }

}  // extern "C"
