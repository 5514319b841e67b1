// Widescreen and precision extensions of the GTE: the X scale of projection
// mode, the geometry-correction cache and the generation and speculation
// bookkeeping that state loads and the overlay loader drive.

#include "runtime/devices/gte_ext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "runtime/devices/gte.h"
#include "runtime/devices/pgxp.h"

namespace PSXBrenmark::GTE {
namespace {

// ---- widescreen parameters ----
int32_t s_ws_xnum = 1, s_ws_xden = 1;
int s_ws_suppress = 0;
// Compared with a vertex's sz: at or beyond it counts as far. Far vertices escape the aspect scale
// while s_ws_suppress is set, and they are the ones the dome step widens.
int32_t s_ws_far_threshold = 900;
int s_ws_dome_on = 0;
int32_t s_ws_dome_num = 1, s_ws_dome_den = 1;
constexpr int kDomeSiteCap = 32;
uint32_t s_ws_dome_call_sites[kDomeSiteCap];
int s_ws_dome_call_sites_n = 0;
// The projection's caller is not tracked: one fixed site stands for it.
constexpr uint32_t kDomeFixedSite = 0x1FFFFFF8u;
// True when the configured site list contains kDomeFixedSite. It switches the aspect scale off
// altogether and leaves X to the dome step.
bool s_ws_dome_listed = false;

// The minimum starts above any 16-bit depth, so the first sz noted replaces it.
uint32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;

// A count of 0 marks a free slot, so site 0 is a valid key.
struct ProbeEntry {
  uint32_t site, count, max_sz;
};
constexpr int kProbeEntries = 48;
int s_dome_probe_on = 0;
int32_t s_dome_probe_thr = 4000;
ProbeEntry s_dome_probe[kProbeEntries];

// ---- geometry-correction cache ----
struct GeomCell {
  int32_t x, y;  // precise 16.16
  // The cell holds data only while this equals s_geom_generation; bumping that counter empties the
  // whole cache without touching its memory.
  uint32_t generation;
  // Set once two different precise positions round to the same pixel within one generation;
  // lookups then refuse the cell.
  uint32_t ambiguous;
};
constexpr int kGeomSide = 2048;
constexpr int kGeomHalf = 1024;
GeomCell* s_geom_cache = nullptr;
uint32_t s_geom_generation = 1;
bool s_geom_enabled = false;
uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;

// ---- speculation ----
int s_speculative_depth = 0;
// Remembers an invalidation that arrived during speculation, so that the outermost end can carry
// it out.
bool s_speculative_timeline_invalidated = false;

// Must run after each change to the values it reads. The result is true when gte_ws_scale_x_slow
// would leave fx alone and has nothing to count; an armed probe clears it although it never alters
// fx, because it has to see the vertices.
void refresh_ws_identity() {
  g_gte_ws_identity = !((!s_ws_dome_listed && s_ws_xnum != s_ws_xden) ||
                        (s_ws_dome_on && s_ws_dome_num != s_ws_dome_den) || s_dome_probe_on);
}

void refresh_geom_recording() {
  g_gte_geom_recording = s_geom_cache && s_geom_enabled && s_speculative_depth == 0;
}

// On wrap the cells are zeroed and counting restarts at 1, since a stamp left from an earlier
// round could otherwise match again. Zeroed cells carry generation 0, which the counter skips
// here.
void geom_new_generation() {
  if (s_geom_generation == 0xFFFFFFFFu) {
    if (s_geom_cache) std::memset(s_geom_cache, 0, sizeof(GeomCell) * kGeomSide * kGeomSide);
    s_geom_generation = 1;
  } else {
    ++s_geom_generation;
  }
}

// Row-major index with the origin in the middle: (-1024, -1024) is cell 0 and (0, 0) is 1024 *
// 2048 + 1024 = 2098176. There is no bounds check, so callers must keep both coordinates within
// -1024..1023.
inline GeomCell& geom_cell(int32_t x, int32_t y) {
  return s_geom_cache[(y + kGeomHalf) * kGeomSide + (x + kGeomHalf)];
}

inline bool fits32(int64_t v) { return v > 0 && v <= INT32_MAX; }

void note_sz(uint32_t sz) {
  s_ws_sz_min = std::min(s_ws_sz_min, sz);
  s_ws_sz_max = std::max(s_ws_sz_max, sz);
  ++s_ws_sz_n;
}

// The scan runs past the first free slot so that an existing entry for the site wins over a new
// one. With the table full, new sites are dropped while known ones keep counting.
void probe_note(uint32_t site, uint32_t sz) {
  ProbeEntry* free_entry = nullptr;
  for (ProbeEntry& e : s_dome_probe) {
    if (e.count != 0 && e.site == site) {
      ++e.count;
      e.max_sz = std::max(e.max_sz, sz);
      return;
    }
    if (!free_entry && e.count == 0) free_entry = &e;
  }
  if (free_entry) *free_entry = ProbeEntry{site, 1, sz};
}

}  // namespace

bool g_gte_ws_identity = true;
bool g_gte_geom_recording = false;

bool gte_precision_speculating() { return s_speculative_depth > 0; }

// Applies at most one of the two scales: dome_step stays true only if the aspect scale was not
// used. With a 3/4 aspect scale, fx = 0x100000 (16 pixels) becomes 0xC0000 (12). A replay sandbox
// gets the same X but leaves the counters and the probe untouched.
int64_t gte_ws_scale_x_slow(int64_t fx, uint32_t sz) {
  const bool sandbox = s_gte_replay_sandbox != 0;
  const bool far = static_cast<int64_t>(sz) >= s_ws_far_threshold;
  bool dome_step = true;
  if (!s_ws_dome_listed && s_ws_xnum != s_ws_xden && !g_gte_ws.present_native_43()) {
    if (s_ws_suppress) {
      if (!sandbox) note_sz(sz);
      if (far) {
        if (!sandbox) ++s_ws_sz_far;
      } else {
        fx = fx * s_ws_xnum / s_ws_xden;
        dome_step = false;
      }
    } else {
      fx = fx * s_ws_xnum / s_ws_xden;
      dome_step = false;
    }
  }
  if (dome_step && s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !g_gte_ws.present_native_43()) {
    if (!sandbox) note_sz(sz);
    if (far) {
      if (!sandbox) ++s_ws_sz_far;
      fx = fx * s_ws_dome_num / s_ws_dome_den;
    }
  }
  if (!sandbox && s_dome_probe_on && static_cast<int64_t>(sz) >= s_dome_probe_thr) probe_note(0, sz);
  return fx;
}

void gte_note_projected_vertex_slow(int64_t fx, int64_t fy, uint32_t sz3, int32_t sx, int32_t sy,
                                    uint32_t packed) {
  if (g_pgxp_active) {
    constexpr int64_t kLimit = 0x0FFFFFFF;
    // Clamped to just under 4096 pixels either way in 16.16, so the narrowing to 32 bits cannot
    // wrap.
    pgxp_gte_push_sxy(static_cast<int32_t>(std::clamp(fx, -kLimit, kLimit)),
                      static_cast<int32_t>(std::clamp(fy, -kLimit, kLimit)), sz3, packed);
  }
  // Saturated positions are never recorded.
  if (!s_geom_cache || !s_geom_enabled || s_speculative_depth > 0) return;
  // The projection clamps to -1024..1023, so a value on either edge may be a clamped one and is
  // dropped. Inside the edges fx >> 16 equals sx, and likewise for y, so the casts below lose
  // nothing.
  if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
  const int32_t px = static_cast<int32_t>(fx), py = static_cast<int32_t>(fy);
  GeomCell& c = geom_cell(sx, sy);
  // The first vertex of a generation claims the cell. A repeat of the same position changes
  // nothing; a different one marks the cell ambiguous until the next generation.
  if (c.generation != s_geom_generation) {
    c = GeomCell{px, py, s_geom_generation, 0};
  } else if (c.x != px || c.y != py) {
    c.ambiguous = 1;
  }
}

}  // namespace PSXBrenmark::GTE

