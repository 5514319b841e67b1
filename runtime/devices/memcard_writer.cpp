// The card writer thread: whole-image write-backs off the emulation thread,
// coalesced per slot.
#include "runtime/devices/memcard_writer.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/fileio.h"
#include "platform/psx_log.h"
#include "runtime/devices/memcard.h"

namespace {

struct WriterSlot {
  uint8_t image[MEMCARD_SIZE];
  char path[MEMCARD_PATH_MAX + 1];
  uint64_t handed;   // sectors and images handed over so far
  uint64_t written;  // how many of them the file holds
  bool pending;      // a write-back is asked for
  bool busy;         // a write-back of this slot is in flight
  bool failing;      // the failure of this streak is logged
};

// Plain pthread objects: no destructor runs at exit while the writer waits.
pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_work = PTHREAD_COND_INITIALIZER;
pthread_cond_t s_done = PTHREAD_COND_INITIALIZER;
pthread_once_t s_fork_once = PTHREAD_ONCE_INIT;
WriterSlot s_slots[2];
bool s_started = false;
int s_next = 0;                 // round robin between the slots
uint8_t s_snapshot[MEMCARD_SIZE];  // the image being written; one job at a time
std::atomic<int> s_failure_news{0};  // bit per slot: a failing streak began, not yet taken
bool s_held_for_tests = false;     // write-backs wait before their file write

inline bool slot_ok(int slot) { return slot == 0 || slot == 1; }
inline bool dirty(const WriterSlot& w) { return w.path[0] && w.handed != w.written; }

int next_pending() {
  for (int i = 0; i < 2; ++i) {
    const int s = (s_next + i) & 1;
    if (s_slots[s].pending) {
      s_next = s ^ 1;
      return s;
    }
  }
  return -1;
}

// One write-back of slot, entered and left with the lock held; the lock is
// let go while the file is written.
void run_job(int slot) {
  WriterSlot& w = s_slots[slot];
  w.pending = false;
  w.busy = true;
  std::memcpy(s_snapshot, w.image, MEMCARD_SIZE);
  const std::string path = w.path;
  const uint64_t upto = w.handed;
  while (s_held_for_tests) pthread_cond_wait(&s_work, &s_lock);
  pthread_mutex_unlock(&s_lock);
  std::string why;
  const bool ok = platform::write_file_atomic(path, s_snapshot, MEMCARD_SIZE, &why, platform::kWriteRefuseUnwritable);
  pthread_mutex_lock(&s_lock);
  if (ok) {
    if (upto > w.written) w.written = upto;
    w.failing = false;
  } else if (!w.failing) {
    w.failing = true;
    s_failure_news.fetch_or(1 << slot, std::memory_order_relaxed);
    pthread_mutex_unlock(&s_lock);
    psx_log_warning("memcard: card %d: write-back failed, the card's changes are kept in memory: %s\n", slot + 1,
                    why.c_str());
    pthread_mutex_lock(&s_lock);
  }
  w.busy = false;
  pthread_cond_broadcast(&s_done);
}

void* writer_main(void*) {
  pthread_mutex_lock(&s_lock);
  for (;;) {
    int slot;
    while ((slot = next_pending()) < 0) pthread_cond_wait(&s_work, &s_lock);
    run_job(slot);
  }
  return nullptr;
}

void fork_prepare() { pthread_mutex_lock(&s_lock); }
void fork_parent() { pthread_mutex_unlock(&s_lock); }
// The child has no writer: a write-back that was in flight never happens
// there, so it is asked for again.
void fork_child() {
  pthread_mutex_init(&s_lock, nullptr);
  pthread_cond_init(&s_work, nullptr);
  pthread_cond_init(&s_done, nullptr);
  s_started = false;
  for (WriterSlot& w : s_slots) {
    if (w.busy) w.pending = true;
    w.busy = false;
  }
}
void register_fork_handlers() { pthread_atfork(fork_prepare, fork_parent, fork_child); }

// Starts the writer (lock held). Signals sent to the process are left to
// the other threads; faults of its own still reach the crash handlers.
bool ensure_writer() {
  if (s_started) return true;
  pthread_once(&s_fork_once, register_fork_handlers);
  sigset_t all, old;
  sigfillset(&all);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, sig);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  s_started = pthread_create(&thread, &attr, writer_main, nullptr) == 0;
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  static bool s_warned = false;
  if (s_started) {
    pthread_setname_np(thread, "card-writer");
  } else if (!s_warned) {
    s_warned = true;
    psx_log_warning("memcard: no card writer thread; cards are written back when flushed\n");
  }
  return s_started;
}

void wait_idle(int slot) {
  while (s_slots[slot].busy) pthread_cond_wait(&s_done, &s_lock);
}

}  // namespace

extern "C" {

void memcard_writer_reset(int slot, const char* path, const uint8_t* image, int is_dirty) {
  if (!slot_ok(slot)) return;
  pthread_mutex_lock(&s_lock);
  wait_idle(slot);
  WriterSlot& w = s_slots[slot];
  w.pending = false;
  w.failing = false;
  w.written = w.handed;
  if (path && *path && image && std::strlen(path) <= MEMCARD_PATH_MAX) {
    std::strcpy(w.path, path);
    std::memcpy(w.image, image, MEMCARD_SIZE);
    if (is_dirty) ++w.handed;
  } else {
    w.path[0] = '\0';
  }
  pthread_mutex_unlock(&s_lock);
}

int memcard_writer_take_failures(void) {
  // Read first: every frame asks, and almost always nothing is there.
  if (s_failure_news.load(std::memory_order_relaxed) == 0) return 0;
  return s_failure_news.exchange(0, std::memory_order_relaxed);
}

void memcard_writer_put_sector(int slot, int sector, const uint8_t* data) {
  if (!slot_ok(slot) || sector < 0 || sector >= MEMCARD_SECTOR_COUNT) return;
  pthread_mutex_lock(&s_lock);
  WriterSlot& w = s_slots[slot];
  if (w.path[0]) {
    std::memcpy(w.image + sector * MEMCARD_SECTOR_SIZE, data, MEMCARD_SECTOR_SIZE);
    ++w.handed;
  }
  pthread_mutex_unlock(&s_lock);
}

void memcard_writer_request(int slot) {
  if (!slot_ok(slot)) return;
  pthread_mutex_lock(&s_lock);
  if (dirty(s_slots[slot])) {
    s_slots[slot].pending = true;
    if (ensure_writer()) pthread_cond_signal(&s_work);
  }
  pthread_mutex_unlock(&s_lock);
}

int memcard_writer_flush(int slot) {
  if (!slot_ok(slot)) return -1;
  pthread_mutex_lock(&s_lock);
  WriterSlot& w = s_slots[slot];
  if (dirty(w)) {
    w.pending = true;
    if (ensure_writer()) {
      pthread_cond_signal(&s_work);
      while (w.pending || w.busy) pthread_cond_wait(&s_done, &s_lock);
    } else {
      run_job(slot);
    }
  }
  const int result = dirty(w) ? -1 : 0;
  pthread_mutex_unlock(&s_lock);
  return result;
}

void memcard_writer_hold_for_tests(int hold) {
  pthread_mutex_lock(&s_lock);
  s_held_for_tests = hold != 0;
  pthread_cond_broadcast(&s_work);
  pthread_mutex_unlock(&s_lock);
}

int memcard_writer_dirty(int slot) {
  if (!slot_ok(slot)) return 0;
  pthread_mutex_lock(&s_lock);
  const int d = dirty(s_slots[slot]) ? 1 : 0;
  pthread_mutex_unlock(&s_lock);
  return d;
}

}  // extern "C"
