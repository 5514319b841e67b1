// Overlay loader diagnostics: counters, status and the JSON dumps the debug
// server and the crash reports read. Dumps never write past their buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "runtime/interp/text_append.h"
#include "runtime/overlay/overlay_loader_internal.h"

using namespace psx_overlay;
using psx_interp::TextAppender;

namespace {

// Turns the overlay loader's shared state (g_loader, g_dispatch, the shadow results, the
// native-call ring and the fingerprint ring) into numbers and JSON. The getters copy counters out
// through pointers that may each be null. The dumps append text to the caller's buffer and return
// its length; their list loops stop once the room left falls to a reserve set per list, so a small
// buffer gives a shorter list. CRCs shown as "live" are computed during the dump and set beside
// the stored ones. Reading is free of side effects on this state except for the hot-address query,
// which clears the counts it reads.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                   "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                   "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// A candidate without ranges gives 0 and ranges_crc is not called, so in the dumps it shows as a
// match only if its stored CRC is 0 too.
uint32_t live_crc(const Candidate& c) { return c.count ? ranges_crc(c.start, c.length, c.count) : 0; }

// The result points into path itself, so it lives only as long as path does. A path without a
// slash comes back whole.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

extern "C" void overlay_loader_get_counters(int32_t* dlls, uint64_t* invalidations,
                                            uint32_t* no_manifest, uint64_t* native, uint64_t* interp,
                                            uint64_t* stale, uint32_t* self_mod_pc,
                                            uint32_t* self_mod_addr, uint32_t* self_mod_size,
                                            int32_t* dlls_again, uint64_t* revalidations) {
  const Counters& n = g_loader.n;
  if (dlls) *dlls = n.dlls_with_candidates;
  if (invalidations) *invalidations = n.invalidations;
  if (no_manifest) *no_manifest = n.no_manifest;
  if (native) *native = n.native_dispatches;
  if (interp) *interp = n.interp_dispatches;
  if (stale) *stale = n.stale_blocks;
  if (self_mod_pc) *self_mod_pc = n.self_mod_pc;
  if (self_mod_addr) *self_mod_addr = n.self_mod_addr;
  if (self_mod_size) *self_mod_size = n.self_mod_size;
  // The same number as dlls above: the caller may pass either pointer, both or neither.
  if (dlls_again) *dlls_again = n.dlls_with_candidates;
  if (revalidations) *revalidations = n.revalidations;
}

extern "C" void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
  if (total_us) *total_us = g_loader.n.load_total_us;
  if (max_us) *max_us = g_loader.n.load_max_us;
  if (last_us) *last_us = g_loader.n.load_last_us;
}

// Finds the busiest entry in the g_hot table that hot_note fills, then starts a new counting
// interval. Two calls in a row therefore report separate periods. If nothing was counted, address
// and count are both 0.
extern "C" uint64_t overlay_loader_take_hot_native(uint32_t* addr, uint64_t* count) {
  uint32_t best_addr = 0;
  uint64_t best = 0;
  // With the switch off the table is neither read nor cleared, so counts gathered earlier wait for
  // the next call made with it on.
  if (g_hot_native) {
    for (HotSlot& h : g_hot) {
      // The strict comparison keeps the first slot on a tie and passes over slots with a count of
      // 0.
      if (h.count > best) {
        best = h.count;
        best_addr = h.addr;
      }
      // Only the count is cleared. The address stays, and hot_note then simply counts up from 0
      // again when the same entry runs.
      h.count = 0;
    }
  }
  if (addr) *addr = best ? best_addr : 0;
  if (count) *count = best;
  return best;
}

