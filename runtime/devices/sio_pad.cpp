// Controller protocol: a digital or analog pad with rumble motors and a
// configuration mode on each port, answering transactions that start with
// 0x01; and the pad state the front end writes every frame.
#include <cstring>

#include "runtime/devices/sio_state.h"

// Answers the guest's controller exchange one byte at a time and holds the pad state the front end
// sets for two ports. pad_process_byte drives it: 0x01 for a connected selected port opens the
// exchange, the next byte picks a command whose whole reply is built into pad_response, and later
// bytes go through parameter_byte, which applies the guest's parameter and sends the next reply
// byte. The setters write straight into g_pad. pad_reset_all has to run first, because in zeroed
// storage all buttons read as pressed and the rumble slots map to the small motor.
PadState g_pad;
extern "C" {
int32_t g_pad_legacy_cfg = 0;
}

namespace {

int32_t s_multitap_analog = 0;

constexpr uint8_t kIdDigital = 0x41;
constexpr uint8_t kIdAnalog = 0x73;
constexpr uint8_t kIdConfig = 0xF3;

// The port check comes first, so the shift count is 0 or 1 even when the guest or a snapshot
// supplies another value.
inline bool connected(int32_t port) { return sio_port_ok(port) && (g_pad.pad_connected >> port) & 1u; }

// A byte that is not answered ends the exchange.
void not_answered() {
  pad_protocol_idle();
  sio_reply(0xFF, false);
}

void set_response(const uint8_t (&bytes)[8], uint8_t length) {
  // All eight bytes are copied whatever the length; pad_response_len alone decides where the reply
  // ends.
  std::memcpy(g_pad.pad_response, bytes, sizeof bytes);
  g_pad.pad_response_len = length;
}

void stop_motors(int32_t port) {
  g_pad.pad_rumble_small[port] = 0;
  g_pad.pad_rumble_large[port] = 0;
}

void read_response(int32_t port, uint8_t id) {
  const uint16_t b = g_pad.pad_buttons[port];
  const uint8_t* s = g_pad.pad_stick[port];
  // Sticks are stored left first but sent right first, hence the order s[2], s[3], s[0], s[1].
  // Buttons go out low byte first: 0xFFFE gives 0xFE, then 0xFF.
  const uint8_t r[8] = {id, 0x5A, uint8_t(b), uint8_t(b >> 8), s[2], s[3], s[0], s[1]};
  // Configuration mode forces the eight-byte form even on a digital pad; otherwise a digital reply
  // stops after the two button bytes.
  const bool sticks = g_pad.pad_analog[port] || g_pad.pad_in_config[port];
  set_response(r, sticks ? 8 : 4);
}

// Configuration commands; false for a command the table does not hold.
bool config_response(int32_t port, uint8_t cmd) {
  uint8_t r[8] = {kIdConfig, 0x5A, 0, 0, 0, 0, 0, 0};
  switch (cmd) {
    case 0x44:
    case 0x4F:
      break;
    case 0x45:
      r[2] = 0x03, r[3] = g_pad.pad_analog[port] ? 1 : 0, r[4] = 0x01, r[5] = 0x02, r[6] = 0x01;
      break;
    case 0x46:
      r[4] = 0x01, r[5] = 0x02, r[7] = 0x0A;
      break;
    case 0x47:
      r[4] = 0x02, r[6] = 0x01;
      break;
    case 0x4C:
      r[5] = 0x04;
      break;
    case 0x4D:
      // The reply is copied before parameter_byte stores the new map, so the guest reads back the
      // previous mapping while it sends the next one.
      std::memcpy(r + 2, g_pad.pad_rumble_map[port], 6);
      break;
    default:
      return false;
  }
  set_response(r, 8);
  return true;
}

// Fills the response of a command; false when the pad does not answer it.
bool command_response(int32_t port, uint8_t cmd) {
  const uint8_t id = g_pad.pad_in_config[port] ? kIdConfig : g_pad.pad_analog[port] ? kIdAnalog : kIdDigital;
  static constexpr uint8_t kConfigBlank[8] = {kIdConfig, 0x5A, 0, 0, 0, 0, 0, 0};
  if (cmd == 0x42) {
    read_response(port, id);
    return true;
  }
  // A pad without configuration support answers nothing but the 0x42 poll.
  if (!g_pad.pad_supports_config[port]) return false;
  // The legacy mode has no configuration state to enter: 0x43 and 0x4D get a fixed reply, the
  // queries are answered at once, and parameter_byte skips its mode changes.
  if (g_pad_legacy_cfg) {
    switch (cmd) {
      case 0x43:
      case 0x4D:
        set_response(kConfigBlank, 8);
        return true;
      case 0x45:
      case 0x46:
      case 0x47:
      case 0x4C:
        return config_response(port, cmd);
      default:
        return false;
    }
  }
  if (cmd == 0x43) {
    if (g_pad.pad_in_config[port]) {
      set_response(kConfigBlank, 8);
    } else {
      // Outside configuration mode 0x43 doubles as a poll under the pad's normal id. The mode
      // itself changes later, when the parameter byte arrives.
      read_response(port, id);
    }
    return true;
  }
  if (!g_pad.pad_in_config[port]) return false;
  return config_response(port, cmd);
}

void apply_type_requests() {
  for (int p = 0; p < 2; ++p) {
    const int8_t req = g_pad.pad_type_req[p];
    // A request that meets configuration mode or a locked pad stays pending and is tried again at
    // the next idle byte; -1 means no request.
    if ((req == 0 || req == 1) && !g_pad.pad_in_config[p] && !g_pad.analog_mode_locked[p]) {
      g_pad.pad_analog[p] = uint8_t(req);
      g_pad.pad_type_req[p] = -1;
    }
  }
}

void parameter_byte(uint8_t byte) {
  const int i = g_pad.pad_response_idx;
  const uint8_t cmd = g_pad.pad_current_cmd;
  const int32_t q = g_pad.pad_active_logical >= 0 ? g_pad.pad_active_logical : g_sio.selected_slot;
  // The index is already 1 when the first byte after the command arrives, so the parameters start
  // at index 2 and map slot i - 2. With a map of 00 01 FF FF FF FF, the poll byte at index 2
  // drives the small motor, the one at index 3 the large motor, and the rest are ignored.
  if (sio_port_ok(q) && i >= 2 && i <= 7) {
    uint8_t& map = g_pad.pad_rumble_map[q][i - 2];
    if (cmd == 0x42) {
      if (map == 1) g_pad.pad_rumble_large[q] = byte;
      else if (map == 0) g_pad.pad_rumble_small[q] = byte;
    } else if (cmd == 0x4D) {
      map = byte;
    }
  }
  const int32_t p = g_pad.pad_active_logical;
  if (!g_pad_legacy_cfg && sio_port_ok(p)) {
    // The reply was built at the command byte, so the new mode shows in the id from the next
    // exchange on.
    if (cmd == 0x43 && i == 2) {
      g_pad.pad_in_config[p] = byte == 0x01;
    } else if (cmd == 0x44 && i == 2) {
      g_pad.pad_analog[p] = byte == 0x01;
      // The guest's own choice of mode cancels a pending front-end request, which would otherwise
      // undo it later.
      g_pad.pad_type_req[p] = -1;
    } else if (cmd == 0x44 && i == 3) {
      // Other values leave the lock as it is. The lock holds back front-end requests, not this
      // command or sio_set_pad_analog.
      if (byte == 0x02) g_pad.analog_mode_locked[p] = 0;
      else if (byte == 0x03) g_pad.analog_mode_locked[p] = 1;
    }
  }
  // Bounds the read of pad_response even when a restored snapshot brings in an index past the
  // reply.
  if (i >= g_pad.pad_response_len || i >= 8) {
    not_answered();
    return;
  }
  const uint8_t out = g_pad.pad_response[i];
  g_pad.pad_response_idx = uint8_t(i + 1);
  // Has to be worked out before the return to idle, which zeroes both the index and the length.
  // For a four-byte reply, index 3 becomes 4 and is the last.
  const bool last = g_pad.pad_response_idx >= g_pad.pad_response_len;
  // The last byte is never acknowledged: that ends the exchange for the guest.
  if (last) pad_protocol_idle();
  sio_reply(out, !last);
}

}  // namespace

