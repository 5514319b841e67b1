#include "runtime/debug/debug_cmd_inactive.h"

#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"

namespace {

// The window commands' "byte_seq": -1 when absent, malformed or negative.
int byte_seq(const char* line) {
  int seq = -1;
  debug_field_int(line, "byte_seq", &seq);
  return seq < 0 ? -1 : seq;
}

// An empty window: the opening and closing pieces on two lines.
void empty_window(int id, const char* line) {
  const int seq = byte_seq(line);
  if (seq < 0) return send_error(id, "missing byte_seq");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                        0ull, 0ull, seq);
  debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

}  // namespace

extern "C" {

void handle_synth_recurse(int, const char*) {}

void handle_chain_trace(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}", id, 0ull, 0);
}

void handle_sio_pc_trace(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[", id, 0ull, 0);
  debug_server_send_fmt("]}\n");
}

void handle_sio_pc_window(int id, const char* line) { empty_window(id, line); }

void handle_sio_ctrl_reg_trace(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
  debug_server_send_fmt("]}\n");
}

void handle_sio_ctrl_reg_window(int id, const char* line) { empty_window(id, line); }

void handle_restore_trace(int id, const char*) {
  DebugText t;
  if (!debug_text_open(&t, 256)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[]}", id, 0ull, 0ull);
  debug_text_send(&t);
}

void handle_restore_trace_window(int id, const char* line) {
  const int seq = byte_seq(line);
  if (seq < 0) return send_error(id, "missing byte_seq");
  DebugText t;
  if (!debug_text_open(&t, 4u << 20)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[],\"emitted\":%d}",
        id, 0ull, 0ull, seq, 0);
  debug_text_send(&t);
}

void handle_thread_trace(int id, const char*) {
  DebugText t;
  if (!debug_text_open(&t, 256)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[],\"emitted\":%d,"
        "\"oldest_seq\":%llu}",
        id, 0ull, 0ull, 0, 0ull);
  debug_text_send(&t);
}

void handle_inactive_clear(int id, const char*) { send_ok(id); }

}  // extern "C"
