/*
 * Controls which targets the function trace is armed for, and lists that trace together with the
 * unknown-dispatch and BIOS-call logs as JSON. The rings are addressed by a running sequence
 * number modulo their size, so each handler first limits its range to the records still held. The
 * two dispatch logs have two forms: a positive tail lists single records, oldest first, and
 * otherwise a summary of counts is given. Their header is written after the listing and put in
 * front of it, in room reserved when the text is opened.
 */
#include "runtime/debug/debug_cmd_fntrace.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/core/fntrace.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/debug_text.h"

namespace {

using ull = unsigned long long;

constexpr size_t kDumpText = 4u << 20;  // fntrace_dump
constexpr size_t kLogText = 2u << 20;   // the dispatch logs
// Serves as both the reserved space and the size of the header buffers, so a header cannot outgrow
// its room. The longest, with a tail count and every number at full width, takes 116 characters.
constexpr size_t kHeadRoom = 160;       // for headers written after their listing
constexpr uint32_t kSummaryPicks = 200;

}  // namespace

extern "C" {

void handle_fntrace_arm(int id, const char* line) {
  uint32_t target;
  if (!debug_field_hex(line, "target", &target)) return send_error(id, "missing target");
  // Target 0 is a request to disarm everything, so address 0 itself cannot be armed from here. A
  // missing target is an error instead, so that a malformed request does not clear the list.
  if (target == 0) {
    fntrace_arm_clear();
    return send_ok(id);
  }
  // The count in the reply is read after this call, so it reflects what the arming did.
  fntrace_arm(target);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                        fntrace_arm_count());
}

void handle_fntrace_arm_clear(int id, const char*) {
  fntrace_arm_clear();
  send_ok(id);
}

void handle_fntrace_armed(int id, const char*) {
  DebugText t;
  if (!debug_text_open(&t, 2048)) return send_error(id, "oom");
  const uint32_t count = fntrace_arm_count();
  // Filling this array relies on fntrace_arm_count never exceeding FNTRACE_MAX_ARMED.
  uint32_t targets[FNTRACE_MAX_ARMED];
  for (uint32_t i = 0; i < count; ++i) targets[i] = fntrace_arm_get(i);
  t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":", id, count);
  // append_word_array works on the raw buffer and its own position. Unless that is copied back
  // into len, the closing brace would land on top of the array.
  uint64_t pos = t.len;
  append_word_array(t.buf, t.cap, &pos, targets, count);
  t.len = pos;
  t.add("}");
  debug_text_send(&t);
}

void handle_fntrace_clear(int id, const char*) {
  fntrace_clear();
  send_ok(id);
}

void handle_fntrace_dump(int id, const char* line) {
  uint32_t lo_target = 0, hi_target = 0xFFFFFFFFu;
  uint64_t seq_lo = 0, seq_hi = 0;
  int count = 256;
  debug_field_hex(line, "target_lo", &lo_target);
  debug_field_hex(line, "target_hi", &hi_target);
  // The single | makes both fields get read. With || a request that gives seq_lo would never have
  // its seq_hi parsed.
  const bool range = debug_field_u64(line, "seq_lo", &seq_lo) | debug_field_u64(line, "seq_hi", &seq_hi);
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(FNTRACE_RING_ENTRIES));

  const FntraceEntry* ring = g_fntrace_ring;
  // A missing ring counts as empty, which makes the walk zero long and keeps ring from being
  // dereferenced.
  const uint64_t total = ring ? g_fntrace_seq : 0;
  const uint64_t available = total < FNTRACE_RING_ENTRIES ? total : FNTRACE_RING_ENTRIES;
  if (range) {
    // An absent or too large seq_hi means up to the newest. If the ring held 256 entries and total
    // were 1000, a request for 0 to 900 would become 744 to 900, a walk of 156; one for 0 to 500
    // would collapse to an empty range at 500. The last step keeps seq_hi - seq_lo from wrapping.
    if (seq_hi == 0 || seq_hi > total) seq_hi = total;
    if (seq_lo < total - available) seq_lo = total - available;
    if (seq_lo > seq_hi) seq_lo = seq_hi;
  } else {
    seq_lo = seq_hi = 0;
  }
  DebugText t;
  if (!debug_text_open(&t, kDumpText)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
        id, static_cast<ull>(total), static_cast<ull>(available), static_cast<ull>(seq_lo), static_cast<ull>(seq_hi),
        lo_target, hi_target, fntrace_arm_count());
  // Oldest first over [seq_lo, seq_hi) in range mode, else newest first.
  const uint64_t walk = range ? seq_hi - seq_lo : available;
  int emitted = 0;
  // count limits the entries listed, not those examined, so records outside the target window do
  // not use it up.
  for (uint64_t k = 0; k < walk && emitted < count; ++k) {
    const uint64_t seq = range ? seq_lo + k : total - 1 - k;
    const FntraceEntry& e = ring[seq % FNTRACE_RING_ENTRIES];
    if (e.target < lo_target || e.target >= hi_target) continue;
    // An entry takes at most 196 characters, so the 256 kept back hold it and the closing text.
    if (t.size() > kDumpText - 256) break;
    t.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          emitted ? "," : "", static_cast<ull>(seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
    ++emitted;
  }
  t.add("],\"emitted\":%d}\n", emitted);
  debug_text_send(&t);
}

