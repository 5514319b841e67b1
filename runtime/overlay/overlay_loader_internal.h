// State shared by the overlay loader's files (one module split by concern:
// interface and start-up, cache and loading, candidates, dispatch, shadow
// comparison, diagnostics, publication). Not for use outside runtime/overlay.
// Emulation thread only, except the image-warm slots (atomics).
#ifndef PSX_OVERLAY_OVERLAY_LOADER_INTERNAL_H
#define PSX_OVERLAY_OVERLAY_LOADER_INTERNAL_H

#include <stdint.h>

#include <atomic>
#include <vector>

#include "psx_overlay_abi.h"
#include "runtime/overlay/overlay_library.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_manifest.h"

namespace psx_overlay {

constexpr int32_t kCandCap = 32768;
constexpr int32_t kCacheIdxCap = 4096;
constexpr int32_t kMaxLoadedDlls = 4096;
constexpr int32_t kPairCap = 4096;
constexpr int32_t kOwnerCap = 4096;
constexpr int32_t kLazyCap = 65536;
constexpr int32_t kLazyLinkCap = 524288;
constexpr int32_t kRangeLinkCap = 262144;
constexpr int32_t kPages = 512;
constexpr uint32_t kHashSlots = 65536;
constexpr uint32_t kRangeCacheSlots = 16384;
constexpr uint32_t kMissCacheSlots = 16384;
constexpr uint32_t kRingSize = 16384;
constexpr uint32_t kFpRing = 65536;
constexpr int kActiveCap = 64;
constexpr int kBlockCap = 64;
constexpr int kCheckedCap = 256;
constexpr uint32_t kPathCap = 768;

enum Flavour : uint8_t { kFlavourNone = 0, kFlavourTcc = 1, kFlavourGcc = 2 };
enum CandidateState : uint32_t { kValid = 0, kStale = 1, kBlacklisted = 2 };
enum WarmState : int32_t { kWarmIdle = 0, kWarmQueued = 1, kWarmLoaded = 2, kWarmCancelled = 3,
                           kWarmFailed = -1 };

inline uint32_t entry_hash(uint32_t entry) { return (entry * 31153u) & 0xFFFFu; }

struct CacheEntry {
  uint32_t region = 0;
  uint32_t second = 0;
  uint64_t written = 0;
  int32_t functions = 0;
  int32_t indexed = 0;
  uint8_t flavour = 0;
  uint8_t manifest_ok = 0;
  uint8_t failed = 0;
  uint32_t bios_resident = 0;
  uint32_t suppressed = 0;
  char path[kPathCap] = {};
};

struct LoadedPair {
  uint64_t pair_id;
  std::vector<ManifestFunction> functions;
  uint8_t flavour;
  int provenance;
};

struct WarmSlot {
  std::atomic<int32_t> state{kWarmIdle};
  std::atomic<OverlayModule*> module{nullptr};
};

struct Candidate {
  uint32_t entry;  // low 29 bits
  PsxGuestFn fn;
  uint32_t start[kMaxRanges];  // low 29 bits
  uint32_t length[kMaxRanges];
  uint32_t count;
  uint32_t crc;
  uint32_t gen_sum;
  uint32_t state;
  uint32_t owner;
  uint8_t flavour;
  int32_t next;
  uint32_t diff_passes;
  uint32_t interpret_only;
};

struct LazyEntry {
  int32_t cache_index;
  ManifestFunction fn;
  uint32_t gen_sum;
  uint8_t state;  // 255 not compared, 0 matches RAM, 1 does not
  int32_t entry_next;
  int32_t bundle_next;
};

struct Link {
  int32_t item;
  int32_t next;
};

struct PageLists {
  int32_t head[kPages];
  int32_t tail[kPages];
};

struct Counters {
  uint64_t gen_fastpath = 0, rehash = 0, rehash_miss = 0, revalidations = 0, invalidations = 0,
           stale_blocks = 0, dropped = 0, pair_aliases = 0;
  uint64_t native_calls = 0, native_dispatches = 0, interp_dispatches = 0, would_run = 0,
           shadow_gated = 0, self_mod = 0;
  int32_t valid = 0;
  uint32_t last_crc = 0;
  int32_t dlls_with_candidates = 0;
  uint32_t no_manifest = 0;
  uint32_t self_mod_pc = 0, self_mod_addr = 0, self_mod_size = 0;
  uint8_t lazy_found_file = 0;
  uint64_t load_total_us = 0, load_max_us = 0, load_last_us = 0;
};

// Everything the loader keeps; large tables allocated by init.
struct Loader {
  char cache_dir[512] = {};
  char game_id[64] = {};
  uint32_t config_hash = 0;

