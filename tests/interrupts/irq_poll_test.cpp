// The interrupt poll: fast paths, gates, delivery as a guest exception, the
// way back (RFE escape, sentinel), cooldowns, nesting and the same-thread
// verdict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "guest_fixture.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"

namespace guest {
namespace {

constexpr uint32_t kSrOn = 0x401;  // IEc and IM2
constexpr uint32_t kResume = 0x80010020u;

class IrqPollTest : public GuestTest {
 protected:
  // An enabled vblank pending with interrupts on.
  void arm_vblank(uint32_t sr = kSrOn) {
    // This only makes the line pending: nothing is delivered until the test polls. Passing an SR
    // without IEc or IM2 leaves the line pending but masked.
    ctx.cop0[PSX_COP0_SR] = sr;
    set_word(kIMask, 1);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
  }
  const IrqCtxRecord& last_record() {
    // The sequence number is that of the next record, so the newest one sits at seq - 1, modulo
    // the ring size. At least one delivery must have been recorded before this is called.
    return g_irqctx_ring[(g_irqctx_seq - 1) % PSX_IRQCTX_RING_SIZE];
  }
  uint64_t deliveries() {
    uint64_t d = 0;
    // The delivery count is the fifth output; a null pointer skips an output the caller does not
    // want.
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &d, nullptr);
    return d;
  }
};

TEST_F(IrqPollTest, NothingPendingTakesTheFastPathAndLeavesEverything) {
  ctx.cop0[PSX_COP0_SR] = kSrOn;
  // Each register gets its own value, so a clobbered or swapped one would show: register 17 holds
  // 17 * 3 = 51.
  for (uint32_t r = 1; r < 32; ++r) ctx.gpr[r] = r * 3;
  uint64_t entry0 = 0, fast_none0 = 0, evals0 = 0;
  // These counters run on from earlier polls, so tests read them before and after and compare the
  // difference.
  psx_interrupt_check_path_diag(&entry0, nullptr, &fast_none0, nullptr, &evals0, nullptr);
  for (int i = 0; i < 100; ++i) psx_check_interrupts_at(&ctx, kResume);
  uint64_t entry = 0, fast_none = 0, evals = 0;
  psx_interrupt_check_path_diag(&entry, nullptr, &fast_none, nullptr, &evals, nullptr);
  EXPECT_EQ(entry - entry0, 100u);
  EXPECT_EQ(fast_none - fast_none0, 100u);
  EXPECT_EQ(evals - evals0, 0u);
  EXPECT_EQ(irq_count(), 0u);
  EXPECT_EQ(ctx.gpr[17], 51u);
}

TEST_F(IrqPollTest, MaskedBySrNeverDelivers) {
  arm_vblank(0x400);  // IM2 without IEc
  uint64_t fast_sr0 = 0;
  psx_interrupt_check_path_diag(nullptr, &fast_sr0, nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 16384; ++i) psx_check_interrupts_at(&ctx, kResume);
  uint64_t fast_sr = 0;
  psx_interrupt_check_path_diag(nullptr, &fast_sr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(fast_sr - fast_sr0, 16384u);
  EXPECT_EQ(irq_count(), 0u);
  EXPECT_EQ(deliveries(), 0u);
  // The mask stops the delivery, not the line: IP2 stays visible in Cause, as guest code that
  // polls it expects.
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400u, 0x400u);
}

TEST_F(IrqPollTest, DeliveryRunsTheHandlerAndResumesWithRegistersIntact) {
  arm_vblank();
  // Registers 26 and 27 are k0 and k1, which MIPS kernels use freely in handlers, so they are the
  // likeliest to come back changed.
  ctx.gpr[26] = 0x1111;
  ctx.gpr[27] = 0x2222;
  ctx.gpr[2] = 0x3333;
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 1u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], kResume);
  // ExcCode 0 is the code for an interrupt.
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x7Cu, 0u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE] & 0x400u, 0u) << "handler acknowledged the line";
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], kSrOn) << "RFE popped the KU/IE stack";
  EXPECT_EQ(ctx.gpr[26], 0x1111u);
  EXPECT_EQ(ctx.gpr[27], 0x2222u);
  EXPECT_EQ(ctx.gpr[2], 0x3333u);
  EXPECT_EQ(psx_get_in_exception(), 0);
  EXPECT_EQ(psx_exception_nest_depth(), 0);
  EXPECT_EQ(i_stat & 1u, 0u);
  const IrqCtxRecord& r = last_record();
  EXPECT_EQ(r.epc, kResume);
  EXPECT_EQ(r.reason, uint32_t(PSX_EXC_REASON_RFE));
  EXPECT_EQ(r.same_thread, 1u);
  EXPECT_EQ(r.restored, 1u);
  EXPECT_EQ(r.vblank_pending, 1u);
  EXPECT_EQ(r.sr_entry, kSrOn);
  EXPECT_EQ(g_vblank_deliver_count, 1u);
}

