// Rules at the boundary between interpreted and compiled code.
#include <cstdlib>
#include <map>
#include <string>

#include "interp_fixture.h"
#include "runtime/core/dispatch.h"
#include "runtime/interp/interp_boundary.h"
#include "runtime/overlay/overlay_loader.h"
#include "support/test_support.h"

using namespace mips;

namespace {

class BoundaryTest : public InterpTest {
 protected:
  void TearDown() override {
    g_psx_call_bail = 0;
    InterpTest::TearDown();
  }
};

struct ContractCase {
  const char* name;
  bool bail_pending;
  uint32_t pc, ra, sp;  // state after the callee returned
  int expected;
  uint32_t pc_after;
  int bail_after;
};

TEST_F(BoundaryTest, CallContract) {
  const uint32_t ret = 0x80012008, sp0 = 0x801FF000;
  const ContractCase cases[] = {
      {"returned as promised", false, 0, ret, sp0, 0, 0, 0},
      {"returned through a KSEG1 alias", false, 0, ret | 0x20000000u, sp0, 0, 0, 0},
      {"ra elsewhere", false, 0, 0x80030000, sp0, 1, 0x80030000, 1},
      {"sp unbalanced", false, 0, ret, sp0 - 16, 1, ret, 1},
      {"pending bail reaches its caller", true, ret, 0, sp0, 0, 0, 0},
      {"pending bail keeps unwinding (sp)", true, ret, 0, sp0 + 8, 1, ret, 1},
      {"pending bail keeps unwinding (pc)", true, 0x80040000, 0, sp0, 1, 0x80040000, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    g_psx_call_bail = c.bail_pending;
    cpu.pc = c.pc;
    cpu.gpr[ra] = c.ra;
    cpu.gpr[sp] = c.sp;
    uint64_t first = g_psx_bail_first, resolved = g_psx_bail_resolved;
    EXPECT_EQ(psx_call_contract(&cpu, ret, sp0), c.expected) << c.name;
    EXPECT_EQ(cpu.pc, c.pc_after) << c.name;
    EXPECT_EQ(g_psx_call_bail, c.bail_after) << c.name;
    EXPECT_EQ(g_psx_bail_first - first, (!c.bail_pending && c.expected) ? 1u : 0u) << c.name;
    EXPECT_EQ(g_psx_bail_resolved - resolved, (c.bail_pending && !c.expected) ? 1u : 0u)
        << c.name;
    g_psx_call_bail = 0;
  }
}

TEST_F(BoundaryTest, FinishCallReturnGoesOnAtTheReturnAddress) {
  cpu.pc = 0x1234;
  uint32_t next = 0;
  EXPECT_EQ(dirty_ram_finish_call_return(&cpu, 0x80012008, &next), 0);
  EXPECT_EQ(next, 0x80012008u);
  EXPECT_EQ(cpu.pc, 0x1234u) << "the pc is put back";
}

// A longjmp to the scheduler abandons every guest frame: the mode words
// return to their top-level values and a pending kernel load is dropped.
TEST_F(BoundaryTest, SchedulerEscapeResetsTheExecutionState) {
  poke(0x80030000, 0x12345678);
  cpu.gpr[a0] = 0x80030000;
  exec(0x80001000, lw(t0, 0, a0));  // kernel load: delayed
  g_dirty_interp_active = 1;
  g_exec_phase = 3;
  overlay_loader_shadow_scheduler_escape_fixup();
  EXPECT_EQ(g_dirty_interp_active, 0);
  EXPECT_EQ(g_exec_phase, 0u);
  exec(0x80001004, nop());
  exec(0x80001008, nop());
  EXPECT_EQ(cpu.gpr[t0], 0u) << "the latch of the abandoned thread never lands";
}

// Automatic cull windows: SLTI/SLTIU with a width and a height immediate
// within 512 bytes of the pc.
TEST_F(BoundaryTest, CullSiteWindowAndCache) {
  const uint32_t pc = 0x80120400;
  poke(pc - 0x200, slti(t0, t1, 320));
  EXPECT_EQ(ws_cull_site(pc), 0) << "no height test in the window";
  poke(pc + 0x204, slti(t0, t1, 224));
  EXPECT_EQ(ws_cull_site(pc), 0) << "cached while the word at the pc is unchanged";
  poke(pc, nop() | 0x20);  // a different word at the pc: analysed again
  EXPECT_EQ(ws_cull_site(pc), 0) << "0x204 past the pc is outside the window";
  poke(pc + 0x200, slti(t0, t1, 224));
  poke(pc, nop() | 0x21);
  EXPECT_EQ(ws_cull_site(pc), 1);
  EXPECT_EQ(ws_cull_site(0xBFC00400), 0) << "outside RAM the window is empty";
  // At the end of RAM the window stops at the last word.
  const uint32_t end = 0x801FFF00;
  poke(end, slti(t0, t1, 321));
  poke(0x801FFFFC, sltiu(t0, t1, 241));
  EXPECT_EQ(ws_cull_site(end), 1);
  // The BLTZ form also needs a BLTZ whose next word tests a width.
  poke(pc + 8, bltz(t1, 4));
  poke(pc + 12, slti(t0, t1, 320));
  EXPECT_EQ(ws_cull_bltz_site(pc + 8), 1);
  EXPECT_EQ(ws_cull_bltz_site(pc + 12), 0);
}

// Switch variants in a child process.
std::string child_switches(const std::map<std::string, std::string>& env) {
  psx_test::TempDir dir;
  auto r = psx_test::run_process(
      "/proc/self/exe",
      {"--gtest_filter=BoundaryChild.DISABLED_Switches", "--gtest_also_run_disabled_tests"}, env,
      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  size_t at = r.out.find("switches:");
  return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
}

TEST(BoundaryChild, DISABLED_Switches) {
  std::printf("switches: owner=%d kb=%u\n", psx_mixed_owner_enabled(), psx_mixed_stack_watermark());
}

TEST(BoundaryEnv, StackGuardSwitches) {
  EXPECT_EQ(child_switches({}), "switches: owner=1 kb=700");
  EXPECT_EQ(child_switches({{"PSX_MIXED_STACK_KB", "10"}}), "switches: owner=1 kb=64");
  EXPECT_EQ(child_switches({{"PSX_MIXED_STACK_KB", "2048"}}), "switches: owner=1 kb=2048");
  EXPECT_EQ(child_switches({{"PSX_MIXED_STACK_KB", ""}}), "switches: owner=1 kb=700");
  EXPECT_EQ(child_switches({{"PSX_MIXED_OWNER", "0"}}), "switches: owner=0 kb=700");
  EXPECT_EQ(child_switches({{"PSX_MIXED_OWNER", ""}}), "switches: owner=1 kb=700");
}

}  // namespace