  std::vector<CacheEntry> cache;
  std::vector<WarmSlot> warm;  // one per possible cache entry (kCacheIdxCap)
  std::vector<LoadedPair> pairs;
  std::vector<std::vector<char>> loaded_paths;
  std::vector<OverlayFlushCyclesFn> owner_flush;  // kOwnerCap
  std::vector<OverlayModule*> modules;            // loaded for the rest of the run
  int32_t owners = 0;

  std::vector<Candidate> cand;
  std::vector<uint32_t> idx_entry, idx_head;  // entry hash (kHashSlots)
  std::vector<uint32_t> exact_bits;           // one bit per RAM word
  PageLists range_pages;
  std::vector<Link> range_links;
  bool range_overflow = false;
  uint32_t range_gen = 1;
  struct RangeCacheSlot {
    uint32_t addr, gen;
    int32_t result;
  };
  std::vector<RangeCacheSlot> range_cache;

  std::vector<LazyEntry> lazy;
  std::vector<int32_t> lazy_heads;   // entry hash chains (kHashSlots)
  std::vector<int32_t> bundle_heads;  // per cache entry
  PageLists lazy_pages;
  std::vector<Link> lazy_links;
  bool lazy_overflow = false;

  struct MissSlot {
    uint32_t addr, dirty_gen, watch_gen, load_gen;
  };
  std::vector<MissSlot> miss;
  uint32_t watch_gen = 1;
  uint32_t load_gen = 1;

  uint32_t checked[kCheckedCap] = {};
  int32_t checked_count = 0;

  Counters n;
};

// Never destroyed: loaded libraries and their tables live until the process ends.
extern Loader& g_loader;

// Interface and start-up (overlay_loader.cpp).
void loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
extern OverlayRuntimeServices s_callbacks;
extern int g_hot_native;

// Cache and loading (overlay_cache.cpp).
void scan_cache_dir();
void load_bios_resident_shards();
int load_one_dll(const char* path, OverlayModule* module);
int find_cache_entry(const char* path);
bool path_loaded(const char* path);
bool paths_equal(const char* a, const char* b);
int cache_entry_suppress_for_shortfall(int cache_index, int needed);
void warm_cancel(int cache_index);
void warm_release(int cache_index);
void start_image_warm();
void advance_load_gen();
void cache_set_paths(const char* cache_dir);

// Publication (overlay_publish.cpp): forget the canonical cache root.
void publish_reset_root();

// Candidates and lazy loading (overlay_cand.cpp).
void cand_reset();
int cand_register(uint32_t entry, PsxGuestFn fn, const ManifestFunction& f, uint32_t owner,
                  uint8_t flavour);
bool cand_validate(Candidate& c, bool dispatch_path);
int overlay_find_by_range(uint32_t addr);
int lookup_chain(uint32_t phys);
int lazy_find_entry(uint32_t phys);
bool lazy_man_matches(LazyEntry& e);
int try_load_region(uint32_t addr);
uint32_t region_base_of(uint32_t addr);
uint32_t ranges_crc(const uint32_t* start, const uint32_t* length, uint32_t count);
uint32_t ranges_gen_sum(const uint32_t* start, const uint32_t* length, uint32_t count);
bool ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* length, uint32_t count);
void lazy_index_clear();
void lazy_index_add(int cache_index, const ManifestFunction& f);
void exact_bit_set(uint32_t phys);
bool in_watched_area(uint32_t phys);
void miss_cache_clear();

