// The overlay cache: folder layout, the index the scan builds, the
// interface-version sweep, resident preloads, image warm, and load_one_dll,
// the one routine every library load goes through.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "runtime/core/psx_switch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/overlay/overlay_loader_internal.h"

namespace psx_overlay {

// Pending goes up once for each item start_image_warm queues and down once for each item the warm
// thread passes, whether it opened, failed or was cancelled, so 0 means no warm work is left. The
// loaded count only rises: warm_release does not take an image off it again.
std::atomic<int32_t> g_overlay_image_warm_pending{0};
std::atomic<int32_t> g_overlay_image_warm_loaded{0};

namespace {

// Version and tag become part of the cache folder's name in cache_set_paths. Changing either makes
// the scan read a different folder, and libraries under the old name are no longer indexed.
constexpr int kCodegenVersion = 10;
constexpr uint32_t kCodegenTag = 0xEA3D3259u;
constexpr uint32_t kWarmRegion = 0x00010000u;
constexpr uint64_t kWarmDelayMs = 5000;

char s_folder_gcc[kPathCap];
char s_folder_tcc[kPathCap];
char s_tag[64];
// Set when the candidate table has no slot left and all warm work was given up. start_image_warm
// then does nothing until cache_set_paths clears it.
bool s_all_warm_dropped = false;
bool s_warm_enabled = true;
uint64_t s_warm_not_before_ms = 0;

// Indexed by cache index and shared with the warm thread. A slot goes from idle to queued, then to
// loaded or failed, or to cancelled. Whoever exchanges the module pointer out of the slot is the
// one who closes it.
WarmSlot s_warm[kCacheIdxCap];

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Guest cycles do not matter here: load time is host time.
uint64_t now_us() { return platform_perf_counter() / (platform_perf_frequency() / 1000000u); }

// Adds the folder's libraries to the index and never replaces an entry. The callback takes no
// captures, so the folder, the flavour and the log flag reach it through the user pointer.
void scan_one_cache_dir(const char* folder, uint8_t flavour) {
  struct Ctx {
    const char* folder;
    uint8_t flavour;
    bool full_logged;
  } ctx{folder, flavour, false};
  psx_overlay_posix_scan_cache_dir(
      folder,
      [](const char* name, uint64_t written, void* user) {
        Ctx* c = static_cast<Ctx*>(user);
        uint32_t region, second;
        if (!psx_overlay_cache_name_parse(name, &region, &second)) return;
        char path[kPathCap];
        // A result at or above the buffer size means the path was cut off. The file is skipped,
        // since the shortened path would name something else.
        if (std::snprintf(path, sizeof path, "%s/%s", c->folder, name) >= static_cast<int>(sizeof path)) {
          return;
        }
        // On a rescan a known path keeps its entry, so flags such as failed and suppressed
        // survive.
        if (find_cache_entry(path) >= 0) return;
        if (static_cast<int32_t>(g_loader.cache.size()) >= kCacheIdxCap) {
          // The flag lives in ctx, so a full index is reported once per folder scan and not once
          // per file.
          if (!c->full_logged) {
            loader_log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED \xE2\x80\x94 "
                       "their regions will run interpreted. Raise CACHE_IDX_CAP.",
                       kCacheIdxCap, c->folder);
            c->full_logged = true;
          }
          return;
        }
        CacheEntry e;
        e.region = region;
        e.second = second;
        e.written = written;
        e.flavour = c->flavour;
        std::memcpy(e.path, path, sizeof path);
        g_loader.cache.push_back(e);
      },
      &ctx);
}

// Opens each indexed library of one folder, asks it for its interface version and drops the entry
// if the answer differs or the library does not open. A sweep without rejects leaves a marker
// file, so later scans skip the costly opening. The marker's name holds the version, so a new
// version sweeps again. Libraries added after the marker are still checked, because load_one_dll
// compares the version itself.
void abi_preflight_sweep(const char* folder) {
  char marker[kPathCap + 32];
  std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder, PSX_OVERLAY_ABI_VERSION);
  struct stat st;
  if (stat(marker, &st) == 0) return;
  struct stat dir;
  if (stat(folder, &dir) != 0 || !S_ISDIR(dir.st_mode)) return;
  int rejected = 0, kept = 0;
  size_t folder_len = std::strlen(folder);
  for (size_t i = 0; i < g_loader.cache.size();) {
    CacheEntry& e = g_loader.cache[i];
    // Accepts direct children of the folder only. For folder /c/a, the path /c/ab/x fails because
    // the character after the prefix is 'b', and /c/a/b/x fails because of its second slash.
    if (std::strncmp(e.path, folder, folder_len) != 0 || e.path[folder_len] != '/' ||
        std::strchr(e.path + folder_len + 1, '/') != nullptr) {
      ++i;
      continue;
    }
    char err[256];
    OverlayModule* m = psx_overlay_posix_library_open(e.path, g_loader.cache_dir, err, sizeof err);
    auto abi = m ? reinterpret_cast<OverlayAbiFn>(psx_overlay_posix_library_symbol(m, "overlay_abi"))
                 : nullptr;
    bool ok = abi != nullptr && abi() == PSX_OVERLAY_ABI_VERSION;
    // The version function lives inside the library, so its call above has to come before this
    // close.
    psx_overlay_posix_library_close(m);
    if (ok) {
      ++kept;
      ++i;
    } else {
      ++rejected;
      // The last entry fills the gap and i stays put, so the moved entry is examined next. This
      // changes cache indexes, which is why the sweep has to run before rebuild_lazy_index stores
      // them.
      e = g_loader.cache.back();
      g_loader.cache.pop_back();
    }
  }
  // With any reject no marker is written, so the next scan that finds this folder sweeps it again.
  if (rejected > 0) {
    loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, folder);
    return;
  }
  if (FILE* f = std::fopen(marker, "wb")) std::fclose(f);
}

