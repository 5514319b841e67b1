/*
 * Handlers here pass run-related requests to the savestate, netplay, input and dirty-break modules
 * and report what those accepted. Each checks its fields first and stops at the first error, so a
 * bad request changes nothing. The run-control commands answer with an error that explains the
 * removal and mostly names the ring-buffer queries to use. No state is kept here between commands.
 */
#include "runtime/debug/debug_cmd_run.h"

#include <cstring>

#include "runtime/debug/debug_input.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate.h"

extern "C" {

// Queues a save or a load. An ok reply means that the request was accepted, not that it has been
// carried out; progress is read with handle_savestate_status.
void handle_savestate(int id, const char* line) {
  int slot = -1;
  if (!debug_field_int(line, "slot", &slot) || slot < 0) return send_error(id, "missing slot");
  char op[16];
  if (!json_get_str(line, "op", op, sizeof op)) return send_error(id, "missing op");
  // op must match exactly. Since only "save" and "load" get past this check, the reply can print
  // it without JSON escaping.
  const bool save = std::strcmp(op, "save") == 0;
  if (!save && std::strcmp(op, "load") != 0) return send_error(id, "op must be save|load");
  int queued;
  // During netplay the request goes through the netplay layer and only the host may make it, so a
  // guest is refused before anything is queued.
  if (psx_netplay_active()) {
    if (!psx_netplay_is_host()) return send_error(id, "savestate refused (netplay guest; host-only)");
    queued = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
  } else {
    // The slot goes on as read: the savestate layer refuses what it cannot take.
    queued = save ? savestate_request_save(slot) : savestate_request_load(slot);
  }
  if (!queued) {
    return send_error(id,
                      "savestate request refused (LLE run cannot load states; check slot / configuration / netplay "
                      "host)");
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void handle_savestate_status(int id, const char*) {
  char status[256];
  status[0] = '\0';
  // The text is placed after a comma inside the reply object, so it has to consist of bare members
  // without braces of their own.
  savestate_status_json(status, sizeof status);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, status);
}

// "enabled" takes precedence, and "on" is tried when it is absent or negative. Any positive number
// turns turbo on, and the reply reads the flag back after the change.
void handle_turbo(int id, const char* line) {
  int v = -1;
  if (!debug_field_int(line, "enabled", &v) || v < 0) {
    // Reset so that a negative "enabled" cannot carry over when "on" is absent.
    v = -1;
    debug_field_int(line, "on", &v);
  }
  if (v < 0) return send_error(id, "missing enabled");
  debug_input_set_turbo(v != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void handle_turbo_state(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void handle_pause(int id, const char*) {
  send_error(id,
             "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
             "synthesizing a snapshot");
}

void handle_continue(int id, const char*) {
  send_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void handle_step(int id, const char*) {
  send_error(id,
             "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
             "synchronously");
}

void handle_run_to_frame(int id, const char*) {
  send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

void handle_dirty_break_range(int id, const char* line) {
  uint32_t lo, hi;
  if (!debug_field_hex(line, "lo", &lo)) return send_error(id, "missing lo");
  if (!debug_field_hex(line, "hi", &hi)) return send_error(id, "missing hi");
  // An empty range is refused too: lo and hi both 0x80010000 give the error, and the current break
  // stays as it was.
  if (lo >= hi) return send_error(id, "invalid range");
  debug_dirty_break_set(lo, hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char*) {
  debug_dirty_break_clear();
  send_ok(id);
}

void handle_dirty_break_state(int id, const char*) {
  // The registers come from the break's stored record, not from the running CPU. paused is a
  // constant because a hit does not stop the emulation.
  const DirtyBreakState* b = debug_dirty_break_state();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\","
      "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
      "\"frame\":%u,\"paused\":false}",
      id, b->active ? "true" : "false", b->lo, b->hi, static_cast<unsigned long long>(b->hits), b->target, b->ra,
      b->a0, b->a1, b->a2, b->a3, b->sp, static_cast<uint32_t>(b->frame));
}

}  // extern "C"
