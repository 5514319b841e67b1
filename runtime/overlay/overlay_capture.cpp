/*
 * Records DMA blocks and saves executed overlay code before a new transfer covers it.
 * overlay_capture_on_dma fills the record table and makes capture active; until then
 * overlay_capture_before_dma and the synchronous writes do nothing. Once active,
 * overlay_capture_before_dma looks for execution marks in the affected pages, hands a
 * CaptureSnapshot to the writer thread and then clears the marks. The queue, stop flag and thread
 * handle are guarded by s_preserve_mutex, while the record table has no lock.
 */
#include "runtime/overlay/overlay_capture.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "runtime/core/fntrace.h"
#include "platform/hash.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_capture_file.h"
#include "runtime/overlay/overlay_loader.h"

namespace psx_overlay {

namespace {

// Snapshot numbers are unique across threads: the newest is the latest file.
std::atomic<uint64_t> s_snapshot_seq{0};

constexpr uint32_t kRamSize = 0x200000;
// One bit per 4-byte word of RAM: 0x200000 / 4 = 524288 bits, or 65536 bytes.
constexpr uint32_t kBitmapBytes = 65536;
constexpr int kMaxEntries = 4096;
constexpr size_t kPathLimit = 768;

struct DmaCaptureEntry {
  uint32_t dest;
  uint32_t length;
  uint8_t* copy;
};

char s_capture_path[kPathLimit];
int s_enabled = 0;
uint8_t s_active = 0;
int s_count = 0;
DmaCaptureEntry s_entries[kMaxEntries];

// The preserve writer: a FIFO of snapshots written in order.
struct PreserveJob {
  CaptureSnapshot* snap;
  PreserveJob* next;
  uint32_t failures;
};
// Never destroyed: the writer may still wait on them while the process exits.
std::mutex& s_preserve_mutex = *new std::mutex;
std::condition_variable& s_preserve_cond = *new std::condition_variable;
SDL_Thread* s_preserve_thread = nullptr;
bool s_preserve_stop = false;
PreserveJob* s_preserve_head = nullptr;
PreserveJob* s_preserve_tail = nullptr;

uint32_t word_count() { return static_cast<uint32_t>(dirty_ram_get_bitmap_word_count()); }

// One 32-bit element covers 128 bytes, so offset 0x10084 is element 0x201, bit 1.
void clear_word_bits(uint32_t* bits, uint32_t lo, uint32_t hi) {
  for (uint32_t off = lo; off < hi; off += 4) bits[off >> 7] &= ~(1u << ((off >> 2) & 31));
}

void enqueue_locked(PreserveJob* job) {
  job->next = nullptr;
  if (s_preserve_tail) {
    s_preserve_tail->next = job;
  } else {
    s_preserve_head = job;
  }
  s_preserve_tail = job;
}

int preserve_write_thread_main(void*) {
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
  for (;;) {
    PreserveJob* job;
    {
      std::unique_lock<std::mutex> lock(s_preserve_mutex);
      // A stop request ends the thread only once the queue is empty, so waiting jobs still get
      // their attempts.
      s_preserve_cond.wait(lock, [] { return s_preserve_head != nullptr || s_preserve_stop; });
      if (s_preserve_head == nullptr) return 0;
      job = s_preserve_head;
      s_preserve_head = job->next;
      // Otherwise the tail would keep pointing at a job about to be deleted, and the next enqueue
      // would write through it.
      if (s_preserve_head == nullptr) s_preserve_tail = nullptr;
    }
    CaptureSnapshot* s = job->snap;
    s->result = write_and_commit_snapshot(s->word_count, s->pages, s->dispatch_bits, s->exec_bits,
                                          s->ram, "preserve-outgoing", s->sequence);
    if (s->result != 0) {
      capture_snapshot_free(s);
      delete job;
      continue;
    }
    ++job->failures;
    uint32_t wait_ms;
    {
      std::lock_guard<std::mutex> lock(s_preserve_mutex);
      // Before a stop request a job is retried without limit; afterwards a fifth or later failure
      // drops it, so shutdown can finish.
      if (s_preserve_stop && job->failures > 4) {
        std::fprintf(stderr,
                     "psxbrenmark: ERROR: outgoing overlay snapshot could not be retained after "
                     "shutdown retries\n");
        capture_snapshot_free(s);
        delete job;
        continue;
      }
      // Newer jobs may now be written first. The job keeps its sequence number, which stops a late
      // retry from replacing a newer latest file.
      enqueue_locked(job);
      // Waits 100, 200 and 300 ms after the first three failures, then 1000 ms; the sleep delays
      // the other jobs too.
      wait_ms = job->failures < 4 ? job->failures * 100 : 1000;
    }
    platform_sleep_ms(wait_ms);
  }
}

bool path_fits(const char* path) {
  size_t len = std::strlen(path);
  if (len >= kPathLimit) {
    std::fprintf(stderr, "psxbrenmark: overlay capture path is too long (%zu bytes)\n", len);
    return false;
  }
  return true;
}

void store_path(const char* path) {
  std::memcpy(s_capture_path, path, std::strlen(path) + 1);
  capture_file_set_path(s_capture_path);
}

}  // namespace

// A page is judged by 32 elements of exec_bits (32 x 32 words x 4 bytes = 4096). For [0x10000,
// 0x12000) it tests pages 16 and 17, and 15 to 18 when widening; a neighbour is also selected only
// if it holds marks.
void capture_executed_pages(uint32_t* pages, uint32_t words, const uint32_t* exec_bits, uint32_t start,
                            uint32_t end, int widen) {
  std::memset(pages, 0, words * sizeof(uint32_t));
  if (end <= start) return;
  uint32_t last = ((end < kRamSize ? end : kRamSize) - 1) / 4096;
  uint32_t first = start / 4096;
  if (widen && first != 0) --first;
  // With end up to 0x1FF000 the last page is at most 510 and can grow by one; above that it is
  // already 511, the final page of RAM.
  if (widen && end < 0x1FF001u) ++last;
  for (uint32_t p = first; p <= last && p < kRamSize / 4096; ++p) {
    bool any = false;
    for (uint32_t w = 0; w < 32 && !any; ++w) any = exec_bits[p * 32 + w] != 0;
    if (any && (p >> 5) < words) pages[p >> 5] |= 1u << (p & 31);
  }
}

// Copies the live RAM and marks, so it must run before the transfer and before the marks are
// cleared. Returns null when memory runs out; the null field defaults let a half-filled snapshot
// be freed normally.
CaptureSnapshot* capture_snapshot_create(uint32_t start, uint32_t end) {
  auto* s = new (std::nothrow) CaptureSnapshot;
  if (s == nullptr) return nullptr;
  const uint32_t words = word_count();
  s->ram = static_cast<uint8_t*>(std::malloc(kRamSize));
  s->dispatch_bits = static_cast<uint32_t*>(std::malloc(kBitmapBytes));
  s->exec_bits = static_cast<uint32_t*>(std::malloc(kBitmapBytes));
  s->pages = static_cast<uint32_t*>(std::malloc(words * sizeof(uint32_t)));
  if (!s->ram || !s->dispatch_bits || !s->exec_bits || !s->pages) {
    capture_snapshot_free(s);
    return nullptr;
  }
  std::memcpy(s->ram, memory_get_ram_ptr(), kRamSize);
  std::memcpy(s->dispatch_bits, g_dirty_ram_dispatch_pc_bitmap, kBitmapBytes);
  std::memcpy(s->exec_bits, g_dirty_ram_exec_pc_bitmap, kBitmapBytes);
  capture_executed_pages(s->pages, words, s->exec_bits, start, end, 1);
  s->word_count = words;
  s->sequence = ++s_snapshot_seq;
  return s;
}

void capture_snapshot_free(CaptureSnapshot* s) {
  if (s == nullptr) return;
  std::free(s->ram);
  std::free(s->dispatch_bits);
  std::free(s->exec_bits);
  std::free(s->pages);
  delete s;
}

bool preserve_writer_start() {
  std::lock_guard<std::mutex> lock(s_preserve_mutex);
  if (s_preserve_thread == nullptr) {
    // A flag left set by an earlier stop would make the new thread exit as soon as its queue is
    // empty.
    s_preserve_stop = false;
    s_preserve_thread = SDL_CreateThread(preserve_write_thread_main, "overlay-preserve-write", nullptr);
  }
  return s_preserve_thread != nullptr;
}

// On false the snapshot still belongs to the caller, which must free it.
bool preserve_writer_queue(CaptureSnapshot* snap) {
  if (!preserve_writer_start()) return false;
  auto* job = new (std::nothrow) PreserveJob{snap, nullptr, 0};
  if (job == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    enqueue_locked(job);
  }
  s_preserve_cond.notify_one();
  return true;
}

void preserve_writer_stop() {
  SDL_Thread* thread;
  {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    thread = s_preserve_thread;
    if (thread == nullptr) return;
    s_preserve_stop = true;
  }
  s_preserve_cond.notify_all();
  // Waits without the mutex, because the writer needs it to take its remaining jobs.
  SDL_WaitThread(thread, nullptr);
  std::lock_guard<std::mutex> lock(s_preserve_mutex);
  s_preserve_thread = nullptr;
}

}  // namespace psx_overlay