// A library counts as BIOS-resident when a file of the same name, with ".resident" in place of the
// library extension, holds the tag text within its first 255 bytes. A missing file or another
// extension gives 0.
int cache_path_is_bios_resident(const char* path) {
  size_t len = std::strlen(path);
  size_t ext = sizeof kLibraryExt - 1;
  if (len < ext || std::strcmp(path + len - ext, kLibraryExt) != 0) return 0;
  std::string marker = std::string(path, len - ext) + ".resident";
  FILE* f = std::fopen(marker.c_str(), "rb");
  if (f == nullptr) return 0;
  char buf[256];
  size_t n = std::fread(buf, 1, 255, f);
  std::fclose(f);
  buf[n] = '\0';
  static const char kTag[] = "psxbrenmark bios resident shard v1";
  // Searches by length, so zero bytes in the file do not end the search early.
  return memmem(buf, n, kTag, sizeof kTag - 1) != nullptr ? 1 : 0;
}

// Called when both folders gave no entry at all. It looks beside the expected tag folder, under
// the same game, flavour and architecture, for a folder with another tag, and only logs what it
// finds.
void warn_on_cgtag_mismatch(const char* flavour_name) {
  char parent[kPathCap];
  std::snprintf(parent, sizeof parent, "%s/%s/%s/%s", g_loader.cache_dir, g_loader.game_id,
                flavour_name, overlay_loader_arch_abi());
  char found[256];
  if (psx_overlay_posix_find_other_cache_tag(parent, s_tag, found, sizeof found)) {
    loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under "
               "%s/%s. The autocompile is writing to a DIFFERENT codegen/config hash than this "
               "runtime reads -> ALL overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's "
               "--recompiler/--runtime-include to match THIS build's framework.",
               flavour_name, s_tag, flavour_name, found);
  }
}

// Reads every manifest again and builds the lazy index from nothing. The counters are reset first
// because lazy_index_add increments indexed for each record it stores.
void rebuild_lazy_index() {
  lazy_index_clear();
  for (size_t ci = 0; ci < g_loader.cache.size(); ++ci) {
    CacheEntry& e = g_loader.cache[ci];
    e.functions = 0;
    e.indexed = 0;
    e.manifest_ok = 0;
    char man_path[kPathCap + 16];
    Manifest m;
    if (!manifest_path_for(e.path, man_path, sizeof man_path) || !parse_manifest(man_path, &m)) continue;
    e.manifest_ok = 1;
    // Counts all functions of the manifest, including those the loop below skips. With 5 functions
    // of which one has no ranges, indexed ends at 4, and bundle_matches, the resident preload and
    // overlay_loader_has_cached_crc all treat the entry as incomplete.
    e.functions = static_cast<int32_t>(m.functions.size());
    for (const ManifestFunction& f : m.functions) {
      if (!f.valid || f.count == 0) continue;
      // The entry the loop stops in keeps indexed below functions, so it is not taken for a whole
      // bundle.
      if (g_loader.lazy_overflow) return;
      lazy_index_add(static_cast<int>(ci), f);
    }
  }
}

