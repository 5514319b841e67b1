/*
 * Builds JSON replies from the counters, bitmaps and last-record logs that the dirty-RAM executor
 * and the memory map keep. The statistics reply is formatted in a static buffer, while the log
 * replies open a text per request, which the handler must send or free. The listing handlers share
 * a header, a half-open address window and a closing emitted count; the file handlers ignore the
 * window and hand their text to dump_file. A log whose sequence count is zero has no record yet,
 * so that count is tested before the record is read.
 */
#include "runtime/debug/debug_cmd_dirty.h"

#include <climits>
#include <cstdio>

#include "platform/fileio.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/run_folder.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"

namespace {

using ull = unsigned long long;

// The statistics line: the poll may run on a guest fiber's small stack,
// so the 64 KiB text is static (emulation thread only).
char s_stats_buf[65536];
// The loop ends at 63488 characters, 2048 short of the size of s_stats_buf. That remainder is for
// the bitmap lists and mismatch fields that follow the table.
constexpr size_t kPerPcStop = 63487;  // no further per-pc entry past this
// Passed at 65472 characters, 64 short of the end of the buffer; one more word takes 13.
constexpr size_t kWordsStop = 65471;  // no further bitmap word past this

// "[words]": the first always, more while the text is short enough.
void word_list(DebugText* t, uint32_t (*word)(int), int count) {
  // The limit belongs to s_stats_buf, so this does not suit a text of another size. A count of 0
  // gives an empty array. Past the limit a list still gets its first word, so an empty array means
  // there were no words, not that space ran out.
  t->add("[");
  for (int i = 0; i < count && (i == 0 || t->size() <= kWordsStop); ++i) t->add(i ? ",\"0x%08X\"" : "\"0x%08X\"", word(i));
  t->add("]");
}

// The statistics handler walks both text bitmaps with the word count of the dirty bitmap, so every
// index below that count must be valid in all three.
uint32_t modified_word(int i) { return dirty_ram_text_modified_bitmap_word(i); }
uint32_t diverged_word(int i) { return dirty_ram_text_diverged_bitmap_word(i); }

// A listing of the last-record log (capacity 1): the window filter and the
// text limit decide whether its record is shown.
struct LogWindow {
  // lo is inside the window and hi is outside it. The defaults admit every address except
  // 0xFFFFFFFF itself.
  uint32_t lo = 0;
  uint32_t hi = 0xFFFFFFFFu;
};

// On false the error reply has already gone out, so the handler must return without answering
// again. On true the handler has to finish the text with debug_text_send or debug_text_free.
bool open_log_text(int id, DebugText* t, size_t size) {
  if (debug_text_open(t, size)) return true;
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
  return false;
}

// sp is printed before t0 here but after t2 in the block file, so sharing this function with the
// file handler would change the file's key order.
void add_block(DebugText* t, const DirtyRamBlockLog& r) {
  t->add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
         "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u}",
         static_cast<ull>(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.t0, r.t1, r.t2, r.frame);
}

// Prints a pc beside the target, yet target_log filters flow records on the target alone.
void add_flow(DebugText* t, const DirtyRamFlowLog& r) {
  t->add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
         static_cast<ull>(r.seq), r.pc, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.frame);
}

// The instruction record up to t2, as the listing and the file share it.
void add_insn_head(DebugText* t, const DirtyRamInsnLog& r) {
  // The object is left open: the caller must add its own fields, starting with a comma, and the
  // closing brace.
  t->add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
         "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
         "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
         "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
         static_cast<ull>(r.seq), r.pc, r.insn, r.next_pc, r.target, r.before_s0, r.after_s0, r.sp, r.ra, r.v0, r.v1,
         r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2);
}

// window_keys is pasted in as finished JSON pairs, with no comma at either end. The entries array
// stays open for the caller to close. available is 0 or 1 because the log holds a single record.
void log_header(DebugText* t, int id, uint64_t total, const char* window_keys) {
  t->add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,%s,\"entries\":[", id, static_cast<ull>(total),
         total ? 1 : 0, window_keys);
}

