/*
 * Starts named pthreads that get an alternate signal stack before their function runs, samples the
 * call stack of one bound thread, and looks up code addresses with dladdr. To take a sample, the
 * caller numbers a request and signals the bound thread, whose handler records its own backtrace
 * in a shared buffer, stores the number as answered and posts a semaphore. The caller waits for
 * that post until a deadline. A mutex admits one sampler at a time, and
 * platform_thread_bind_sample_target has to run before a sample can be taken.
 */
#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Heap-allocated by start and owned by the new thread once pthread_create succeeds; after a
// failure start deletes it.
struct StartBlock {
  void (*fn)(void*);
  void* arg;
  char name[16];
};

void* thread_entry(void* p) {
  // Copied and freed first, so nothing is left to release if fn does not return.
  StartBlock block = *static_cast<StartBlock*>(p);
  delete static_cast<StartBlock*>(p);
  pthread_setname_np(pthread_self(), block.name);
  platform_thread_prepare_signals();
  block.fn(block.arg);
  return nullptr;
}

int start(pthread_t* out, const char* name, void (*fn)(void*), void* arg, bool detached) {
  auto* block = new StartBlock{fn, arg, {}};
  // The block starts zeroed and its last byte is not written, so a longer name is cut to 15
  // characters and stays terminated.
  std::strncpy(block->name, name ? name : "", sizeof block->name - 1);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t t;
  int rc = pthread_create(&t, &attr, thread_entry, block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete block;
    return 0;
  }
  if (out) *out = t;
  return 1;
}

thread_local bool t_altstack = false;

// ---- stack sampling -------------------------------------------------------
constexpr int kSampleMax = 128;
std::atomic<bool> s_target_bound{false};
pthread_t s_target;
int s_sample_signal = 0;
sem_t s_sample_done;
void* s_sample_addrs[kSampleMax];
volatile int s_sample_count = 0;
// A request is open while the two numbers differ. The release store of the answer makes the
// recorded addresses and count visible to the sampler that loads it with acquire.
std::atomic<uint32_t> s_sample_request{0};
std::atomic<uint32_t> s_sample_answer{0};
pthread_mutex_t s_sample_mutex = PTHREAD_MUTEX_INITIALIZER;

// Runs on the sampled thread. A signal delivered late answers the newest request, and the next
// signal then finds the numbers equal and does nothing.
void sample_handler(int, siginfo_t*, void*) {
  // The interrupted code may be about to read errno, so the handler puts it back.
  int saved = errno;
  uint32_t req = s_sample_request.load(std::memory_order_acquire);
  if (req != s_sample_answer.load(std::memory_order_relaxed)) {
    s_sample_count = backtrace(s_sample_addrs, kSampleMax);
    s_sample_answer.store(req, std::memory_order_release);
    sem_post(&s_sample_done);
  }
  errno = saved;
}

}  // namespace

extern "C" {

int platform_thread_start(PlatformThread* out, const char* name, void (*fn)(void*), void* arg) {
  pthread_t t;
  if (!start(&t, name, fn, arg, false)) return 0;
  *out = static_cast<PlatformThread>(t);
  return 1;
}

int platform_thread_start_detached(const char* name, void (*fn)(void*), void* arg) {
  return start(nullptr, name, fn, arg, true);
}

void platform_thread_join(PlatformThread thread) {
  if (thread) pthread_join(static_cast<pthread_t>(thread), nullptr);
}

long platform_thread_id(void) { return static_cast<long>(syscall(SYS_gettid)); }

void platform_thread_sleep_ms(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  // An interrupted nanosleep writes the remaining time back to ts, so the loop sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void platform_thread_prepare_signals(void) {
  if (t_altstack) return;
  // Large enough for the fault handlers' own frames; the reports they write
  // live in static buffers.
  const size_t size = 256 * 1024;
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, size);
    return;
  }
  t_altstack = true;
}

void platform_thread_bind_sample_target(void) {
  pthread_mutex_lock(&s_sample_mutex);
  // The semaphore and handler are set up once; a later call only moves the target to its own
  // thread.
  if (!s_sample_signal) {
    sem_init(&s_sample_done, 0, 0);
    s_sample_signal = SIGRTMIN + 4;
    struct sigaction sa{};
    sa.sa_sigaction = sample_handler;
    // SA_RESTART resumes many interrupted system calls in the target, and SA_ONSTACK uses its
    // alternate stack if it has one.
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(s_sample_signal, &sa, nullptr);
    // The unwinder loads its library on first use: do it here, not inside
    // the handler.
    void* warm[4];
    backtrace(warm, 4);
  }
  s_target = pthread_self();
  // Stored after s_target, so a thread that sees the flag also sees which thread is bound.
  s_target_bound.store(true, std::memory_order_release);
  pthread_mutex_unlock(&s_sample_mutex);
}

int platform_thread_is_sample_target(void) {
  return s_target_bound.load(std::memory_order_acquire) && pthread_equal(s_target, pthread_self());
}

int platform_thread_sample_stack(void** addrs, int max, uint32_t timeout_ms) {
  if (!addrs || max <= 0 || platform_thread_is_sample_target()) return 0;
  if (!s_target_bound.load(std::memory_order_acquire)) return 0;
  pthread_mutex_lock(&s_sample_mutex);
  while (sem_trywait(&s_sample_done) == 0) {  // a late answer of an earlier request
  }
  uint32_t req = s_sample_request.load(std::memory_order_relaxed) + 1;
  s_sample_request.store(req, std::memory_order_release);
  int n = 0;
  if (pthread_kill(s_target, s_sample_signal) == 0) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000u) * 1000000L;
    // sem_timedwait takes an absolute time with nanoseconds below one second, so the carry moves
    // into the seconds: 1500 ms added to 10.7 s makes 1200000000 ns, which becomes 12 s and
    // 200000000 ns.
    deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000u) + deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    int rc;
    while ((rc = sem_timedwait(&s_sample_done, &deadline)) != 0 && errno == EINTR) {
    }
    // A post for an earlier request can still arrive after the draining above; its number differs,
    // and the result is 0 rather than an old stack.
    if (rc == 0 && s_sample_answer.load(std::memory_order_acquire) == req) {
      n = s_sample_count < max ? s_sample_count : max;
      std::memcpy(addrs, s_sample_addrs, static_cast<size_t>(n) * sizeof(void*));
    }
  }
  pthread_mutex_unlock(&s_sample_mutex);
  return n;
}

int platform_symbolize(const void* address, PlatformSymbol* out) {
  if (!out) return 0;
  *out = PlatformSymbol{};
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0) return 0;
  out->module = info.dli_fname;
  out->module_base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  // Without a symbol, the module alone still counts as success. With one, the displacement is the
  // distance from its start: 0x1010 in a symbol at 0x1000 gives 0x10.
  if (info.dli_sname && info.dli_saddr) {
    out->symbol = info.dli_sname;
    out->displacement = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr);
  }
  return out->module != nullptr;
}

}  // extern "C"
