#include "runtime/debug/debug_cmd_history.h"

#include <cstdint>

#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/frame_recorder.h"

namespace {

using ull = unsigned long long;

uint64_t oldest_held() {
  const uint64_t count = frame_history_count();
  return count > FRAME_HISTORY_SIZE ? count - FRAME_HISTORY_SIZE : 0;
}

bool in_window(uint64_t frame) { return frame >= oldest_held() && frame < frame_history_count(); }

// The record of a frame in the window whose slot still holds it.
const FrameRecord* held(uint64_t frame) { return in_window(frame) ? frame_history_find(frame) : nullptr; }

// A number field that must be present and 0 or more.
bool frame_field(const char* line, const char* key, int* out) {
  return debug_field_int(line, key, out) && *out >= 0;
}

// The walk of frame_range and frame_timeseries: at most 200 frames, start
// and end included; held frames get their element, the others the
// unavailable one.
void range_walk(int id, const char* line, size_t size, const char* head,
                void (*element)(DebugText*, const FrameRecord*), const char* missing_fmt) {
  int start, end;
  if (!frame_field(line, "start", &start) || !frame_field(line, "end", &end)) {
    return send_error(id, "missing start/end");
  }
  if (static_cast<int64_t>(end) - start >= 200) return send_error(id, "max 200 frames per request");
  DebugText t;
  if (!debug_text_open(&t, size)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"%s\":[", id, head);
  for (int f = start; f <= end; ++f) {
    if (f > start) t.add(",");
    if (const FrameRecord* r = held(static_cast<uint64_t>(f))) {
      element(&t, r);
    } else {
      t.add(missing_fmt, f);
    }
  }
  t.add("]}");
  debug_text_send(&t);
}

void range_element(DebugText* t, const FrameRecord* r) {
  t->add("{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", r->frame,
         r->verify_pass, r->sr, r->i_stat, r->pad);
}

void series_element(DebugText* t, const FrameRecord* r) {
  t->add("{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
         r->frame, r->verify_pass, r->sr, r->i_stat, r->i_mask, r->pad, r->dispatch_count);
}

}  // namespace

extern "C" {

void handle_history(int id, const char*) {
  const uint64_t count = frame_history_count();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                        static_cast<ull>(count), static_cast<ull>(oldest_held()),
                        static_cast<ull>(count ? count - 1 : 0));
}

void handle_get_frame(int id, const char* line) {
  int frame;
  if (!frame_field(line, "frame", &frame)) return send_error(id, "missing frame");
  if (!in_window(static_cast<uint64_t>(frame))) return send_error(id, "frame not in buffer");
  const FrameRecord* r = frame_history_find(static_cast<uint64_t>(frame));
  if (!r) return send_error(id, "frame record mismatch");
  DebugText t;
  if (!debug_text_open(&t, 8192)) return send_error(id, "alloc failed");
  char func[96];
  debug_json_escape(r->last_func, func, sizeof func);
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
        "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
        "\"last_func\":\"%s\",\"gpr\":[",
        id, r->frame, r->verify_pass, static_cast<int>(r->diff_count), r->sr, r->cause, r->epc, r->i_stat, r->i_mask,
        r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_off, r->pad, r->sio_stat, r->sio_ctrl,
        r->dispatch_count, static_cast<ull>(r->total_dispatches), func);
  for (int i = 0; i < 32; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", r->gpr[i]);
  t.add("]}");
  debug_text_send(&t);
}

void handle_frame_range(int id, const char* line) {
  range_walk(id, line, 51456, "frames", range_element, "{\"frame\":%d,\"available\":false}");
}

void handle_frame_timeseries(int id, const char* line) {
  range_walk(id, line, 64256, "ts", series_element, "null");
}

void handle_first_failure(int id, const char*) {
  for (uint64_t f = oldest_held(); f < frame_history_count(); ++f) {
    const FrameRecord* r = frame_history_find(f);
    if (r && r->verify_pass == 0) {
      return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                   static_cast<int>(r->diff_count));
    }
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_read_frame_ram(int id, const char* line) {
  int frame, len = 1;
  uint32_t addr;
  if (!frame_field(line, "frame", &frame)) return send_error(id, "missing frame");
  if (!frame_history_allocated()) return send_error(id, "ring buffer not allocated");
  if (!debug_field_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  if (!in_window(static_cast<uint64_t>(frame))) return send_error(id, "frame not in buffer");
  debug_field_int(line, "len", &len);
  len = debug_clamp(len, 1, FRAME_SNAPSHOT_BYTES);
  // The slot is read whatever frame it holds now; the bounds are 64-bit so
  // that an address near the top cannot wrap past the test.
  const FrameRecord* r = frame_history_slot(static_cast<uint64_t>(frame));
  for (int k = 0; k < FRAME_SNAPSHOTS; ++k) {
    const uint64_t a = r->snapshot_addr[k];
    if (a == 0 || a > addr || uint64_t{addr} + static_cast<uint64_t>(len) > a + FRAME_SNAPSHOT_BYTES) continue;
    static const char digits[] = "0123456789abcdef";
    char hex[2 * FRAME_SNAPSHOT_BYTES + 1];
    const uint8_t* bytes = r->snapshot[k] + (addr - a);
    for (int i = 0; i < len; ++i) {
      hex[2 * i] = digits[bytes[i] >> 4];
      hex[2 * i + 1] = digits[bytes[i] & 15];
    }
    hex[2 * len] = '\0';
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
                                 id, frame, addr, len, hex);
  }
  send_error(id, "address not in any snapshot region for this frame");
}

void handle_set_snapshot(int id, const char* line) {
  int slot = -1;
  uint32_t addr;
  if (!debug_field_int(line, "slot", &slot) || slot < 0 || slot >= FRAME_SNAPSHOTS) {
    return send_error(id, "invalid slot (0-3)");
  }
  if (!debug_field_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  frame_recorder_set_snapshot(slot, addr, addr != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void handle_get_snapshots(int id, const char*) {
  uint32_t addr[FRAME_SNAPSHOTS] = {};
  int active[FRAME_SNAPSHOTS] = {};
  for (int k = 0; k < FRAME_SNAPSHOTS; ++k) frame_recorder_get_snapshot(k, &addr[k], &active[k]);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
                        "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},"
                        "{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
                        id, addr[0], active[0], addr[1], active[1], addr[2], active[2], addr[3], active[3]);
}

}  // extern "C"
