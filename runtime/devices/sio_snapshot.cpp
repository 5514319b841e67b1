// The 557-byte SIO snapshot (541 without the rumble part is still read): one
// field-ordered walk serves measuring, writing and reading. A block is read
// into a copy of the state and checked before anything is assigned, so a bad
// block leaves the port as it was.
#include <cstring>

#include "runtime/devices/sio_state.h"

namespace {

// Saves and restores the port, pad and card state as one fixed-layout block. walk names the fields
// in order and hands them to a visitor: an Emitter without a buffer measures, one with a buffer
// writes, and a Reader fills the fields in. All of them work on a SioImage copied from the
// globals, so sio_snapshot_read can check and repair the result before assigning it, and fields
// outside the block keep their live values.
constexpr uint32_t kBytes = 557;
// The difference is the rumble part: 12 map bytes, 2 for the small motors and 2 for the large, 16
// in all.
constexpr uint32_t kBytesNoRumble = 541;

struct SioImage {
  SioPort port;
  PadState pad;
  CardState card;
  int32_t timing_active;
};

// Visits every field in block order; mark() ends a digest section.
template <class Image, class V>
void walk(Image& s, V& v) {
  // The order and width of these calls are the block format, so moving, adding or resizing a field
  // makes existing blocks unreadable. The five marks fall at 10, 38, 475, 533 and 557 bytes.
  v.u8(s.port.sio_tx_data);
  v.u8(s.port.sio_rx_data);
  v.u16(s.port.sio_stat);
  v.u16(s.port.sio_mode);
  v.u16(s.port.sio_ctrl);
  v.u16(s.port.sio_baud);
  v.mark();

  v.pair(s.pad.pad_analog[0], s.pad.pad_analog[1]);
  v.u8(s.pad.pad_connected);
  v.i32(s.pad.pad_state);
  v.i32(s.port.selected_slot);
  v.bytes(s.pad.pad_response, sizeof s.pad.pad_response);
  v.u8(s.pad.pad_response_len);
  v.u8(s.pad.pad_response_idx);
  v.u8(s.pad.pad_current_cmd);
  v.pair(s.pad.pad_in_config[0], s.pad.pad_in_config[1]);
  v.request(s.pad.pad_type_req[0]);
  v.request(s.pad.pad_type_req[1]);
  v.mark();

  v.i32(s.card.mc_state);
  v.i32(s.card.mc_slot);
  v.u8(s.card.mc_cmd);
  v.u16(s.card.mc_sector);
  v.u8(s.card.mc_sector_msb);
  v.u8(s.card.mc_sector_lsb);
  v.bytes(s.card.mc_data, sizeof s.card.mc_data);
  v.i32(s.card.mc_data_idx);
  v.u8(s.card.mc_checksum);
  v.u8(s.card.mc_flag);
  for (auto& c : s.card.mc_slots) {
    v.i32(c.state);
    v.u8(c.cmd);
    v.u16(c.sector);
    v.u8(c.msb);
    v.u8(c.lsb);
    v.bytes(c.data, sizeof c.data);
    v.i32(c.data_idx);
    v.u8(c.checksum);
    v.u8(c.flag);
  }
  // Kept with the card fields although it belongs to the port record, so it counts towards the
  // third section.
  v.i32(s.port.active_device);
  v.mark();

  v.i32(s.timing_active);
  v.i32(s.port.sio_shift_active);
  v.u8(s.port.sio_shift_byte);
  v.i32(s.port.sio_shift_remaining);
  v.i32(s.port.sio_tx_buffered);
  v.u8(s.port.sio_tx_buffer);
  v.i32(s.port.sio_shift_ack_irq_en);
  v.i32(s.port.sio_tx_buffer_ack_irq_en);
  v.i32(s.port.sio_pending_ack);
  v.i32(s.port.sio_ack_remaining);
  v.i32(s.port.sio_pending_ack_irq_en);
  v.wide(s.port.sio_bus_owner);
  v.u32(s.port.sio_bus_byte_index);
  v.i32(s.port.sio_irq_pending);
  v.i32(s.port.sio_irq_countdown);
  v.i32(s.port.sio_ack_visible_reads);
  v.mark();

  v.u8(s.port.sio_irq_pending_source);
  v.u8(s.port.sio_irq_pending_slot);
  v.u8(s.port.sio_irq_pending_delay);
  v.u8(s.port.sio_irq_pending_mc_state);
  v.u32(s.port.sio_irq_pending_byte_seq);
  // The short layout ends exactly here, after 541 bytes.
  v.rumble_part();
  v.bytes(&s.pad.pad_rumble_map[0][0], sizeof s.pad.pad_rumble_map);
  v.pair(s.pad.pad_rumble_small[0], s.pad.pad_rumble_small[1]);
  v.pair(s.pad.pad_rumble_large[0], s.pad.pad_rumble_large[1]);
  v.mark();
}

// Writes little-endian fields; with a null buffer it only measures. Stops at
// the first field that would not fit.
struct Emitter {
  uint8_t* p = nullptr;
  uint8_t* end = nullptr;
  uint32_t total = 0;
  uint32_t* ends = nullptr;
  int section = 0;
  bool full = false;

