/*
 * Turns the traces of memory-card traffic, serial interrupts and interrupt-mask writes into JSON
 * replies. A typical handler reads its limits from the request, fetches a ring with its head and
 * total from the device or memory layer, finds the oldest wanted slot with window_start and prints
 * forward from there. Some replies are built whole in a DebugText; the others go out piece by
 * piece, and three of those measure the remaining reply room so that the closing line still fits.
 * The traces belong to the layers that record them; only the two reset commands change anything.
 */
#include "runtime/debug/debug_cmd_card.h"

#include <cstdio>

#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/sio_diag.h"
#include "runtime/memory/io_router.h"

namespace {

using ull = unsigned long long;

// What the header and the closing line of an element-per-line listing take
// at most, with their line feeds and the final NUL.
constexpr size_t kFrame = 256;

// Slot of the first of the newest n records of a ring whose next record
// goes to slot head.
uint32_t window_start(uint32_t head, uint32_t n, uint32_t capacity) {
  // Capacity is added before n is taken away so the unsigned sum cannot drop below zero, and 64
  // bits keep it from wrapping. With head 3, n 5 and capacity 16 this gives 14, so the records are
  // in slots 14, 15, 0, 1, 2. It needs n <= capacity and a capacity above zero.
  return static_cast<uint32_t>((static_cast<uint64_t>(head) + capacity - n) % capacity);
}

const char* irq_source(uint8_t source) { return source == 1 ? "card" : source == 2 ? "pad" : "unknown"; }

int irq_entry(char* out, size_t size, const SioIrqTraceEntry& e) {
  // The result is the length of the whole line without its NUL, which irq_entry_bound and
  // handle_sio_irq_window use to budget the reply.
  return std::snprintf(out, size,
                       "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                       "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                       "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                       e.seq, irq_source(e.source), e.port, e.delay, e.byte_seq, e.mc_state, e.device, e.ctrl, e.func,
                       e.guest_7514, e.istat_before, e.istat_after);
}

// Reply bytes one interrupt entry takes at most: its line at the widest
// and a separating comma line.
size_t irq_entry_bound() {
  // The bound is measured by printing an entry with its numeric fields at their maximum. Hex
  // widths only pad, so a 32-bit ctrl would take eight digits despite %04X, and source 0xFF
  // selects "unknown", the longest source name. A field added to irq_entry must be set to its
  // widest here too.
  SioIrqTraceEntry widest;
  widest.seq = widest.byte_seq = widest.istat_before = widest.istat_after = 0xFFFFFFFFu;
  widest.mc_state = widest.device = widest.ctrl = widest.func = widest.guest_7514 = 0xFFFFFFFFu;
  widest.source = widest.port = widest.delay = 0xFF;
  char buf[512];
  return static_cast<size_t>(irq_entry(buf, sizeof buf, widest)) + 1 + 2;
}

void send_irq_entry(const SioIrqTraceEntry& e, bool first) {
  char buf[512];
  irq_entry(buf, sizeof buf, e);
  // The comma goes before an entry instead of after it, so the caller need not know whether
  // another one will pass its filter.
  if (!first) debug_server_send_line(",");
  debug_server_send_line(buf);
}

const char* handoff_kind(uint8_t kind) {
  static const char* const names[] = {"?",      "probe_abort", "b7_set",           "b7_clear",
                                      "tx",     "card_ack",    "unstick",          "select_flush_ack",
                                      "ack_deferred_istat7",   "nest_irq_pulse",   "b7_hold"};
  // The limit must follow the table: eleven names, indexes 0 to 10. Kind 7 gives
  // "select_flush_ack", kind 11 gives "?".
  return kind <= 10 ? names[kind] : "?";
}

}  // namespace