using namespace psx_overlay;

extern "C" int overlay_capture_set_path(const char* path) {
  if (path == nullptr || !*path) path = "overlay_captures.json";
  if (!path_fits(path)) return 0;
  store_path(path);
  preserve_writer_start();
  return 1;
}

namespace {

int set_folder(const char* folder) {
  // An overlong folder is cut to 799 characters, which path_fits still refuses. The file name adds
  // 22, so the longest folder accepted has 745.
  char path[kPathLimit + 32];
  std::snprintf(path, sizeof path, "%s/overlay_captures.json", folder ? folder : ".");
  if (!path_fits(path)) return 0;
  store_path(path);
  return preserve_writer_start() ? 1 : 0;
}

}  // namespace

extern "C" int overlay_capture_init(const char* folder) { return set_folder(folder); }
extern "C" int overlay_capture_set_out_dir(const char* folder) { return set_folder(folder); }

// Gates the two DMA hooks only: records stay, and synchronous writes keep working once capture is
// active.
extern "C" void overlay_capture_set_enabled(int on) { s_enabled = on ? 1 : 0; }

extern "C" const char* overlay_capture_path(void) { return s_capture_path; }

extern "C" int overlay_capture_active(void) { return s_active; }

// Records are matched by exact start address. An identical block returns early, so the loader is
// asked only about new or changed data.
extern "C" void overlay_capture_on_dma(uint32_t dest, uint32_t bytes, const uint8_t* data) {
  if (bytes == 0 || !s_enabled || data == nullptr) return;
  if (!s_active) {
    if (!fntrace_is_game_started()) return;
    s_active = 1;
  }
  for (int i = 0; i < s_count; ++i) {
    DmaCaptureEntry& e = s_entries[i];
    if (e.dest != dest) continue;
    if (e.length == bytes && std::memcmp(e.copy, data, bytes) == 0) return;
    // The new copy is made before the old one is freed, so a failed allocation leaves the old
    // record whole.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
    if (copy == nullptr) return;
    std::memcpy(copy, data, bytes);
    std::free(e.copy);
    e.copy = copy;
    e.length = bytes;
    overlay_loader_check_cache(dest, bytes, data);
    return;
  }
  // A full table still updates known destinations but ignores new ones.
  if (s_count >= kMaxEntries) return;
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
  if (copy == nullptr) return;
  std::memcpy(copy, data, bytes);
  s_entries[s_count++] = {dest, bytes, copy};
  overlay_loader_check_cache(dest, bytes, data);
}

