// Memory-card protocol: sector read ('R'), sector write ('W') and
// identification ('S') on the card of the selected port, one byte at a time.
// An accepted sector write goes to the card image and its file at once.
#include <cstring>

#include "runtime/devices/memcard.h"
#include "runtime/devices/sio_state.h"

// Drives the card side of an exchange as a state machine: mc_process_byte takes one received byte,
// acts on mc_state, picks the next state and answers through sio_reply. One exchange is live in
// g_mc; an unfinished one can be parked per port with mc_save_context and brought back with
// mc_load_context. State 0 means idle, in the live fields as in the saved ones. A read follows
// states 0 to 12, a write 0 to 5 and then 13 to 18, an identification 0 to 3 and then 19 to 22.
CardState g_mc;
// Set by each load or save of a context, so that mc_clear_exchanges can skip the wipe when neither
// has run since the last one.
uint8_t g_mc_contexts_touched = 0;

namespace {

enum : uint8_t { kCmdRead = 0x52, kCmdId = 0x53, kCmdWrite = 0x57 };
enum : uint8_t { kGood = 0x47, kBadChecksum = 0x4E, kBadSector = 0xFF };

// XOR of both address bytes and the sector data: sector 0x0102 with all-zero data gives 0x01 ^
// 0x02 = 0x03.
uint8_t sector_checksum() {
  uint8_t x = g_mc.mc_sector_msb ^ g_mc.mc_sector_lsb;
  for (uint8_t b : g_mc.mc_data) x ^= b;
  return x;
}

void fetch_sector() {
  g_mc.mc_sector = uint16_t(g_mc.mc_sector_msb << 8 | g_mc.mc_sector_lsb);
  // An address above 0x3FF never reaches the image: 0x0400 has high byte 4, so the data becomes
  // 0xFF filler, the checksum covers that filler, and state 12 ends the read with kBadSector.
  if (g_mc.mc_sector_msb > 3 || memcard_read_sector(g_mc.mc_slot, g_mc.mc_sector, g_mc.mc_data) != 0) {
    std::memset(g_mc.mc_data, 0xFF, sizeof g_mc.mc_data);
  }
  g_mc.mc_checksum = sector_checksum();
}

// The guest's 0x47 stands even when the file cannot be written: the image
// stays dirty and the next write-back tries again. The write-back runs on
// the card writer's thread; the guest goes on at once.
uint8_t write_result(uint8_t received_checksum) {
  // The sector is tested first, so a write outside the card reports 0xFF even when its checksum is
  // wrong too.
  if (g_mc.mc_sector >= MC_SECTORS) return kBadSector;
  if (received_checksum != sector_checksum()) return kBadChecksum;
  memcard_write_sector(g_mc.mc_slot, g_mc.mc_sector, g_mc.mc_data);
  memcard_flush_later(g_mc.mc_slot);
  return kGood;
}

}  // namespace

void mc_reset_all(void) {
  std::memset(&g_mc, 0, sizeof g_mc);
  g_mc_contexts_touched = 0;
  g_mc.mc_slots[0].flag = MC_FLAG_NEW;
  g_mc.mc_slots[1].flag = MC_FLAG_NEW;
}

// Drops the live and the saved exchanges but keeps each port's flag, which has to outlive an
// exchange.
void mc_clear_exchanges(void) {
  g_mc.mc_state = 0;
  if (!g_mc_contexts_touched) return;
  g_mc_contexts_touched = 0;
  for (CardContext& c : g_mc.mc_slots) {
    const uint8_t flag = c.flag;
    std::memset(&c, 0, sizeof c);
    c.flag = flag;
  }
}

void mc_load_context(int32_t port) {
  CardContext& c = g_mc.mc_slots[port];
  g_mc_contexts_touched = 1;
  g_mc.mc_state = c.state;
  g_mc.mc_cmd = c.cmd;
  g_mc.mc_sector = c.sector;
  g_mc.mc_sector_msb = c.msb;
  g_mc.mc_sector_lsb = c.lsb;
  std::memcpy(g_mc.mc_data, c.data, sizeof c.data);
  g_mc.mc_data_idx = c.data_idx;
  g_mc.mc_checksum = c.checksum;
  g_mc.mc_flag = c.flag;
  // The exchange now lives in g_mc alone; a state left here would keep sio_card_protocol_active at
  // 1 after the exchange ended.
  c.state = 0;
}

// Must copy the same fields as mc_load_context. The port indexes mc_slots unchecked, so it has to
// be 0 or 1.
void mc_save_context(int32_t port) {
  CardContext& c = g_mc.mc_slots[port];
  g_mc_contexts_touched = 1;
  c.state = g_mc.mc_state;
  c.cmd = g_mc.mc_cmd;
  c.sector = g_mc.mc_sector;
  c.msb = g_mc.mc_sector_msb;
  c.lsb = g_mc.mc_sector_lsb;
  std::memcpy(c.data, g_mc.mc_data, sizeof c.data);
  c.data_idx = g_mc.mc_data_idx;
  c.checksum = g_mc.mc_checksum;
  c.flag = g_mc.mc_flag;
}

