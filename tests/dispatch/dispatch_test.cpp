// The dispatcher algorithm on test tables: keys, vector stubs, HLE hook,
// calls returning in and out of their frame, bails, and the empty table.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <random>
#include <memory>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/irq_poll.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

// The open BIOS's windows.
const PsxBiosDispatchLayout kOpenBiosWindows = {nullptr, 0,       0x1FC1E4D4, 0x46A0, 0x500,
                                                0x500,   0x46A0, 0x30000,    0x13D44, 0x1FC0A500};

TEST(DispatchKey, FollowsTheBackendsWindows) {
  struct Case {
    uint32_t addr, key;
  };
  const Case open_bios[] = {
      {0xBFC1E51C, 0x548},       // kernel code addressed in ROM: its RAM copy
      {0x80030000, 0x1FC0A500},  // shell RAM: its ROM source
      {0x80230000, 0x1FC0A500},  // a RAM mirror
      {0xBFC00180, 0x1FC00180},
      {0xA0043D43, 0x1FC1E243},  // last shell byte
      {0x80043D44, 0x43D44},     // just past the shell window
      {0x00000548, 0x548},
  };
  for (const Case& c : open_bios) {
    EXPECT_EQ(psx_dispatch_key(&kOpenBiosWindows, c.addr), c.key) << std::hex << c.addr;
  }
  const PsxBiosDispatchLayout none = {};
  EXPECT_EQ(psx_dispatch_key(&none, 0x80030000), 0x30000u);
  EXPECT_EQ(psx_dispatch_key(&none, 0xBFC1E51C), 0x1FC1E51Cu);
  EXPECT_EQ(psx_dispatch_key(&none, 0x80230000), 0x30000u);
}

void noop(CPUState*) {}

// Table lookups equal an exact search for keys in, between and around the
// table, whatever the table's shape (runs, gaps, extremes, none).
TEST(DispatchLookup, FindsExactlyTheTablesKeys) {
  std::mt19937 rng(99);
  std::vector<std::vector<uint32_t>> shapes = {
      {},
      {0x1FC00000},
      {0, 4, 8, 0xFFFFFFFC},
      {0x540, 0x544, 0x600, 0x4810, 0x1FC00000, 0x1FC00004, 0x1FC0A500, 0x1FC0E050},
  };
  std::vector<uint32_t> many_runs;  // more runs than the index keeps
  for (uint32_t r = 0; r < 20; ++r) {
    for (uint32_t k = 0; k < 10; ++k) many_runs.push_back(0x100000 * r + 4 * k);
  }
  shapes.push_back(many_runs);
  std::vector<uint32_t> dense;  // the open BIOS's shape, randomised
  for (uint32_t k = 0x540; k < 0x4810; k += 4 * (1 + rng() % 8)) dense.push_back(k);
  for (uint32_t k = 0x1FC00000; k < 0x1FC0E054; k += 4 * (1 + rng() % 8)) dense.push_back(k);
  shapes.push_back(dense);
  std::vector<uint32_t> bytes;  // keys closer than a word
  for (uint32_t k = 0x2000; k < 0x2100; k += 1 + rng() % 3) bytes.push_back(k);
  shapes.push_back(bytes);

  for (const auto& keys : shapes) {
    std::vector<PsxBiosDispatchEntry> table;
    for (uint32_t k : keys) table.push_back({k, noop});
    const PsxBiosDispatchLayout l = {table.data(), static_cast<uint32_t>(table.size()), 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint32_t> probes = {0, 1, 3, 0xFFFFFFFF, 0xFFFFFFFC, 0x80000000};
    for (uint32_t k : keys) {
      for (int d : {-5, -4, -1, 0, 1, 4, 16}) probes.push_back(k + static_cast<uint32_t>(d));
    }
    for (int i = 0; i < 2000; ++i) probes.push_back(rng());
    for (uint32_t p : probes) {
      const auto it = std::lower_bound(keys.begin(), keys.end(), p);
      const PsxBiosDispatchEntry* want = it != keys.end() && *it == p ? &table[it - keys.begin()] : nullptr;
      ASSERT_EQ(psx_dispatch_lookup(&l, p), want) << std::hex << p << " in a table of " << std::dec << keys.size();
    }
  }
}

// Test table: every function logs its key and acts as the test says.
struct Step {
  uint32_t key;
  uint32_t pc, sp, ra, t0;
};
std::vector<Step> g_log;
std::function<void(CPUState*, uint32_t)> g_action;

template <uint32_t Key>
void fn(CPUState* ctx) {
  g_log.push_back({Key, ctx->pc, ctx->gpr[29], ctx->gpr[31], ctx->gpr[8]});
  if (g_action) g_action(ctx, Key);
}

const PsxBiosDispatchEntry kTable[] = {
    {0xA0, fn<0xA0>},
    {0x1FC00100, fn<0x1FC00100>},
    {0x1FC00200, fn<0x1FC00200>},
    {0x1FC00300, fn<0x1FC00300>},
    {0x1FC00400, fn<0x1FC00400>},
    {0x1FC01234, fn<0x1FC01234>},
};
const PsxBiosDispatchLayout kLayout = {kTable, sizeof kTable / sizeof kTable[0], 0, 0, 0, 0, 0, 0, 0, 0};

void test_dispatch(CPUState* ctx, uint32_t addr) { psx_dispatch_impl(&kLayout, ctx, addr, 0); }
void test_dispatch_call(CPUState* ctx, uint32_t addr, uint32_t ret) { psx_dispatch_impl(&kLayout, ctx, addr, ret); }

constexpr uint32_t kF = 0xBFC00100, kG = 0xBFC00200, kR = 0xBFC00300, kX = 0xBFC00400;
constexpr uint32_t kSp = 0x801FF000;

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<psx_test::GuestMachine>(psx_test::guest_rom("canonical"));
    image_ = *psx_bios_find("TESTBIOS")->image;
    backend_ = {&image_, test_dispatch, test_dispatch_call, nullptr, 0};
    psx_bios_activate(&backend_);
    g_log.clear();
    g_action = nullptr;
    cpu().gpr[29] = kSp;
  }
  void TearDown() override {
    g_action = nullptr;
    g_psx_bios_hle_hook = nullptr;
  }
  CPUState& cpu() { return machine_->cpu(); }
  std::vector<uint32_t> keys() const {
    std::vector<uint32_t> k;
    for (const Step& s : g_log) k.push_back(s.key);
    return k;
  }

  std::unique_ptr<psx_test::GuestMachine> machine_;
  PsxBiosImage image_{};
  PsxBiosBackend backend_{};
};