TEST_F(IrqPollTest, UnresumablePcUsesTheSentinelNop) {
  arm_vblank();
  // Junk is planted first, so the zero read back below can only come from the delivery writing its
  // NOP.
  set_word(PSX_EXC_SENTINEL, 0xDEADBEEFu);
  ctx.gpr[4] = 0x44;
  psx_check_interrupts_at(&ctx, 0x9F000000u);  // mod memory: never dispatchable
  EXPECT_EQ(irq_count(), 1u);
  EXPECT_EQ(word(PSX_EXC_SENTINEL), 0u) << "a NOP is written at the sentinel";
  EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], PSX_EXC_SENTINEL);
  const IrqCtxRecord& r = last_record();
  // The record keeps the refused pc as the candidate beside the EPC actually used, so a log still
  // tells where the guest was interrupted.
  EXPECT_EQ(r.resume_candidate, 0x9F000000u);
  EXPECT_EQ(r.epc, PSX_EXC_SENTINEL);
  // With the sentinel as EPC, the handler's return is recorded under its own reason and not as an
  // RFE to the interrupted code. The registers still come back.
  EXPECT_EQ(r.reason, uint32_t(PSX_EXC_REASON_SENTINEL));
  EXPECT_EQ(r.restored, 1u);
  EXPECT_EQ(ctx.gpr[4], 0x44u);
  EXPECT_EQ(psx_get_in_exception(), 0);
}

// What the handler of the two tests below saw and did.
int g_handler_runs = 0;
int g_after_restore_runs = 0;
uint32_t g_latch_in_handler = 0;
constexpr uint32_t kAfterRestore = kHandler + 0x100;

// RFE back to EPC, as the kernel's return path does.
void acknowledge_and_return(CPUState* c) {
  c->write_word(kIStat, ~1u);
  const uint32_t sr = c->cop0[PSX_COP0_SR];
  // RFE pops the KU/IE stack by moving bits 2-5 down to 0-3. Exception entry turned 0x401 into
  // 0x404, and this turns 0x404 back into 0x401, with interrupts on again.
  c->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
  psx_rfe_mark_escape();
  c->pc = c->cop0[PSX_COP0_EPC];
}

// A state restored inside a handler: the handler is left by the restore-state
// escape and the delivery dispatches again at the restored pc.
TEST_F(IrqPollTest, RestoreStateEscapeRunsOnAtTheRestoredPc) {
  g_handler_runs = g_after_restore_runs = 0;
  map(kHandler, [](CPUState* c) {
    ++g_handler_runs;
    // The pc must be set before the escape, because the delivery takes the address to dispatch
    // next from the context and nothing after the escape runs.
    c->pc = kAfterRestore;
    psx_restore_state_escape();
    ADD_FAILURE() << "the escape returned";
  });
  map(kAfterRestore, [](CPUState* c) {
    ++g_after_restore_runs;
    acknowledge_and_return(c);
  });
  arm_vblank();
  ctx.gpr[2] = 0x3333;
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(g_handler_runs, 1);
  EXPECT_EQ(g_after_restore_runs, 1);
  const IrqCtxRecord& r = last_record();
  EXPECT_EQ(r.restore_escapes, 1u);
  EXPECT_EQ(r.reason, uint32_t(PSX_EXC_REASON_RFE));
  EXPECT_EQ(r.same_thread, 1u);
  // The registers saved at the original delivery are still the ones put back, even though the
  // first handler was abandoned halfway.
  EXPECT_EQ(ctx.gpr[2], 0x3333u);
  EXPECT_EQ(psx_get_in_exception(), 0);
  // The escape jumps out of the handler's dispatch, so the depth has to be unwound as well; a
  // leftover level would mislead later checks such as the snapshot one.
  EXPECT_EQ(g_psx_dispatch_depth, 0);
  psx_restore_state_escape();  // outside a handler: nothing to leave
}