using namespace PSXBrenmark::GTE;

// ---- widescreen ----------------------------------------------------------------

namespace {

int ws_entry_zero(void) { return 0; }
void ws_entry_note(int) {}

}  // namespace

// Defaults that answer 0, so the callbacks can be called before anything registers.
GteWsEntry g_gte_ws = {ws_entry_zero, ws_entry_zero, ws_entry_note};

// The entry is copied, so the caller's struct need not outlive the call. The projection and NCLIP
// code call its functions without a null test, so they must be filled in.
extern "C" void gte_ws_register(const GteWsEntry* entry) { g_gte_ws = *entry; }

// Reduces (4 * den) / (3 * num), the ratio of 4:3 to the display aspect: 16:9 gives 36/48 = 3/4
// and 4:3 gives 1/1. Non-positive input, or a reduced term beyond 32 bits, leaves 1/1, meaning no
// scaling.
extern "C" void gte_squash_factor(int num, int den, int32_t* xnum, int32_t* xden) {
  *xnum = *xden = 1;
  if (num <= 0 || den <= 0) return;
  // In 64 bits: the debug commands pass any int.
  const int64_t a = 4 * int64_t{den}, b = 3 * int64_t{num};
  const int64_t g = std::gcd(a, b);
  if (a / g <= INT32_MAX && b / g <= INT32_MAX) {
    *xnum = static_cast<int32_t>(a / g);
    *xden = static_cast<int32_t>(b / g);
  }
}