// Marks are searched and cleared by whole pages. For addr 0x80010800 and n 0x1000, start is
// 0x10800, last 0x117FF, lo 0x10000 and hi 0x12000.
extern "C" void overlay_capture_before_dma(uint32_t addr, uint32_t n) {
  if (n == 0 || !s_enabled || !s_active) return;
  const uint32_t start = addr & 0x1FFFFFu;
  // last is inclusive and clipped to the end of RAM. The 64-bit sum catches lengths for which
  // start + n would wrap to a small value.
  const uint32_t last = static_cast<uint64_t>(start) + n > 0xFFFFFFFFull
                            ? 0x1FFFFFu
                            : (start + n < kRamSize ? start + n : kRamSize) - 1;
  const uint32_t lo = addr & 0x1FF000u;
  const uint32_t hi = (last & ~0xFFFu) + 0x1000u;
  bool executed = false;
  for (uint32_t off = lo; off < hi && !executed; off += 128) {
    executed = g_dirty_ram_exec_pc_bitmap[off >> 7] != 0;
  }
  if (!executed) return;

  bool queued = false;
  if (preserve_writer_start()) {
    CaptureSnapshot* snap = capture_snapshot_create(lo, hi);
    if (snap != nullptr) {
      queued = preserve_writer_queue(snap);
      if (!queued) capture_snapshot_free(snap);
    }
  }
  // With no snapshot queued, the live state is written here, before the transfer can change it.
  // The marks below are cleared even if this fails.
  if (!queued && overlay_capture_write_current("preserve-sync-fallback", lo, hi, 1) == 0) {
    std::fprintf(stderr,
                 "psxbrenmark: ERROR: could not preserve outgoing overlay evidence; discarding stale "
                 "epoch\n");
  }
  // The next overlay loaded here starts with clean marks.
  clear_word_bits(g_dirty_ram_exec_pc_bitmap, lo, hi);
  clear_word_bits(g_dirty_ram_dispatch_pc_bitmap, lo, hi);
  for (uint32_t p = start / 4096; p <= last / 4096; ++p) {
    g_dirty_ram_exec_page_bitmap[p >> 5] &= ~(1u << (p & 31));
  }
}