extern "C" uint32_t overlay_loader_get_reload_debug(int32_t* valid, uint64_t* blacklists,
                                                    int32_t* registered, int32_t* dlls,
                                                    uint32_t* last_crc, uint64_t* rehash,
                                                    uint64_t* rehash_miss, uint32_t* last_crc_again) {
  const Counters& n = g_loader.n;
  if (valid) *valid = n.valid;
  if (blacklists) *blacklists = n.self_mod;
  // This is the size of the whole candidate list, blacklisted ones included, because blacklisting
  // changes a candidate's state and leaves it in the list.
  if (registered) *registered = static_cast<int32_t>(g_loader.cand.size());
  if (dlls) *dlls = n.dlls_with_candidates;
  if (last_crc) *last_crc = n.last_crc;
  if (rehash) *rehash = n.rehash;
  if (rehash_miss) *rehash_miss = n.rehash_miss;
  // The return value depends on this pointer: the CRC is returned only when it is given, otherwise
  // the result is 0 even if last_crc was filled in.
  if (last_crc_again) {
    *last_crc_again = n.last_crc;
    return n.last_crc;
  }
  return 0;
}

extern "C" void overlay_loader_get_status(int32_t* active, int32_t* valid, int32_t* checked_count,
                                          char* cache_dir, size_t cache_dir_size, char* game_id,
                                          size_t game_id_size, uint32_t* checked, int checked_max,
                                          int32_t* checked_out, uint32_t* last_crc, int32_t* file_found) {
  if (active) *active = g_overlay_loader_active;
  if (valid) *valid = g_loader.n.valid;
  if (checked_count) *checked_count = g_loader.checked_count;
  // snprintf cuts a long string to the buffer and still terminates it. A size of 0 is skipped, as
  // there would be no room even for the terminator.
  if (cache_dir && cache_dir_size) std::snprintf(cache_dir, cache_dir_size, "%s", g_loader.cache_dir);
  if (game_id && game_id_size) std::snprintf(game_id, game_id_size, "%s", g_loader.game_id);
  int n = 0;
  // Copies as many values as both the list and the caller's array allow. With 10 values held and
  // checked_max 4, checked_count reports 10 and checked_out 4, which tells the caller that the
  // list was cut. A null array copies none.
  for (; checked && n < checked_max && n < g_loader.checked_count; ++n) checked[n] = g_loader.checked[n];
  if (checked_out) *checked_out = n;
  if (last_crc) *last_crc = g_loader.n.last_crc;
  if (file_found) *file_found = g_loader.n.lazy_found_file;
}

extern "C" int overlay_loader_dump_native_ring(char* buf, int size) {
  TextAppender out(buf, size);
  out.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\","
          "\"recent\":[",
          g_dispatch.native_exec, static_cast<unsigned long long>(g_loader.n.native_calls),
          static_cast<unsigned long long>(g_loader.n.would_run), g_dispatch.inprogress);
  // Walks from the newest call back to the oldest. The ring is null until the first native call
  // has allocated it.
  for (uint32_t k = 0; g_nring != nullptr && k < kRingSize && size - out.length() > 140; ++k) {
    // g_nring_pos is the next slot to write, so k = 0 reads the one before it. The subtraction may
    // wrap below zero, as the mask brings it back into the ring; this needs kRingSize to be a
    // power of two.
    const NativeRingEntry& e = g_nring[(g_nring_pos - 1 - k) & (kRingSize - 1)];
    // ring_push numbers calls from 1 and the ring is allocated zeroed, so 0 marks a slot not yet
    // used, and the older ones beyond it are unused as well.
    if (e.seq == 0) break;
    out.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
            k ? "," : "", e.addr, e.crc, e.frame, static_cast<unsigned long long>(e.seq),
            static_cast<int>(e.returned));
  }
  out.add("]}");
  return out.length();
}

extern "C" int overlay_loader_dump_candidates(char* buf, int size) {
  TextAppender out(buf, size);
  out.add("[");
  bool first = true;
  for (size_t i = 0; i < g_loader.cand.size() && size - out.length() > 160; ++i) {
    const Candidate& c = g_loader.cand[i];
    uint32_t live = live_crc(c);
    // val_gen is the generation sum stored in the candidate and gen the sum over its ranges now.
    // range_path skips hashing for a valid candidate when the two agree, so these fields show
    // which way it would go.
    out.add("%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
            "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
            first ? "" : ",", c.entry, static_cast<int>(c.state),
            static_cast<int>(c.count), c.crc, live, live == c.crc ? 1 : 0, c.gen_sum,
            ranges_gen_sum(c.start, c.length, c.count), static_cast<int>(c.owner), c.diff_passes);
    first = false;
  }
  out.add("]");
  return out.length();
}

