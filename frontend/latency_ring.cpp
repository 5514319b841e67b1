/*
 * Records each host frame's stamps in a fixed ring and turns them into JSON on request. Opening a
 * frame claims the next slot, and later marks go to whichever frame was opened last, so a mark
 * belongs before the next frame begins. The ever-growing head count numbers the frames, and its
 * remainder picks the slot. Readers compare the number stored in a slot with the one they want,
 * which is how overwritten frames are left out.
 */
#include "frontend/latency_ring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "runtime/interp/text_append.h"

namespace {

// A stamp of 0 means it was not taken; frame is the number of the frame occupying the slot.
struct Entry {
  uint64_t input, paced, swap_begin, swap_end, frame;
};

Entry* s_ring = nullptr;  // allocated with the first frame
uint64_t s_head = 0;
char s_backend[16] = "?";
int s_present_mode = 1;

Entry* newest() { return s_head ? &s_ring[(s_head - 1) % LATENCY_RING_FRAMES] : nullptr; }

// Frames 4,096 apart share a slot: once frame 4101 is stored in slot 5, frame 5 is no longer held.
bool holds(uint64_t n) { return s_ring && s_ring[n % LATENCY_RING_FRAMES].frame == n; }

double to_us(uint64_t ticks) {
  const uint64_t f = platform_perf_frequency();
  return f ? static_cast<double>(ticks) * 1e6 / static_cast<double>(f) : static_cast<double>(ticks) * 1e6;
}

// The comparison keeps the unsigned subtraction from wrapping: a window of 240 starts at 760 when
// 1,000 frames were opened, but at 0 when only 100 were.
uint64_t first_frame(int window) {
  const uint64_t n = static_cast<uint64_t>(window);
  return s_head > n ? s_head - n : 0;
}

struct Series {
  const char* name;
  double mean, min, max, p50, p95;
  int n;
};

// One series over the window: later - earlier of each frame whose two
// stamps were taken in order.
template <typename Pick>
Series series(const char* name, uint64_t from, Pick pick) {
  // Static because 4,096 doubles take 32 KiB of stack. Each call overwrites it, so calls must not
  // overlap.
  static double samples[LATENCY_RING_FRAMES];
  int n = 0;
  for (uint64_t f = from; f < s_head && n < LATENCY_RING_FRAMES; ++f) {
    if (!holds(f)) continue;
    uint64_t a = 0, b = 0;
    // Skips stamps not taken, and pairs in reverse order, whose unsigned difference would wrap to
    // a huge value.
    if (!pick(f, &a, &b) || a == 0 || b == 0 || b < a) continue;
    samples[n++] = to_us(b - a);
  }
  Series s{name, 0, 0, 0, 0, 0, n};
  if (n == 0) return s;
  std::qsort(samples, static_cast<size_t>(n), sizeof(double),
             [](const void* x, const void* y) { return dcmp(static_cast<const double*>(x), static_cast<const double*>(y)); });
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += samples[i];
  s.mean = sum / n;
  s.min = samples[0];
  s.max = samples[n - 1];
  // Picks a sorted sample without interpolation: with 10 samples p50 is index 5 and p95 index 9.
  // Truncation keeps the index below n.
  s.p50 = samples[static_cast<int>(0.5 * n)];
  s.p95 = samples[static_cast<int>(0.95 * n)];
  return s;
}

}  // namespace

