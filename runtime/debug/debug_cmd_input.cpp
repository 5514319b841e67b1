#include "runtime/debug/debug_cmd_input.h"

#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_input.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/devices/sio.h"

namespace {

constexpr uint32_t kCentred = 0x80808080u;

// The stick fields: on when any of them is 0 or more; a byte each, 0x80
// (centre) for a negative or absent field, else the value up to 255.
void apply_sticks(const char* line) {
  static const char* const keys[4] = {"lx", "ly", "rx", "ry"};
  bool on = false;
  uint32_t axes = 0;
  for (int i = 0; i < 4; ++i) {
    int v = -1;
    debug_field_int(line, keys[i], &v);
    on = on || v >= 0;
    const uint32_t b = v < 0 ? 0x80u : v > 255 ? 255u : static_cast<uint32_t>(v);
    axes |= b << (8 * i);
  }
  debug_input_set_axis(on, axes);
}

const char* word(bool v) { return v ? "true" : "false"; }

}  // namespace

extern "C" {

void handle_set_input(int id, const char* line) {
  uint32_t buttons;
  if (!debug_field_hex(line, "buttons", &buttons)) return send_error(id, "missing buttons");
  debug_input_set_override(static_cast<int>(buttons), 0);
  apply_sticks(line);
  send_ok(id);
}

void handle_press(int id, const char* line) {
  int buttons = -1, frames = 2;
  debug_field_int(line, "buttons", &buttons);
  if (buttons < 0) return send_error(id, "missing buttons");
  debug_field_int(line, "frames", &frames);
  debug_input_set_override(buttons, frames);
  apply_sticks(line);
  send_ok(id);
}

void handle_pad_status(int id, const char*) {
  struct Pad {
    unsigned buttons;
    bool connected, analog;
    uint8_t sticks[4];
  } pads[2];
  for (int port = 0; port < 2; ++port) {
    Pad& p = pads[port];
    p.buttons = static_cast<unsigned>(sio_get_pad_buttons_slot(port)) & 0xFFFFu;
    p.connected = sio_get_pad_connected(port) != 0;
    p.analog = sio_get_pad_analog(port) != 0;
    sio_get_pad_sticks(port, p.sticks);
  }
  const DebugInputOverride o = debug_input_override();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\","
      "\"slot0\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]},"
      "\"slot1\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]},"
      "\"override\":%d,\"override_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s}\n",
      id, pads[0].buttons, pads[0].buttons, word(pads[0].connected), word(pads[0].analog), pads[0].sticks[0],
      pads[0].sticks[1], pads[0].sticks[2], pads[0].sticks[3], pads[1].buttons, word(pads[1].connected),
      word(pads[1].analog), pads[1].sticks[0], pads[1].sticks[1], pads[1].sticks[2], pads[1].sticks[3], o.buttons,
      o.frames, o.axes & 0xFFu, (o.axes >> 8) & 0xFFu, (o.axes >> 16) & 0xFFu, o.axes >> 24, word(o.axis_on));
}

void handle_clear_input(int id, const char*) {
  debug_input_route_rewind();
  debug_input_set_override(-1, 0);
  debug_input_set_axis(0, kCentred);
  send_ok(id);
}

void handle_input_route_clear(int id, const char*) {
  debug_input_route_clear();
  send_ok(id);
}

void handle_input_route_append(int id, const char* line) {
  int frames = -1, buttons = -1;
  debug_field_int(line, "frames", &frames);
  debug_field_int(line, "buttons", &buttons);
  if (debug_input_route_status().active) return send_error(id, "input route is active");
  if (frames <= 0) return send_error(id, "frames must be positive");
  if (buttons < 0 || buttons > 0xFFFF) return send_error(id, "buttons must be a 16-bit pad word");
  if (!debug_input_route_append(static_cast<uint32_t>(frames), static_cast<uint16_t>(buttons))) {
    return send_error(id, "input route is full");
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id,
                        static_cast<unsigned>(debug_input_route_status().count));
}

void handle_input_route_start(int id, const char*) {
  const DebugInputRouteStatus s = debug_input_route_status();
  if (s.count == 0) return send_error(id, "input route is empty");
  debug_input_set_override(-1, 0);
  debug_input_set_axis(0, debug_input_override().axes);
  debug_input_route_start();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id,
                        static_cast<unsigned>(s.count), static_cast<unsigned long long>(s_frame_count));
}

void handle_input_route_stop(int id, const char*) {
  debug_input_route_stop();
  send_ok(id);
}

void handle_input_route_status(int id, const char*) {
  const DebugInputRouteStatus s = debug_input_route_status();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                        word(s.active != 0), static_cast<unsigned>(s.count), static_cast<unsigned>(s.index),
                        s.remaining);
}

}  // extern "C"
