/*
 * Answers debug commands about the serial port, its pad and card traffic and the two memory-card
 * images, by reading counters and buffers out of the device modules and formatting them as JSON
 * that echoes the request id. Handlers with parameters parse the request line and refuse or clamp
 * the values before they query the device. The two trace listings share one entry format and one
 * size estimate: they take a view of the ring, cut the range to what the reply can hold, and only
 * then send header and entries. The cached width of an entry is the one thing kept between calls.
 */
#include "runtime/debug/debug_cmd_sio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_diag.h"

namespace {

using ull = unsigned long long;

// Names the owner code in r[7] of the pace record. The arm audit orders its rows differently, card
// first, so the two tables can't be shared.
const char* owner_name(uint64_t owner) {
  switch (owner) {
    case 0: return "none";
    case 1: return "card";
    case 2: return "pad";
    default: return "unknown";
  }
}

// One byte of the trace, as sio_trace and sio_trace_window list it.
const char kTraceEntry[] =
    "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,"
    "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\","
    "\"slot0\":%d,\"slot1\":%d}";

// The arguments follow kTraceEntry position by position, though some keys differ from their
// fields: irq_cd is countdown and ctr is guest_7514. A key added to the format needs an argument
// here and in entries_that_fit.
void send_entry(const SioTraceEntry& e) {
  debug_server_send_fmt(kTraceEntry, e.seq, e.tx, e.rx, e.mc_state_before, e.mc_state_after, e.device_before,
                        e.device_after, e.ctrl, e.func, e.abort, e.countdown, e.in_exception, e.guest_7514, e.sr,
                        e.saved_state[0], e.saved_state[1]);
}

// How many trace entries fit in the reply with the given opening and
// closing pieces (entries at their widest, each with its line feed, and the
// "," lines between them): a listing decides this before its header, so
// its count is what it lists.
uint64_t entries_that_fit(size_t head, size_t tail) {
  static size_t widest = 0;
  if (!widest) {
    // With a null buffer snprintf writes nothing and returns the length needed. The %d fields are
    // counted at three digits, so one that can print wider needs a larger value here.
    widest = static_cast<size_t>(std::snprintf(nullptr, 0, kTraceEntry, 4294967295u, 255, 255, 255, 255, 255, 255,
                                               65535, 4294967295u, 255, 255, 255, 255, 4294967295u, 255, 255));
  }
  // The sizes are unsigned, so the check must precede the subtraction, which would otherwise wrap
  // to a huge count.
  const size_t room = debug_reply_room();
  // Each line costs its text and a line feed (the room query counts one).
  if (room < head + tail + 2) return 0;
  // With 1000 bytes of room, head 96, tail 4 and a widest entry of 300, this is 898 / 303, so 2
  // entries.
  return (room - head - tail - 2) / (widest + 1 + 2);
}

// The "," line before every entry but the first.
void entry_separator(uint64_t k) {
  if (k) debug_server_send_line(",");
}

}  // namespace

extern "C" {

void handle_sio_state(int id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
      "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,"
      "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
      "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
      id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
      static_cast<int>(sio_get_mc_probe_count()), static_cast<int>(sio_get_mc_ack_count()),
      static_cast<int>(sio_get_mc_cmd_count()), static_cast<int>(sio_get_mc_read_count()),
      static_cast<int>(sio_get_mc_read_done()), sio_get_mc_last_caller(), static_cast<int>(sio_get_mc_abort_count()),
      static_cast<int>(sio_get_mc_abort_state()), sio_get_mc_abort_ctrl(), static_cast<int>(sio_get_mc_max_state()),
      static_cast<int>(sio_get_tx_writes()), static_cast<int>(sio_get_tx_gated()), sio_get_last_ctrl_on_tx());
}