extern "C" void gte_set_display_aspect(int num, int den) {
  gte_squash_factor(num, den, &s_ws_xnum, &s_ws_xden);
  refresh_ws_identity();
}

extern "C" int gte_ws_set_suppress(int flag) {
  s_ws_suppress = flag != 0;
  return s_ws_suppress;
}

extern "C" void gte_ws_set_far_threshold(int v) { s_ws_far_threshold = v; }
extern "C" int gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

// Reading also resets the statistics, so each call covers the vertices since the previous one.
// With no samples the minimum reads 0 rather than its start value.
extern "C" void gte_ws_get_sz_stats(uint32_t* min, uint32_t* max, uint32_t* n, uint32_t* far) {
  if (min) *min = s_ws_sz_n ? s_ws_sz_min : 0;
  if (max) *max = s_ws_sz_max;
  if (n) *n = s_ws_sz_n;
  if (far) *far = s_ws_sz_far;
  s_ws_sz_min = 0x7FFFFFFF;
  s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
}

// In 64 bits: the debug command passes any int.
extern "C" int gte_ws_set_dome_expand(int on, int w, int h) {
  s_ws_dome_on = on != 0;
  s_ws_dome_num = s_ws_dome_den = 1;
  const int64_t a = 3 * int64_t{w}, b = 4 * int64_t{h};
  // Only shapes wider than 4:3 expand: 16x9 gives 48/36, while 320x240 gives 960 against 960 and
  // stays 1/1. The fraction is not reduced, so the returned numerator is 48 there and 1 when
  // nothing expands.
  if (w > 0 && h > 0 && b < a && fits32(a) && fits32(b)) {
    s_ws_dome_num = static_cast<int32_t>(a);
    s_ws_dome_den = static_cast<int32_t>(b);
  }
  refresh_ws_identity();
  return s_ws_dome_num;
}

extern "C" void gte_ws_configure_dome_sites(const uint32_t* addresses, int count) {
  s_ws_dome_call_sites_n = addresses ? std::clamp(count, 0, kDomeSiteCap) : 0;
  s_ws_dome_listed = false;
  for (int i = 0; i < s_ws_dome_call_sites_n; ++i) {
    // Dropping the top three address bits makes the segment mirrors of one address compare equal.
    s_ws_dome_call_sites[i] = addresses[i] & 0x1FFFFFFFu;
    s_ws_dome_listed = s_ws_dome_listed || s_ws_dome_call_sites[i] == kDomeFixedSite;
  }
  refresh_ws_identity();
}

// Arming clears the table; disarming keeps it, so results can still be dumped. A threshold of 0 or
// less keeps the current one.
extern "C" void gte_dome_probe(int arm, int threshold) {
  s_dome_probe_on = arm != 0;
  if (threshold > 0) s_dome_probe_thr = threshold;
  if (s_dome_probe_on) std::memset(s_dome_probe, 0, sizeof s_dome_probe);
  refresh_ws_identity();
}

// Used slots are packed to the front of the output arrays, up to capacity. A null array is
// skipped, and the return value is the number of entries.
extern "C" int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int capacity) {
  int n = 0;
  for (const ProbeEntry& e : s_dome_probe) {
    if (n >= capacity) break;
    if (e.count == 0) continue;
    if (sites) sites[n] = e.site;
    if (counts) counts[n] = e.count;
    if (max_sz) max_sz[n] = e.max_sz;
    ++n;
  }
  return n;
}

// ---- geometry correction -----------------------------------------------------------

extern "C" void gte_geometry_correction_set(int flag) {
  s_geom_enabled = flag != 0;
  s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
  if (s_geom_enabled && !s_geom_cache) {
    // 2048 x 2048 cells of 16 bytes, 64 MiB, allocated on first enable and kept after disabling.
    // If the allocation fails the feature turns itself off, which the recording flag and the PGXP
    // request below then reflect.
    s_geom_cache = static_cast<GeomCell*>(std::calloc(size_t{kGeomSide} * kGeomSide, sizeof(GeomCell)));
    if (!s_geom_cache) s_geom_enabled = false;
  }
  refresh_geom_recording();
  geom_new_generation();
  pgxp_set_wants(PGXP_WANT_GEOMETRY, s_geom_enabled ? PGXP_WANT_GEOMETRY : 0);
}

extern "C" int gte_geometry_correction_enabled(void) { return s_geom_enabled; }
extern "C" uint32_t gte_geometry_correction_hits(void) { return s_geom_hits; }