TEST_F(Dispatcher, FollowsSuccessorsUntilPcIsZero) {
  g_action = [](CPUState* c, uint32_t key) {
    if (key == 0x1FC00100) c->pc = kG;
    if (key == 0x1FC00200) c->pc = kR;
  };
  const uint64_t hits = g_dispatch_static_hits;
  psx_dispatch(&cpu(), kF);
  EXPECT_EQ(keys(), (std::vector<uint32_t>{0x1FC00100, 0x1FC00200, 0x1FC00300}));
  EXPECT_EQ(g_dispatch_static_hits - hits, 3u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
  EXPECT_EQ(cpu().pc, 0u);
  // pc is cleared before every step.
  for (const Step& s : g_log) EXPECT_EQ(s.pc, 0u);
}

TEST_F(Dispatcher, NothingRunsWithoutAnActiveBackend) {
  psx_bios_active = nullptr;
  psx_dispatch(&cpu(), kF);
  psx_dispatch_call(&cpu(), kF, kR);
  EXPECT_TRUE(g_log.empty());
}

uint64_t poll_entries() {
  uint64_t entry = 0;
  psx_interrupt_check_path_diag(&entry, nullptr, nullptr, nullptr, nullptr, nullptr);
  return entry;
}

// lui t0, 0x1FC0 / addiu t0, t0, 0x1234 / jr t0 / nop
void write_vector(uint32_t at, uint32_t fourth) {
  psx_write_word(at, 0x3C081FC0);
  psx_write_word(at + 4, 0x25081234);
  psx_write_word(at + 8, 0x01000008);
  psx_write_word(at + 12, fourth);
}

TEST_F(Dispatcher, VectorStubIsFollowedInPlaceWithFourTimingSteps) {
  for (uint32_t vec : {0xA0u, 0xB0u, 0xC0u}) {
    g_log.clear();
    write_vector(vec, 0);
    CPUState& c = cpu();
    // A cached fetch, and a load countdown that the steps absorb one by one.
    g_psx_icache_tv[(vec & 0xFFC) >> 2] = 0x80000000u | vec;
    c.stall_reg = 20;
    c.load_stall[20] = 10;
    c.load_stall[8] = 50;
    const uint64_t cycles = psx_get_cycle_count();
    const uint64_t polls = poll_entries();
    psx_dispatch(&c, 0x80000000 | vec);
    EXPECT_EQ(poll_entries() - polls, 1u) << "the outermost return polls, the stub does not";
    ASSERT_EQ(keys(), std::vector<uint32_t>{0x1FC01234}) << std::hex << vec;
    EXPECT_EQ(g_log[0].t0, 0x1FC01234u);
    EXPECT_EQ(c.load_stall[20], 6) << "exactly four steps";
    EXPECT_EQ(c.load_stall[8], 0) << "the steps name t0";
    EXPECT_EQ(psx_get_cycle_count(), cycles) << "absorbed steps charge nothing";
  }
}

TEST_F(Dispatcher, VectorWithAnotherFourthWordTakesTheNormalRoute) {
  write_vector(0xA0, 0x00000021);  // addu zero, zero, zero: not a nop word
  psx_dispatch(&cpu(), 0xA0);
  EXPECT_EQ(keys(), std::vector<uint32_t>{0xA0});
  EXPECT_EQ(g_log[0].t0, 0u);
}

int g_hook_calls;
uint32_t g_hook_phys;
int claim_f(CPUState*, uint32_t phys) {
  ++g_hook_calls;
  g_hook_phys = phys;
  return phys == (kF & 0x1FFFFFFF);
}

TEST_F(Dispatcher, HleHookServesTheCallAndReturnsToRa) {
  g_hook_calls = 0;
  g_psx_bios_hle_hook = claim_f;
  cpu().gpr[31] = kR;
  psx_dispatch(&cpu(), kF);
  EXPECT_EQ(keys(), std::vector<uint32_t>{0x1FC00300}) << "F served by the hook, then ra";
  EXPECT_EQ(g_hook_calls, 2);
  EXPECT_EQ(g_hook_phys, kR & 0x1FFFFFFFu);
}

TEST_F(Dispatcher, CallReturnsWhenTheGuestReachesRetInItsFrame) {
  g_action = [](CPUState* c, uint32_t key) {
    if (key == 0x1FC00100) c->pc = c->gpr[31];
  };
  cpu().gpr[31] = kR;
  psx_dispatch_call(&cpu(), kF, kR);
  EXPECT_EQ(keys(), std::vector<uint32_t>{0x1FC00100});
  EXPECT_EQ(cpu().pc, 0u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatcher, RetReachedByADeeperFrameKeepsDispatching) {
  g_action = [](CPUState* c, uint32_t key) {
    switch (key) {
      case 0x1FC00100:  // F: own frame, calls G
        c->gpr[29] -= 16;
        c->pc = kG;
        break;
      case 0x1FC00200:  // G: jumps to ret while F's frame is live
        c->pc = kR;
        break;
      case 0x1FC00300:  // R: pops F's frame, returns to ret
        c->gpr[29] = kSp;
        c->pc = kR;
        break;
    }
  };
  cpu().gpr[31] = kR;
  psx_dispatch_call(&cpu(), kF, kR);
  EXPECT_EQ(keys(), (std::vector<uint32_t>{0x1FC00100, 0x1FC00200, 0x1FC00300}));
  EXPECT_EQ(cpu().pc, 0u);
}

TEST_F(Dispatcher, StackMovedToTheScratchpadStillReturnsWhenRaMatches) {
  g_action = [](CPUState* c, uint32_t key) {
    if (key == 0x1FC00100) {
      c->gpr[29] = 0x1F800300;
      c->pc = kR;
    }
  };
  cpu().gpr[31] = kR;
  psx_dispatch_call(&cpu(), kF, kR);
  EXPECT_EQ(keys(), std::vector<uint32_t>{0x1FC00100});
}

TEST_F(Dispatcher, CallLeavingItsFrameBailsAndTheOutermostFlattensIt) {
  // X (outermost dispatch) makes a nested call to F; F ends with pc 0 in a
  // foreign frame. The call unwinds; the outermost dispatcher goes on at ra.
  g_action = [](CPUState* c, uint32_t key) {
    if (key == 0x1FC00400) {
      c->gpr[31] = kR;
      psx_dispatch_call(c, kF, kR);
      EXPECT_EQ(g_psx_call_bail, 1);
      EXPECT_EQ(c->pc, kR);
    } else if (key == 0x1FC00100) {
      c->gpr[29] -= 32;
    }
  };
  const uint64_t first = g_psx_bail_first, flat = g_psx_bail_flattened, resolved = g_psx_bail_resolved;
  psx_dispatch(&cpu(), kX);
  EXPECT_EQ(keys(), (std::vector<uint32_t>{0x1FC00400, 0x1FC00100, 0x1FC00300}));
  EXPECT_EQ(g_psx_bail_first - first, 1u);
  EXPECT_EQ(g_psx_bail_flattened - flat, 1u);
  EXPECT_EQ(g_psx_bail_resolved - resolved, 0u);
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatcher, BailEndsAtTheCallWhoseReturnItIs) {
  // X -> call F (ret R) -> F lowers sp and calls G (ret X); G leaves pc 0 with
  // ra = R and the first call's stack: the bail unwinds the inner call and
  // resolves at the outer one.
  g_action = [](CPUState* c, uint32_t key) {
    switch (key) {
      case 0x1FC00400:
        if (g_log.size() == 1) {
          c->gpr[31] = kR;
          psx_dispatch_call(c, kF, kR);
          EXPECT_EQ(c->pc, 0u);
        }
        break;
      case 0x1FC00100:
        c->gpr[29] -= 64;
        c->gpr[31] = kX;
        psx_dispatch_call(c, kG, kX);
        break;
      case 0x1FC00200:
        c->gpr[31] = kR;
        c->gpr[29] = kSp;
        break;
    }
  };
  const uint64_t first = g_psx_bail_first, flat = g_psx_bail_flattened, resolved = g_psx_bail_resolved;
  psx_dispatch(&cpu(), kX);
  EXPECT_EQ(keys(), (std::vector<uint32_t>{0x1FC00400, 0x1FC00100, 0x1FC00200}));
  EXPECT_EQ(g_psx_bail_first - first, 1u);
  EXPECT_EQ(g_psx_bail_resolved - resolved, 1u);
  EXPECT_EQ(g_psx_bail_flattened - flat, 0u);
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatcher, NestedDispatcherDoesNotCountAsOutermost) {
  // Depth bookkeeping across nesting: inner activations see depth >= 1.
  int inner_depth = -1;
  g_action = [&inner_depth](CPUState* c, uint32_t key) {
    if (key == 0x1FC00400) {
      c->gpr[31] = kR;
      psx_dispatch_call(c, kF, kR);
    } else if (key == 0x1FC00100) {
      inner_depth = g_psx_dispatch_depth;
      c->pc = kR;
    }
  };
  psx_dispatch(&cpu(), kX);
  EXPECT_EQ(inner_depth, 2);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}


void returns_to_ra(CPUState* c) { c->pc = c->gpr[31]; }
void calls_nested(CPUState* c) {
  c->gpr[31] = 0xBFC00300;
  const uint64_t before = poll_entries();
  psx_dispatch_call(c, 0xBFC00100, 0xBFC00300);
  EXPECT_EQ(poll_entries(), before) << "a nested dispatcher returns without polling";
}
const PsxBiosDispatchEntry kPollTable[] = {{0x1FC00100, returns_to_ra}, {0x1FC00400, calls_nested}};
const PsxBiosDispatchLayout kPollLayout = {kPollTable, 2, 0, 0, 0, 0, 0, 0, 0, 0};
void poll_dispatch(CPUState* c, uint32_t a) { psx_dispatch_impl(&kPollLayout, c, a, 0); }
void poll_dispatch_call(CPUState* c, uint32_t a, uint32_t r) { psx_dispatch_impl(&kPollLayout, c, a, r); }

TEST(OutermostPoll, OnlyTheOutermostDispatcherPollsOnReturn) {
  psx_test::GuestMachine m(psx_test::guest_rom("canonical"));
  static PsxBiosBackend backend;
  backend = {&m.image(), poll_dispatch, poll_dispatch_call, nullptr, 0};
  psx_bios_activate(&backend);
  const uint64_t before = poll_entries();
  psx_dispatch(&m.cpu(), 0xBFC00400);
  EXPECT_EQ(poll_entries() - before, 1u);
}

}  // namespace
