/*
 * Keeps three in-memory histories for diagnostics: presents, changes of the load state, and stack
 * depth. A writer puts its record at the running total modulo the ring size and advances the
 * total, so the total doubles as the next sequence number. Presents and load changes are read back
 * through ring_get, which refuses records already overwritten; the stack profile is rendered as
 * JSON, oldest sample first. Nothing here locks, so writers and readers must share a thread.
 */
#include "frontend/present_rings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/fiber.h"
#include "runtime/core/host_hooks.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/interp/text_append.h"

StackSample g_stack_prof[STACK_PROFILE_SIZE];
uint32_t g_stack_prof_seq = 0;
uint32_t g_stack_frame_now = 0;
uint32_t g_stack_used_now_kb = 0;
uint32_t g_stack_used_max_kb = 0;

namespace {

// The larger rings are allocated with their first record.
PresentRecord* s_pres_ring = nullptr;
uint64_t s_pres_ring_total = 0;
LoadTransitionRecord* s_load_transitions = nullptr;
uint64_t s_load_transition_total = 0;
struct LoadFlags {
  bool data_read, loading, accelerated;
};
// All false at the start, so a first note with no flag set records nothing.
LoadFlags s_last_load_flags{};

uint16_t sat16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 65535)); }

template <typename T>
T* ring_alloc(T** ring, size_t n) {
  if (!*ring) *ring = static_cast<T*>(std::calloc(n, sizeof(T)));
  return *ring;
}

template <typename T>
int ring_get(const T* ring, uint64_t total, size_t n, uint64_t seq, T* out) {
  // Testing seq against total first keeps the subtraction from wrapping. With n = 512 and total =
  // 600, record 88 is the oldest readable one (600 - 88 = 512) and 87 is refused.
  if (!ring || !out || seq >= total || total - seq > n) return 0;
  *out = ring[seq % n];
  return 1;
}

}  // namespace

extern "C" {

PresentRecord* present_ring_commit(int kind, int width, int height, int presented_width) {
  static PresentRecord s_dropped;  // where records go when the ring cannot be had
  PresentRecord* ring = ring_alloc(&s_pres_ring, PRESENT_RING_SIZE);
  // The total moves only when a ring exists, so a dropped record never becomes readable; the
  // caller still gets a pointer it can write through.
  PresentRecord* r = ring ? &ring[s_pres_ring_total++ % PRESENT_RING_SIZE] : &s_dropped;
  GpuWsDebug ws{};
  gpu_ws_get_debug(&ws);
  // Signed, so a tag stamped ahead of the frame counter gives a negative age; a value outside 32
  // bits is stored as INT32_MAX, whichever side it lies on.
  const int64_t age = static_cast<int64_t>(s_frame_count) - static_cast<int64_t>(ws.last_tag_frame);
  *r = PresentRecord{static_cast<uint32_t>(ws.cur_frame),
                     static_cast<uint16_t>(width),
                     static_cast<uint16_t>(height),
                     static_cast<uint16_t>(presented_width),
                     static_cast<uint16_t>(std::max(ws.nw_extra, 0)),
                     static_cast<uint8_t>(kind),
                     0,
                     static_cast<uint8_t>(ws.game_mode),
                     static_cast<uint8_t>(ws.present_native_43),
                     age >= INT32_MIN && age <= INT32_MAX ? static_cast<int32_t>(age) : INT32_MAX,
                     sat16(ws.gte_verts),
                     sat16(ws.ovh_prims)};
  return r;
}

uint64_t present_ring_total(void) { return s_pres_ring_total; }

int present_ring_get(uint64_t seq, PresentRecord* out) {
  return ring_get(s_pres_ring, s_pres_ring_total, PRESENT_RING_SIZE, seq, out);
}

void load_transition_note(int data_read, int loading, int accelerated, uint32_t load_run) {
  const LoadFlags now{data_read != 0, loading != 0, accelerated != 0};
  if (now.data_read == s_last_load_flags.data_read && now.loading == s_last_load_flags.loading &&
      now.accelerated == s_last_load_flags.accelerated) {
    return;
  }
  s_last_load_flags = now;
  LoadTransitionRecord* ring = ring_alloc(&s_load_transitions, LOAD_TRANSITION_RING_SIZE);
  if (!ring) return;
  ring[s_load_transition_total++ % LOAD_TRANSITION_RING_SIZE] =
      LoadTransitionRecord{static_cast<uint32_t>(s_frame_count), static_cast<uint32_t>(platform_tick_ms()),
                           sat16(load_run), now.data_read, now.loading, now.accelerated};
}

uint64_t load_transition_total(void) { return s_load_transition_total; }

int load_transition_get(uint64_t seq, LoadTransitionRecord* out) {
  return ring_get(s_load_transitions, s_load_transition_total, LOAD_TRANSITION_RING_SIZE, seq, out);
}

void stack_profile_sample(uint32_t frame, uint32_t kb) {
  g_stack_frame_now = frame;
  g_stack_used_now_kb = kb;
  g_stack_used_max_kb = std::max(g_stack_used_max_kb, kb);
  // One sample every 128 frames and 512 slots cover the latest 65,536 frames.
  if (frame % STACK_PROFILE_STRIDE == 0) g_stack_prof[g_stack_prof_seq++ % STACK_PROFILE_SIZE] = StackSample{frame, kb};
}

uint32_t stack_profile_current_kb(void) {
  void* lo = nullptr;
  size_t size = 0;
  platform_fiber_stack_bounds(&lo, &size);
  // The stack grows downward, so its base is the high end, lo + size. Bounds left at null and 0
  // give base 0, and the result is 0.
  const uintptr_t base = reinterpret_cast<uintptr_t>(lo) + size;
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here < base ? static_cast<uint32_t>((base - here) / 1024) : 0;
}

int stack_profile_json(char* buffer, int size) {
  psx_interp::TextAppender out(buffer, size);
  const uint32_t count = std::min<uint32_t>(g_stack_prof_seq, STACK_PROFILE_SIZE);
  out.add("{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[", g_stack_frame_now,
          g_stack_used_now_kb, g_stack_used_max_kb, static_cast<unsigned>(STACK_PROFILE_STRIDE), count);
  // One entry needs at most 33 characters and the closing needs 2, so keeping 48 free lets the
  // JSON end properly; a short buffer lists fewer samples than count says.
  for (uint32_t i = 0; i < count && out.length() < size - 48; ++i) {
    const StackSample& s = g_stack_prof[(g_stack_prof_seq - count + i) % STACK_PROFILE_SIZE];
    out.add("%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
  }
  out.add("]}");
  return out.length();
}

}  // extern "C"
