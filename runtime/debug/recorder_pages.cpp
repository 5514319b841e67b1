#include "runtime/debug/recorder_pages.h"

#include <atomic>

#include "platform/pages.h"
#include "platform/thread.h"
#include "runtime/core/psx_switch.h"

namespace {

constexpr uint64_t kChunk = RECORDER_PAGES_CHUNK;
constexpr int kSlots = 16;

// One ring the service thread keeps ahead of its writer: bytes [0, want)
// are asked for, [0, done) faulted in. Slots are filled once and never
// reused; the writers touch only want and the bell, so a child process
// after fork (without this thread) simply faults its pages itself.
struct Slot {
  std::atomic<uint8_t*> base{nullptr};
  uint64_t bytes = 0;
  std::atomic<uint64_t> want{0};
  std::atomic<uint64_t> done{0};
};

Slot s_slots[kSlots];
std::atomic<int> s_slot_count{0};
std::atomic<uint32_t> s_bell{0};
std::atomic<bool> s_started{false};
int s_off = -1;

void service(void*) {
  for (;;) {
    const uint32_t seen = s_bell.load(std::memory_order_acquire);
    const int n = s_slot_count.load(std::memory_order_acquire);
    for (int i = 0; i < n && i < kSlots; ++i) {
      Slot& s = s_slots[i];
      uint8_t* base = s.base.load(std::memory_order_acquire);
      if (!base) continue;
      const uint64_t done = s.done.load(std::memory_order_relaxed);
      const uint64_t want = s.want.load(std::memory_order_acquire);
      if (done >= want) continue;
      platform_pages_populate(base + done, want - done);
      s.done.store(want, std::memory_order_release);
    }
    s_bell.wait(seen, std::memory_order_acquire);
  }
}

void ring_bell() {
  s_bell.fetch_add(1, std::memory_order_release);
  s_bell.notify_one();
}

// Asks for the ring's bytes up to end (kept within the ring, never less
// than asked before).
void ask(const RecorderAhead* a, uint64_t end) {
  if (a->slot < 0) return;
  Slot& s = s_slots[a->slot];
  if (end > s.bytes) end = s.bytes;
  if (end <= s.want.load(std::memory_order_relaxed)) return;
  s.want.store(end, std::memory_order_release);
  ring_bell();
}

// First element index past the next half-chunk boundary after byte offset.
uint64_t next_report(const RecorderAhead* a, uint64_t offset) {
  constexpr uint64_t kHalf = kChunk / 2;
  const uint64_t boundary = (offset / kHalf + 1) * kHalf;
  const uint64_t index = (boundary + a->elem - 1) / a->elem;
  return index < a->count ? index : UINT64_MAX;
}

}  // namespace

extern "C" {

int recorder_pages_off(void) { return psx_switch(&s_off, PSX_SW_FLAG, "PSX_BENCH_NO_RECORDERS"); }

void* recorder_pages_alloc(RecorderAhead* ahead, uint64_t count, uint32_t elem) {
  ahead->next = UINT64_MAX;
  ahead->count = count;
  ahead->elem = elem;
  ahead->slot = -1;
  if (recorder_pages_off() || count == 0 || elem == 0) return nullptr;
  const uint64_t bytes = count * elem;
  auto* base = static_cast<uint8_t*>(platform_pages_alloc_huge(bytes));
  if (!base) return nullptr;
  const int i = s_slot_count.fetch_add(1, std::memory_order_acq_rel);
  if (i >= kSlots) return base;  // recorded all the same, its pages fault on first use
  s_slots[i].bytes = bytes;
  s_slots[i].base.store(base, std::memory_order_release);
  ahead->slot = i;
  bool expected = false;
  if (s_started.compare_exchange_strong(expected, true))
    platform_thread_start_detached("psx-rec-pages", service, nullptr);
  // The first chunk now, the rest as the writer gets there.
  ask(ahead, kChunk);
  ahead->next = next_report(ahead, 0);
  return base;
}

void recorder_pages_note_slow(RecorderAhead* ahead, uint64_t index) {
  // A chunk ahead of the writer, asked for every half chunk: the service
  // thread has at least half a chunk's writing time to fault it in.
  const uint64_t offset = index * ahead->elem;
  ask(ahead, offset + kChunk);
  ahead->next = next_report(ahead, offset);
}

int recorder_pages_settle_for_tests(void) {
  for (int tries = 0; tries < 5000; ++tries) {
    bool settled = true;
    const int n = s_slot_count.load(std::memory_order_acquire);
    for (int i = 0; i < n && i < kSlots; ++i)
      if (s_slots[i].done.load(std::memory_order_acquire) < s_slots[i].want.load(std::memory_order_acquire))
        settled = false;
    if (settled) return 1;
    platform_thread_sleep_ms(1);
  }
  return 0;
}

}  // extern "C"