// The interpreter's published resume pc is hidden from the handler unless
// PSX_EXC_CLEAR_RESUME_LATCH is 0, and comes back after it.
TEST_F(IrqPollTest, ResumeLatchClearedForTheHandler) {
  map(kHandler, [](CPUState* c) {
    g_latch_in_handler = g_dirty_safe_resume_pc;
    acknowledge_and_return(c);
  });
  const struct {
    const char* value;  // nullptr: unset
    uint32_t seen;
  } cases[] = {{nullptr, 0}, {"1", 0}, {"0", 0x80010040u}};
  for (const auto& c : cases) {
    if (c.value) {
      setenv("PSX_EXC_CLEAR_RESUME_LATCH", c.value, 1);
    } else {
      unsetenv("PSX_EXC_CLEAR_RESUME_LATCH");
    }
    psx_switch_reset_for_tests();
    // This differs from both possible outcomes, 0 and 0x80010040, so a handler that never ran
    // cannot pass for one that saw a cleared latch.
    g_latch_in_handler = 0xFFFFFFFFu;
    g_dirty_safe_resume_pc = 0x80010040u;
    arm_vblank();
    psx_check_interrupts_at(&ctx, kResume);
    EXPECT_EQ(g_latch_in_handler, c.seen) << (c.value ? c.value : "unset");
    EXPECT_EQ(g_dirty_safe_resume_pc, 0x80010040u) << "restored after the handler";
    g_dirty_safe_resume_pc = 0;
    psx_advance_cycles(8192);  // past the cooldown
  }
  unsetenv("PSX_EXC_CLEAR_RESUME_LATCH");
  psx_switch_reset_for_tests();
}

TEST_F(IrqPollTest, ResumePcAcceptance) {
  struct Case {
    uint32_t pc;
    // RAM passes through all three of its segments, and so does the BIOS ROM. Refused are a
    // misaligned pc (0x80010022), the scratchpad, the sentinel itself, and 0xBFC80000, the first
    // address past the 512 KB ROM.
    bool accepted;
  } cases[] = {
      {0x80010020u, true},  {0xA0010020u, true},  {0x00010020u, true},
      {0xBFC00180u, true},  {0x80010022u, false}, {0x9F000000u, false},
      {0x1F800010u, false}, {PSX_EXC_SENTINEL, false}, {0xBFC80000u, false},
  };
  for (const Case& c : cases) {
    arm_vblank();
    psx_check_interrupts_at(&ctx, c.pc);
    // An accepted pc reaches EPC with its segment bits untouched: 0xA0010020 stays 0xA0010020 and
    // is not folded to 0x80010020.
    EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], c.accepted ? c.pc : PSX_EXC_SENTINEL) << std::hex << c.pc;
    psx_advance_cycles(8192);  // past any cooldown
  }
}

TEST_F(IrqPollTest, HandlerAddressFromTheKernelPair) {
  // lui k0, 0x8001 / addiu k0, k0, 0x1234 -> 0x80011234 with k0 set as the
  // skipped instructions would have.
  static uint32_t seen_k0;
  // The target is worked out from the two instructions in guest memory, so a kernel that installs
  // another handler at the vector is followed: 0x80010000 + 0x1234.
  set_word(kVector, lui(26, 0x8001));
  set_word(kVector + 4, addiu(26, 26, 0x1234));
  map(0x80011234u, [](CPUState* c) {
    seen_k0 = c->gpr[26];
    c->write_word(kIStat, ~1u);
  });
  seen_k0 = 0;
  arm_vblank();
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(seen_k0, 0x80011234u);
}

TEST_F(IrqPollTest, BevUsesTheRomVector) {
  static int bev_runs;
  bev_runs = 0;
  map(0xBFC00180u, [](CPUState* c) {
    ++bev_runs;
    c->write_word(kIStat, ~1u);
  });
  // Bit 22 of SR is BEV, which moves the exception vector from RAM to 0xBFC00180 in ROM.
  arm_vblank(kSrOn | (1u << 22));
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(bev_runs, 1);
  EXPECT_EQ(irq_count(), 0u);
  // The handler returned without RFE: the exception pop ran.
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], kSrOn | (1u << 22));
}