void print_inventory() {
  if (!psx_switch_eval(PSX_SW_FLAG, std::getenv("PSX_OVERLAY_CACHE_INVENTORY"))) return;
  std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
               static_cast<int>(g_loader.cache.size()), overlay_loader_arch_abi());
  for (size_t i = 0; i < g_loader.cache.size(); ++i) {
    const CacheEntry& e = g_loader.cache[i];
    std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", static_cast<int>(i),
                 base_name(e.path), e.region, e.functions, e.bios_resident ? ", BIOS-resident" : "");
  }
  std::fflush(stderr);
}

// Loaded pairs: the same flavour, provenance, id and functions.
bool functions_equal(const std::vector<ManifestFunction>& a, const std::vector<ManifestFunction>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const ManifestFunction &x = a[i], &y = b[i];
    // Functions are compared position by position, so the same set in another order counts as
    // different.
    if (x.entry != y.entry || x.crc != y.crc || x.valid != y.valid || x.count != y.count) return false;
    for (uint32_t r = 0; r < x.count; ++r) {
      // Only the low 29 bits of a start address count, so 0x80010000 and 0x00010000 are the same
      // place.
      if ((x.start[r] & 0x1FFFFFFFu) != (y.start[r] & 0x1FFFFFFFu) || x.length[r] != y.length[r]) {
        return false;
      }
    }
  }
  return true;
}

