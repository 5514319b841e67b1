/*
 * Sets up the interpreter's instruction and register watches and prints what they caught. The
 * settings and results are shared globals: a handler stores an address, value or window, clears
 * the marker of an earlier hit where there is one, and prints the globals as they then stand. The
 * s3 and call/return windows count as armed only while lo is below hi, so 0 and 0 means off.
 * Register snapshots and the call/return records go through a heap text, the other replies through
 * a single formatted send.
 */
#include "runtime/debug/debug_cmd_watch.h"

#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/insn_watch.h"
#include "runtime/interp/interp.h"

namespace {

using ull = unsigned long long;

// Indexed by MIPS register number, so the order must match the gpr arrays: 29 is sp and 31 is ra.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

const char* word(bool v) { return v ? "true" : "false"; }

// "regs":{...} members of the 32 registers by name, and the closing "}}".
void add_regs(DebugText* t, const uint32_t* gpr) {
  // The caller's text must end in a comma with just the outer object open, and nothing may be
  // added afterwards.
  t->add("\"regs\":{");
  for (int i = 0; i < 32; ++i) t->add("%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
  t->add("}}\n");
}

// Zeroing the sequence empties the ring as far as callret_dump() can tell, because it takes its
// range from that number. The old slots are not erased.
void callret_disarm() {
  g_callret_lo = 0;
  g_callret_hi = 0;
  g_callret_seq = 0;
}

void callret_dump(int id) {
  const uint64_t total = g_callret_seq;
  const uint64_t n = total < CALLRET_RING_SIZE ? total : CALLRET_RING_SIZE;
  // The loop starts an entry only while the text is more than 88 bytes short of this budget. As
  // the buffer is 512 bytes longer than the budget, at least 600 bytes are then left for the entry
  // and the closing brackets.
  const size_t budget = static_cast<size_t>(n) * 512;
  DebugText t;
  if (!debug_text_open(&t, budget + 512)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
        word(g_callret_lo < g_callret_hi), g_callret_lo, g_callret_hi, static_cast<ull>(total));
  for (uint64_t s = total - n; s < total && t.len + 88 < budget; ++s) {
    const CallretRecord& r = g_callret_ring[s % CALLRET_RING_SIZE];
    // Several keys differ from the record's field names: "path" carries outcome, "esc" exc_reason,
    // "dstatic" static_dispatches, "dblocks" interp_runs and "dexc" exc_entries. Keys ending in _a
    // take the *_after fields.
    t.add("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
          "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
          "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
          "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
          s == total - n ? "" : ",", static_cast<ull>(r.cycle), r.frame, r.pc, r.target, r.outcome, r.sp, r.ra, r.s0,
          r.s3, r.pc_after, r.ra_after, r.sp_after, r.s0_after, r.s3_after, r.v0_after, r.bail, r.rfe_pending,
          r.exc_reason, r.in_exc, r.static_dispatches, r.interp_runs, r.exc_entries, r.cur_func);
  }
  t.add("]}");
  debug_text_send(&t);
}

}  // namespace

extern "C" {

void handle_dirty_insn_gate(int id, const char* line) {
  // Either end can be given alone; the reply shows both.
  debug_field_hex(line, "lo", &g_insn_gate_lo);
  debug_field_hex(line, "hi", &g_insn_gate_hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                        g_insn_gate_hi);
}

void handle_insn_freeze(int id, const char* line) {
  uint32_t addr;
  // The mask drops the top three address bits, so the MIPS segment aliases 0x80010000 and
  // 0xA0010000 both become 0x00010000. Without "addr" the earlier address stays in force.
  if (debug_field_hex(line, "addr", &addr)) g_insn_freeze_addr = addr & 0x1FFFFFFFu;
  // An absent "nth" goes back to 1 and does not keep the previous setting.
  int nth = 1;
  debug_field_int(line, "nth", &nth);
  g_insn_freeze_nth = static_cast<uint32_t>(nth);
  // Counting restarts and the log is released even when the request has no fields, so use the
  // status command to look without disturbing anything.
  g_insn_freeze_count = 0;
  g_insn_log_frozen = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                        g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,\"insn_log_seq\":%llu}\n",
      id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, static_cast<int>(g_insn_log_frozen),
      static_cast<ull>(g_dirty_ram_insn_log_seq));
}

void handle_insn_freeze_target(int id, const char* line) {
  // Stored as given, without the mask that handle_insn_freeze() applies to its address.
  debug_field_hex(line, "target", &g_insn_freeze_on_target);
  // This flag is shared with handle_insn_freeze(), so either command releases a log that is
  // frozen, whichever condition stopped it. The old snapshot registers stay in place, marked as
  // not valid.
  g_insn_log_frozen = 0;
  g_freeze_snap_valid = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_on_target);
}

