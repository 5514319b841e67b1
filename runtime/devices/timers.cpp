// Root counters. Advances are counted lazily: until any counter would reach
// its target or the wrap (an interrupt, a flag or a reset), every counter
// moves as a plain sum, so cycles are only noted (`s_pending`) and counted
// in one go when that point is reached or the state is looked at.
//
// 1. `timers`, `timer_frac` hold the counted state; the counters stand at it
//    plus `s_pending` cycles, with `s_pending` below the cycles to the first
//    target or wrap of any counter (so no event lies in them).
// 2. `s_slack` is how many more cycles may be noted; `s_irq_in[n]` counter
//    n's interrupt distance from the counted state, so a distance asked for
//    is that less `s_pending`.
// 3. The guest's accesses and every change call settle() first and rearm()
//    after; timers_advance counts through rearm(). Snapshot and debug reads
//    only look (the heartbeat reads from its own thread): they see the
//    counted state plus the noted cycles (current()), which move nothing but
//    the counts and the remainders.
#include "runtime/devices/timers.h"

#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/debug/event_ring.h"

uint64_t g_timer_irq_fired[3];

namespace {

struct Counter {
  uint16_t count;
  uint16_t target;
  uint32_t mode;
  uint32_t toggle;  // 0 or 1
};

Counter timers[3];
uint32_t timer_frac[3];  // prescaler remainders
uint32_t s_prescale[3] = {1, 1, 1};  // cycles per step, kept with the mode

constexpr uint32_t kBase = 0x1F801100u;
constexpr uint32_t kEnd = 0x1F80112Fu;
constexpr uint32_t kNone = 0xFFFFFFFFu;

uint32_t s_pending = 0;                         // cycles advanced, not yet counted
uint32_t s_slack = 0;                           // cycles that may still be noted
uint32_t s_irq_in[3] = {kNone, kNone, kNone};  // interrupt distances from the counted state

enum : uint32_t {
  kResetAtTarget = 1u << 3,
  kIrqAtTarget = 1u << 4,
  kIrqAtWrap = 1u << 5,
  kRepeat = 1u << 6,
  kToggle = 1u << 7,
  kIrqRequest = 1u << 10,  // 0 while requested
  kReachedTarget = 1u << 11,
  kReachedWrap = 1u << 12,
};

// Cycles per step of the clock the mode selects.
uint32_t prescaler_of(int n, uint32_t mode) {
  switch (n) {
    case 0: return (mode & 0x100u) ? 5u : 1u;
    case 1: return (mode & 0x100u) ? 2146u : 1u;
    default: return (mode & 0x200u) ? 8u : 1u;
  }
}

inline uint32_t prescaler(int n) { return s_prescale[n]; }

void set_mode(int n, uint32_t mode) {
  timers[n].mode = mode;
  s_prescale[n] = prescaler_of(n, mode);
}

// Steps to the target; a count sitting on it is a whole turn away.
inline uint32_t distance_to_target(const Counter& t) {
  const uint32_t d = uint16_t(t.target - t.count);
  return d == 0 ? 0x10000u : d;
}

void irq_event(int n) {
  Counter& t = timers[n];
  ++g_timer_irq_fired[n];
  const uint32_t line = PSX_IRQ_TIMER0 + uint32_t(n);
  if (!(t.mode & kToggle)) {
    t.mode &= ~kIrqRequest;
    psx_irq_raise(line, uint32_t(n));
    t.mode |= kIrqRequest;
  } else {
    t.toggle ^= 1u;
    if (t.toggle) {
      t.mode &= ~kIrqRequest;
      psx_irq_raise(line, uint32_t(n));
    } else {
      t.mode |= kIrqRequest;
    }
  }
  if (!(t.mode & kRepeat)) t.mode &= ~(kIrqAtTarget | kIrqAtWrap | kRepeat);
  event_ring_record_aux(EVENT_RING_DEQ, 0x18 + n, t.count);
}

// s steps of counter n under the target and wrap rules; at most two passes
// per turn of the counter.
__attribute__((noinline)) void count_steps_to_events(int n, uint32_t s) {
  Counter& t = timers[n];
  while (s > 0) {
    const uint32_t to_target = distance_to_target(t);
    const uint32_t to_wrap = 0x10000u - t.count;
    uint32_t f = s;
    if (f > to_target) f = to_target;
    if (f > to_wrap) f = to_wrap;
    t.count = uint16_t(t.count + f);
    if (f == to_target) {
      t.mode |= kReachedTarget;
      if (t.mode & kIrqAtTarget) irq_event(n);
      if (t.mode & kResetAtTarget) t.count = 0;
    }
    if (f == to_wrap) {
      t.mode |= kReachedWrap;
      if (t.mode & kIrqAtWrap) irq_event(n);
    }
    s -= f;
  }
}

inline void count_steps(int n, uint32_t s) {
  Counter& t = timers[n];
  // Most steps reach neither the target nor the wrap.
  if (s < 0x10000u - t.count && s < uint16_t(t.target - t.count)) {
    t.count = uint16_t(t.count + s);
    return;
  }
  count_steps_to_events(n, s);
}

// Counts c cycles on every counter, counters 0, 1, 2 in order.
void count_cycles(uint32_t cycles) {
  for (int n = 0; n < 3; ++n) {
    const uint32_t p = prescaler(n);
    uint32_t s = cycles;
    if (p > 1) {
      const uint64_t r = uint64_t(timer_frac[n]) + cycles;
      if (r < p) {  // the common single-cycle service step
        timer_frac[n] = uint32_t(r);
        continue;
      }
      s = uint32_t(r / p);
      timer_frac[n] = uint32_t(r % p);
    }
    count_steps(n, s);
  }
}

// Cycles from the counted state until s steps of counter n are due.
inline uint32_t cycles_for_steps(int n, uint32_t steps) {
  const uint32_t span = steps * prescaler(n);  // at most 0x10000 x 2,146
  return span > timer_frac[n] ? span - timer_frac[n] : 0;
}

// After the counted state changed: the distances from it and the slack.
void rearm() {
  uint32_t slack = kNone;
  for (int n = 0; n < 3; ++n) {
    const Counter& t = timers[n];
    const uint32_t to_wrap = 0x10000u - t.count;
    const uint32_t to_target = distance_to_target(t);
    const uint32_t first = cycles_for_steps(n, to_target < to_wrap ? to_target : to_wrap);
    if (first < slack) slack = first;
    uint32_t irq = kNone;
    if (t.mode & (kIrqAtTarget | kIrqAtWrap)) {
      uint32_t steps = to_wrap;
      if (t.mode & kIrqAtTarget) steps = (t.mode & kIrqAtWrap) && to_wrap < to_target ? to_wrap : to_target;
      irq = cycles_for_steps(n, steps);
    }
    s_irq_in[n] = irq;
  }
  s_pending = 0;
  s_slack = slack;
}

// Counter n and its remainder as they stand, the noted cycles included.
Counter current(int n, uint32_t* frac) {
  Counter t = timers[n];
  const uint64_t r = uint64_t(timer_frac[n]) + s_pending;
  const uint32_t p = prescaler(n);
  t.count = uint16_t(t.count + r / p);
  *frac = uint32_t(r % p);
  return t;
}

// Counts the noted cycles.
inline void settle() {
  if (s_pending == 0) return;
  count_cycles(s_pending);
  rearm();
}

inline bool decode(uint32_t address, int* n, uint32_t* reg) {
  if (address < kBase || address > kEnd) return false;
  *n = int((address - kBase) >> 4);
  *reg = address & 0xFu;
  return true;
}

}  // namespace