// Returns the index of an equal pair that is already registered, or -1. Provenance -1 never
// matches, and loaded_pair_commit does not store it either.
int loaded_pair_find(uint8_t flavour, int provenance, uint64_t pair_id,
                     const std::vector<ManifestFunction>& functions) {
  if (provenance == -1) return -1;
  for (size_t i = 0; i < g_loader.pairs.size(); ++i) {
    const LoadedPair& p = g_loader.pairs[i];
    if (p.flavour == flavour && p.provenance == provenance && p.pair_id == pair_id &&
        functions_equal(p.functions, functions)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Records a pair whose functions were all registered, so that a later duplicate can reuse those
// candidates. If the table is full the pair is left out, and a duplicate of it then loads in full.
void loaded_pair_commit(uint8_t flavour, int provenance, uint64_t pair_id,
                        const std::vector<ManifestFunction>& functions) {
  if (provenance == -1 || functions.empty() || static_cast<int32_t>(g_loader.pairs.size()) >= kPairCap ||
      loaded_pair_find(flavour, provenance, pair_id, functions) >= 0) {
    return;
  }
  g_loader.pairs.push_back({pair_id, functions, flavour, provenance});
}

// The index knows the flavour of scanned files. For other paths the folder names decide: a gcc
// folder wins at once, while a tcc folder is only remembered, so /x/tcc/gcc/f gives gcc. The file
// name itself is not considered.
uint8_t flavour_of(const char* path) {
  int ci = find_cache_entry(path);
  if (ci >= 0) return g_loader.cache[static_cast<size_t>(ci)].flavour;
  uint8_t result = kFlavourNone;
  const char* p = path;
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (end != nullptr && len == 3) {  // folders only
      if (strncasecmp(p, "gcc", 3) == 0) return kFlavourGcc;
      if (strncasecmp(p, "tcc", 3) == 0) result = kFlavourTcc;
    }
    if (!end) break;
    p = end + 1;
  }
  return result;
}

int32_t free_slots() { return kCandCap - static_cast<int32_t>(g_loader.cand.size()); }

void sleep_until_ms(uint64_t deadline) {
  // The clock is read again after each 2 ms nap, so a sleep cut short by a signal does not end the
  // wait early.
  while (platform_tick_ms() < deadline) {
    timespec ts{0, 2000000};
    nanosleep(&ts, nullptr);
  }
}

// Holds its own copy of the path, because the warm thread runs while the emulation side may move
// or drop entries of g_loader.cache.
struct WarmItem {
  int cache_index;
  std::string path;
};

void overlay_image_warm_main(std::vector<WarmItem> list, std::string root, uint64_t not_before) {
  // On Linux a thread id given to setpriority affects that thread alone, so only the warm thread
  // runs at the lower priority.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
  sleep_until_ms(not_before);
  for (const WarmItem& item : list) {
    WarmSlot& slot = s_warm[item.cache_index];
    // An item cancelled before its turn is not opened, but it still lowers the pending count
    // below.
    if (slot.state.load() == kWarmQueued) {
      char err[256];
      OverlayModule* m = psx_overlay_posix_library_open(item.path.c_str(), root.c_str(), err, sizeof err);
      // The module is stored before the state changes, so whoever sees the loaded state also finds
      // the pointer.
      slot.module.store(m);
      int32_t expected = kWarmQueued;
      if (slot.state.compare_exchange_strong(expected, m ? kWarmLoaded : kWarmFailed)) {
        if (m) g_overlay_image_warm_loaded.fetch_add(1);
      } else {
        // The state changed while the library was being opened, so nobody waits for the image any
        // more. The exchange keeps two threads from closing the same module.
        psx_overlay_posix_library_close(slot.module.exchange(nullptr));
        slot.state.store(kWarmIdle);
      }
    }
    g_overlay_image_warm_pending.fetch_sub(1);
  }
}

}  // namespace

// Has to run before scan_cache_dir, and after the game id and config hash are set, since both go
// into the folder names. It also closes images still held in warm slots and allows warming again.
void cache_set_paths(const char* cache_dir) {
  // A config hash of 0x12345678 gives cg10_ea3d3259_gc12345678_f0, which is 27 characters and fits
  // the buffer.
  std::snprintf(s_tag, sizeof s_tag, "cg%d_%08x_gc%08x_f%u", kCodegenVersion, kCodegenTag,
                g_loader.config_hash, 0u);
  std::snprintf(s_folder_gcc, sizeof s_folder_gcc, "%s/%s/gcc/%s/%s", cache_dir, g_loader.game_id,
                overlay_loader_arch_abi(), s_tag);
  std::snprintf(s_folder_tcc, sizeof s_folder_tcc, "%s/%s/tcc/%s/%s", cache_dir, g_loader.game_id,
                overlay_loader_arch_abi(), s_tag);
  s_all_warm_dropped = false;
  for (WarmSlot& w : s_warm) {
    psx_overlay_posix_library_close(w.module.exchange(nullptr));
    w.state.store(kWarmIdle);
  }
}

bool paths_equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

int find_cache_entry(const char* path) {
  for (size_t i = 0; i < g_loader.cache.size(); ++i) {
    if (paths_equal(g_loader.cache[i].path, path)) return static_cast<int>(i);
  }
  return -1;
}

// The list also holds duplicates of a pair, which load_one_dll closed after matching them, so a
// listed path need not own candidates.
bool path_loaded(const char* path) {
  for (const auto& p : g_loader.loaded_paths) {
    if (paths_equal(p.data(), path)) return true;
  }
  return false;
}

void advance_load_gen() {
  // Generation 0 is what cleared miss slots hold, so the counter skips it. At the wrap old numbers
  // would come round again, so the slots are cleared as well.
  if (++g_loader.load_gen == 0) {
    miss_cache_clear();
    g_loader.load_gen = 1;
  }
}

void scan_cache_dir() {
  scan_one_cache_dir(s_folder_gcc, kFlavourGcc);
  abi_preflight_sweep(s_folder_gcc);
  scan_one_cache_dir(s_folder_tcc, kFlavourTcc);
  abi_preflight_sweep(s_folder_tcc);
  // Done after both sweeps, which may move or remove entries. The lazy index follows for the same
  // reason, as it stores cache indexes.
  for (CacheEntry& e : g_loader.cache) e.bios_resident = static_cast<uint32_t>(cache_path_is_bios_resident(e.path));
  rebuild_lazy_index();
  // Rebuilding the lazy index wiped the entry bitmap. Without this loop
  // overlay_loader_is_candidate would answer 0 for a loaded function whose manifest is no longer
  // indexed.
  for (const Candidate& c : g_loader.cand) {
    if (c.entry < 0x200000u && (c.entry & 3u) == 0) exact_bit_set(c.entry);
  }
  if (g_loader.cache.empty()) {
    warn_on_cgtag_mismatch("gcc");
    warn_on_cgtag_mismatch("tcc");
  }
  print_inventory();
}

// Loads resident libraries without waiting for the guest to reach them, but only if every function
// of the manifest was indexed. Their candidates are still checked against RAM by cand_register and
// cand_validate.
void load_bios_resident_shards() {
  int dlls = 0, candidates = 0;
  for (size_t i = 0; i < g_loader.cache.size(); ++i) {
    const CacheEntry& e = g_loader.cache[i];
    if (!e.bios_resident || e.functions < 1 || e.indexed != e.functions || e.suppressed ||
        path_loaded(e.path)) {
      continue;
    }
    char path[kPathCap];
    std::memcpy(path, e.path, sizeof path);  // the index may move while loading
    int r = load_one_dll(path, nullptr);
    if (r > 0) {
      ++dlls;
      candidates += r;
    }
  }
  if (dlls > 0) loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", dlls, candidates);
}

// Returns 1 when the entry must not be loaded because its functions do not fit into the candidate
// table. With 3 free slots and 5 needed, the entry is suppressed and 5 is added to the dropped
// count. A suppressed entry keeps answering 1 without being counted or logged again.
int cache_entry_suppress_for_shortfall(int ci, int needed) {
  if (needed <= 0 || ci < 0 || ci >= static_cast<int>(g_loader.cache.size())) return 0;
  CacheEntry& e = g_loader.cache[static_cast<size_t>(ci)];
  if (e.suppressed) return 1;
  int32_t free = free_slots();
  if (free >= needed) return 0;
  // While some slots remain a smaller library may still fit, so only this entry's warm work ends.
  // With none left no warmed image could be used, so all of them are dropped, once.
  if (free > 0 || s_all_warm_dropped) {
    warm_cancel(ci);
  } else {
    for (size_t i = 0; i < g_loader.cache.size(); ++i) warm_cancel(static_cast<int>(i));
    s_all_warm_dropped = true;
  }
  e.suppressed = 1;
  g_loader.n.dropped += static_cast<uint64_t>(needed);
  loader_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots "
             "remain); native coverage is falling back to the interpreter",
             kCandCap, e.path, needed, free);
  return 1;
}