TEST_F(IrqPollTest, CooldownAfterAHandlerThatAcknowledgedNothing) {
  handler_mode().acknowledge = false;
  arm_vblank();
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 1u);
  // One cycle short of the end, then the last one: the cooldown covers exactly 8,192 cycles. The
  // line was never acknowledged, so it is still pending and is delivered on the first poll after
  // that.
  psx_advance_cycles(8191);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 1u) << "no delivery inside the 8,192-cycle cooldown";
  psx_advance_cycles(1);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 2u);
}

TEST_F(IrqPollTest, CooldownByAcknowledgement) {
  // Ack only SIO: no cooldown, the other pending line comes at once.
  ctx.cop0[PSX_COP0_SR] = kSrOn;
  // 0x85 enables bits 0, 2 and 7: vblank, CD-ROM and SIO.
  set_word(kIMask, 0x85);
  handler_mode().ack_only = 0x80;
  psx_irq_raise(PSX_IRQ_SIO, 0);
  psx_irq_raise(PSX_IRQ_CDROM, 0);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 1u);
  // This second run acknowledges the CD-ROM line, which starts the 128-cycle cooldown that holds
  // back the vblank raised below.
  handler_mode().ack_only = 0x4;
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 2u) << "an SIO acknowledgement leaves no cooldown";

  // Any other acknowledgement: 128 cycles.
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 2u);
  psx_advance_cycles(128);
  handler_mode().ack_only = 0;
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 3u);
}

TEST_F(IrqPollTest, NestedDeliveryAndTheThirdIsRefused) {
  handler_mode().enable_nested = true;
  set_word(kIMask, 0x0D);  // vblank, CD-ROM, DMA
  arm_vblank();
  // arm_vblank sets I_MASK to 1, so the wider mask has to be written again after it.
  set_word(kIMask, 0x0D);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(irq_count(), 2u) << "one nested delivery";
  uint64_t refused = 0;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &refused);
  // The outer delivery and one nested in it both ran; the attempt from inside the nested one was
  // turned away and counted here.
  EXPECT_EQ(refused, 1u);
  // This value stays at 1 after both handlers have returned, while the live nesting depth checked
  // next is back at 0.
  EXPECT_EQ(g_nestgate_depth, 1u);
  EXPECT_EQ(psx_exception_nest_depth(), 0);
  EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(IrqPollTest, SoftwareInterruptIsDelivered) {
  // IM0 (bit 8 of SR) pairs with IP0 (bit 8 of Cause), the first software interrupt; no I_STAT
  // line takes part.
  ctx.cop0[PSX_COP0_SR] = 0x101;  // IEc and IM0
  ctx.cop0[PSX_COP0_CAUSE] = 0x100;
  handler_mode().acknowledge = false;
  static int soft_runs;
  soft_runs = 0;
  map(kHandler, [](CPUState* c) {
    ++soft_runs;
    // Software interrupt bits live in Cause itself, so acknowledging I_STAT would not drop them.
    // The handler must clear bits 8 and 9 or the request would stay pending.
    c->cop0[PSX_COP0_CAUSE] &= ~0x300u;
  });
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(soft_runs, 1);
  EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0) << "software interrupts are not counted";
}

TEST_F(IrqPollTest, SameThreadVerdictByMode) {
  // The handler returns by RFE to EPC. Registers come back when the verdict
  // says the interrupted code resumes.
  struct Case {
    const char* mode;  // nullptr = unset
    bool with_thread;  // current TCB present and unchanged
    // Mode 0 never restores here, not even with the thread unchanged. Mode 1 restores without a
    // current thread. Modes 2 and 3 restore only when the thread is there. Values out of range,
    // such as 7 and -5, give the same result as unset.
    bool restored;
  } cases[] = {
      {nullptr, true, true}, {nullptr, false, true}, {"7", false, true}, {"-5", false, true},
      {"0", true, false},    {"1", false, true},     {"2", true, true},  {"2", false, false},
      {"3", true, true},     {"3", false, false},
  };
  for (const Case& c : cases) {
    if (c.mode) {
      setenv("PSX_SAME_THREAD_RESTORE", c.mode, 1);
    } else {
      unsetenv("PSX_SAME_THREAD_RESTORE");
    }
    psx_switch_reset_for_tests();
    set_current_tcb(c.with_thread ? tcb(0) : 0);
    arm_vblank();
    // Register 27 is the probe: the handler changes it, so finding 0x2727 afterwards means the
    // saved registers were put back. Mode 0 expects it to differ.
    ctx.gpr[27] = 0x2727;
    psx_check_interrupts_at(&ctx, kResume);
    EXPECT_EQ(ctx.gpr[27] == 0x2727u, c.restored)
        << "mode " << (c.mode ? c.mode : "unset") << " thread " << c.with_thread;
    // 200 cycles outlast the 128-cycle cooldown, so the next case is delivered rather than held
    // back.
    psx_advance_cycles(200);
  }
  unsetenv("PSX_SAME_THREAD_RESTORE");
  psx_switch_reset_for_tests();
}