void handle_unknown_dispatch_log(int id, const char* line) {
  int tail = 0;
  debug_field_int(line, "tail", &tail);
  // Both totals are read before the listing, because the summary form takes entries out of the
  // unique table.
  const uint64_t total = crash_trace_unknown_seq_get();
  const uint32_t unique = debug_unknown_unique_count();
  DebugText t;
  if (!debug_text_open(&t, kLogText, kHeadRoom)) return send_error(id, "oom");
  char header[kHeadRoom];
  if (tail > 0) {
    uint64_t n = static_cast<uint64_t>(tail);
    if (n > DEBUG_UNKNOWN_RING) n = DEBUG_UNKNOWN_RING;
    if (n > total) n = total;
    uint64_t listed = 0;
    // With total 10 and tail 3 this lists sequences 7, 8 and 9.
    for (uint64_t seq = total - n; seq < total; ++seq) {
      const UnknownDispatchEntry e = crash_trace_unknown_get(static_cast<uint32_t>(seq % DEBUG_UNKNOWN_RING));
      t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"frame\":%u}",
            listed ? "," : "", static_cast<ull>(e.seq), e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
      ++listed;
      // Tested after the entry is added. The header reports listed, which can be smaller than the
      // tail asked for.
      if (t.size() > kLogText - 256) break;
    }
    std::snprintf(header, sizeof header, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"tail\":%llu,\"entries\":[",
                  id, static_cast<ull>(total), unique, static_cast<ull>(listed));
  } else {
    uint32_t phys;
    uint64_t hits;
    // Each pick consumes its table entry so that the next call returns another; the table
    // therefore has to be rebuilt after the loop.
    for (uint32_t k = 0; k < kSummaryPicks && t.size() <= kLogText - 128; ++k) {
      if (!debug_unknown_unique_take_top(&phys, &hits)) break;
      t.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", k ? "," : "", phys, static_cast<ull>(hits));
    }
    // From here on the table counts only the ring's window.
    debug_unknown_unique_rebuild();
    std::snprintf(header, sizeof header, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"summary\":[", id,
                  static_cast<ull>(total), unique);
  }
  t.add("]}\n");
  // Must come after the listing is closed, as only then is the whole body in place behind the
  // reserved room.
  debug_text_prepend(&t, header);
  debug_text_send(&t);
}

void handle_bioscall_dump(int id, const char* line) {
  int tail = 0, index = -1;
  debug_field_int(line, "tail", &tail);
  debug_field_int(line, "index", &index);
  char table_text[32];
  // A separate flag is needed because 0 is a legitimate table value to filter on. Base 0 lets the
  // text be decimal or hexadecimal, so 160 and 0xA0 select the same table.
  const bool by_table = json_get_str(line, "table", table_text, sizeof table_text) != nullptr;
  const uint32_t table = by_table ? static_cast<uint32_t>(std::strtoul(table_text, nullptr, 0)) : 0;
  // Used by both forms; a negative index matches all indexes.
  const auto passes = [&](uint32_t t_table, uint32_t t_index) {
    return (index < 0 || t_index == static_cast<uint32_t>(index)) && (!by_table || t_table == table);
  };
  const uint64_t total = debug_bioscall_seq();
  DebugText t;
  if (!debug_text_open(&t, kLogText, kHeadRoom)) return send_error(id, "oom");
  char header[kHeadRoom];
  int written = 0;
  if (tail > 0) {
    uint64_t n = static_cast<uint64_t>(tail);
    if (n > DEBUG_BIOSCALL_RING) n = DEBUG_BIOSCALL_RING;
    if (n > total) n = total;
    uint64_t walked = 0;
    // walked also advances for records the filter rejects, so tail tells how far the search went:
    // 100 records walked with 5 matches reports tail 100 and lists 5 entries.
    for (uint64_t seq = total - n; seq < total; ++seq, ++walked) {
      const BiosCallEntry e = debug_bioscall_get(static_cast<uint32_t>(seq % DEBUG_BIOSCALL_RING));
      if (!passes(e.table, e.index)) continue;
      if (t.size() > kLogText - 512) break;
      t.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,"
            "\"frame\":%u}",
            written++ ? "," : "", static_cast<ull>(e.seq), e.table, e.index, e.func, e.a0, e.a1, e.a2, e.a3, e.ra,
            e.current_func, static_cast<unsigned>(e.in_exc), e.frame);
    }
    std::snprintf(header, sizeof header, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id,
                  static_cast<ull>(total), static_cast<ull>(walked));
  } else {
    for (uint32_t i = 0; i < DEBUG_BIOSCALL_UNIQUE; ++i) {
      uint32_t u_table, u_index;
      uint64_t hits;
      debug_bioscall_unique_slot(i, &u_table, &u_index, &hits);
      // A slot with zero hits is unused. The counts follow slot order, and the unique figure in
      // the header ignores the filter.
      if (!hits || !passes(u_table, u_index)) continue;
      if (t.size() > kLogText - 256) break;
      t.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", written++ ? "," : "", u_table, u_index,
            static_cast<ull>(hits));
    }
    std::snprintf(header, sizeof header, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"counts\":[", id,
                  static_cast<ull>(total), debug_bioscall_unique_count());
  }
  t.add("]}\n");
  debug_text_prepend(&t, header);
  debug_text_send(&t);
}

}  // extern "C"