void warm_cancel(int ci) {
  if (ci < 0 || ci >= kCacheIdxCap) return;
  WarmSlot& w = s_warm[ci];
  int32_t expected = kWarmQueued;
  if (w.state.compare_exchange_strong(expected, kWarmCancelled)) return;
  // A failed exchange writes the actual state into expected. If the warm thread finished first,
  // the image is already open and has to be closed here.
  if (expected == kWarmLoaded) warm_release(ci);
}

// Gives up a finished warm image. In any other state the slot is left alone, because the warm
// thread may still be working on it.
void warm_release(int ci) {
  if (ci < 0 || ci >= kCacheIdxCap) return;
  WarmSlot& w = s_warm[ci];
  if (w.state.load() != kWarmLoaded) return;
  OverlayModule* m = w.module.exchange(nullptr);
  w.state.store(kWarmIdle);
  psx_overlay_posix_library_close(m);
}

// Queues small libraries of one region for opening on a background thread after a delay. The
// environment variable turns this off if it starts with 0, n or N; when it is unset, warming is
// on.
void start_image_warm() {
  const char* v = std::getenv("PSX_OVERLAY_IMAGE_WARM");
  s_warm_enabled = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
  s_warm_not_before_ms = platform_tick_ms() + kWarmDelayMs;
  if (!s_warm_enabled || s_all_warm_dropped || free_slots() <= 0) return;
  std::vector<WarmItem> list;
  for (size_t i = 0; i < g_loader.cache.size(); ++i) {
    const CacheEntry& e = g_loader.cache[i];
    if (e.region != kWarmRegion || e.suppressed || e.functions < 1 || e.functions > 8) continue;
    int32_t expected = kWarmIdle;
    // Only idle slots are taken, so a repeated call does not queue an entry that is already
    // queued, loaded, failed or cancelled.
    if (s_warm[i].state.compare_exchange_strong(expected, kWarmQueued)) {
      list.push_back({static_cast<int>(i), e.path});
      // Raised before the thread starts, so the thread's decrements cannot take the count below
      // zero.
      g_overlay_image_warm_pending.fetch_add(1);
    }
  }
  if (list.empty()) return;
  try {
    std::thread(overlay_image_warm_main, list, std::string(g_loader.cache_dir), s_warm_not_before_ms)
        .detach();
  } catch (...) {
    // If no thread could be started, the slots and the count are put back, and a later call can
    // queue the same entries.
    for (const WarmItem& item : list) {
      int32_t expected = kWarmQueued;
      s_warm[item.cache_index].state.compare_exchange_strong(expected, kWarmIdle);
      g_overlay_image_warm_pending.fetch_sub(1);
    }
  }
}