TEST_F(IrqPollTest, CheckAtRestoresTheOuterResumePc) {
  psx_irq_arm_compiled_resume_pc(0x80012000u);
  // The poll uses kResume for its own duration only. An outer caller's armed pc must survive it,
  // or a later delivery would resume at the wrong place.
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80012000u);
  psx_irq_arm_compiled_resume_pc(0x80012002u);  // unaligned: ignored
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80012000u);
}

TEST_F(IrqPollTest, DispatchEntrySkipsARepeatedCheck) {
  arm_vblank();
  psx_advance_cycles(10);
  psx_check_interrupts_at(&ctx, kResume);  // an evaluating poll records cycle and pc
  ASSERT_EQ(irq_count(), 1u);
  // kResume | 0xA0000000 is 0xA0010020, the same physical word through another segment, so it
  // counts as already checked. A different pc in the same cycle does not.
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume | 0xA0000000u), 1);
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume + 4), 0);
  uint64_t before = 0, after = 0;
  psx_interrupt_check_path_diag(&before, nullptr, nullptr, nullptr, nullptr, nullptr);
  psx_check_interrupts_dispatch_entry(&ctx, kResume);
  psx_interrupt_check_path_diag(&after, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(after, before) << "skipped";
  // A single cycle makes the recorded check stale, since a device event may have come due in it.
  psx_advance_cycles(1);
  psx_check_interrupts_dispatch_entry(&ctx, kResume);
  psx_interrupt_check_path_diag(&after, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(after, before + 1);
}

TEST_F(IrqPollTest, DeliveryNeededDecisions) {
  uint64_t before[6], after[6];
  // The six outputs are, in order, defer, irq, none, sr, cooldown and nested. Each of the four
  // queries below adds to exactly one of them; the poll in between adds nothing.
  psx_interrupt_delivery_diag(&before[0], &before[1], &before[2], &before[3], &before[4], &before[5]);
  ctx.cop0[PSX_COP0_SR] = kSrOn;
  EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
  set_word(kIMask, 1);
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 1);
  // IEc is on but IM2 is off, so the pending line is refused because of SR.
  ctx.cop0[PSX_COP0_SR] = 0x001;
  EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);
  ctx.cop0[PSX_COP0_SR] = kSrOn;
  handler_mode().acknowledge = false;
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0) << "cooldown";
  psx_interrupt_delivery_diag(&after[0], &after[1], &after[2], &after[3], &after[4], &after[5]);
  const uint64_t expected[6] = {0, 1, 1, 1, 1, 0};  // defer, irq, none, sr, cooldown, nested
  for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i] - before[i], expected[i]) << i;
}

// What a poll leaves behind that later code can see.
struct PollTrace {
  uint64_t entry, fast_sr, fast_none, checks, deliveries;
  uint32_t maintenance, last_pc;
  int64_t last_cycle;
  uint64_t cycles;
  // The default comparison covers every member, so a new field is checked at once. If it is a
  // running counter it must also be subtracted in the moved lambda below, or equal behaviour would
  // compare as different.
  bool operator==(const PollTrace&) const = default;
};

PollTrace poll_trace() {
  PollTrace t{};
  // The fifth output, the count of full evaluations, is passed as null and so is not part of the
  // comparison.
  psx_interrupt_check_path_diag(&t.entry, &t.fast_sr, &t.fast_none, &t.checks, nullptr, &t.deliveries);
  t.maintenance = psx_interrupt_fast_maintenance();
  t.last_pc = psx_last_irq_check_pc();
  t.last_cycle = psx_last_irq_check_cycle();
  t.cycles = psx_get_cycle_count();
  return t;
}