// Block and flow logs, filtered on the record's target.
template <typename Record>
void target_log(int id, const char* line, const Record& r, uint64_t total, size_t text_size,
                void (*add)(DebugText*, const Record&)) {
  // With target_lo 0x80010000 and target_hi 0x80020000, a record with target 0x8001FFFC is shown
  // and one with 0x80020000 is not.
  LogWindow w;
  debug_field_hex(line, "target_lo", &w.lo);
  debug_field_hex(line, "target_hi", &w.hi);
  DebugText t;
  if (!open_log_text(id, &t, text_size)) return;
  char keys[64];
  // The two pairs take 49 characters, so they fit in keys with the terminator.
  std::snprintf(keys, sizeof keys, "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\"", w.lo, w.hi);
  log_header(&t, id, total, keys);
  int emitted = 0;
  // text_size must exceed 256, or the unsigned subtraction would wrap and the limit would vanish.
  // A reply with available 1 and emitted 0 means that the record exists but was filtered out.
  if (total && r.target >= w.lo && r.target < w.hi && t.size() <= text_size - 256) {
    add(&t, r);
    emitted = 1;
  }
  t.add("],\"emitted\":%d}\n", emitted);
  debug_text_send(&t);
}

// Writes text whole to the requested file in the run folder and answers.
void dump_file(int id, const char* line, const char* default_path, const DebugText& text, int entries) {
  // Each path through here sends exactly one reply. The text is only read, so the caller still has
  // to free it.
  char requested[512] = {};
  if (!json_get_str(line, "path", requested, sizeof requested)) std::snprintf(requested, sizeof requested, "%s", default_path);
  char path[PATH_MAX];
  if (!debug_run_folder_path(requested, path, sizeof path)) {
    return send_error(id, DEBUG_PATH_REFUSED);
  }
  if (!platform::write_file_atomic(path, text.text(), text.size())) {
    return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
  }
  // Holds 511 characters each escaped to two, which is 1022 and a terminator. The reply repeats
  // the name as requested, not the resolved path.
  char echoed[1024];
  debug_json_escape(requested, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, echoed, entries);
}

}  // namespace

extern "C" {

void handle_dirty_ram_stats(int id, const char*) {
  // The text lies over the static buffer, so there is nothing to free and the reply goes out
  // through debug_server_send_line.
  DebugText t{s_stats_buf, sizeof s_stats_buf, 0, 0};
  s_stats_buf[0] = '\0';
  t.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
        "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
        id, static_cast<ull>(g_dirty_ram_blocks_run), static_cast<ull>(g_dirty_ram_insns_run),
        static_cast<ull>(g_dirty_ram_aborts), static_cast<ull>(g_dirty_ram_guard_yields),
        static_cast<ull>(g_dirty_ram_native_handoffs), dirty_ram_get_bitmap()[0]);
  // Without a table, per_pc stays an empty array. Entries come out in slot order, not sorted by
  // hits.
  if (const DirtyRamPcEntry* table = g_dirty_ram_pc_table) {
    bool first = true;
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) {
      const DirtyRamPcEntry& e = table[i];
      // Unused slots are skipped, so the comma depends on first rather than on the slot index.
      if (!e.pc || !e.hits) continue;
      t.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
            "\"ext_ra\":\"0x%08X\"}",
            first ? "" : ",", e.pc, static_cast<ull>(e.hits), static_cast<ull>(e.insns), static_cast<ull>(e.entries),
            e.occ_crc, static_cast<unsigned>(e.occ_ok), e.ext_ra);
      first = false;
      if (t.size() > kPerPcStop) break;
    }
  }
  t.add("],\"dirty_bitmap_words\":");
  word_list(&t, dirty_ram_get_bitmap_word, dirty_ram_get_bitmap_word_count());
  // Both start zeroed, so the reply has defined values even where the call writes nothing.
  uint64_t mismatches = 0;
  DirtyRamTextMismatch last = {};
  dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
  t.add(",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
        "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
        "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":",
        static_cast<ull>(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(), static_cast<ull>(mismatches),
        last.range_lo, last.range_len, last.offset, last.live, last.reference);
  word_list(&t, modified_word, dirty_ram_get_bitmap_word_count());
  t.add(",\"text_diverged_bitmap_words\":");
  word_list(&t, diverged_word, dirty_ram_get_bitmap_word_count());
  t.add("}\n");
  debug_server_send_line(t.text());
}