// Leaves the modes, motors, reply bytes and pad_active_logical alone; just the progress of the
// exchange is dropped.
void pad_protocol_idle(void) {
  g_pad.pad_state = 0;
  g_pad.pad_response_len = 0;
  g_pad.pad_response_idx = 0;
  g_pad.pad_current_cmd = 0;
}

void pad_reset_all(void) {
  std::memset(&g_pad, 0, sizeof g_pad);
  for (int p = 0; p < 2; ++p) {
    // Buttons are active low, so all ones means none pressed; 0x80 is a centred stick and 0xFF an
    // unmapped rumble slot. No pad is connected until the front end says so.
    g_pad.pad_buttons[p] = 0xFFFF;
    std::memset(g_pad.pad_stick[p], 0x80, 4);
    g_pad.pad_type_req[p] = -1;
    g_pad.pad_supports_config[p] = 1;
    std::memset(g_pad.pad_rumble_map[p], 0xFF, 6);
  }
  g_pad.pad_active_logical = -1;
  g_pad_legacy_cfg = 0;
  s_multitap_analog = 0;
}

void pad_process_byte(uint8_t byte) {
  switch (g_pad.pad_state) {
    case 0:
      // Requests take effect only between exchanges, so the id and reply length cannot change in
      // the middle of one.
      apply_type_requests();
      if (byte == 0x01 && connected(g_sio.selected_slot)) {
        // Latches the port, so that a later change of selected_slot does not move the exchange to
        // the other pad.
        g_pad.pad_active_logical = g_sio.selected_slot;
        g_pad.pad_state = 1;
        sio_reply(0xFF, true);
      } else {
        sio_reply(0xFF, false);
      }
      return;
    case 1: {
      g_pad.pad_current_cmd = byte;
      g_pad.pad_response_idx = 1;
      const int32_t port = g_pad.pad_active_logical;
      // The connection is tested again because the pad may have been unplugged since the address
      // byte.
      if (!connected(port) || !command_response(port, byte)) {
        not_answered();
        return;
      }
      g_pad.pad_state = 2;
      sio_reply(g_pad.pad_response[0], true);
      return;
    }
    case 2:
      parameter_byte(byte);
      return;
    default:
      not_answered();
      return;
  }
}

