/*
 * Answers the debug server's write-trace, watchpoint and call-focus commands out of static tables
 * and five ring blocks. wtrace_server_init allocates the rings and loads the default ranges, and
 * the commands that follow work on that state. Each handler takes the request id and the request
 * line, reads the fields it needs, and sends its reply through the shared reply helpers. The range
 * handlers edit one packed table whose count marks its live part. Ring dumps answer with fixed
 * empty bodies, and the stats replies pair zero totals with the ring's compile-time capacity.
 */
#include "runtime/debug/debug_cmd_wtrace.h"

#include <cstring>

#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/trace_block.h"
#include "runtime/memory/memory.h"

namespace {

// One slot of the watch table. A zero active field means the slot is free, so clearing the table
// to zero bytes frees every slot.
struct Watchpoint {
  // Kept exactly as the client sent it. handle_unwatch compares the full 32 bits, so a watch set
  // at 0x80010000 is not found by asking for 0x00010000.
  uint32_t addr;
  uint8_t byte;  // the guest byte when the watch was set
  uint32_t active;
};
Watchpoint s_watchpoints[WTRACE_WATCHPOINTS];

// Entries 0 to s_wtrace_range_count - 1 are live and have no gaps. What lies beyond the count is
// stale and is not reported.
PsxTraceRange s_wtrace_ranges[WTRACE_MAX_RANGES];
int s_wtrace_range_count = 0;
// A bare count with no range table beside it here; the boot stats reply reports it. The transition
// count below works the same way.
int s_wtrace_boot_range_count = 0;
int s_wtrace_trans_range_count = 0;

// Records x record bytes of each ring.
constexpr size_t kWtraceRecords = 262144, kWtraceBytes = 104;
// The largest record count but the smallest record: 4194304 x 32 bytes is 128 MiB. The call-focus
// ring takes more, 1048576 x 208 bytes or 208 MiB, so a change to either factor moves memory use a
// lot.
constexpr size_t kAllRecords = 4194304, kAllBytes = 32;
constexpr size_t kTransRecords = 1048576, kTransBytes = 72;
constexpr size_t kFocusRecords = 1048576, kFocusBytes = 208;
TraceBlock s_wtrace, s_wtrace_boot, s_wtrace_all, s_wtrace_trans, s_call_focus;

// Guest address pairs, lo then hi, copied to the front of the live table at start-up. Clients may
// then delete or replace them without touching this constant.
constexpr PsxTraceRange kDefaultRanges[] = {
    {0x79EB0, 0x79EC0}, {0x79DF0, 0x79E04}, {0xE044, 0xE054},     {0x66940, 0x66954},
    {0x1B6810, 0x1B6830}, {0x7514, 0x7518}, {0x7528, 0x7530},     {0x755A, 0x755C},
    {0x7520, 0x7524},   {0x74A4, 0x74A8},   {0x75C0, 0x75C8},     {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},   {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},   {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40}, {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
// Ties the table to the literal 22 that wtrace_server_init stores as the live count. Adding or
// removing a range fails to build until this number is changed, and the count in the initialiser
// must change with it.
static_assert(sizeof kDefaultRanges / sizeof kDefaultRanges[0] == 22, "22 default ranges");

// Shared body of the ring clear commands: resets the given block, then acknowledges. The range
// table and its counts are left alone, so clearing a trace does not disarm its ranges.
void reset(int id, TraceBlock* ring) {
  trace_block_reset(ring);
  send_ok(id);
}

}  // namespace

extern "C" {

// Puts all the state of these commands in its starting form. Running it again discards ranges
// added by clients and drops active watchpoints.
void wtrace_server_init(void) {
  trace_block_alloc(&s_wtrace, kWtraceRecords * kWtraceBytes);
  trace_block_alloc(&s_wtrace_boot, kWtraceRecords * kWtraceBytes);
  trace_block_alloc(&s_wtrace_all, kAllRecords * kAllBytes);
  trace_block_alloc(&s_wtrace_trans, kTransRecords * kTransBytes);
  trace_block_alloc(&s_call_focus, kFocusRecords * kFocusBytes);
  // Fills slots 0 to 21 of 64. The remaining slots need no clearing because the count set next
  // keeps them out of use.
  std::memcpy(s_wtrace_ranges, kDefaultRanges, sizeof kDefaultRanges);
  s_wtrace_range_count = 22;
  s_wtrace_boot_range_count = 1;
  s_wtrace_trans_range_count = 1;
  std::memset(s_watchpoints, 0, sizeof s_watchpoints);
}

// Takes the first free slot, so a slot released by handle_unwatch is reused before higher ones.
// There is no check for duplicates: watching the same address twice uses two slots.
void handle_watch(int id, const char* line) {
  uint32_t addr;
  if (!debug_field_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  for (int i = 0; i < WTRACE_WATCHPOINTS; ++i) {
    Watchpoint& w = s_watchpoints[i];
    if (w.active) continue;
    w.addr = addr;
    w.byte = static_cast<uint8_t>(psx_read_byte(addr));
    w.active = 1;
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
  }
  send_error(id, "all watchpoint slots full (max 8)");
}

// Releases the first active slot with this address and stops there. An address watched twice
// therefore needs two unwatch requests.
void handle_unwatch(int id, const char* line) {
  uint32_t addr;
  if (!debug_field_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  for (Watchpoint& w : s_watchpoints) {
    // The active test matters because a released slot keeps its old address; without it a second
    // unwatch would match the stale slot and report success.
    if (w.active && w.addr == addr) {
      w.active = 0;
      return send_ok(id);
    }
  }
  send_error(id, "watchpoint not found");
}

void handle_wtrace_add(int id, const char* line) {
  uint32_t lo, hi;
  // The helper is given the id and this path sends nothing more, so the reply for a bad range is
  // left to it.
  if (!debug_field_range(id, line, &lo, &hi)) return;
  if (s_wtrace_range_count >= WTRACE_MAX_RANGES) return send_error(id, "write-trace range table full (max 64)");
  const int slot = s_wtrace_range_count++;
  s_wtrace_ranges[slot] = PsxTraceRange{lo, hi};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

// Removes one range by slot number and closes the gap. Later ranges move down by one, so slot
// numbers a client noted earlier may now name other ranges.
void handle_wtrace_del(int id, const char* line) {
  // Starting at -1 sends a request whose slot was not filled in to the invalid-slot reply instead
  // of deleting slot 0.
  int slot = -1;
  debug_field_int(line, "slot", &slot);
  if (slot < 0 || slot >= s_wtrace_range_count) return send_error(id, "invalid slot");
  // Moves the entries after the slot down by one. With 22 ranges, deleting slot 20 moves 22 - 20 -
  // 1 = 1 entry, and deleting slot 21 moves none. The areas overlap, so memmove is needed rather
  // than memcpy.
  std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
               static_cast<size_t>(s_wtrace_range_count - slot - 1) * sizeof s_wtrace_ranges[0]);
  --s_wtrace_range_count;
  send_ok(id);
}

void handle_wtrace_disarm_all(int id, const char*) {
  s_wtrace_range_count = 0;
  send_ok(id);
}

// Replaces the whole table with a single range in slot 0, dropping the defaults and anything
// added. Use handle_wtrace_add to keep the existing ranges.
void handle_wtrace_range(int id, const char* line) {
  uint32_t lo, hi;
  if (!debug_field_range(id, line, &lo, &hi)) return;
  s_wtrace_ranges[0] = PsxTraceRange{lo, hi};
  // Equal ends describe an empty range and leave the table with no live entries, so lo = hi =
  // 0x1000 turns range watching off.
  s_wtrace_range_count = lo == hi ? 0 : 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_wtrace_ranges(int id, const char*) {
  DebugText t;
  // The longest entry is 48 characters: a comma, a two-digit slot and two ten-character addresses
  // with their keys. The extra 128 covers the opening and closing text, so 22 ranges ask for 22 x
  // 48 + 128 = 1184. Longer entry text needs a larger factor.
  if (!debug_text_open(&t, static_cast<size_t>(s_wtrace_range_count) * 48 + 128)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_wtrace_range_count);
  for (int i = 0; i < s_wtrace_range_count; ++i) {
    t.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, s_wtrace_ranges[i].lo,
          s_wtrace_ranges[i].hi);
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_wtrace_dump(int id, const char* line) {
  trace_block_empty_dump(id, &s_wtrace, "trace not initialized", debug_count_text(line, 256, 2048, 512),
             "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0");
}

void handle_wtrace_clear(int id, const char*) { reset(id, &s_wtrace); }

void handle_wtrace_stats(int id, const char*) {
  // The capacity is cast to int because %d expects an int in the variable arguments and the
  // constant is a size_t. All the ring capacities fit.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%d,\"oldest_seq\":0,\"newest_seq\":0,"
                        "\"ranges\":%d}",
                        id, static_cast<int>(kWtraceRecords), s_wtrace_range_count);
}

void handle_wtrace_boot_dump(int id, const char* line) {
  trace_block_empty_dump(id, &s_wtrace_boot, "boot trace not initialized", debug_count_text(line, 256, 1024, 512),
             "\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0");
}

void handle_wtrace_boot_summary(int id, const char*) {
  // Passes a fixed 512 where the dump handlers work out a size from the request, since this reply
  // reads nothing from the line.
  trace_block_empty_dump(id, &s_wtrace_boot, "boot trace not initialized", 512,
             "\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]");
}

void handle_wtrace_boot_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":%d,\"newest_seq\":0,"
                        "\"ranges\":%d,\"full\":false}",
                        id, static_cast<int>(kWtraceRecords), s_wtrace_boot_range_count);
}

void handle_wtrace_boot_clear(int id, const char*) { reset(id, &s_wtrace_boot); }

void handle_wtrace_all_dump(int id, const char* line) {
  trace_block_empty_dump(id, &s_wtrace_all, "wtrace_all not initialized", debug_count_text(line, 256, 2048, 200),
             "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0");
}

void handle_wtrace_all_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%d,\"oldest_seq\":0,\"newest_seq\":0}", id,
                        static_cast<int>(kAllRecords));
}

void handle_wtrace_all_reset(int id, const char*) { reset(id, &s_wtrace_all); }

void handle_wtrace_trans_dump(int id, const char* line) {
  trace_block_empty_dump(id, &s_wtrace_trans, "wtrace_trans not initialized", debug_count_text(line, 256, 2048, 448),
             "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0");
}

void handle_wtrace_trans_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%d,\"oldest_seq\":0,\"newest_seq\":0,"
                        "\"ranges\":%d}",
                        id, static_cast<int>(kTransRecords), s_wtrace_trans_range_count);
}

void handle_wtrace_trans_reset(int id, const char*) { reset(id, &s_wtrace_trans); }

void handle_call_focus_dump(int id, const char* line) {
  trace_block_empty_dump(id, &s_call_focus, "call_focus not initialized", debug_count_text(line, 128, 512, 1280),
             "\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0");
}

void handle_call_focus_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%d,\"oldest_seq\":0,\"newest_seq\":0}", id,
                        static_cast<int>(kFocusRecords));
}

void handle_call_focus_reset(int id, const char*) { reset(id, &s_call_focus); }

}  // extern "C"