extern "C" void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrecorded,
                                              uint32_t* miss_ambiguous) {
  if (lookups) *lookups = s_geom_lookups;
  if (hits) *hits = s_geom_hits;
  if (miss_unrecorded) *miss_unrecorded = s_geom_miss_unrec;
  if (miss_ambiguous) *miss_ambiguous = s_geom_miss_ambig;
}

// Returns 1 with the precise 16.16 position, or 0 with the outputs untouched. Calls turned away
// for range, speculation or a disabled cache are not counted as lookups; every counted one ends as
// a hit, unrecorded or ambiguous.
extern "C" int gte_geometry_correction_lookup(uint32_t packed_xy, int32_t* x, int32_t* y) {
  if (!s_geom_cache || !s_geom_enabled || s_speculative_depth > 0) return 0;
  // The halves are signed: 0xFFFF0001 means x = 1, y = -1.
  const int32_t sx = static_cast<int16_t>(packed_xy & 0xFFFFu);
  const int32_t sy = static_cast<int16_t>(packed_xy >> 16);
  if (sx < -kGeomHalf || sx >= kGeomHalf || sy < -kGeomHalf || sy >= kGeomHalf) return 0;
  ++s_geom_lookups;
  const GeomCell& c = geom_cell(sx, sy);
  if (c.generation != s_geom_generation) {
    ++s_geom_miss_unrec;
    return 0;
  }
  if (c.ambiguous) {
    ++s_geom_miss_ambig;
    return 0;
  }
  if (x) *x = c.x;
  if (y) *y = c.y;
  ++s_geom_hits;
  return 1;
}

extern "C" uint32_t gte_geometry_test_generation(void) { return s_geom_generation; }
// Sets the counter directly without touching the cells; from 0xFFFFFFFF the next new generation
// takes the wrap path.
extern "C" void gte_geometry_test_set_generation(uint32_t g) { s_geom_generation = g; }

// ---- precise data and speculation ---------------------------------------------------

extern "C" void gte_precision_timeline_invalidate(void) {
  pgxp_invalidate_all();
  // During speculation the cache is neither read nor written, so the new generation can wait for
  // the outermost end.
  if (s_speculative_depth > 0) s_speculative_timeline_invalidated = true;
  else geom_new_generation();
}

extern "C" int gte_precision_speculative_begin(void) {
  // Calls nest; only the outermost begin clears the pending flag, so an inner one cannot lose an
  // invalidation already noted.
  if (++s_speculative_depth == 1) s_speculative_timeline_invalidated = false;
  refresh_geom_recording();
  return pgxp_suppress_begin();
}

extern "C" void gte_precision_speculative_end(void) {
  // An end without a begin is ignored, which keeps the depth from going negative.
  if (s_speculative_depth == 0) return;
  pgxp_suppress_end();
  --s_speculative_depth;
  refresh_geom_recording();
  if (s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
    s_speculative_timeline_invalidated = false;
    geom_new_generation();
  }
}

extern "C" void gte_precision_tracking_set(int enabled) { pgxp_set_enabled(enabled); }

extern "C" void gte_precision_store_word(uint32_t address, uint32_t gte_reg) {
  // Data registers 12-15 are SXY0-SXY2 and SXYP, the ones holding projected screen positions;
  // other registers are ignored, as are stores made in a replay sandbox.
  if (gte_reg >= 12 && gte_reg <= 15 && !s_gte_replay_sandbox) pgxp_store_gte_reg(address, gte_reg);
}

extern "C" void gte_precision_invalidate_word(uint32_t) {}

extern "C" int gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z) {
  if (s_speculative_depth > 0) return 0;
  return pgxp_load_precise_word(address, raw, x, y, z);
}

// ---- empty rings -----------------------------------------------------------------

namespace {
// Gives the dump functions below a terminated empty string and a length of 0.
int empty_text(char* out, int capacity) {
  if (out && capacity != 0) out[0] = '\0';
  return 0;
}
}  // namespace

extern "C" uint64_t gte_rtp_ring_total(void) { return 0; }
extern "C" uint64_t gte_latch_total(void) { return 0; }
extern "C" uint64_t gte_intpl_ring_total(void) { return 0; }
extern "C" int gte_rtp_ring_dump_json(char* out, int capacity, int, int, int) { return empty_text(out, capacity); }
extern "C" int gte_intpl_ring_dump_json(char* out, int capacity, int, int, int, int) {
  return empty_text(out, capacity);
}
extern "C" int gte_fstat_dump_json(char* out, int capacity, int) { return empty_text(out, capacity); }
extern "C" int gte_latch_dump_json(char* out, int capacity, int) { return empty_text(out, capacity); }