extern "C" {

uint64_t latency_ring_frame_begin(void) {
  if (!s_ring) {
    s_ring = static_cast<Entry*>(std::calloc(LATENCY_RING_FRAMES, sizeof(Entry)));
    // Without memory the head stays 0, so later marks find no frame, and the next call tries the
    // allocation again.
    if (!s_ring) return 0;
    // Frame 0's entry must not look like it holds frame 0 before it does.
    for (uint64_t i = 0; i < LATENCY_RING_FRAMES; ++i) s_ring[i].frame = ~0ull;
  }
  Entry& e = s_ring[s_head % LATENCY_RING_FRAMES];
  // The zeros also wipe the marks of the frame that used this slot before.
  e = Entry{platform_perf_counter(), 0, 0, 0, s_head};
  ++s_head;
  return e.input;
}

void latency_ring_restamp_input(void) {
  if (Entry* e = newest()) e->input = platform_perf_counter();
}

void latency_ring_mark(int mark) {
  Entry* e = newest();
  if (!e) return;
  switch (mark) {
    case 1: e->paced = platform_perf_counter(); break;
    case 2: e->swap_begin = platform_perf_counter(); break;
    case 3: e->swap_end = platform_perf_counter(); break;
    default: break;
  }
}

void latency_ring_set_backend(const char* name) {
  if (!name) return;
  std::strncpy(s_backend, name, sizeof s_backend - 1);
  s_backend[sizeof s_backend - 1] = '\0';
}

void latency_ring_set_present_mode(int swap_interval) { s_present_mode = swap_interval; }

int dcmp(const double* a, const double* b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }

int latency_ring_summary_json(char* buf, int size, int window) {
  const uint64_t from = first_frame(window > 0 ? window : 240);
  const Series all[4] = {
      series("frame_period", from,
             [](uint64_t f, uint64_t* a, uint64_t* b) {
               // The period needs the previous frame's input stamp, which is absent for frame 0 or
               // when that slot has been overwritten.
               if (f == 0 || !holds(f - 1)) return false;
               *a = s_ring[(f - 1) % LATENCY_RING_FRAMES].input;
               *b = s_ring[f % LATENCY_RING_FRAMES].input;
               return true;
             }),
      series("input_to_swap", from,
             [](uint64_t f, uint64_t* a, uint64_t* b) {
               *a = s_ring[f % LATENCY_RING_FRAMES].input;
               *b = s_ring[f % LATENCY_RING_FRAMES].swap_begin;
               return true;
             }),
      series("swap_block", from,
             [](uint64_t f, uint64_t* a, uint64_t* b) {
               *a = s_ring[f % LATENCY_RING_FRAMES].swap_begin;
               *b = s_ring[f % LATENCY_RING_FRAMES].swap_end;
               return true;
             }),
      series("input_to_paced", from,
             [](uint64_t f, uint64_t* a, uint64_t* b) {
               *a = s_ring[f % LATENCY_RING_FRAMES].input;
               *b = s_ring[f % LATENCY_RING_FRAMES].paced;
               return true;
             }),
  };
  psx_interp::TextAppender out(buf, size);
  out.add("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend, s_present_mode,
          static_cast<unsigned long long>(s_head));
  for (int i = 0; i < 4; ++i) {
    const Series& s = all[i];
    out.add("%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
            i ? "," : "", s.name, s.mean, s.min, s.max, s.p50, s.p95, s.n);
  }
  out.add("}");
  return out.length();
}

int latency_ring_dump_json(char* buf, int size, int count) {
  psx_interp::TextAppender out(buf, size);
  out.add("[");
  const uint64_t from = first_frame(count > 0 ? count : 120);
  uint64_t base = 0;
  bool first = true;
  for (uint64_t f = from; f < s_head; ++f) {
    if (!holds(f)) continue;
    // Ends the list early when fewer than 128 bytes remain, leaving out later frames and keeping
    // room for the closing bracket.
    if (size - out.length() < 128) break;
    const Entry& e = s_ring[f % LATENCY_RING_FRAMES];
    if (first) base = e.input;
    // Stamps not taken print as -1.0. Those before the base are subtracted the other way round and
    // negated, because the unsigned difference would wrap. The base is captured by value, so it
    // has to be set before this line.
    auto rel = [base](uint64_t t) { return t ? (t >= base ? to_us(t - base) : -to_us(base - t)) : -1.0; };
    out.add("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}", first ? "" : ",",
            static_cast<unsigned long long>(f), rel(e.input), rel(e.paced), rel(e.swap_begin), rel(e.swap_end));
    first = false;
  }
  out.add("]");
  return out.length();
}

}  // extern "C"