// Dispatch (overlay_dispatch.cpp).
// A native call in progress; what it replaced is put back when it ends or
// when an exception escape abandons it.
struct ActiveCall {
  int32_t cand;
  int32_t nest;  // exception nesting when it started
  uint32_t outer_inprogress;
  OverlayFlushCyclesFn outer_flush;
};
struct DispatchState {
  int32_t native_exec = 1;
  uint32_t block[kBlockCap] = {};
  int32_t block_count = 0;
  uint64_t block_hits = 0;
  ActiveCall active[kActiveCap] = {};
  int32_t active_depth = 0;
  int32_t unit_nest[kActiveCap] = {};  // exception nesting of each unit call
  uint32_t inprogress = 0;
  int32_t load_freeze = 0;
  int32_t post_pump = 0;
};
extern DispatchState g_dispatch;
struct NativeRingEntry {
  uint32_t addr;
  uint32_t crc;
  uint32_t frame;
  uint64_t seq;  // from 1; 0 marks a slot never written
  uint32_t returned;
};
struct HotSlot {
  uint32_t addr;
  uint64_t count;
};
struct CpsProbe {
  bool armed = false;
  uint32_t addr = 0;
  uint64_t count = 0;
  int32_t candidate = -2;
  uint32_t found = 0;
  int32_t ranges = -1;
  int32_t matched = -1;
  int32_t outcome = -1;
  int32_t in_range = 0;
};
struct FingerprintRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t addr;
  uint32_t in_crc;
  uint32_t out_crc;
  uint32_t native;
  uint32_t in_regs[34];
  uint32_t out_regs[34];
};
extern NativeRingEntry* g_nring;  // allocated with the first native call
extern uint32_t g_nring_pos;
extern uint64_t g_nring_seq;
extern HotSlot g_hot[256];
extern CpsProbe g_probe;
extern FingerprintRecord* g_fp;  // allocated with the first record
extern uint64_t g_fp_seq;

// Calls a candidate's library function with its library's cycle flush
// around it, in execution phase 2.
void call_library_function(CPUState* ctx, const Candidate& c);
// Runs candidate cand natively: from its start, or at the dispatched
// address for an interior entry. 1 ran, 0 the caller interprets.
int native_run(CPUState* ctx, int32_t cand, uint32_t dispatched, bool interior);
// Pops the native calls an escape abandons: those started at exception
// nesting nest or deeper (0: all).
void abandon_native_calls(int32_t nest);

// Interrupt polls of library code (overlay_loader.cpp).
struct IrqState {
  int32_t suppress = 0;
  uint32_t rate = 0;
  uint32_t calls = 0;
  uint64_t suppressed = 0;
  uint64_t suppress_total = 0;
  uint32_t budget = 0;
  int64_t stamp = -1;
  int32_t no_cdrom = 0;
  int32_t defer_cdrom = 0;
  uint64_t in_unit = 0, none_pending = 0, sr_disabled = 0, no_delivery = 0, entered = 0;
};
extern IrqState g_irq;

// Shadow comparison (overlay_shadow.cpp).
struct ShadowState {
  int32_t diff_mode = 0;
  uint32_t diff_addr = 0;
  int32_t in_shadow = 0;
  int32_t replay_cand = -1;
};
extern ShadowState g_shadow;
constexpr int32_t kShadowRecordCap = 512;
struct ShadowRecord {
  uint64_t seq;
  uint32_t addr;
  uint32_t kind;
  int32_t index;
  uint64_t cycle_native, cycle_interp;
  uint32_t trace_ops, replay_ops, trace_kind, trace_pc, trace_addr, trace_expected, trace_actual;
  int32_t reg;
  uint32_t reg_native, reg_interp;
  int32_t hi, lo;
  int64_t ram_off;
  uint32_t ram_native, ram_interp;
};
struct ShadowCounters {
  uint64_t calls = 0, divergences = 0, skipped_device = 0, interior_gated = 0;
  uint32_t escapes = 0, escapes_native = 0;
};
// The first divergence's registers: r0-r31, HI, LO.
struct ShadowDetail {
  int32_t captured = 0;
  uint32_t addr = 0;
  uint32_t native[34] = {};
  uint32_t interp[34] = {};
};
extern ShadowRecord* g_sdiv;  // allocated with the first record
extern int32_t g_sdiv_count;
extern ShadowCounters g_shadow_n;
extern ShadowDetail g_shadow_detail;
bool shadow_qualifies(const Candidate& c, int32_t index, uint32_t dispatched, bool interior);
int shadow_compare(CPUState* ctx, int32_t index, uint32_t dispatched);

}  // namespace psx_overlay

#endif
