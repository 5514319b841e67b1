/*
 * Lets several stacks take turns on a thread by swapping ucontexts. Thread-local pointers hold the
 * thread's own fiber, the running one and the one last left. platform_fiber_switch updates them
 * and then swaps; a new fiber starts in trampoline, a resumed one continues after swapcontext, and
 * both complete the switch in finish_switch. A created fiber owns its mapping until
 * platform_fiber_destroy.
 */
#include "platform/fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro, while Clang answers through __has_feature. That test sits in a nested
// #if because a preprocessor without __has_feature could not parse it.
#define PLATFORM_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_FIBER_ASAN 1
#endif
#endif

#ifdef PLATFORM_FIBER_ASAN
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old,
                                     size_t* size_old);
}
#endif

// In the thread's own fiber map stays null, and uc is first filled by the swapcontext that leaves
// it.
struct PlatformFiber {
  ucontext_t uc;
  void* map = nullptr;  // mapping: guard page, then the stack
  size_t map_size = 0;
  const void* stack_lo = nullptr;  // usable stack
  size_t stack_size = 0;
  void (*entry)(void*) = nullptr;
  void* param = nullptr;
  void* fake_stack = nullptr;  // AddressSanitizer's fake frames while switched out
  bool is_thread = false;
};

namespace {

thread_local PlatformFiber* t_thread_fiber = nullptr;
thread_local PlatformFiber* t_current = nullptr;
thread_local PlatformFiber* t_previous = nullptr;

size_t page_size() {
  static const size_t p = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return p;
}

PlatformFiber* thread_fiber() {
  if (!t_thread_fiber) {
    auto* f = new PlatformFiber();
    f->is_thread = true;
    pthread_attr_t attr;
    // If the attributes cannot be read, the bounds stay null and zero.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* lo = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &lo, &size) == 0) {
        f->stack_lo = lo;
        f->stack_size = size;
      }
      pthread_attr_destroy(&attr);
    }
    t_thread_fiber = f;
    if (!t_current) t_current = f;
  }
  return t_thread_fiber;
}

// Second half of a switch, run on the fiber that was switched to.
inline void finish_switch(PlatformFiber* self) {
#ifdef PLATFORM_FIBER_ASAN
  const void* old_lo = nullptr;
  size_t old_size = 0;
  // Completes the switch announced before swapcontext and gives back the fake frames saved when
  // this fiber left; on a first run there are none, so null is passed. The bounds it reports are
  // those of the stack just left, hence their place in t_previous.
  __sanitizer_finish_switch_fiber(self->fake_stack, &old_lo, &old_size);
  self->fake_stack = nullptr;
  // The thread's own stack bounds as the sanitizer knows them.
  if (t_previous && t_previous->is_thread && old_lo) {
    t_previous->stack_lo = old_lo;
    t_previous->stack_size = old_size;
  }
#else
  (void)self;
#endif
}

void trampoline() {
  // makecontext passes only int arguments portably, so the fiber is taken from t_current, which
  // the switch set beforehand.
  PlatformFiber* self = t_current;
  finish_switch(self);
  self->entry(self->param);
  std::fputs("psxbrenmark: FATAL: a fiber's entry function returned\n", stderr);
  std::abort();
}

}  // namespace

extern "C" {

PlatformFiber* platform_fiber_convert_thread(void) { return thread_fiber(); }

PlatformFiber* platform_fiber_current(void) {
  if (!t_current) thread_fiber();
  return t_current;
}

PlatformFiber* platform_fiber_create(size_t stack_bytes, void (*entry)(void*), void* param) {
  if (!entry) return nullptr;
  thread_fiber();
  const size_t page = page_size();
  // With 4096-byte pages, 10000 rounds up to 12288, and the guard page makes the mapping 16384.
  const size_t stack = (stack_bytes + page - 1) / page * page;
  const size_t total = stack + page;
  void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                   -1, 0);
  if (map == MAP_FAILED) return nullptr;
  // The lowest page stays inaccessible: an overflow faults instead of
  // writing into a neighbour.
  if (mprotect(map, page, PROT_NONE) != 0) {
    munmap(map, total);
    return nullptr;
  }
  auto* f = new (std::nothrow) PlatformFiber();
  if (!f) {
    munmap(map, total);
    return nullptr;
  }
  f->map = map;
  f->map_size = total;
  f->stack_lo = static_cast<char*>(map) + page;
  f->stack_size = stack;
  f->entry = entry;
  f->param = param;
  // makecontext needs a context that getcontext has filled, with its stack and link set in
  // between.
  if (getcontext(&f->uc) != 0) {
    munmap(map, total);
    delete f;
    return nullptr;
  }
  f->uc.uc_stack.ss_sp = const_cast<void*>(f->stack_lo);
  f->uc.uc_stack.ss_size = stack;
  f->uc.uc_link = nullptr;
  makecontext(&f->uc, trampoline, 0);
  return f;
}

void platform_fiber_switch(PlatformFiber* to) {
  PlatformFiber* from = platform_fiber_current();
  if (!to || to == from) return;
  // Both pointers must be set before the swap, because the target runs at once and reads them.
  t_previous = from;
  t_current = to;
#ifdef PLATFORM_FIBER_ASAN
  __sanitizer_start_switch_fiber(&from->fake_stack, to->stack_lo, to->stack_size);
#endif
  // Returns only when some fiber switches back to from, which by then is t_current again.
  swapcontext(&from->uc, &to->uc);
  finish_switch(from);
}

void platform_fiber_destroy(PlatformFiber* fiber) {
  // Unmapping the running fiber would remove the stack this call stands on. For the others the
  // stack goes without unwinding, so destructors of objects still on it do not run.
  if (!fiber || fiber->is_thread || fiber == t_current) return;
  munmap(fiber->map, fiber->map_size);
  delete fiber;
}

void platform_fiber_stack_bounds(void** lo, size_t* size) {
  PlatformFiber* f = platform_fiber_current();
  if (lo) *lo = const_cast<void*>(f->stack_lo);
  if (size) *size = f->stack_size;
}

int platform_fiber_stack_bounds_known(void** lo, size_t* size) {
  // Reads t_current directly, since platform_fiber_current may allocate, which a signal handler
  // must not do.
  PlatformFiber* f = t_current;
  if (!f) return 0;
  if (lo) *lo = const_cast<void*>(f->stack_lo);
  if (size) *size = f->stack_size;
  return 1;
}

}  // extern "C"
