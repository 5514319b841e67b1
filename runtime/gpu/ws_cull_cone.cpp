/*
 * Decides at each configured view-cone test whether an object the game would drop stays in the
 * wide picture. Setup fills the site table and its filter; the resolver then matches pc and word,
 * takes the object and its coordinates from guest registers and asks the result function, which
 * tries the narrowest cone first. A slot table keyed by site and object remembers what was inside,
 * so the hysteresis band helps only objects already kept. Every counted call adds one to the call
 * counter and to exactly one outcome counter.
 */
#include "runtime/gpu/ws_cull_cone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/host_hooks.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_site_filter.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kSiteCap = 64;
// Must stay a power of two: slot_for wraps its probes with kSlots - 1 as a mask.
constexpr uint32_t kSlots = 512;
constexpr uint32_t kProbes = 8;
constexpr uint32_t kStaleFrames = 121;

// Counter order of the per-site and global records.
enum Counter { kCalls, kIdentity43, kVanillaKeep, kVisibleKeep, kGuardKeep, kHysteresisKeep, kOutsideReject,
               kQueueReject, kCounters };

struct Site {
  uint32_t address;
  uint32_t expected;
  // Q10 cosine, usable from 1 to 1023; with any other value the cone test fails and the site adds
  // no object to those the game keeps.
  int32_t cosine_threshold;
  uint8_t object_reg, x_reg, z_reg, y_reg;
  uint8_t queue_guard;
  // Indexed by Counter and copied out in that order by the site debug call, so reordering the enum
  // changes what its readers see.
  uint64_t counters[kCounters];
};

struct Queue {
  uint32_t count_addr;
  int32_t capacity;
  // Bit n stands for object type n, so only types 0 to 31 can belong to a queue.
  uint32_t type_mask;
};

struct Slot {
  uint32_t site;
  uint32_t object;
  uint32_t last_seen;
  uint8_t inside;
};

Site s_sites[kSiteCap];
int s_site_n = 0;
WsSiteFilter s_filter;
uint32_t s_forward_addr = 0;
int32_t s_type_offset = 0;
int32_t s_hysteresis = 0;
int32_t s_reserve = 0;
Queue s_queues[3];

uint64_t s_counters[kCounters];
uint32_t s_highwater[3];
Slot s_state[kSlots];
// Set by any call with a positive margin, so that the return to 4:3 clears the slot table once and
// not on every call.
uint8_t s_wide_latched = 0;

void count(Site& site, Counter c) {
  ++site.counters[c];
  ++s_counters[c];
}

// The filter is asked first, so an address missing from it is never found even if the table holds
// it. Of two entries with the same address, the first wins.
Site* find_site(uint32_t pc) {
  if (!ws_site_filter_may_hold(&s_filter, pc)) return nullptr;
  const uint32_t a = pc & kPhysMask;
  for (int i = 0; i < s_site_n; ++i) {
    if (s_sites[i].address == a) return &s_sites[i];
  }
  return nullptr;
}

// The object's slot for this site: its own, else an empty or stale one of
// the eight probes, else the one seen longest ago; a taken slot starts
// outside.
Slot& slot_for(uint32_t site, uint32_t object, uint32_t frame) {
  // Example: object 0x80100010 and site 0x00010000 give 196 modulo 512, so slots 196 to 203 are
  // probed.
  const uint32_t p = ((object / 4) * 433u) ^ ((site / 4) * 119u);
  Slot* taken = nullptr;
  Slot* oldest = nullptr;
  for (uint32_t i = 0; i < kProbes; ++i) {
    Slot& s = s_state[(p + i) & (kSlots - 1)];
    if (s.site == site && s.object == object) {
      s.last_seen = frame;
      return s;
    }
    // The search goes on after a free slot, because the object's own slot may come later; stopping
    // early would duplicate it and lose its inside flag. The unsigned age stays right when the
    // frame counter wraps.
    if (!taken && (s.object == 0 || frame - s.last_seen >= kStaleFrames)) taken = &s;
    if (!oldest || frame - s.last_seen > frame - oldest->last_seen) oldest = &s;
  }
  Slot& s = taken ? *taken : *oldest;
  s = Slot{site, object, frame, 0};
  return s;
}

