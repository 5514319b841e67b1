/*
 * Answers debug-server requests about guest dispatch, function calls and the event ring as JSON
 * text. The two function rings are allocated by fn_rings_alloc and reset by the clear command, but
 * nothing here writes a record to them, so their dumps send an empty body and their counters are
 * literal zeros. What can change between requests is the dispatch counters, the address filter
 * kept by the debug server, and the event ring, which can be saved to a file, embedded in a reply
 * or cleared.
 */
#include "runtime/debug/debug_cmd_calls.h"

#include <cstdio>

#include "runtime/core/dispatch.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/event_ring.h"
#include "runtime/debug/run_folder.h"
#include "runtime/debug/trace_block.h"

namespace {

using ull = unsigned long long;

// One record of either function ring: no recorder fills them in this build.
struct FnRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t addr, ra, sp, frame;
};

TraceBlock s_fn_entry = {};
TraceBlock s_fn_exit = {};

// The dumps of the rings: nothing recorded, so the empty listing with the
// requested low bound; the reply text is reserved as a listing would be.
void fn_dump(int id, const char* line, const TraceBlock* ring, size_t per_entry) {
  uint64_t seq_lo, seq_hi;
  uint32_t addr_lo, addr_hi;
  int count;
  fn_dump_parse(line, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
  char body[160];
  // The fixed text is under 80 characters and a 64-bit number has at most 20 digits, so the body
  // fits 160 bytes with its NUL.
  std::snprintf(body, sizeof body,
                "\"total\":0,\"oldest\":0,\"seq_lo\":%llu,\"seq_hi\":0,\"entries\":[],\"emitted\":0",
                static_cast<ull>(seq_lo));
  trace_block_empty_dump(id, ring, "not initialized", static_cast<size_t>(count) * per_entry + 256, body);
}

}  // namespace

extern "C" {

void fn_rings_alloc(void) {
  // A record is two 8-byte and four 4-byte fields, 32 bytes, so each ring takes 262144 * 32 bytes
  // = 8 MiB. A new field in FnRecord grows both blocks.
  trace_block_alloc(&s_fn_entry, FN_RING_ENTRIES * sizeof(FnRecord));
  trace_block_alloc(&s_fn_exit, FN_RING_ENTRIES * sizeof(FnRecord));
}

void handle_dispatch_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d}", id,
                        static_cast<ull>(g_dispatch_static_hits), static_cast<ull>(crash_trace_unknown_seq_get()),
                        static_cast<int>(debug_unknown_unique_count()));
}

void handle_dispatch_check(int id, const char* line) {
  // Read as 64 bits but cut to 32 for both the echo and the test: 0x80010000 is echoed unchanged
  // with found false.
  uint64_t addr = 0;
  debug_field_u64(line, "addr", &addr);
  // No address log exists: only the empty address 0 counts as found.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id,
                        static_cast<uint32_t>(addr), static_cast<uint32_t>(addr) == 0 ? "true" : "false", 0ull);
}

void handle_dispatch_tail(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
  debug_server_send_line("]}\n");
}

void handle_card_mgr_trace(int id, const char*) {
  DebugText t;
  if (!debug_text_open(&t, 256)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, 0ull, 0ull);
  t.add("]}");
  debug_text_send(&t);
}

void handle_card_mgr_clear(int id, const char*) { send_ok(id); }

void handle_fn_filter(int id, const char* line) {
  uint32_t lo, hi;
  // The present bounds are loaded first, so a request that gives only hi keeps the old lo. Setting
  // them also switches the filter on.
  debug_server_fn_filter(&lo, &hi);
  debug_field_hex(line, "lo", &lo);
  debug_field_hex(line, "hi", &hi);
  debug_server_set_fn_filter(1, lo, hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id, lo, hi, 1);
}

void handle_fn_disable(int id, const char*) {
  uint32_t lo, hi;
  // The bounds are read and stored back unchanged, so only the active flag drops and a later
  // fn_filter without bounds takes them up again.
  debug_server_fn_filter(&lo, &hi);
  debug_server_set_fn_filter(0, lo, hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

void handle_fn_clear(int id, const char*) {
  trace_block_reset(&s_fn_entry);
  trace_block_reset(&s_fn_exit);
  send_ok(id);
}

void handle_fn_stats(int id, const char*) {
  uint32_t lo, hi;
  const int active = debug_server_fn_filter(&lo, &hi);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
      "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
      "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
      "\"direct_filtered\":%llu}\n",
      id, 0ull, 0ull, 0, 0ull, 0ull, 0ull, static_cast<ull>(FN_RING_ENTRIES), static_cast<ull>(FN_RING_ENTRIES), lo,
      hi, active, 0ull, 0ull, 0ull);
}

void handle_fn_entry_dump(int id, const char* line) { fn_dump(id, line, &s_fn_entry, 640); }

void handle_fn_entry_tail(int id, const char* line) {
  int count = 64;
  debug_field_int(line, "count", &count);
  // A count of 1000 becomes 256, which bounds the reserved reply at 256 * 512 + 256 = 131328
  // bytes.
  count = debug_clamp(count, 1, 256);
  trace_block_empty_dump(id, &s_fn_entry, "not initialized", static_cast<size_t>(count) * 512 + 256,
                         "\"total\":0,\"entries\":[],\"emitted\":0");
}

void handle_fn_exit_dump(int id, const char* line) { fn_dump(id, line, &s_fn_exit, 512); }

void handle_event_ring_dump(int id, const char* line) {
  char requested[256] = "event_ring.json";
  json_get_str(line, "path", requested, sizeof requested);
  char path[4096];
  // A missing directory gets the same message as a file that cannot be opened; other rejected
  // names get the refusal text.
  if (!debug_run_folder_path(requested, path, sizeof path)) {
    return send_error(id, debug_run_folder_missing_dir(requested) ? "event_ring file open failed" : DEBUG_PATH_REFUSED);
  }
  const int entries = event_ring_dump_file(path);
  if (entries < 0) return send_error(id, "event_ring file open failed");
  char echo[1536];
  // The requested name, not the resolved path, is echoed inside a JSON string and so must be
  // escaped. 1536 bytes hold 255 characters even at six bytes each (1530) plus the NUL.
  debug_json_escape(requested, echo, sizeof echo);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, echo, entries);
}

void handle_event_ring_tail(int id, const char* line) {
  int n = 64;
  debug_field_int(line, "n", &n);
  n = debug_clamp(n, 1, 4000);
  DebugText t;
  if (!debug_text_open(&t, static_cast<size_t>(n) * 256 + 512)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"ring\":", id);
  // Room for the closing brace stays outside the ring's share.
  const int written = event_ring_dump_json(t.buf + t.len, static_cast<int>(t.cap - t.len - 2), n);
  // The ring was written straight into the buffer behind the object's back, so its length is
  // advanced by hand. A negative result counts as nothing written, which keeps the length from
  // moving backwards.
  t.len += static_cast<size_t>(written > 0 ? written : 0);
  t.add("}");
  debug_text_send(&t);
}

void handle_event_ring_clear(int id, const char*) {
  event_ring_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

}  // extern "C"