extern "C" {

void timers_init(void) {
  std::memset(timers, 0, sizeof timers);
  std::memset(timer_frac, 0, sizeof timer_frac);
  for (int n = 0; n < 3; ++n) set_mode(n, 0);
  rearm();
}

uint32_t timers_read(uint32_t address) {
  int n;
  uint32_t reg;
  if (!decode(address, &n, &reg)) return 0;
  settle();
  Counter& t = timers[n];
  switch (reg) {
    case 0: return t.count;
    case 4: {
      const uint32_t v = t.mode;
      t.mode &= ~(kReachedTarget | kReachedWrap);
      return v;
    }
    case 8: return t.target;
    default: return 0;
  }
}

void timers_write(uint32_t address, uint32_t value) {
  int n;
  uint32_t reg;
  if (!decode(address, &n, &reg)) return;
  settle();
  Counter& t = timers[n];
  switch (reg) {
    case 0: t.count = uint16_t(value); break;
    case 4:
      set_mode(n, (value & 0x3FFu) | kIrqRequest);
      t.count = 0;
      t.toggle = 0;
      timer_frac[n] = 0;
      event_ring_record_aux(EVENT_RING_ENQ, 0x18 + n, t.target);
      break;
    case 8: t.target = uint16_t(value); break;
    default: return;
  }
  rearm();
}

void timers_advance(uint32_t cycles) {
  if (cycles < s_slack) {
    s_slack -= cycles;
    s_pending += cycles;
    return;
  }
  // A target or the wrap is reached: everything is counted, in one step as
  // the service gave it after the noted ones.
  if (s_pending != 0) count_cycles(s_pending);
  count_cycles(cycles);
  rearm();
}

uint32_t timers_cycles_to_irq(uint32_t i_mask) {
  uint32_t best = kNone;
  for (int n = 0; n < 3; ++n) {
    if (!(i_mask & (1u << (4 + n))) || s_irq_in[n] == kNone) continue;
    const uint32_t c = s_irq_in[n] - s_pending;
    if (c < best) best = c;
  }
  return best;
}

uint32_t timers_prescaler_of(int counter, uint32_t mode) { return prescaler_of(counter, mode); }

void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]) {
  for (int n = 0; n < 3; ++n) {
    const Counter t = current(n, &remainders[n]);
    counts[n] = t.count;
    modes[n] = t.mode;
    targets[n] = t.target;
    toggles[n] = t.toggle;
  }
}

void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]) {
  for (int n = 0; n < 3; ++n) {
    timers[n].count = counts[n];
    set_mode(n, modes[n]);
    timers[n].target = targets[n];
    timers[n].toggle = toggles[n];
    timer_frac[n] = remainders[n];
  }
  rearm();  // the noted cycles belonged to the state replaced
}

void timers_get_debug(int index, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irq_events) {
  if (index < 0 || index > 2) return;
  uint32_t frac;
  const Counter t = current(index, &frac);
  if (count) *count = t.count;
  if (target) *target = t.target;
  if (mode) *mode = t.mode;
  if (irq_events) *irq_events = g_timer_irq_fired[index];
}

void timers_tick(uint32_t n) {
  settle();
  if (timers[1].mode & 0x100u) count_steps(1, 263);
  if (!(timers[0].mode & 0x100u)) count_steps(0, n);
  if (!(timers[1].mode & 0x100u)) count_steps(1, n);
  count_steps(2, (timers[2].mode & 0x200u) ? n / 8 : n);
  rearm();
}

}  // extern "C"
