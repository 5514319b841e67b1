// The maintenance the interrupt poll runs once in 16,384 fast polls. The
// polled services are wrapped at link time so their calls can be counted
// (the debug poll is inline: its first step, the starvation heartbeat,
// counts it).
#include <gtest/gtest.h>

#include "guest_fixture.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"

namespace {
int g_savestate_polls = 0;
int g_debug_polls = 0;
}  // namespace

extern "C" {
void __real_savestate_poll(CPUState* ctx, uint32_t pc);
void __real_starvation_watchdog_heartbeat(void);
void __wrap_savestate_poll(CPUState* ctx, uint32_t pc) {
  ++g_savestate_polls;
  __real_savestate_poll(ctx, pc);
}
void __wrap_starvation_watchdog_heartbeat(void) {
  ++g_debug_polls;
  __real_starvation_watchdog_heartbeat();
}
}

namespace guest {
namespace {

using PollMaintenanceTest = GuestTest;

// A pending vblank masked by SR takes the fast path every time: it never
// delivers, and the maintenance runs at the 16,384th poll.
TEST_F(PollMaintenanceTest, FastPollsRunTheMaintenanceOnceIn16384) {
  ctx.cop0[PSX_COP0_SR] = 0x400;  // IM2 without IEc
  set_word(kIMask, 1);
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  g_savestate_polls = g_debug_polls = 0;
  for (int i = 0; i < 16383; ++i) psx_check_interrupts_at(&ctx, 0x80010020u);
  EXPECT_EQ(g_savestate_polls, 0);
  EXPECT_EQ(g_debug_polls, 0);
  psx_check_interrupts_at(&ctx, 0x80010020u);
  EXPECT_EQ(g_savestate_polls, 1);
  EXPECT_EQ(g_debug_polls, 1);
  for (int i = 0; i < 16384; ++i) psx_check_interrupts_at(&ctx, 0x80010020u);
  EXPECT_EQ(g_savestate_polls, 2);
  EXPECT_EQ(irq_count(), 0u);
}

}  // namespace
}  // namespace guest