extern "C" int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size) {
  // Drops the top three address bits so that mirrored addresses compare equal: 0x80010000 and
  // 0xA0010000 both become 0x00010000.
  const uint32_t phys = addr & 0x1FFFFFFFu;
  TextAppender out(buf, size);
  out.add("[");
  bool first = true;
  for (size_t i = 0; i < g_loader.cand.size() && size - out.length() > 180; ++i) {
    const Candidate& c = g_loader.cand[i];
    // The whole list is scanned, not the lookup chain, so candidates in every state appear, and
    // index is the position in g_loader.cand, the number the interior-entry probe also reports as
    // its candidate.
    if (c.entry != phys) continue;
    uint32_t live = live_crc(c);
    out.add("%s{\"index\":%d,\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\","
            "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,"
            "\"device_touch\":%d}",
            first ? "" : ",", static_cast<int>(i), c.entry, static_cast<int>(c.state),
            static_cast<int>(c.count), c.crc, live, live == c.crc ? 1 : 0, c.gen_sum,
            ranges_gen_sum(c.start, c.length, c.count), static_cast<int>(c.owner), c.diff_passes,
            static_cast<int>(c.interpret_only));
    first = false;
  }
  out.add("]");
  return out.length();
}

extern "C" int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size) {
  const uint32_t phys = addr & 0x1FFFFFFFu;
  TextAppender out(buf, size);
  out.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", region_base_of(addr));
  bool first = true;
  // Without this test an empty table would be indexed out of bounds.
  if (!g_loader.lazy_heads.empty()) {
    // Follows one hash bucket through entry_next, which holds indices into g_loader.lazy; a
    // negative index ends the chain.
    for (int32_t i = g_loader.lazy_heads[entry_hash(phys)]; i >= 0 && size - out.length() > 320;
         i = g_loader.lazy[static_cast<size_t>(i)].entry_next) {
      const LazyEntry& e = g_loader.lazy[static_cast<size_t>(i)];
      // Different entries can share a bucket, so the address itself has to be compared. The
      // continue still moves on to entry_next.
      if ((e.fn.entry & 0x1FFFFFFFu) != phys) continue;
      const CacheEntry& ce = g_loader.cache[static_cast<size_t>(e.cache_index)];
      uint32_t live = ranges_crc(e.fn.start, e.fn.length, e.fn.count);
      bool contains = true;  // the entry itself
      out.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,"
              "\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
              first ? "" : ",", i, e.cache_index, ce.region, base_name(ce.path), ce.functions,
              ce.indexed, path_loaded(ce.path) ? 1 : 0, e.fn.crc, live, live == e.fn.crc ? 1 : 0,
              contains ? 1 : 0);
      first = false;
    }
  }
  out.add("]}");
  return out.length();
}