void handle_dirty_ram_unsupported(int id, const char*) {
  char reason[256];
  // The reason is free text and could hold quotes or backslashes that would break the JSON string.
  debug_json_escape(g_dirty_ram_last_unsupported_reason, reason, sizeof reason);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                        "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                        "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                        id, static_cast<ull>(g_dirty_ram_aborts), static_cast<ull>(g_dirty_ram_unsupported_midblock),
                        g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
                        g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
                        g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn, reason);
}

void handle_dirty_block_log(int id, const char* line) {
  target_log(id, line, g_dirty_ram_block_log, g_dirty_ram_block_log_seq, 4u << 20, add_block);
}

void handle_dirty_flow_log(int id, const char* line) {
  target_log(id, line, g_dirty_ram_flow_log, g_dirty_ram_flow_log_seq, 2u << 20, add_flow);
}

// Works like target_log, but the window applies to pc, and a nonzero changed_only also demands
// that s0 differ before and after the instruction.
void handle_dirty_insn_log(int id, const char* line) {
  LogWindow w;
  int changed_only = 0;
  debug_field_hex(line, "pc_lo", &w.lo);
  debug_field_hex(line, "pc_hi", &w.hi);
  debug_field_int(line, "changed_only", &changed_only);
  constexpr size_t kText = 16u << 20;
  DebugText t;
  if (!open_log_text(id, &t, kText)) return;
  char keys[96];
  std::snprintf(keys, sizeof keys, "\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"changed_only\":%d", w.lo, w.hi,
                changed_only ? 1 : 0);
  const uint64_t total = g_dirty_ram_insn_log_seq;
  const DirtyRamInsnLog& r = g_dirty_ram_insn_log;
  log_header(&t, id, total, keys);
  int emitted = 0;
  // The margin is 768 rather than the 256 of target_log because an instruction record prints many
  // more fields.
  if (total && r.pc >= w.lo && r.pc < w.hi && (!changed_only || r.before_s0 != r.after_s0) &&
      t.size() <= kText - 768) {
    add_insn_head(&t, r);
    t.add(",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\","
          "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"frame\":%u,\"transferred\":%u}",
          r.at, r.k0, r.k1, r.current_tcb, r.task_ptr, r.task_mode, r.task_submode, r.frame,
          static_cast<unsigned>(r.transferred));
    emitted = 1;
  }
  t.add("],\"emitted\":%d}\n", emitted);
  debug_text_send(&t);
}

// Takes no filters. With nothing logged it still writes a file, holding an empty array, and
// reports 0 entries.
void handle_dirty_insn_dump_file(int id, const char* line) {
  DebugText t;
  if (!open_log_text(id, &t, 2048)) return;
  const int entries = g_dirty_ram_insn_log_seq ? 1 : 0;
  t.add("[");
  if (entries) {
    const DirtyRamInsnLog& r = g_dirty_ram_insn_log;
    add_insn_head(&t, r);
    t.add(",\"frame\":%u,\"transferred\":%u}", r.frame, static_cast<unsigned>(r.transferred));
  }
  t.add("]\n");
  dump_file(id, line, "dirty_insn_log.json", t, entries);
  // dump_file leaves the text allocated, and no debug_text_send follows to finish it.
  debug_text_free(&t);
}

void handle_dirty_block_dump_file(int id, const char* line) {
  DebugText t;
  if (!open_log_text(id, &t, 1024)) return;
  const int entries = g_dirty_ram_block_log_seq ? 1 : 0;
  t.add("[");
  if (entries) {
    const DirtyRamBlockLog& r = g_dirty_ram_block_log;
    // Written out in full instead of through add_block, to keep sp after t2 in the file.
    t.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          static_cast<ull>(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2, r.sp, r.frame);
  }
  t.add("]\n");
  dump_file(id, line, "dirty_block_log.json", t, entries);
  debug_text_free(&t);
}

}  // extern "C"
