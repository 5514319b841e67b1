/*
 * Inspects and steers the overlay loader over the debug connection: it saves modified RAM to
 * files, reports the loader's counters and dumps, and switches native execution, diff mode and
 * interrupt suppression. Handlers pass switches straight to the loader, which holds that state,
 * and wrap what it reports in a JSON reply. Large dumps go through static buffers shared between
 * requests, so these handlers must not run at the same time. File output is confined to what the
 * run folder helpers accept, and a path has to pass them before anything is written.
 */
#include "runtime/debug/debug_cmd_overlay.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "psx_runtime.h"
#include "runtime/core/irq_poll.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/run_folder.h"
#include "platform/hash.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

using ull = unsigned long long;

// Step of the dirty-page scan. Together with the last page number it covers 512 * 4096 bytes,
// which is 2 MiB of RAM.
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kLastPage = 511;

// The loader's dumps write into these; one request at a time uses them.
char s_candidates_buf[65536];
char s_native_ring_buf[2097152];
char s_shadow_buf[262144];
char s_shadow_detail_buf[8192];

// The bitmap holds 32 pages per word, lowest bit first. Page 152, which starts at 0x98000, is bit
// 24 of word 4. The page number is not checked here, so callers compare it with kLastPage first.
bool page_dirty(uint32_t page) {
  return (dirty_ram_get_bitmap_word(static_cast<int>(page >> 5)) >> (page & 31)) & 1u;
}

// A reply around a dump text the loader wrote: "{"id":..,"ok":true,"key":"
// text "}" and an empty line.
void send_dump(int id, const char* key, const char* text) {
  // The text goes in without quotes or escaping, so it has to be a complete JSON value already.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}\n", id, key, text);
}

}  // namespace

