/*
 * Holds one requested path in a mutex-guarded slot, so a newer request overwrites an untaken one,
 * and taking it empties the slot. The outcome travels back without the lock, through two atomics:
 * present_shot_done stores the flag and then raises the counter with release order. A requester
 * must therefore load the counter before the flag to see the result that belongs to it.
 */
#include "frontend/present_shot.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "frontend/host_config.h"

namespace {
std::mutex s_present_shot_mtx;
char s_present_shot_path[PRESENT_SHOT_PATH_MAX];
bool s_present_shot_pending = false;
std::atomic<unsigned> s_present_shot_seq{0};
std::atomic<unsigned> s_present_shot_ok{0};
}  // namespace

extern "C" {

int present_shot_request(const char* path) {
  if (!path || !*path || g_headless) return 0;
  // A cut path would name another file.
  const size_t n = strnlen(path, PRESENT_SHOT_PATH_MAX);
  // The longest accepted path has 511 characters, so copying n + 1 bytes includes the NUL.
  if (n >= PRESENT_SHOT_PATH_MAX) return 0;
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  std::memcpy(s_present_shot_path, path, n + 1);
  s_present_shot_pending = true;
  return 1;
}

int present_shot_take(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  if (!s_present_shot_pending) return 0;
  const size_t n = strnlen(s_present_shot_path, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, s_present_shot_path, n);
  buffer[n] = '\0';
  s_present_shot_pending = false;
  return 1;
}

void present_shot_done(int ok) {
  s_present_shot_ok.store(ok ? 1u : 0u, std::memory_order_relaxed);
  s_present_shot_seq.fetch_add(1, std::memory_order_release);
}

unsigned present_shot_seq(void) { return s_present_shot_seq.load(std::memory_order_acquire); }
unsigned present_shot_ok(void) { return s_present_shot_ok.load(std::memory_order_relaxed); }

}  // extern "C"