// A full queue refuses the extra object: rejected when the object is null or
// its type's queue has reached its capacity minus the reserve.
bool queue_rejects(uint32_t object) {
  if (object == 0) return true;
  const uint32_t type = psx_guest_read_byte(object + static_cast<uint32_t>(s_type_offset)) & 0xFFu;
  // Keeps the shift below within 32 bits; such a type belongs to no queue and is not refused.
  if (type > 31) return false;
  for (const Queue& q : s_queues) {
    if (!(q.type_mask & (1u << type))) continue;
    // The first queue whose mask holds the type decides alone, and one without capacity or count
    // address refuses nothing.
    if (q.capacity == 0 || q.count_addr == 0) return false;
    const int32_t count = static_cast<int32_t>(psx_guest_read_half(q.count_addr) & 0xFFFFu);
    // With capacity 40 and reserve 4, objects are refused from a count of 36 on. A reserve as
    // large as the capacity gives limit 0 and refuses all.
    return count >= std::max(q.capacity - s_reserve, 0);
  }
  return false;
}

}  // namespace

extern "C" void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                                       const int32_t* cosine_thresholds, const int32_t* object_regs,
                                       const int32_t* x_regs, const int32_t* z_regs, const int32_t* y_regs,
                                       const uint8_t* queue_guards, int count, uint32_t forward_addr,
                                       int32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                                       const uint32_t queue_count_addrs[3], const int32_t queue_capacities[3],
                                       const uint32_t queue_type_masks[3]) {
  std::memset(s_sites, 0, sizeof s_sites);
  ws_site_filter_clear(&s_filter);
  s_site_n = addresses ? std::clamp(count, 0, kSiteCap) : 0;
  // The mask keeps a configured number inside the 32 general registers, which the resolver indexes
  // without a check.
  auto reg = [](const int32_t* regs, int i) { return static_cast<uint8_t>(regs ? regs[i] & 31 : 0); };
  for (int i = 0; i < s_site_n; ++i) {
    Site& s = s_sites[i];
    s.address = addresses[i] & kPhysMask;
    ws_site_filter_add(&s_filter, s.address);
    s.expected = expected ? expected[i] : 0;
    s.cosine_threshold = cosine_thresholds ? cosine_thresholds[i] : 0;
    s.object_reg = reg(object_regs, i);
    s.x_reg = reg(x_regs, i);
    s.z_reg = reg(z_regs, i);
    s.y_reg = reg(y_regs, i);
    s.queue_guard = queue_guards ? queue_guards[i] != 0 : 1;
  }
  s_forward_addr = forward_addr;
  s_type_offset = object_type_offset;
  s_hysteresis = hysteresis_pixels;
  s_reserve = queue_reserve;
  for (int q = 0; q < 3; ++q) {
    s_queues[q] = Queue{queue_count_addrs ? queue_count_addrs[q] : 0, queue_capacities ? queue_capacities[q] : 0,
                        queue_type_masks ? queue_type_masks[q] : 0};
  }
  std::memset(s_state, 0, sizeof s_state);
  s_wide_latched = 0;
  std::memset(s_counters, 0, sizeof s_counters);
  std::memset(s_highwater, 0, sizeof s_highwater);
  ws_interp_hooks_note(WS_HOOKS_ASPECT_CONE, s_site_n > 0);
}

extern "C" int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t f0, int32_t f1, int32_t f2,
                                           int32_t cosine_threshold, int32_t margin) {
  if (cosine_threshold < 1 || cosine_threshold > 1023 || margin < 0) return 0;
  // Horizontal length of the forward vector. It divides below, and a vector pointing straight
  // along y has no sideways direction to measure.
  const double h = std::hypot(double(f0), double(f1));
  if (h < 1.0) return 0;
  const double depth = (double(f0) * x + double(f1) * z + double(f2) * y) / 4096.0;
  if (depth <= 0.0) return 0;
  const double k = cosine_threshold / 1024.0;
  // Half-width of the cone at this depth: depth times the tangent of the angle whose cosine is k.
  // Threshold 512 gives k = 0.5 and a factor of about 1.732, so depth 1000 allows about 1732.
  const double half = depth * std::sqrt((1.0 - k * k) / (k * k));
  // Distance along the axis perpendicular to forward in its vertical plane; the divisor assumes a
  // forward vector of length 4096. This limit ignores the margin, since the picture grows only
  // sideways.
  const double vertical = (double(f2) * f1 * z + double(f0) * f2 * x - h * h * y) / (4096.0 * h);
  if (std::fabs(vertical) > half) return 0;
  const double lateral = (double(f1) * x - double(z) * f0) / h;
  // Margin 80 gives a factor of 1.5, margin 0 the plain half-width.
  return std::fabs(lateral) <= ((margin + 160.0) / 160.0) * half;
}