extern "C" {

// Writes the dirty pages from lo upwards to files and lists them, joining neighbouring dirty pages
// into one region. If pages 152 to 154 are dirty and 155 is not, the result is one region at
// 0x98000 of 12288 bytes. The scan starts at the page that contains lo, so an lo of 0x98123 also
// begins at 0x98000.
void handle_overlay_dump(int id, const char* line) {
  char lo_text[32], requested[512] = "overlays", dir[PATH_MAX];
  // Read unsigned: a negative text is a huge offset, beyond the last page.
  uint64_t lo = 0x98000;
  // Base 0 accepts hexadecimal with 0x as well as decimal. A text that is not a number gives 0,
  // which scans from the start of RAM.
  if (json_get_str(line, "lo", lo_text, sizeof lo_text)) lo = std::strtoull(lo_text, nullptr, 0);
  json_get_str(line, "dir", requested, sizeof requested);
  // Checked before the text is opened, so this return has nothing to release.
  if (!debug_run_folder_dir(requested, dir, sizeof dir)) return send_error(id, DEBUG_PATH_REFUSED);
  const uint8_t* ram = memory_get_ram_ptr();
  DebugText t;
  if (!debug_text_open(&t, 65536)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
  bool first = true;
  // The page number stays 64 bits wide here, so a huge lo fails the bound instead of wrapping to a
  // low page. Without a RAM pointer the loop is skipped and the list is empty.
  for (uint64_t page = lo / kPageBytes; page <= kLastPage && ram;) {
    if (!page_dirty(static_cast<uint32_t>(page))) {
      ++page;
      continue;
    }
    // The inner loop leaves page one past the run, so page - start is its length and the outer
    // loop resumes behind it. The bound is tested before the bitmap, which keeps a run reaching
    // the last page from looking up page 512.
    const uint64_t start = page;
    while (page <= kLastPage && page_dirty(static_cast<uint32_t>(page))) ++page;
    const uint32_t offset = static_cast<uint32_t>(start) * kPageBytes;
    const uint32_t size = static_cast<uint32_t>(page - start) * kPageBytes;
    const uint32_t crc = crc32_compute(ram + offset, size);
    char name[16], path[PATH_MAX + 16];
    // The name comes from the contents, so dumping unchanged memory again writes to the same file.
    // Eight digits and the suffix take 12 characters, which fit here and in the 16 extra bytes of
    // path.
    std::snprintf(name, sizeof name, "%08X.bin", crc);
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    // A file that cannot be written is skipped; its region is still listed.
    platform::write_file_atomic(path, ram + offset, size);
    // The address is the offset into RAM, without any segment bits.
    t.add("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", first ? "" : ",", offset, size,
          crc, name);
    first = false;
  }
  t.add("]}\n");
  debug_text_send(&t);
}

// Builds one flat JSON object from several loader queries. The first piece opens the object, the
// later ones start with a comma, and the last one closes it, so a new piece belongs between them.
void handle_overlay_loader_status(int id, const char*) {
  int32_t active = 0, registered = 0, regions_checked = 0, checked_n = 0, file_found = 0;
  uint32_t last_crc = 0, checked[8] = {};
  char cache_dir[512] = "", game_id[64] = "";
  overlay_loader_get_status(&active, &registered, &regions_checked, cache_dir, sizeof cache_dir, game_id,
                            sizeof game_id, checked, 8, &checked_n, &last_crc, &file_found);
  // Folder names may hold any byte: escaped, and cut only at whole escapes.
  char dir_text[767], id_text[64 * 6 + 1], msg_text[511];
  debug_json_escape(cache_dir, dir_text, sizeof dir_text);
  debug_json_escape(game_id, id_text, sizeof id_text);
  debug_json_escape(overlay_loader_last_msg(), msg_text, sizeof msg_text);
  DebugText t;
  if (!debug_text_open(&t, 4096)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
        "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
        id, active, registered, regions_checked, last_crc, file_found, dir_text, id_text, msg_text);
  // The member is left out when no checksums were recorded. The loop has its own bound of 8, the
  // size of the array, in case checked_n is larger.
  if (checked_n > 0) {
    t.add(",\"checked\":[");
    for (int i = 0; i < checked_n && i < 8; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", checked[i]);
    t.add("]");
  }
  int32_t loads = 0, regions = 0;
  uint32_t unregistered = 0, write_pc = 0, write_addr = 0, write_size = 0;
  uint64_t invalidations = 0, native = 0, fallback = 0, stale = 0, revalidations = 0;
  overlay_loader_get_counters(&loads, &invalidations, &unregistered, &native, &fallback, &stale, &write_pc,
                              &write_addr, &write_size, &regions, &revalidations);
  t.add(",\"regions\":%d,\"loads\":%d,\"invalidations\":%llu,\"revalidations\":%llu,\"unregistered_funcs\":%u,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
        "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        regions, loads, static_cast<ull>(invalidations), static_cast<ull>(revalidations), unregistered,
        static_cast<ull>(native), static_cast<ull>(fallback), static_cast<ull>(stale), write_pc, write_addr,
        write_size);
  int32_t r0_valid = 0, r0_lo = 0, r0_hi = 0;
  uint64_t r0_writes = 0, reval_attempts = 0, reval_miss = 0;
  uint32_t r0_crc = 0, last_reval = 0;
  overlay_loader_get_reload_debug(&r0_valid, &r0_writes, &r0_lo, &r0_hi, &r0_crc, &reval_attempts, &reval_miss,
                                  &last_reval);
  t.add(",\"r0_valid\":%d,\"r0_writes_since_invalid\":%llu,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
        "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%llu,\"reval_crc_miss\":%llu,\"last_reval_crc\":\"0x%08X\","
        "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu",
        r0_valid, static_cast<ull>(r0_writes), static_cast<uint32_t>(r0_lo), static_cast<uint32_t>(r0_hi), r0_crc,
        static_cast<ull>(reval_attempts), static_cast<ull>(reval_miss), last_reval,
        static_cast<ull>(overlay_loader_gen_fastpath()), overlay_loader_range_link_count(),
        overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
        overlay_loader_lazy_manifest_overflow(), static_cast<ull>(overlay_loader_candidate_overflow()),
        static_cast<ull>(overlay_loader_pair_aliases()));
  uint64_t defer = 0, need = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
  psx_interrupt_delivery_diag(&defer, &need, &none, &sr, &cooldown, &nested);
  t.add(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
        "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,\"image_warm_loaded\":%d,\"image_warm_pending\":%d}\n",
        static_cast<ull>(defer), static_cast<ull>(need), static_cast<ull>(none), static_cast<ull>(sr),
        static_cast<ull>(cooldown), static_cast<ull>(nested), overlay_loader_image_warm_loaded(),
        overlay_loader_image_warm_pending());
  debug_text_send(&t);
}

// Picks one of three dumps: the general one without pc, the lazy one for pc when lazy is not 0,
// and otherwise the candidates at pc. A lazy field without pc has no effect.
void handle_overlay_candidates(int id, const char* line) {
  uint32_t pc;
  int lazy = 0;
  const bool has_pc = debug_field_hex(line, "pc", &pc);
  debug_field_int(line, "lazy", &lazy);
  // The buffer still holds the previous request's text, so it is emptied before the loader writes.
  s_candidates_buf[0] = '\0';
  if (!has_pc) {
    overlay_loader_dump_candidates(s_candidates_buf, sizeof s_candidates_buf);
  } else if (lazy != 0) {
    overlay_loader_dump_lazy_at(pc, s_candidates_buf, sizeof s_candidates_buf);
  } else {
    overlay_loader_dump_candidates_at(pc, s_candidates_buf, sizeof s_candidates_buf);
  }
  send_dump(id, "candidates", s_candidates_buf);
}

void handle_overlay_native_ring(int id, const char*) {
  s_native_ring_buf[0] = '\0';
  const int n = overlay_loader_dump_native_ring(s_native_ring_buf, sizeof s_native_ring_buf);
  DebugText t;
  // Sized from the length the loader returned, plus 128 bytes for the wrapping; a result of 0 or
  // less asks for the wrapping alone.
  if (!debug_text_open(&t, n > 0 ? static_cast<size_t>(n) + 128 : 128)) {
    return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
  }
  t.add("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, s_native_ring_buf);
  debug_text_send(&t);
}

void handle_overlay_irq_suppress_on(int id, const char*) {
  // The second argument is the rate limit that overlay_irq_ratelimit sets; 0 is passed for
  // suppression without one.
  overlay_loader_set_irq_suppress(1, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_suppress_off(int id, const char*) {
  uint64_t skipped = 0;
  // Read before the switch, so the reply gives the count as it stood while the mode was still set.
  overlay_loader_get_irq_suppress(nullptr, nullptr, &skipped);
  overlay_loader_set_irq_suppress(0, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                        static_cast<ull>(skipped));
}

void handle_overlay_irq_ratelimit(int id, const char* line) {
  int n = 1;
  debug_field_int(line, "n", &n);
  // A missing, zero or negative n becomes 1, so the 0 that overlay_irq_suppress_on passes is not
  // sent from here.
  if (n < 2) n = 1;
  overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_native_event_granularity(int id, const char* line) {
  char mode[32];
  if (!json_get_str(line, "mode", mode, sizeof mode)) return send_error(id, "missing mode (conservative|normal)");
  // Any text other than conservative, even a misspelt one, selects normal; the reply names the
  // mode now in force.
  g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                        g_event_step_conservative ? "conservative" : "normal");
}

void handle_overlay_diff_on(int id, const char*) {
  overlay_loader_set_diff_mode(1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char*) {
  overlay_loader_set_diff_mode(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_shadow_dump(int id, const char*) {
  s_shadow_buf[0] = '\0';
  overlay_loader_dump_shadow(s_shadow_buf, sizeof s_shadow_buf);
  send_dump(id, "shadow", s_shadow_buf);
}

void handle_overlay_shadow_detail(int id, const char*) {
  s_shadow_detail_buf[0] = '\0';
  overlay_loader_dump_shadow_detail(s_shadow_detail_buf, sizeof s_shadow_detail_buf);
  send_dump(id, "detail", s_shadow_detail_buf);
}

// Writes the loader's fp file and reports its entries. A path that cannot be resolved has two
// outcomes: if its folder is merely missing, the reply is still ok with entries at -1, and
// otherwise the request is refused.
void handle_overlay_fp_dump(int id, const char* line) {
  char requested[512] = "overlay_fp.json", path[PATH_MAX];
  json_get_str(line, "path", requested, sizeof requested);
  int entries = -1;
  if (debug_run_folder_path(requested, path, sizeof path)) {
    entries = overlay_loader_write_fp_file(path);
  } else if (!debug_run_folder_missing_dir(requested)) {
    return send_error(id, DEBUG_PATH_REFUSED);
  }
  // Six characters per byte is the longest escape, so the name is echoed in full.
  char echo[512 * 6];
  debug_json_escape(requested, echo, sizeof echo);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, echo, entries);
}

void handle_overlay_native_on(int id, const char*) {
  overlay_loader_set_native_exec(1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char*) {
  overlay_loader_set_native_exec(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

// Clearing comes before adding, so one request with both fields replaces the list: clear 1 with an
// addr drops the old addresses and then adds the new one. Without either field the request just
// lists what is blocked.
void handle_overlay_native_block(int id, const char* line) {
  int clear = 0;
  uint32_t addr;
  if (debug_field_int(line, "clear", &clear) && clear != 0) overlay_loader_native_block_clear();
  if (debug_field_hex(line, "addr", &addr)) overlay_loader_native_block_add(addr);
  uint32_t listed[64];
  const int count = overlay_loader_native_block_list(listed, 64);
  DebugText t;
  // Sixty-four addresses at 13 characters, quotes and comma included, take 832 bytes, which leaves
  // room for the header.
  if (!debug_text_open(&t, 1200)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
        static_cast<ull>(overlay_loader_native_block_hits()));
  for (int i = 0; i < count && i < 64; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", listed[i]);
  t.add("]}\n");
  debug_text_send(&t);
}

void handle_overlay_cps_probe(int id, const char* line) {
  uint32_t addr;
  // A request without addr leaves the probe as it is and reads its current result, so the usual
  // sequence is to set it once and then poll.
  if (debug_field_hex(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
  uint32_t pc = 0, chosen = 0;
  uint64_t count = 0;
  int32_t ci = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
  overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &matched, &outcome, &in_range);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
      "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
      id, pc, static_cast<ull>(count), chosen, ci, nranges, in_range, matched, outcome);
}

void handle_overlay_capture_dump(int id, const char*) {
  overlay_capture_write_json();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, overlay_capture_count());
}

void handle_overlay_rescan(int id, const char*) {
  overlay_loader_rescan();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

}  // extern "C"