void handle_s3_smear_watch(int id, const char* line) {
  uint32_t lo;
  // "lo" decides whether anything changes; "hi" or "excl" alone is ignored. A "lo" without "hi"
  // stores hi as 0, which leaves an empty window and so switches the watch off.
  if (debug_field_hex(line, "lo", &lo)) {
    uint32_t hi = 0, excl = 0;
    debug_field_hex(line, "hi", &hi);
    debug_field_hex(line, "excl", &excl);
    g_s3_smear_lo = lo;
    g_s3_smear_hi = hi;
    g_s3_smear_excl = excl;
    // Only the marker is cleared. The pc, insn and s3 values printed below still belong to the
    // earlier hit until "valid" is set again.
    g_s3_smear_valid = 0;
  }
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\",\"valid\":%d,"
      "\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\","
      "\"frame\":%u}\n",
      id, word(g_s3_smear_lo < g_s3_smear_hi), g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl,
      static_cast<int>(g_s3_smear_valid), g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new,
      g_s3_smear_target, g_s3_smear_frame);
}

// The order of the tests decides the meaning: a non-zero "disarm" wins over any window, both ends
// set a new window, a lone "lo" is refused or, when 0, disarms, and everything else, including a
// lone "hi", dumps the records.
void handle_callret_watch(int id, const char* line) {
  int disarm = 0;
  uint32_t lo, hi;
  const bool has_lo = debug_field_hex(line, "lo", &lo);
  const bool has_hi = debug_field_hex(line, "hi", &hi);
  if (debug_field_int(line, "disarm", &disarm) && disarm != 0) {
    callret_disarm();
    return debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
  }
  if (has_lo && has_hi) {
    g_callret_lo = lo;
    g_callret_hi = hi;
    // A new window starts an empty recording. An empty window such as lo 0x2000 and hi 0x1000 is
    // stored too: it replaces the old one, drops its records and is answered with a note.
    g_callret_seq = 0;
    const bool armed = lo < hi;
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id,
                                 lo, hi, word(armed),
                                 armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
  }
  // Nothing is changed here, so the "armed", "lo" and "hi" of the reply describe the window still
  // in force.
  if (has_lo && lo != 0) {
    return debug_server_send_fmt(
        "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
        "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
        id, word(g_callret_lo < g_callret_hi), g_callret_lo, g_callret_hi);
  }
  if (has_lo) {
    callret_disarm();
    return debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
        "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
        id);
  }
  callret_dump(id);
}

void handle_insn_freeze_snapshot(int id, const char*) {
  DebugText t;
  // The register members need 577 characters, 19 for zero and 18 for each of the other 31, so 2048
  // leaves plenty for the fields before them.
  if (!debug_text_open(&t, 2048)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
        "\"target\":\"0x%08X\",",
        id, static_cast<int>(g_freeze_snap_valid), g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb,
        g_insn_freeze_on_target);
  add_regs(&t, g_freeze_snap_gpr);
  debug_text_send(&t);
}

void handle_ra_load_watch(int id, const char* line) {
  // A new value discards the earlier hit; without one the command only reads and the hit is kept.
  if (debug_field_hex(line, "value", &g_ra_load_watch)) g_ra_load_valid = 0;
  DebugText t;
  if (!debug_text_open(&t, 2048)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
        id, g_ra_load_watch, static_cast<int>(g_ra_load_valid), g_ra_load_pc, g_ra_load_insn, g_ra_load_before,
        g_ra_load_src);
  add_regs(&t, g_ra_load_snap_gpr);
  debug_text_send(&t);
}

}  // extern "C"