void mc_process_byte(uint8_t byte) {
  if (uint32_t(g_mc.mc_state) > g_sio_diag.sio_mc_max_state) g_sio_diag.sio_mc_max_state = uint32_t(g_mc.mc_state);
  switch (g_mc.mc_state) {
    case 0:
      // The port is fixed at the select byte; the later bytes of the exchange use the same card
      // image.
      g_mc.mc_slot = g_sio.selected_slot;
      if (byte == 0x81 && memcard_is_present(g_mc.mc_slot)) {
        g_mc.mc_state = 1;
        ++g_sio_diag.sio_mc_ack_count;
        sio_reply(0xFF, true);
      } else {
        sio_reply(0xFF, false);
      }
      return;
    case 1:
      if (byte != kCmdRead && byte != kCmdId && byte != kCmdWrite) {
        g_mc.mc_state = 0;
        sio_reply(0xFF, false);
        return;
      }
      g_mc.mc_cmd = byte;
      ++g_sio_diag.sio_mc_cmd_count;
      if (byte == kCmdRead) ++g_sio_diag.sio_mc_read_count;
      g_mc.mc_state = 2;
      sio_reply(g_mc.mc_flag, true);
      return;
    case 2:
      g_mc.mc_state = 3;
      sio_reply(0x5A, true);
      return;
    case 3:
      g_mc.mc_state = g_mc.mc_cmd == kCmdId ? 19 : 4;
      sio_reply(0x5D, true);
      return;
    case 4:
      g_mc.mc_sector_msb = byte;
      g_mc.mc_state = 5;
      sio_reply(0x00, true);
      return;
    case 5:
      g_mc.mc_sector_lsb = byte;
      if (g_mc.mc_cmd == kCmdRead) {
        fetch_sector();
        g_mc.mc_state = 6;
        sio_reply(0x00, true);
      } else {
        g_mc.mc_sector = uint16_t(g_mc.mc_sector_msb << 8 | g_mc.mc_sector_lsb);
        g_mc.mc_data_idx = 0;
        g_mc.mc_state = 13;
        // A write echoes the address one byte late: the high byte here, the low byte in answer to
        // the first data byte in state 13.
        sio_reply(g_mc.mc_sector_msb, true);
      }
      return;
    case 6:
      g_mc.mc_state = 7;
      sio_reply(0x5C, true);
      return;
    case 7:
      g_mc.mc_state = 8;
      sio_reply(0x5D, true);
      return;
    case 8:
      g_mc.mc_state = 9;
      sio_reply(g_mc.mc_sector_msb, true);
      return;
    case 9:
      g_mc.mc_data_idx = 0;
      g_mc.mc_state = 10;
      sio_reply(g_mc.mc_sector_lsb, true);
      return;
    case 10: {
      const int32_t i = g_mc.mc_data_idx;
      // The index goes straight into mc_data, so a value out of range ends the exchange through
      // the common exit below.
      if (i < 0 || i >= MC_SECTOR_BYTES) break;
      g_mc.mc_data_idx = i + 1;
      if (g_mc.mc_data_idx == MC_SECTOR_BYTES) g_mc.mc_state = 11;
      sio_reply(g_mc.mc_data[i], true);
      return;
    }
    case 11:
      g_mc.mc_state = 12;
      sio_reply(g_mc.mc_checksum, true);
      return;
    case 12:
      g_mc.mc_state = 0;
      ++g_sio_diag.sio_mc_read_done;
      card_read_summary_record(g_mc.mc_slot, g_mc.mc_cmd, g_mc.mc_sector, g_mc.mc_checksum, g_mc.mc_data_idx,
                               g_mc.mc_data);
      sio_reply(g_mc.mc_sector <= 0x3FF ? kGood : kBadSector, false);
      return;
    case 13:
    case 14: {
      const int32_t i = g_mc.mc_data_idx;
      if (i < 0 || i >= MC_SECTOR_BYTES) break;
      g_mc.mc_data[i] = byte;
      g_mc.mc_data_idx = i + 1;
      const bool first = g_mc.mc_state == 13;
      g_mc.mc_state = g_mc.mc_data_idx == MC_SECTOR_BYTES ? 15 : 14;
      sio_reply(first ? g_mc.mc_sector_lsb : 0x00, true);
      return;
    }
    case 15:
      // From here on mc_checksum holds the result code, which state 18 sends as the last byte.
      g_mc.mc_checksum = write_result(byte);
      g_mc.mc_state = 16;
      sio_reply(0x00, true);
      return;
    case 16:
      g_mc.mc_state = 17;
      sio_reply(0x5C, true);
      return;
    case 17:
      g_mc.mc_state = 18;
      sio_reply(0x5D, true);
      return;
    case 18:
      g_mc.mc_state = 0;
      // MC_FLAG_NEW lasts until a write has run to its last byte; the port's own copy follows at
      // the next mc_save_context.
      g_mc.mc_flag = 0;
      sio_reply(g_mc.mc_checksum, false);
      return;
    case 19:
      g_mc.mc_state = 20;
      sio_reply(0x04, true);
      return;
    case 20:
      g_mc.mc_state = 21;
      sio_reply(0x00, true);
      return;
    case 21:
      g_mc.mc_state = 22;
      sio_reply(0x00, true);
      return;
    case 22:
      g_mc.mc_state = 0;
      sio_reply(0x80, false);
      return;
    default:
      break;
  }
  g_mc.mc_state = 0;
  sio_reply(0xFF, false);
}

extern "C" int sio_card_protocol_active(void) {
  return g_mc.mc_state != 0 || g_mc.mc_slots[0].state != 0 || g_mc.mc_slots[1].state != 0;
}