extern "C" {

void handle_card_trace_dump(int id, const char* line) {
  int count = 200;
  debug_field_int(line, "count", &count);
  if (count > 65536) count = 65536;
  char text[32];
  // Only the presence of either bound matters; the text read is scratch and the flag is echoed as
  // filtered.
  const int filtered = json_get_str(line, "addr_lo", text, sizeof text) || json_get_str(line, "addr_hi", text, sizeof text);
  DebugText t;
  if (!debug_text_open(&t, 2u << 20)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, 0ull, count,
        filtered);
  debug_text_send(&t);
}

void handle_card_txn_dump(int id, const char* line) {
  // Slot -1 means no slot filter.
  int count = 16, slot = -1;
  debug_field_int(line, "count", &count);
  debug_field_int(line, "slot", &slot);
  count = debug_clamp(count, 1, static_cast<int>(SIO_TXN_CAP));
  const SioCardTxn* ring = nullptr;
  uint32_t head = 0;
  int open = 0;
  // The result counts closed transactions; the ring, its head and the open flag come back through
  // the pointers.
  const uint32_t closed = sio_get_card_txns(&ring, &head, &open);
  const SioCardTxn* live = open ? sio_get_card_txn_live() : nullptr;
  const auto wanted = [slot](const SioCardTxn* x) { return slot < 0 || x->port == static_cast<uint32_t>(slot); };
  if (live && !wanted(live)) live = nullptr;
  // With 5 closed and a count of 16, n is 5. The clamp above keeps n within the ring's capacity,
  // as window_start needs, and a null ring gives 0 so that it is not read.
  uint32_t n = ring ? (closed < static_cast<uint32_t>(count) ? closed : static_cast<uint32_t>(count)) : 0;

  // What fits under the reply cap is chosen before the header: the open
  // transaction, then the newest closed ones.
  size_t room = debug_reply_room();
  // Tested before subtracting because size_t would wrap to a huge value when less than kFrame is
  // left.
  room = room > kFrame ? room - kFrame : 0;
  const auto take = [&room](const SioCardTxn* x) {
    // The two extra bytes pay for the separating comma line.
    const size_t need = emit_card_txn_json_bound(x) + 2;
    if (need > room) return false;
    room -= need;
    return true;
  };
  // The open transaction claims its room first, so older closed ones give way to it, although it
  // is printed last.
  if (live && !take(live)) live = nullptr;
  const uint32_t first = window_start(head, n, SIO_TXN_CAP);
  uint32_t kept = 0;
  // Walks from the newest record back: with first 14, n 3 and a capacity of 16 it visits slots 0,
  // 15, 14. Records of other slots cost no room but still count in kept, because kept is a span of
  // the ring and not a number of printed entries. The first wanted record that does not fit ends
  // the walk, so the listing has no hole in the middle.
  while (kept < n) {
    const SioCardTxn* x = &ring[(first + n - 1 - kept) % SIO_TXN_CAP];
    if (wanted(x) && !take(x)) break;
    ++kept;
  }

  // The open flag tells the port's state even when the open transaction was filtered out or did
  // not fit, and count is the clamped request. The number really printed comes at the end as
  // emitted.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                        "\"entries\":[",
                        id, closed, open ? "true" : "false", slot, count);
  int emitted = 0;
  // Prints the kept span oldest first: n 16 and kept 10 give k from 6 to 15. The slot test is
  // repeated because the span still holds the records passed over above.
  for (uint32_t k = n - kept; k < n; ++k) {
    const SioCardTxn* x = &ring[(first + k) % SIO_TXN_CAP];
    if (!wanted(x)) continue;
    if (emitted++) debug_server_send_line(",");
    emit_card_txn_json(x, 0);
  }
  if (live) {
    if (emitted++) debug_server_send_line(",");
    emit_card_txn_json(live, 1);
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_card_read_summary(int id, const char*) {
  const CardReadSummaryEntry* ring = nullptr;
  uint32_t count = card_read_summary_get(&ring);
  // Without a ring the count is forced to 0, so the loop below does not touch the null pointer.
  if (!ring) count = 0;
  DebugText t;
  if (!debug_text_open(&t, 16384)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%u,\"entries\":[", id, count, CARD_READ_SUMMARY_CAP);
  for (uint32_t i = 0; i < count && i < CARD_READ_SUMMARY_CAP; ++i) {
    const CardReadSummaryEntry& e = ring[i];
    // Sixteen bytes at two digits each plus the NUL. Each snprintf writes its own NUL, which the
    // next byte's digits overwrite.
    char peek[33];
    for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", e.data[b]);
    t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
          "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
          "\"data_peek\":\"%s\"}",
          i ? "," : "", static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.port, e.command, e.sector, e.checksum,
          e.data_index, e.func, e.store_pc, e.dest, peek);
    // Stops once 512 bytes or fewer of the 16384 remain, so an entry is begun only with more than
    // that free. The count in the header may then exceed the entries listed.
    if (t.size() > 15871) break;
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_card_read_summary_reset(int id, const char*) {
  card_read_summary_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_data_writes(int id, const char* line) {
  int count = 256;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(CARD_DATA_WRITES_CAP));
  const CardDataWriteEntry* ring = nullptr;
  uint64_t total = 0;
  uint32_t head = 0;
  uint32_t available = card_data_writes_get(&ring, &total, &head);
  if (!ring) available = 0;
  // The smaller of what the ring holds and what was asked: 40 available and a count of 256 give
  // 40.
  const uint32_t n = available < static_cast<uint32_t>(count) ? available : static_cast<uint32_t>(count);
  DebugText t;
  if (!debug_text_open(&t, 65536)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", id,
        static_cast<ull>(total), available, n);
  const uint32_t first = window_start(head, n, CARD_DATA_WRITES_CAP);
  for (uint32_t k = 0; k < n; ++k) {
    const CardDataWriteEntry& e = ring[(first + k) % CARD_DATA_WRITES_CAP];
    t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
          "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
          k ? "," : "", static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.ram_offset, e.value, e.width,
          e.card_state, e.data_index, e.port, e.store_pc, e.func);
    // The same margin as in handle_card_read_summary: 65536 - 65023 leaves at most 512 bytes when
    // the loop stops.
    if (t.size() > 65023) break;
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_card_data_writes_reset(int id, const char*) {
  card_data_writes_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_sio_irq_dump(int id, const char* line) {
  int count = 64, src = -1;
  debug_field_int(line, "count", &count);
  debug_field_int(line, "src", &src);
  count = debug_clamp(count, 1, static_cast<int>(SIO_IRQ_TRACE_CAP));
  const SioIrqTraceEntry* ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &head);
  uint32_t shown = ring ? (total < static_cast<uint32_t>(count) ? total : static_cast<uint32_t>(count)) : 0;
  // Only as many as surely fit under the reply cap with the closing line.
  const size_t room = debug_reply_room();
  const size_t fit = room > kFrame ? (room - kFrame) / irq_entry_bound() : 0;
  // Reduced before the header is sent, since the header states it, and before window_start, so
  // that the newest entries are the ones kept. With 10256 bytes of room and a bound of 400, (10256
  // - 256) / 400 = 25 entries fit.
  if (shown > fit) shown = static_cast<uint32_t>(fit);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,\"entries\":[", id, total,
                        shown, src);
  const uint32_t first = window_start(head, shown, SIO_IRQ_TRACE_CAP);
  int emitted = 0;
  for (uint32_t k = 0; k < shown; ++k) {
    const SioIrqTraceEntry& e = ring[(first + k) % SIO_IRQ_TRACE_CAP];
    // The filter works inside the chosen window: shown counts entries before it, emitted those
    // that passed.
    if (src >= 0 && e.source != static_cast<uint32_t>(src)) continue;
    send_irq_entry(e, emitted++ == 0);
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_sio_irq_window(int id, const char* line) {
  int byte_seq = -1, before = 8, after = 16, src = -1;
  // byte_seq is the centre of the window and has no default; 0 is a valid value.
  if (!debug_field_int(line, "byte_seq", &byte_seq) || byte_seq < 0) return send_error(id, "missing byte_seq");
  debug_field_int(line, "before", &before);
  debug_field_int(line, "after", &after);
  debug_field_int(line, "src", &src);
  if (before < 0) before = 0;
  if (after < 0) after = 0;
  const SioIrqTraceEntry* ring = nullptr;
  uint32_t head = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &head);
  // The total can exceed the capacity, but no more than one ring's worth of records can be read.
  const uint32_t available = ring ? (total < SIO_IRQ_TRACE_CAP ? total : SIO_IRQ_TRACE_CAP) : 0;
  // In 64 bits: byte_seq + after cannot wrap.
  const int64_t lo = static_cast<int64_t>(byte_seq) - before;
  // Both ends are inclusive: byte_seq 100 with the default 8 and 16 gives 92 to 116.
  const int64_t hi = static_cast<int64_t>(byte_seq) + after;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,"
                        "\"entries\":[",
                        id, total, available, byte_seq, src);
  const uint32_t first = window_start(head, available, SIO_IRQ_TRACE_CAP);
  int emitted = 0;
  char buf[512];
  for (uint32_t k = 0; k < available; ++k) {
    const SioIrqTraceEntry& e = ring[(first + k) % SIO_IRQ_TRACE_CAP];
    const int64_t b = e.byte_seq;
    // The lower bound is tested only when byte_seq > before. Otherwise lo is zero or negative, as
    // with 5 - 8 = -3, and no unsigned sequence number lies below it.
    if ((byte_seq > before && b < lo) || b > hi || (src >= 0 && e.source != static_cast<uint32_t>(src))) continue;
    const int n = irq_entry(buf, sizeof buf, e);
    // The room is asked for anew before each match, with 3 bytes for the line feed and the comma
    // line. As the scan runs oldest first, a full reply loses the newest matches.
    if (static_cast<size_t>(n) + 3 + kFrame > debug_reply_room()) break;  // the closing line still fits
    if (emitted++) debug_server_send_line(",");
    debug_server_send_line(buf);
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_imask_trace(int id, const char* line) {
  int count = 64, only_b7c = 0;
  debug_field_int(line, "count", &count);
  debug_field_int(line, "only_b7c", &only_b7c);
  count = debug_clamp(count, 1, static_cast<int>(IMASK_TRACE_SIZE));
  uint32_t head = 0;
  uint64_t total = 0;
  const ImaskTraceEntry* ring = memory_get_imask_trace(&head, &total);
  // Compared in 64 bits before narrowing: the total is cast down only when it is below count, so
  // no bits are lost.
  const uint32_t n = ring ? (total < static_cast<uint64_t>(count) ? static_cast<uint32_t>(total)
                                                                  : static_cast<uint32_t>(count))
                          : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%llu,\"count\":%u,"
                        "\"entries\":[",
                        id, memory_get_imask_bit7_set_count(), memory_get_imask_bit7_clear_count(),
                        static_cast<ull>(total), n);
  const uint32_t first = window_start(head, n, IMASK_TRACE_SIZE);
  int written = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const ImaskTraceEntry& e = ring[(first + k) % IMASK_TRACE_SIZE];
    // The window was already cut to n, so with only_b7c fewer entries than the header's count may
    // follow.
    if (only_b7c && !e.bit7_off) continue;
    if (written++) debug_server_send_line(",");
    debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,"
                          "\"b7s\":%u,\"b7c\":%u,\"exc\":%u}",
                          e.old_mask, e.new_mask, e.func, e.store_pc, e.width, e.bit7_on, e.bit7_off, e.in_exception);
  }
  debug_server_send_line("]}\n");
}

void handle_card_handoff(int id, const char* line) {
  int count = 64;
  debug_field_int(line, "count", &count);
  uint32_t head = 0, total = 0;
  const SioCardHandoff* ring = sio_get_card_handoff(&head, &total);
  const uint32_t cap = sio_card_handoff_cap();
  const uint32_t kept = ring ? (total < cap ? total : cap) : 0;
  // A zero or negative count is not raised to 1 as in the other listings here; it gives the header
  // with an empty list.
  const uint32_t n = count <= 0 ? 0 : static_cast<uint32_t>(count) < kept ? static_cast<uint32_t>(count) : kept;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%u,\"count\":%u,\"entries\":[", id,
                        sio_card_handoff_armed(), total, n);
  // window_start takes a remainder by cap, so it is skipped when n is 0, which also covers a cap
  // of 0.
  const uint32_t first = n ? window_start(head, n, cap) : 0;
  for (uint32_t k = 0; k < n; ++k) {
    const SioCardHandoff& e = ring[(first + k) % cap];
    if (k) debug_server_send_line(",");
    debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                          "\"func\":\"0x%08X\",\"a6c10\":\"0x%08X\",\"b4e30\":\"0x%08X\",\"b4e38\":\"0x%08X\","
                          "\"cyc\":%llu}",
                          handoff_kind(e.kind), e.value, e.imask, e.store_pc, e.func, e.result_word, e.wait_word,
                          e.done_word, static_cast<ull>(e.cycle));
  }
  debug_server_send_line("]}\n");
}

}  // extern "C"
