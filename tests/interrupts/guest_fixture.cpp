#include "guest_fixture.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "frontend/machine_setup.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

namespace guest {
namespace {

// The mapped functions as the dispatch table of the shared dispatcher, in key
// order. Every change gets a table of its own (kept for the process) so the
// dispatcher never looks keys up in a table it indexed before the change.
std::vector<PsxBiosDispatchEntry> g_entries;
std::deque<std::vector<PsxBiosDispatchEntry>> g_tables;
PsxBiosDispatchLayout g_layout = {};
CPUState* g_machine = nullptr;
HandlerMode g_mode;

void publish_table() {
  g_tables.push_back(g_entries);
  g_layout.table = g_tables.back().data();
  g_layout.count = static_cast<uint32_t>(g_tables.back().size());
}

// A BIOS image of zeros: the fixture's kernel lives in RAM.
const std::string& bios_file() {
  static psx_test::TempDir* dir = new psx_test::TempDir();
  static const std::string path = [] {
    std::string p = dir->file("bios.bin");
    psx_test::write_file(p, std::string(PSX_BIOS_SIZE, '\0'));
    return p;
  }();
  return path;
}

void test_dispatch(CPUState* ctx, uint32_t addr) { psx_dispatch_impl(&g_layout, ctx, addr, 0); }
void test_dispatch_call(CPUState* ctx, uint32_t addr, uint32_t ret) { psx_dispatch_impl(&g_layout, ctx, addr, ret); }

PsxBiosImage g_image = {};
PsxBiosBackend g_backend = {&g_image, test_dispatch, test_dispatch_call, nullptr, 0};

// The kernel vector: lui k0 / addiu k0 / jr k0 / nop.
void vector_stub(CPUState* ctx) {
  ctx->gpr[26] = kHandler;
  ctx->pc = kHandler;
}

// JR k0 with RFE in its delay slot, as generated code writes it.
void rfe_return(CPUState* ctx, uint32_t target) {
  uint32_t sr = ctx->cop0[PSX_COP0_SR];
  ctx->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
  psx_rfe_mark_escape();
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, target);
  ctx->pc = target;
}

// The kernel's exception handler.
void kernel_handler(CPUState* ctx) {
  ctx->gpr[27] = 0xDEAD0027u;  // scratch registers the handler owns
  const uint32_t exc = ctx->cop0[PSX_COP0_CAUSE] & 0x7Cu;
  if (exc == 0x20) {
    ctx->write_word(kSyscallCount, ctx->read_word(kSyscallCount) + 1);
    rfe_return(ctx, ctx->cop0[PSX_COP0_EPC] + 4);
    return;
  }
  ctx->write_word(kIrqCount, ctx->read_word(kIrqCount) + 1);
  const HandlerMode& m = g_mode;
  if (m.acknowledge) {
    uint32_t pending = ctx->read_word(kIStat) & ctx->read_word(kIMask);
    uint32_t clear = m.ack_only ? m.ack_only : pending;
    ctx->write_word(kIStat, ~clear);
  }
  if (m.enable_nested) {
    // A further line arrives while the handler runs with interrupts on.
    psx_irq_raise(psx_exception_nest_depth() == 1 ? PSX_IRQ_CDROM : PSX_IRQ_DMA, 0);
    ctx->cop0[PSX_COP0_SR] |= 1u;
    psx_check_interrupts_at(ctx, kHandler + 0x40);
    ctx->cop0[PSX_COP0_SR] &= ~1u;
    uint32_t pending = ctx->read_word(kIStat) & ctx->read_word(kIMask);
    ctx->write_word(kIStat, ~pending);
  }
  if (m.switch_to_tcb) ctx->write_word(kPcb, m.switch_to_tcb);
  if (m.return_by_rfe) rfe_return(ctx, ctx->cop0[PSX_COP0_EPC]);
}

}  // namespace

PsxBiosBackend test_backend(const PsxBiosImage* image) {
  return PsxBiosBackend{image, test_dispatch, test_dispatch_call, nullptr, 0};
}

CPUState* machine() { return g_machine; }
HandlerMode& handler_mode() { return g_mode; }
uint32_t irq_count() { return g_machine->read_word(kIrqCount); }

void GuestTest::map(uint32_t addr, GuestFn fn) {
  const uint32_t key = psx_dispatch_key(&g_layout, addr);
  auto at = std::lower_bound(g_entries.begin(), g_entries.end(), key,
                             [](const PsxBiosDispatchEntry& e, uint32_t k) { return e.key < k; });
  if (at != g_entries.end() && at->key == key) {
    at->fn = fn;
  } else {
    g_entries.insert(at, PsxBiosDispatchEntry{key, fn});
  }
  publish_table();
}

void GuestTest::SetUp() {
  psx_switch_reset_for_tests();
  memory_init(bios_file().c_str());
  psx_cycles_reset_for_boot();
  interrupts_init();
  psx_irq_clear_resume_latches();
  psx_scheduler_top_level_resume_clear();
  psx_clear_return_to_lobby();
  g_sched_return_tcb = 0;
  g_sched_escape = {0, 0, 0};
  psx_hle_scheduler_set_default(1);

  machine_cpu_prepare(&ctx);
  psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
  memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
  g_machine = &ctx;
  g_mode = HandlerMode{};

  g_entries.clear();
  map(kVector, vector_stub);
  map(kHandler, kernel_handler);
  g_image = PsxBiosImage{};
  g_image.image_id = "IRQTEST";
  ASSERT_TRUE(psx_bios_activate(&g_backend));

  set_word(kVector, lui(26, kHandler >> 16));
  set_word(kVector + 4, addiu(26, 26, kHandler & 0xFFFFu));
  set_word(kVector + 8, jr(26));
  set_word(kVector + 12, 0);
  set_word(0x108, kPcb);
  set_word(0x110, kTcbArray);
  set_word(0x114, 192u * kTcbCount);
  for (uint32_t i = 0; i < kTcbCount; ++i) set_word(tcb(i), 0x1000);
  make_thread(0, kMain, 0x801FFF00u);
  set_current_tcb(tcb(0));
}

void GuestTest::TearDown() {
  psx_irq_set_cause_ptr(nullptr);
  memory_set_sr_ptr(nullptr);
  g_machine = nullptr;
}

void GuestTest::run() {
  ctx.pc = kMain;
  psx_scheduler_run(&ctx);
}

void GuestTest::make_thread(uint32_t i, uint32_t pc, uint32_t sp, uint32_t status) {
  const uint32_t t = tcb(i);
  set_word(t, status);
  set_word(t + 136, pc);
  set_word(t + 124, sp);
  // SR as an exception would have pushed it: IEc and IM2 come back on.
  set_word(t + 148, 0x404u);
}

}  // namespace guest