// The inline quiet case against the poll it stands for: where it answers,
// the poll itself (made as the interpreter makes it, with the resume pc
// published) would have done the same; where it declines, it left
// everything as it was.
TEST_F(IrqPollTest, QuietCaseDoesWhatThePollDoes) {
  struct Case {
    const char* name;
    uint32_t sr, cause;
    bool line;          // vblank raised (and enabled)
    int32_t idle;       // g_idle_skip_enabled
    bool at_branch;
    uint32_t batch;     // cycles left open in the batch
    uint32_t maintenance;
    bool quiet;         // the answer
  };
  const Case kCases[] = {
      {"nothing pending", kSrOn, 0, false, 0, true, 0, 5, true},
      {"nothing pending, between branches", kSrOn, 0, false, 0, false, 0, 5, true},
      {"a line the SR keeps out", 0x400, 0, true, 0, true, 0, 5, true},
      {"a line the SR keeps out, idle skip on", 0x001, 0, true, 1, true, 0, 5, true},
      {"a deliverable line", kSrOn, 0, true, 0, true, 0, 5, false},
      {"a software interrupt", 0x101, 0x100, false, 0, true, 0, 5, false},
      {"idle skip on, at a branch", kSrOn, 0, false, 1, true, 0, 5, false},
      {"idle skip on, between branches", kSrOn, 0, false, 1, false, 0, 5, true},
      {"idle skip unread", kSrOn, 0, false, -1, false, 0, 5, false},
      {"an open batch", kSrOn, 0, false, 0, true, 3, 5, false},
      {"maintenance due", kSrOn, 0, false, 0, true, 0, PSX_IRQ_MAINTENANCE_MASK, false},
  };
  const int32_t idle_before = g_idle_skip_enabled;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same state is built twice, once for the quiet case and once for the real poll, because
    // each of them changes what it runs on.
    const auto setup = [&] {
      // Restarting the clock puts both runs at cycle 100, so the cycle fields can be compared as
      // they are, not as differences.
      psx_cycles_reset_for_boot();
      psx_advance_cycles(100);
      ctx.cop0[PSX_COP0_SR] = c.sr;
      // Cause has to be stored before the I_STAT and I_MASK writes and the raise. Those refresh
      // IP2, and a later store here would wipe it.
      ctx.cop0[PSX_COP0_CAUSE] = c.cause;
      set_word(kIStat, 0);
      set_word(kIMask, c.line ? 1 : 0);
      if (c.line) psx_irq_raise(PSX_IRQ_VBLANK, 0);
      g_psx_cyc_batch = c.batch;
      g_psx_cyc_batch_limit = c.batch ? 64 : 0;
      g_idle_skip_enabled = c.idle;
      g_irq_poll.maintenance = c.maintenance;
      // Without this the second run would inherit a resume pc latched in the first.
      psx_irq_clear_resume_latches();
    };
    setup();
    const PollTrace before = poll_trace();
    const int quiet = psx_check_interrupts_quiet(&ctx, kResume, c.at_branch);
    const PollTrace after_quiet = poll_trace();
    EXPECT_EQ(quiet != 0, c.quiet);
    if (!quiet) {
      EXPECT_TRUE(after_quiet == before) << "a declined quiet case changes nothing";
      // A declined case may be one where the poll delivers an interrupt, so there is nothing to
      // compare it with.
      continue;
    }
    setup();
    const PollTrace before_poll = poll_trace();
    g_dirty_safe_resume_pc = kResume;
    if (c.at_branch) {
      psx_check_interrupts(&ctx);
    } else {
      psx_check_interrupts_between_branches(&ctx);
    }
    g_dirty_safe_resume_pc = 0;
    const PollTrace after_poll = poll_trace();
    // The counters by how far each moved, the rest as left.
    const auto moved = [](PollTrace a, const PollTrace& from) {
      // The counters were not reset by setup, so only their movement can match. The maintenance
      // count, last pc, last cycle and clock start equal in both runs and are compared whole.
      a.entry -= from.entry;
      a.fast_sr -= from.fast_sr;
      a.fast_none -= from.fast_none;
      a.checks -= from.checks;
      a.deliveries -= from.deliveries;
      return a;
    };
    EXPECT_TRUE(moved(after_quiet, before) == moved(after_poll, before_poll));
    // Both sides standing still would also compare equal, so this demands that the quiet case
    // counted itself as one poll.
    EXPECT_EQ(after_quiet.entry - before.entry, 1u);
  }
  // These are globals that later tests share; an open batch left here would make their quiet cases
  // decline.
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_idle_skip_enabled = idle_before;
}