// Returns the number of registered functions, 0 for a refusal, or -1 for a duplicate of a loaded
// pair. It takes over the module on every path: the module is either closed or kept in
// g_loader.modules. overlay_init and the registration come after all checks, so a refused library
// leaves no candidates behind.
int load_one_dll(const char* path, OverlayModule* module) {
  if (static_cast<int32_t>(g_loader.loaded_paths.size()) >= kMaxLoadedDlls) {
    loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
               "MAX_LOADED_DLLS.",
               kMaxLoadedDlls, path);
    psx_overlay_posix_library_close(module);
    return 0;
  }
  const uint8_t flavour = flavour_of(path);
  const uint64_t started = now_us();
  int result = 0;
  Manifest man;
  char man_path[kPathCap + 16];
  const int ci = find_cache_entry(path);
  // Every exit from here on goes through this. It captures module by reference and so closes
  // whatever the variable holds at that moment. A result of 0 does not record the path, and only a
  // positive one uses up the owner number.
  auto finish = [&](int r) {
    psx_overlay_posix_library_close(module);
    uint64_t us = now_us() - started;
    g_loader.n.load_total_us += us;
    g_loader.n.load_last_us = us;
    if (us > g_loader.n.load_max_us) g_loader.n.load_max_us = us;
    if (r != 0) {
      advance_load_gen();
      // The terminating zero is stored too, since path_loaded compares the bytes as a C string.
      g_loader.loaded_paths.emplace_back(path, path + std::strlen(path) + 1);
      if (r > 0) ++g_loader.owners;
    }
    return r;
  };

  if (!manifest_path_for(path, man_path, sizeof man_path) || !parse_manifest(man_path, &man) ||
      man.functions.empty()) {
    loader_log("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", man_path);
    return finish(0);
  }
  const int32_t count = static_cast<int32_t>(man.functions.size());
  int pair = man.pair_present ? loaded_pair_find(flavour, man.provenance, man.pair_id, man.functions) : -1;
  // A duplicate pair needs no candidate slots, so it skips this check. For the others, a shortfall
  // is found before the library is opened.
  if (ci >= 0 && pair < 0) {
    const CacheEntry& e = g_loader.cache[static_cast<size_t>(ci)];
    int needed = count;
    if (free_slots() <= 0) {
      if (e.suppressed) return finish(0);
      needed = e.indexed != 0 ? e.indexed : e.functions;
      // At least 1, because cache_entry_suppress_for_shortfall takes 0 as "nothing needed" and
      // would let the load go on.
      if (needed < 1) needed = 1;
    }
    if (cache_entry_suppress_for_shortfall(ci, needed)) return finish(0);
  }

  if (module == nullptr) {
    char err[256];
    module = psx_overlay_posix_library_open(path, g_loader.cache_dir, err, sizeof err);
    if (module == nullptr) {
      loader_log("LoadLibrary(%s) failed: %s", path, err);
      return finish(0);
    }
  }
  auto abi = reinterpret_cast<OverlayAbiFn>(psx_overlay_posix_library_symbol(module, "overlay_abi"));
  // A library without the export gets version 0 and fails the comparison below.
  int32_t version = abi ? abi() : 0;
  if (version != PSX_OVERLAY_ABI_VERSION) {
    loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without "
               "pathname deletion",
               path, static_cast<unsigned>(version), PSX_OVERLAY_ABI_VERSION);
    return finish(0);
  }
  auto pair_fn = reinterpret_cast<OverlayPairIdFn>(psx_overlay_posix_library_symbol(module, "overlay_pair_id"));
  // Library and manifest must both carry a pair id, and the same one, or both carry none. This
  // catches a new library beside an old manifest while the two files are being replaced.
  if ((pair_fn != nullptr) != man.pair_present || (pair_fn && pair_fn() != man.pair_id)) {
    loader_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
               "progress)",
               path);
    return finish(0);
  }
  auto init = reinterpret_cast<OverlayInitFn>(psx_overlay_posix_library_symbol(module, "overlay_init"));
  if (init == nullptr) {
    loader_log("no overlay_init in %s", path);
    return finish(0);
  }
  // Every manifest function has to be exported, under a name such as func_80010000. Checking all
  // of them before registering any avoids a half-registered library.
  for (const ManifestFunction& f : man.functions) {
    char name[16];
    std::snprintf(name, sizeof name, "func_%08X", f.entry);
    if (psx_overlay_posix_library_symbol(module, name) == nullptr) {
      loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
      return finish(0);
    }
  }
  auto flush = reinterpret_cast<OverlayFlushCyclesFn>(
      psx_overlay_posix_library_symbol(module, "overlay_flush_cycles"));
  if (flush == nullptr) {
    loader_log("no ABI-v11 cycle flush export in %s", path);
    return finish(0);
  }
  // Decided only after the duplicate has passed the checks above. It is then closed and its path
  // recorded, while the candidates of the first library go on serving.
  if (man.pair_present && pair >= 0) {
    ++g_loader.n.pair_aliases;
    loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
    return finish(-1);
  }
  if (g_loader.owners >= kOwnerCap) {
    loader_log("overlay DLL owner table full for %s", path);
    return finish(0);
  }
  // Also covers paths that are not in the cache index, which the earlier shortfall check skipped.
  if (free_slots() < count) {
    g_loader.n.dropped += static_cast<uint64_t>(count);
    loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest "
               "candidates); native coverage is falling back to the interpreter",
               kCandCap, path, count);
    return finish(0);
  }
  if (!psx_overlay_posix_library_has_exports(module)) {
    loader_log("no export dir in %s", path);
    return finish(0);
  }

  init(&s_callbacks);
  // The number is final only when finish gets a positive result. Otherwise the next library uses
  // it again.
  const uint32_t owner = static_cast<uint32_t>(g_loader.owners);
  g_loader.owner_flush[owner] = flush;
  const uint64_t dropped_before = g_loader.n.dropped;
  int registered = 0;
  for (int i = 0; const char* name = psx_overlay_posix_library_entry(module, i); ++i) {
    uint32_t entry = 0;
    // Takes only "func_" plus eight hex digits, 13 characters in all. Entry 0 is refused because 0
    // marks a free slot in the entry hash.
    if (std::strncmp(name, "func_", 5) != 0 || std::strlen(name) != 13 || !parse_hex8(name + 5, &entry) ||
        entry == 0) {
      continue;
    }
    const ManifestFunction* match = nullptr;
    for (const ManifestFunction& f : man.functions) {
      if (f.entry == entry) {
        match = &f;
        break;
      }
    }
    if (match == nullptr || match->count == 0) {
      // Without ranges and a CRC there is nothing to check the function against, so it is counted
      // and skipped.
      ++g_loader.n.no_manifest;
      continue;
    }
    auto fn = reinterpret_cast<PsxGuestFn>(psx_overlay_posix_library_symbol(module, name));
    if (fn && cand_register(entry & 0x1FFFFFFFu, fn, *match, owner, flavour)) ++registered;
  }
  // Only a complete bundle may stand in for later duplicates, as those register nothing
  // themselves.
  if (man.pair_present && registered == count) {
    loaded_pair_commit(flavour, man.provenance, man.pair_id, man.functions);
  }
  uint64_t dropped = g_loader.n.dropped - dropped_before;
  if (dropped == 0) {
    loader_log("loaded %s -> %d candidates (%u no-manifest)", path, registered, g_loader.n.no_manifest);
  } else {
    loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native "
               "coverage is falling back to the interpreter. Raise CAND_CAP.",
               kCandCap, path, registered, static_cast<unsigned long long>(dropped));
  }
  if (registered == 0) {
    // finish is about to close this library, so the table must not keep a pointer into it.
    g_loader.owner_flush[owner] = nullptr;
    return finish(0);
  }
  ++g_loader.n.dlls_with_candidates;
  result = registered;
  g_loader.modules.push_back(module);  // stays loaded for the rest of the run
  // Candidates point into the library's code. Clearing the variable keeps finish from closing the
  // module that was just stored.
  module = nullptr;
  return finish(result);
}

}  // namespace psx_overlay

extern "C" int32_t overlay_loader_image_warm_loaded(void) { return psx_overlay::g_overlay_image_warm_loaded.load(); }
extern "C" int32_t overlay_loader_image_warm_pending(void) { return psx_overlay::g_overlay_image_warm_pending.load(); }