  void put(const void* src, uint32_t n) {
    if (p) {
      // Once a field has not fitted, full stays set, so a smaller later field cannot slip in at
      // the wrong offset.
      if (full || uint32_t(end - p) < n) {
        full = true;
        return;
      }
      std::memcpy(p, src, n);  // little-endian host
      p += n;
    }
    // Counted both when measuring and when writing, which is what lets mark() report cumulative
    // ends.
    total += n;
  }
  void u8(const uint8_t& x) { put(&x, 1); }
  void u16(const uint16_t& x) { put(&x, 2); }
  void i32(const int32_t& x) { put(&x, 4); }
  void u32(const uint32_t& x) { put(&x, 4); }
  void bytes(const uint8_t* x, uint32_t n) { put(x, n); }
  void pair(const uint8_t& lo, const uint8_t& hi) {
    const uint8_t b[2] = {lo, hi};
    put(b, 2);
  }
  void request(const int8_t& x) {
    // A request is widened with its sign, so -1 is stored as FF FF; the reader takes the low byte
    // back and gets -1 again.
    const int16_t w = x;
    put(&w, 2);
  }
  void wide(const uint8_t& x) {
    // The one-byte bus owner takes four bytes in the block.
    const int32_t w = x;
    put(&w, 4);
  }
  void rumble_part() {}
  void mark() {
    if (ends) ends[section] = total;
    ++section;
  }
};

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool stop = false;  // the short layout ends before the rumble part

  void get(void* dst, uint32_t n) {
    // After the stop the target keeps its value. There is no bounds check here: the caller must
    // already have matched the length to one of the two layouts.
    if (stop) return;
    std::memcpy(dst, p, n);
    p += n;
  }
  void u8(uint8_t& x) { get(&x, 1); }
  void u16(uint16_t& x) { get(&x, 2); }
  void i32(int32_t& x) { get(&x, 4); }
  void u32(uint32_t& x) { get(&x, 4); }
  void bytes(uint8_t* x, uint32_t n) { get(x, n); }
  void pair(uint8_t& lo, uint8_t& hi) {
    // Preset from the current values, so a stopped read writes back what was there.
    uint8_t b[2] = {lo, hi};
    get(b, 2);
    lo = b[0], hi = b[1];
  }
  void request(int8_t& x) {
    int16_t w = x;
    get(&w, 2);
    x = int8_t(w & 0xFF);
  }
  void wide(uint8_t& x) {
    int32_t w = x;
    get(&w, 4);
    x = uint8_t(w);
  }
  // In a 541-byte block the read position has reached the end at this point; in a 557-byte block
  // 16 bytes remain.
  void rumble_part() { stop = p == end; }
  void mark() {}
};

bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// A card exchange the protocol can continue from: its data index stays
// inside the sector buffer where the state indexes it.
bool exchange_ok(int32_t state, int32_t data_idx) {
  // An index of 128 is valid as the position after the last sector byte, but not in the states
  // below that still use it to reach into the buffer.
  if (!in(state, 0, MC_MAX_STATE) || !in(data_idx, 0, MC_SECTOR_BYTES)) return false;
  const bool indexing = state == 10 || state == 13 || state == 14;
  return !indexing || data_idx < MC_SECTOR_BYTES;
}

bool image_ok(const SioImage& s) {
  if (!exchange_ok(s.card.mc_state, s.card.mc_data_idx)) return false;
  for (const CardContext& c : s.card.mc_slots) {
    if (!exchange_ok(c.state, c.data_idx)) return false;
  }
  // The selected port is not a reason to refuse a block; the reader turns a bad one into no active
  // pad.
  return sio_port_ok(s.card.mc_slot) && in(s.port.active_device, 0, 2) && in(s.pad.pad_state, 0, 2);
}

}  // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void) {
  SioImage s{g_sio, g_pad, g_mc, g_sio_timing_active};
  Emitter e;
  walk(s, e);
  return e.total;
}

void sio_snapshot_write(uint8_t* buffer) {
  if (!buffer) return;
  SioImage s{g_sio, g_pad, g_mc, g_sio_timing_active};
  // A first walk measures the block to find the end of the buffer, so the caller must provide
  // sio_snapshot_bytes() bytes.
  Emitter e;
  walk(s, e);
  Emitter w;
  w.p = buffer;
  w.end = buffer + e.total;
  walk(s, w);
}

void sio_snapshot_section_ends(uint32_t ends[5]) {
  SioImage s{g_sio, g_pad, g_mc, g_sio_timing_active};
  Emitter e;
  // The ends are running totals from the start of the block, one for each of the five marks, not
  // section sizes.
  e.ends = ends;
  walk(s, e);
}

int sio_snapshot_read(const uint8_t* buffer, size_t length) {
  // Accepting just these two lengths is what keeps the unchecked Reader inside the buffer.
  if (!buffer || (length != kBytes && length != kBytesNoRumble)) return 0;
  // Starting from the live state matters: buttons, sticks, the analog lock and configuration
  // support are not in the block and carry over from here.
  SioImage s{g_sio, g_pad, g_mc, g_sio_timing_active};
  Reader r{buffer, buffer + length};
  walk(s, r);
  if (!image_ok(s)) return 0;

  // The answering pad is the selected port; an impossible response length
  // puts the pad protocol back to idle.
  s.pad.pad_active_logical = sio_port_ok(s.port.selected_slot) ? s.port.selected_slot : -1;
  // Repaired rather than refused. The index needs no such test, because parameter_byte checks it
  // against the length before use.
  if (s.pad.pad_response_len > 8) {
    s.pad.pad_state = 0;
    s.pad.pad_response_len = 0;
    s.pad.pad_response_idx = 0;
    s.pad.pad_current_cmd = 0;
  }
  if (length == kBytesNoRumble) {
    for (auto& map : s.pad.pad_rumble_map) {
      // First parameter to the small motor, second to the large, the rest unmapped. This differs
      // from a reset, which maps no motor at all.
      static constexpr uint8_t kDefaultMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(map, kDefaultMap, sizeof map);
    }
    std::memset(s.pad.pad_rumble_small, 0, sizeof s.pad.pad_rumble_small);
    std::memset(s.pad.pad_rumble_large, 0, sizeof s.pad.pad_rumble_large);
  }
  // From here on nothing can fail, so the globals change together or not at all.
  g_sio = s.port;
  g_pad = s.pad;
  g_mc = s.card;
  // The restored exchanges may hold more than their FLAG, so the next clear must not be skipped.
  g_mc_contexts_touched = 1;
  g_sio_timing_active = s.timing_active;
  // Byte numbering resumes from the pending interrupt's byte number, the one sequence number the
  // block carries.
  sio_trace_seq = s.port.sio_irq_pending_byte_seq;
  return 1;
}

}  // extern "C"
