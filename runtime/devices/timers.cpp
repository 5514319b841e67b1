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
}

uint32_t timers_read(uint32_t address) {
  int n;
  uint32_t reg;
  if (!decode(address, &n, &reg)) return 0;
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
    default: break;
  }
}

void timers_advance(uint32_t cycles) {
  if (cycles == 0) return;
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

uint32_t timers_cycles_to_irq(uint32_t i_mask) {
  uint32_t best = kNone;
  for (int n = 0; n < 3; ++n) {
    const Counter& t = timers[n];
    if (!(i_mask & (1u << (4 + n))) || !(t.mode & (kIrqAtTarget | kIrqAtWrap))) continue;
    uint32_t steps = 0x10000u - t.count;
    if (t.mode & kIrqAtTarget) {
      const uint32_t d = distance_to_target(t);
      steps = (t.mode & kIrqAtWrap) && steps < d ? steps : d;
    }
    const uint32_t span = steps * prescaler(n);  // at most 0x10000 x 2,146
    const uint32_t c = span > timer_frac[n] ? span - timer_frac[n] : 0;
    if (c < best) best = c;
  }
  return best;
}

uint32_t timers_prescaler_of(int counter, uint32_t mode) { return prescaler_of(counter, mode); }

void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]) {
  for (int n = 0; n < 3; ++n) {
    counts[n] = timers[n].count;
    modes[n] = timers[n].mode;
    targets[n] = timers[n].target;
    toggles[n] = timers[n].toggle;
    remainders[n] = timer_frac[n];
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
}

void timers_get_debug(int index, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irq_events) {
  if (index < 0 || index > 2) return;
  const Counter& t = timers[index];
  if (count) *count = t.count;
  if (target) *target = t.target;
  if (mode) *mode = t.mode;
  if (irq_events) *irq_events = g_timer_irq_fired[index];
}

void timers_tick(uint32_t n) {
  if (timers[1].mode & 0x100u) count_steps(1, 263);
  if (!(timers[0].mode & 0x100u)) count_steps(0, n);
  if (!(timers[1].mode & 0x100u)) count_steps(1, n);
  count_steps(2, (timers[2].mode & 0x200u) ? n / 8 : n);
}

}  // extern "C"