extern "C" int overlay_capture_count(void) { return s_count; }

// Gaps between records count as zero bytes, and a record running past the region is clipped: with
// offset 0x1000, size 0x100 and a record of 0x80 bytes at 0x10C0, room is 0x40. Returns 0 when the
// buffer cannot be allocated.
extern "C" uint32_t overlay_capture_get_region_crc(uint32_t offset, uint32_t size) {
  auto* buf = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (buf == nullptr) return 0;
  for (int i = 0; i < s_count; ++i) {
    const DmaCaptureEntry& e = s_entries[i];
    if (e.copy == nullptr || e.dest < offset || e.dest - offset >= size) continue;
    uint32_t room = offset + size - e.dest;
    std::memcpy(buf + (e.dest - offset), e.copy, e.length < room ? e.length : room);
  }
  uint32_t crc = crc32_compute(buf, size);
  std::free(buf);
  return crc;
}

// Passes the live bitmaps and RAM on without copying them, so they must not change until it
// returns.
extern "C" uint64_t overlay_capture_write_current(const char* reason, uint32_t start, uint32_t end, int widen) {
  if (!s_active) return 0;
  const uint32_t words = word_count();
  auto* pages = static_cast<uint32_t*>(std::calloc(words, sizeof(uint32_t)));
  if (pages == nullptr) return 0;
  capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, start, end, widen);
  uint64_t hash = write_and_commit_snapshot(words, pages, g_dirty_ram_dispatch_pc_bitmap,
                                            g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), reason,
                                            ++s_snapshot_seq);
  std::free(pages);
  return hash;
}

extern "C" uint64_t overlay_capture_write_json(void) {
  return overlay_capture_write_current("shutdown-or-manual", 0, kRamSize, 0);
}