extern "C" int psx_ws_aspect_cone_result(uint32_t pc, int game_result, uint32_t object, int32_t x, int32_t z,
                                         int32_t y) {
  Site* site = find_site(pc);
  if (!site) return game_result;
  count(*site, kCalls);
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) {
    count(*site, kIdentity43);
    // Forgets the inside flags of the wide picture, so they cannot feed the hysteresis when it
    // becomes wide again.
    if (s_wide_latched) {
      std::memset(s_state, 0, sizeof s_state);
      s_wide_latched = 0;
    }
    return game_result;
  }
  s_wide_latched = 1;
  for (int q = 0; q < 3; ++q) {
    if (s_queues[q].count_addr == 0) continue;
    s_highwater[q] = std::max(s_highwater[q], psx_guest_read_half(s_queues[q].count_addr) & 0xFFFFu);
  }
  Slot& slot = slot_for(site->address, object, static_cast<uint32_t>(s_frame_count));
  // The game's keep is final, but it is recorded so that the hysteresis can hold the object once
  // the game starts to cull it.
  if (game_result == 0) {
    slot.inside = 1;
    count(*site, kVanillaKeep);
    return 0;
  }
  const int32_t f0 = static_cast<int16_t>(psx_guest_read_half(s_forward_addr));
  const int32_t f1 = static_cast<int16_t>(psx_guest_read_half(s_forward_addr + 2));
  const int32_t f2 = static_cast<int16_t>(psx_guest_read_half(s_forward_addr + 4));
  // The 64-bit margin is capped before narrowing, so margin plus hysteresis cannot overflow; a
  // negative sum simply fails the test.
  auto contained = [&](int64_t margin) {
    return psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, site->cosine_threshold,
                                       static_cast<int32_t>(std::min<int64_t>(margin, INT32_MAX))) != 0;
  };
  // With margin 80, guard 16 and hysteresis 12, this cone uses 64, the guard cone 80, and an
  // object already inside is held up to 92. Objects in this inner cone are kept without asking the
  // queue.
  if (contained(std::max(m - ws_cull_guard_pixels, 0))) {
    slot.inside = 1;
    count(*site, kVisibleKeep);
    return 0;
  }
  const bool c = contained(m);
  const bool h = slot.inside && contained(int64_t{m} + s_hysteresis);
  if (!c && !h) {
    slot.inside = 0;
    count(*site, kOutsideReject);
    return 1;
  }
  // Only objects in the guard or hysteresis band give way to a full queue. Clearing the flag makes
  // them qualify through the guard cone again.
  if (site->queue_guard && queue_rejects(object)) {
    slot.inside = 0;
    count(*site, kQueueReject);
    return 1;
  }
  slot.inside = 1;
  count(*site, c ? kGuardKeep : kHysteresisKeep);
  return 0;
}

extern "C" int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t game_result,
                                       uint32_t* out) {
  const Site* site = find_site(pc);
  if (!site || (word != 0 && site->expected != word)) return 0;
  // Without out only membership is answered: no counter or slot changes.
  if (out) {
    const uint32_t* r = cpu->gpr;
    *out = static_cast<uint32_t>(psx_ws_aspect_cone_result(
        pc, static_cast<int>(game_result), r[site->object_reg], static_cast<int16_t>(r[site->x_reg]),
        static_cast<int16_t>(r[site->z_reg]), static_cast<int16_t>(r[site->y_reg])));
  }
  return 1;
}

extern "C" int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint64_t out[9]) {
  const Site* site = find_site(address);
  if (!site || !out) return 0;
  out[0] = (address & kPhysMask) | 0x80000000u;
  std::copy(site->counters, site->counters + kCounters, out + 1);
  return 1;
}

extern "C" void ws_cone_fill_debug(GpuWsDebug* out) {
  out->cone_calls = s_counters[kCalls];
  out->cone_identity_43 = s_counters[kIdentity43];
  out->cone_vanilla_keep = s_counters[kVanillaKeep];
  out->cone_visible_keep = s_counters[kVisibleKeep];
  out->cone_guard_keep = s_counters[kGuardKeep];
  out->cone_hysteresis_keep = s_counters[kHysteresisKeep];
  out->cone_outside_reject = s_counters[kOutsideReject];
  out->cone_queue_reject = s_counters[kQueueReject];
  // The marks last until the next configuration; returning to 4:3 does not reset them.
  std::copy(s_highwater, s_highwater + 3, out->cone_queue_highwater);
}