extern "C" int overlay_loader_dump_shadow(char* buf, int size) {
  TextAppender out(buf, size);
  out.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
          "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,"
          "\"escapes_native\":%u,\"records\":[",
          g_shadow.diff_mode, static_cast<unsigned long long>(g_shadow_n.calls),
          static_cast<unsigned long long>(g_shadow_n.divergences),
          static_cast<unsigned long long>(g_shadow_n.skipped_device),
          static_cast<unsigned long long>(g_shadow_n.interior_gated), g_shadow.in_shadow,
          g_dispatch.native_exec, g_shadow_n.escapes, g_shadow_n.escapes_native);
  for (int32_t i = 0; i < g_sdiv_count && size - out.length() > 200; ++i) {
    const ShadowRecord& r = g_sdiv[i];
    out.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,"
            "\"reg_native\":\"0x%08X\",\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,"
            "\"ram_native\":\"0x%08X\",\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,"
            "\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,\"trace_kind\":%d,"
            "\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\","
            "\"trace_actual\":\"0x%08X\"}",
            i ? "," : "", static_cast<unsigned long long>(r.seq), r.addr,
            static_cast<int>(r.kind), r.index, r.reg, r.reg_native, r.reg_interp, r.hi, r.lo,
            static_cast<long long>(r.ram_off), r.ram_native, r.ram_interp,
            static_cast<unsigned long long>(r.cycle_native),
            static_cast<unsigned long long>(r.cycle_interp), r.trace_ops, r.replay_ops,
            static_cast<int>(r.trace_kind), r.trace_pc, r.trace_addr, r.trace_expected, r.trace_actual);
  }
  out.add("]}");
  return out.length();
}

extern "C" int overlay_loader_dump_shadow_detail(char* buf, int size) {
  const ShadowDetail& d = g_shadow_detail;
  TextAppender out(buf, size);
  out.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", d.captured,
          d.addr);
  bool first = true;
  // Lists just the general registers whose two results differ; an empty list means they all agree.
  // The loop index is the register number and also selects the name.
  for (int r = 0; r < 32; ++r) {
    if (d.native[r] == d.interp[r]) continue;
    out.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r,
            kRegNames[r], d.native[r], d.interp[r]);
    first = false;
  }
  // Slots 32 and 33 of both arrays hold hi and lo. They are written even when equal, unlike the
  // registers above.
  out.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\","
          "\"interp\":\"0x%08X\"}}",
          d.native[32], d.interp[32], d.native[33], d.interp[33]);
  return out.length();
}

// Writes the held fingerprints, oldest first, and returns how many. It returns -1 for a null path,
// a failed allocation or a failed write. With nothing logged the file holds an empty array and the
// result is 0.
extern "C" int overlay_loader_write_fp_file(const char* path) {
  if (path == nullptr) return -1;
  // Built whole in memory, then written through a temporary file: a failed
  // write keeps the old file.
  const uint64_t count = g_fp_seq < kFpRing ? g_fp_seq : kFpRing;
  // Sequence number of the oldest record still held. After kFpRing + 5 records the first five have
  // been overwritten, so count is kFpRing and first is 5.
  const uint64_t first = g_fp_seq - count;
  // A record needs at most about 1036 characters: 882 for the 68 quoted register words with their
  // commas and some 154 for the other fields at full width. The 8 extra bytes cover the brackets,
  // the newline and the terminator.
  const size_t cap = static_cast<size_t>(count) * 1280 + 8;
  char* text = static_cast<char*>(std::malloc(cap));
  if (text == nullptr) return -1;
  TextAppender out(text, static_cast<int>(cap));
  out.add("[");
  int written = 0;
  for (uint64_t s = first; g_fp != nullptr && s < g_fp_seq; ++s) {
    // Must use the same mask as overlay_fp_log, which files each record under its sequence number.
    const FingerprintRecord& r = g_fp[s & (kFpRing - 1)];
    out.add("%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
            "\"native\":%d,\"in_regs\":[",
            written ? ",\n" : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
            r.addr, r.in_crc, r.out_crc, static_cast<int>(r.native));
    // The 34 words are the 32 general registers followed by hi and lo, in the order overlay_fp_log
    // stores them.
    for (int k = 0; k < 34; ++k) out.add("%s\"0x%08X\"", k ? "," : "", r.in_regs[k]);
    out.add("],\"out_regs\":[");
    for (int k = 0; k < 34; ++k) out.add("%s\"0x%08X\"", k ? "," : "", r.out_regs[k]);
    out.add("]}");
    ++written;
  }
  out.add("]\n");
  const bool ok = platform::write_file_atomic(path, text, static_cast<size_t>(out.length()));
  std::free(text);
  return ok ? written : -1;
}