void handle_mc_status(int id, const char*) {
  char slots[2][1400];
  for (int slot = 0; slot < 2; ++slot) {
    const char* path = nullptr;
    uint8_t magic[2] = {0, 0};
    int present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    char escaped[1024];
    debug_json_escape(path ? path : "", escaped, sizeof escaped);
    // A byte outside 32..126 shows as ?; a quote or backslash is escaped
    // so the reply stays JSON.
    char shown[2][3];
    for (int i = 0; i < 2; ++i) {
      const uint8_t b = magic[i];
      // Bytes 4D 43 show as MC and 00 as ?, while 22 becomes a backslash and a quote, hence three
      // chars with the terminator.
      if (b == '"' || b == '\\') {
        shown[i][0] = '\\';
        shown[i][1] = static_cast<char>(b);
        shown[i][2] = '\0';
      } else {
        shown[i][0] = (b >= 32 && b <= 126) ? static_cast<char>(b) : '?';
        shown[i][1] = '\0';
      }
    }
    std::snprintf(slots[slot], sizeof slots[slot],
                  "{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s%s\",\"magic_hex\":\"%02X%02X\"}",
                  present ? "true" : "false", dirty ? "true" : "false", escaped, shown[0], shown[1], magic[0],
                  magic[1]);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot0\":%s,\"slot1\":%s}", id, slots[0], slots[1]);
}

void handle_card_buffer_dump(int id, const char* line) {
  int slot = 0, offset = 0, len = 256;
  debug_field_int(line, "slot", &slot);
  debug_field_int(line, "offset", &offset);
  debug_field_int(line, "len", &len);
  if (slot != 0 && slot != 1) return send_error(id, "bad slot");
  if (offset < 0 || offset > MEMCARD_SIZE) return send_error(id, "bad offset");
  if (len <= 0) return send_error(id, "bad len");
  // Comparing with the remainder avoids offset + len, which could overflow int. At offset
  // MEMCARD_SIZE - 16 the default 256 becomes 16; at MEMCARD_SIZE it becomes 0.
  if (len > MEMCARD_SIZE - offset) len = MEMCARD_SIZE - offset;
  // The extra byte keeps the size nonzero when len is 0, where malloc may return null and pass for
  // a failed allocation.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len) + 1));
  DebugText t;
  // Two digits per byte plus 128 for the JSON around them. The hex loop stores straight into
  // t.buf, so this size must cover all of it.
  if (!bytes || !debug_text_open(&t, static_cast<size_t>(len) * 2 + 128)) {
    std::free(bytes);
    return send_error(id, "alloc failed");
  }
  const uint32_t copied = memcard_debug_read_buffer(slot, static_cast<uint32_t>(offset), static_cast<uint32_t>(len),
                                                    bytes);
  if (copied == 0) {
    std::free(bytes);
    debug_text_free(&t);
    return send_error(id, "slot empty or read failed");
  }
  t.add("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%u,\"hex\":\"", id, slot, offset, copied);
  static const char digits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < copied; ++i) {
    t.buf[t.len++] = digits[bytes[i] >> 4];
    t.buf[t.len++] = digits[bytes[i] & 15];
  }
  t.buf[t.len] = '\0';
  t.add("\"}");
  std::free(bytes);
  debug_text_send(&t);
}

// The audit is three rows of seven words: the pad's row starts at r[7], so its ctrl_last is r[11].
// The pieces join into one JSON object with line feeds as whitespace, so a piece may end only
// between tokens.
void handle_sio_arm_audit(int id, const char*) {
  uint32_t r[21];
  sio_get_card_arm_audit(r);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                        static_cast<int>(sio_get_card_arm_countdown_after()));
  static const char* const owners[3] = {"card", "pad", "none"};
  for (int i = 0; i < 3; ++i) {
    if (i) debug_server_send_line(",");
    const uint32_t* a = r + 7 * i;
    debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                          "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                          owners[i], a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  }
  debug_server_send_line("}}\n");
}

void handle_sio_burst_stats(int id, const char*) {
  // The getter can't name this local type, so the compiler doesn't compare layouts. The assertion
  // catches a change in size, ten 64-bit words, but not a changed order of fields.
  struct {
    uint64_t calls, iters_total, iter_max, break_idle, break_mode_clear, break_capped, fires_in_burst, last_iters;
    uint64_t last_break_reason, reserved;
  } b;
  static_assert(sizeof b == 80, "the burst record");
  sio_get_burst_stats(&b);
  static const char* const reasons[] = {"n/a", "idle", "mode_clear", "capped"};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
                        "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,"
                        "\"last_iters\":%llu,\"last_break_reason\":\"%s\"}\n",
                        id, static_cast<ull>(b.calls), static_cast<ull>(b.iters_total), static_cast<ull>(b.iter_max),
                        static_cast<ull>(b.break_idle), static_cast<ull>(b.break_mode_clear),
                        static_cast<ull>(b.break_capped), static_cast<ull>(b.fires_in_burst),
                        static_cast<ull>(b.last_iters), reasons[b.last_break_reason < 4 ? b.last_break_reason : 0]);
}

