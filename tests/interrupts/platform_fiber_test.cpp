// Host fibers: ucontext switches on mmap'd stacks with a guard page.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/fiber.h"

namespace {

struct PingPong {
  PlatformFiber* main;
  PlatformFiber* self;
  int steps;
  void* lo;
  size_t size;
};

void ping_pong_entry(void* param) {
  auto* p = static_cast<PingPong*>(param);
  for (;;) {
    ++p->steps;
    platform_fiber_stack_bounds(&p->lo, &p->size);
    platform_fiber_switch(p->main);
  }
}

TEST(PlatformFiber, SwitchesKeepEachStack) {
  PingPong p{platform_fiber_convert_thread(), nullptr, 0, nullptr, 0};
  EXPECT_EQ(platform_fiber_current(), p.main);
  p.self = platform_fiber_create(256 * 1024, ping_pong_entry, &p);
  ASSERT_NE(p.self, nullptr);
  int local = 7;
  for (int i = 1; i <= 3; ++i) {
    platform_fiber_switch(p.self);
    EXPECT_EQ(p.steps, i);
    EXPECT_EQ(platform_fiber_current(), p.main);
  }
  EXPECT_EQ(local, 7);
  EXPECT_EQ(p.size, 256u * 1024);
  // The frame, not a local: locals may live on the sanitizer's fake stack.
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  auto lo = reinterpret_cast<uintptr_t>(p.lo);
  EXPECT_FALSE(here >= lo && here < lo + p.size) << "the fiber's bounds are its own stack";
  void* main_lo = nullptr;
  size_t main_size = 0;
  platform_fiber_stack_bounds(&main_lo, &main_size);
  auto mlo = reinterpret_cast<uintptr_t>(main_lo);
  EXPECT_TRUE(here >= mlo && here < mlo + main_size) << "the thread's own stack";
  platform_fiber_destroy(p.self);
  platform_fiber_destroy(p.main);  // the thread's own fiber is never destroyed
  EXPECT_EQ(platform_fiber_current(), p.main);
}

void overflow_entry(void*) {
  // Walk down from this frame, one page at a time, past the stack's end.
  volatile char here = 0;
  volatile char* p = &here;
  for (;;) {
    *p = 1;
    p -= 4096;
  }
}

TEST(PlatformFiberDeathTest, GuardPageStopsAnOverflow) {
  EXPECT_DEATH(
      {
        PlatformFiber* f = platform_fiber_create(64 * 1024, overflow_entry, nullptr);
        platform_fiber_switch(f);
      },
      "");
}

}  // namespace