extern "C" {

void sio_set_pad_state_slot(int port, uint16_t buttons) {
  if (sio_port_ok(port)) g_pad.pad_buttons[port] = buttons;
}

void sio_set_pad_state(uint16_t buttons) { sio_set_pad_state_slot(0, buttons); }

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (!sio_port_ok(port)) return;
  uint8_t* s = g_pad.pad_stick[port];
  s[0] = lx, s[1] = ly, s[2] = rx, s[3] = ry;
}

void sio_set_pad_analog(int port, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (!sio_port_ok(port)) return;
  g_pad.pad_analog[port] = on != 0;
  g_pad.pad_type_req[port] = -1;
  sio_set_pad_sticks(port, lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int analog) {
  if (!sio_port_ok(port)) return;
  const uint8_t want = analog != 0;
  // Asking for the mode the pad is already in withdraws any pending request instead of storing
  // one.
  g_pad.pad_type_req[port] = g_pad.pad_analog[port] == want ? -1 : int8_t(want);
}

void sio_set_pad_config_capable(int port, int capable) {
  if (!sio_port_ok(port)) return;
  g_pad.pad_supports_config[port] = capable != 0;
  if (!capable) {
    // Without this the pad would keep the configuration id, as 0x43 is now refused and the guest
    // could not leave the mode.
    g_pad.pad_in_config[port] = 0;
    stop_motors(port);
  }
}

void sio_set_pad_connected(int port, int connected_now) {
  if (!sio_port_ok(port)) return;
  if (connected_now) {
    g_pad.pad_connected |= uint8_t(1u << port);
  } else {
    g_pad.pad_connected &= uint8_t(~(1u << port));
    stop_motors(port);
  }
}

void sio_connect_pad(int port) {
  if (sio_port_ok(port)) g_pad.pad_connected |= uint8_t(1u << port);
}

void sio_set_legacy_cfg(int on) {
  g_pad_legacy_cfg = on != 0;
  // Configuration mode is left on both ports at every switch, since the legacy 0x43 could not end
  // it.
  g_pad.pad_in_config[0] = 0;
  g_pad.pad_in_config[1] = 0;
}

int sio_get_legacy_cfg(void) { return g_pad_legacy_cfg; }

uint16_t sio_get_pad_buttons(void) { return g_pad.pad_buttons[0]; }
int sio_get_pad_buttons_slot(int port) { return sio_port_ok(port) ? g_pad.pad_buttons[port] : -1; }
int sio_get_pad_connected(int port) { return connected(port) ? 1 : 0; }
int sio_get_pad_analog(int port) { return sio_port_ok(port) ? g_pad.pad_analog[port] : 0; }

void sio_get_pad_sticks(int port, uint8_t out[4]) {
  if (!out) return;
  if (sio_port_ok(port)) {
    std::memcpy(out, g_pad.pad_stick[port], 4);
  } else {
    std::memset(out, 0x80, 4);
  }
}

int sio_get_pad_rumble(int port, uint8_t* small, uint8_t* large) {
  // A disconnected pad reports both motors as off, even if an exchange still running has set one
  // after the unplug.
  const bool on = connected(port);
  const uint8_t s = on ? g_pad.pad_rumble_small[port] : 0;
  const uint8_t l = on ? g_pad.pad_rumble_large[port] : 0;
  if (small) *small = s;
  if (large) *large = l;
  return s;
}

void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
int sio_set_multitap_analog(int flag) { return s_multitap_analog = flag != 0; }
int sio_get_multitap_analog(void) { return s_multitap_analog; }

void sio_netplay_canonicalize_session_pads(void) {
  pad_protocol_idle();
  g_pad.pad_active_logical = 0;
  g_sio.selected_slot = 0;
  // Going idle keeps the old reply bytes, but the snapshot stores them, so they are cleared to
  // make sessions start alike.
  std::memset(g_pad.pad_response, 0, sizeof g_pad.pad_response);
  // A card that is answering keeps the bus; only a pad's hold on it is released.
  if (g_sio.active_device == SIO_DEV_PAD) g_sio.active_device = SIO_DEV_NONE;
  for (int p = 0; p < 2; ++p) {
    g_pad.pad_analog[p] = 0;
    std::memset(g_pad.pad_stick[p], 0x80, 4);
    g_pad.pad_buttons[p] = 0xFFFF;
    g_pad.pad_supports_config[p] = 1;
    g_pad.pad_in_config[p] = 0;
    g_pad.analog_mode_locked[p] = 0;
    stop_motors(p);
    std::memset(g_pad.pad_rumble_map[p], 0xFF, 6);
    g_pad.pad_type_req[p] = -1;
  }
  g_pad.pad_connected = 3;
}

}  // extern "C"