// Formats 16 words by position. timing_active comes from g_sio_timing_active and uses up no word,
// so the keys after it continue at r[2].
void handle_pace_state(int id, const char*) {
  uint64_t r[16];
  sio_get_pace_state(r);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
      "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,"
      "\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
      "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
      "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
      id, r[0] ? "cycle_paced" : "access_legacy", static_cast<ull>(r[1]), static_cast<int>(g_sio_timing_active),
      static_cast<ull>(r[2]), static_cast<ull>(r[3]), static_cast<ull>(r[4]), static_cast<ull>(r[5]),
      static_cast<ull>(r[6]), owner_name(r[7]), static_cast<ull>(r[8]), static_cast<ull>(r[9]),
      static_cast<ull>(r[10]), static_cast<ull>(r[11]), static_cast<ull>(r[12]), static_cast<ull>(r[13]),
      static_cast<ull>(r[14]), static_cast<ull>(r[15]));
}

// Lists the newest entries, oldest first. total is what the ring reports and count is how many
// follow; a null ring gives an empty list.
void handle_sio_trace(int id, const char* line) {
  int count = 64;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(SIO_TRACE_CAP));
  const SioTraceEntry* ring = nullptr;
  uint32_t next = 0;
  const uint32_t total = sio_get_trace(&ring, &next);
  uint64_t n = ring ? total : 0;
  if (n > static_cast<uint64_t>(count)) n = static_cast<uint64_t>(count);
  // Only what fits in the reply, the newest of the window.
  const uint64_t fit = entries_that_fit(96, 4);
  if (n > fit) n = fit;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                        static_cast<int>(n));
  // next is the slot after the newest entry. The mask needs SIO_TRACE_CAP to be a power of two:
  // with next 3 and n 5 the walk starts at SIO_TRACE_CAP - 2 and wraps through 0 to 2.
  const uint32_t start = static_cast<uint32_t>((next - n) & (SIO_TRACE_CAP - 1));
  for (uint64_t k = 0; k < n; ++k) {
    entry_separator(k);
    send_entry(ring[(start + k) & (SIO_TRACE_CAP - 1)]);
  }
  debug_server_send_line("]}\n");
}

// Lists the records around one sequence number, cut to what the ring still holds. With total 100,
// seq 98 and the defaults, 90 to 114 becomes 90 to 99. A range wholly outside the ring gives an
// empty list, not an error.
void handle_sio_trace_window(int id, const char* line) {
  int seq = -1, before = 8, after = 16;
  debug_field_int(line, "seq", &seq);
  if (seq < 0) return send_error(id, "missing seq");
  debug_field_int(line, "before", &before);
  debug_field_int(line, "after", &after);
  if (before < 0) before = 0;
  if (after < 0) after = 0;
  const SioTraceEntry* ring = nullptr;
  uint32_t next = 0;
  const uint32_t total = sio_get_trace(&ring, &next);
  const uint32_t oldest = total > SIO_TRACE_CAP ? total - SIO_TRACE_CAP : 0;
  // In 64 bits: seq + after must not wrap.
  int64_t lo = int64_t{seq} - before, hi = int64_t{seq} + after;
  if (lo < oldest) lo = oldest;
  if (hi > int64_t{total} - 1) hi = int64_t{total} - 1;
  const uint64_t fit = entries_that_fit(128, 24);
  // When room is short the window keeps its oldest part, unlike sio_trace. From lo 90 a fit of 5
  // ends at 94; a fit of 0 puts hi below lo and the loop doesn't run.
  if (ring && hi >= lo && static_cast<uint64_t>(hi - lo) >= fit) hi = lo + static_cast<int64_t>(fit) - 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total, oldest,
                        seq);
  int emitted = 0;
  for (int64_t s = lo; ring && s <= hi; ++s) {
    // Record s sits total - s slots behind the next one.
    const SioTraceEntry& e = ring[(next - static_cast<uint32_t>(int64_t{total} - s)) & (SIO_TRACE_CAP - 1)];
    // A slot holding some other record is skipped, so the separator goes by emitted, not s, and
    // the count can only follow in the closing piece.
    if (e.seq != static_cast<uint32_t>(s)) continue;
    entry_separator(static_cast<uint64_t>(emitted));
    send_entry(e);
    ++emitted;
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

}  // extern "C"