TEST_F(IrqPollTest, LastVblankRecordSearchIsBounded) {
  arm_vblank();
  // Read before the poll, this is the number the coming vblank record will carry.
  const uint64_t first = g_irqctx_seq;
  psx_check_interrupts_at(&ctx, kResume);
  testing::internal::CaptureStderr();
  interrupts_log_last_vblank_irqctx("t1");
  std::string line = testing::internal::GetCapturedStderr();
  // rfind with position 0 only looks at the start of the line, so a result of 0 means the line
  // begins with this text.
  EXPECT_EQ(line.rfind("psxbrenmark: rb irqctx t1 vb seq=" + std::to_string(first) + " ", 0), 0u) << line;
  EXPECT_NE(line.find(" restored=1 same_thr=1 reason=1 exit_pc=80010020 epc=80010020 "), std::string::npos)
      << line;

  // 4,096 newer deliveries without the vblank: the old record is out of reach.
  set_word(kIMask, 4);
  // The vblank was acknowledged, so its 128-cycle cooldown must pass before the first CD-ROM
  // delivery; the same wait in the loop keeps every later one from being skipped.
  psx_advance_cycles(200);
  for (int i = 0; i < 4096; ++i) {
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_check_interrupts_at(&ctx, kResume);
    psx_advance_cycles(200);
  }
  // The vblank took number first and the loop the next 4,096, so the newest record is first +
  // 4096. A search of 4,096 records back from there stops at first + 1, one short of the vblank.
  ASSERT_EQ(g_irqctx_seq, first + 4097);
  testing::internal::CaptureStderr();
  interrupts_log_last_vblank_irqctx(nullptr);
  // With no record in reach nothing at all is printed, and a null tag is accepted.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(IrqPollTest, SnapshotSafety) {
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 1) << "compiled code";
  // Compiled code polls with its own resume pc: no published pc is needed.
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kResume), 1);
  // A pc of 0 or a misaligned one is no place to resume, so a snapshot there is refused even in
  // compiled code.
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0), 0);
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kResume + 2), 0);

  // The interpreter's sites: its published pc, and the dispatcher's
  // activations above the outermost (bit d: activation d opened by an
  // interpreted call).
  const struct {
    uint32_t site;
    int depth;
    // Activations from 2 up to the current depth must all have their bit set. At depth 3, 1 << 2
    // covers only activation 2 and is refused, while 3 << 2 covers 2 and 3 and passes. Bit 0 makes
    // no difference, as the last case shows.
    uint64_t interp_levels;
    uint32_t at;
    int safe;
  } kCases[] = {
      {1, 1, 0, kResume, 1},
      {1, 1, 0, kResume + 4, 0},  // not the published pc
      {5, 1, 0, kResume, 0},      // back at a native caller
      {7, 1, 0, kResume, 0},
      {3, 2, 0, kResume, 0},      // native code opened activation 2
      {3, 2, 1u << 2, kResume, 1},
      {3, 3, 1u << 2, kResume, 0},
      {3, 3, 3u << 2, kResume, 1},
      {3, 3, 3u << 2 | 1u, kResume, 1},
  };
  for (const auto& c : kCases) {
    g_cosim_dirty_pump_site = c.site;
    g_dirty_safe_resume_pc = kResume;
    g_psx_dispatch_depth = c.depth;
    g_psx_dispatch_interp_levels = c.interp_levels;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(c.at), c.safe)
        << "site " << c.site << " depth " << c.depth << " levels " << c.interp_levels;
  }
  // These globals describe a dispatch that is not really running; left set, they would make later
  // tests look as if they ran inside the interpreter.
  g_cosim_dirty_pump_site = 0;
  g_dirty_safe_resume_pc = 0;
  g_psx_dispatch_depth = 0;
  g_psx_dispatch_interp_levels = 0;
}

}  // namespace
}  // namespace guest
