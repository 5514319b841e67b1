// Interpreted code calling compiled game code and the dispatcher: the
// TESTBIOS unit's hand-written functions stand in for generated code.
#include <cstdlib>
#include <map>
#include <string>

#include "frontend/machine_setup.h"
#include "interp_fixture.h"
#include "runtime/core/dispatch.h"
#include "runtime/interp/interp_boundary.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

using namespace mips;

namespace {

constexpr uint32_t kCode = 0x80100000;    // interpreted (marked as code)
constexpr uint32_t kReturn = 0x80180000;  // where the routed call returns
constexpr uint32_t kCallee = 0x80020140;  // compiled: addiu v1, v1, 0x100; jr ra; nop

// The game text around the compiled functions counts as intact: its
// reference image is what RAM holds.
void register_intact_text() {
  constexpr uint32_t lo = 0x20000, size = 0x1000;
  static uint8_t image[size];  // the registry keeps the pointer; it owns nothing
  std::memcpy(image, memory_get_ram_ptr() + lo, size);
  dirty_ram_register_text_image(lo, image, size);
}

class CompiledTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    dirty_ram_mark_executable_range(kCode & 0x1FFFFF, 0x1000);
    register_intact_text();
  }
  void TearDown() override {
    g_psx_call_bail = 0;
    InterpTest::TearDown();
  }
};

TEST_F(CompiledTest, CallIntoCompiledCodeAndBack) {
  ASSERT_EQ(psx_game_text_native_ok(kCallee), 1);
  place(kCode, {jal(kCallee), addiu(t0, zero, 1), addiu(t1, zero, 7), jr(s0), nop()});
  cpu.gpr[sp] = 0x801FF000;
  cpu.gpr[s0] = kReturn;  // the routed call's own return address
  EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kReturn), 1);
  EXPECT_EQ(cpu.pc, kReturn);
  EXPECT_EQ(cpu.gpr[v1], 0x100u) << "the compiled callee ran";
  EXPECT_EQ(cpu.gpr[t0], 1u) << "the JAL's delay slot ran before the call";
  EXPECT_EQ(cpu.gpr[t1], 7u) << "interpretation went on after the call";
  EXPECT_EQ(g_mixed_depth, 0);
  EXPECT_EQ(g_exec_phase, 0u);
}

TEST_F(CompiledTest, RewrittenCompiledCodeIsInterpretedInstead) {
  place(kCallee, {addiu(v1, v1, 0x200), jr(ra), nop()});
  dirty_ram_mark_executable_range(kCallee & 0x1FFFFF, 0x10);
  EXPECT_EQ(psx_game_text_native_ok(kCallee), 0);
  EXPECT_EQ(interp_enter_compiled(&cpu, kCallee), 0);
}

// Switch variants and deep host stacks run in a child process.
__attribute__((noinline)) int consume_stack_and_enter(int depth, CPUState* cpu) {
  volatile char pad[4096];
  pad[depth % 4096] = 1;
  int r = depth > 0 ? consume_stack_and_enter(depth - 1, cpu) : interp_enter_compiled(cpu, kCallee);
  return r + pad[depth % 4096] - 1;  // keeps the frame alive across the call
}

TEST(CompiledChild, DISABLED_StackGuard) {
  std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
  register_intact_text();
  CPUState cpu;
  machine_cpu_prepare(&cpu);
  cpu.gpr[ra] = 0x80100008;
  int depth = std::atoi(std::getenv("PSX_INTERP_TEST_STACK_PAGES"));
  int r = consume_stack_and_enter(depth, &cpu);
  std::printf("guard: ran=%d bail=%d pc=%08x v1=%x\n", r, g_psx_call_bail, cpu.pc, cpu.gpr[v1]);
}

std::string child_guard(int pages, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> e = env;
  e["PSX_INTERP_TEST_STACK_PAGES"] = std::to_string(pages);
  psx_test::TempDir dir;
  auto r = psx_test::run_process(
      "/proc/self/exe",
      {"--gtest_filter=CompiledChild.DISABLED_StackGuard", "--gtest_also_run_disabled_tests"}, e,
      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  size_t at = r.out.find("guard:");
  return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
}

TEST(CompiledEnv, HostStackGuardBailsDeepCalls) {
  const std::map<std::string, std::string> kb64 = {{"PSX_MIXED_STACK_KB", "64"}};
  EXPECT_EQ(child_guard(0, kb64), "guard: ran=1 bail=0 pc=80100008 v1=100") << "shallow: runs";
  EXPECT_EQ(child_guard(40, kb64), "guard: ran=1 bail=1 pc=80020140 v1=0")
      << "deep: the call bails to an outer dispatcher with the target in pc";
  EXPECT_EQ(child_guard(40, {{"PSX_MIXED_STACK_KB", "64"}, {"PSX_MIXED_OWNER", "0"}}),
            "guard: ran=1 bail=0 pc=80100008 v1=100")
      << "the guard is off";
  EXPECT_EQ(child_guard(40, {}), "guard: ran=1 bail=0 pc=80100008 v1=100")
      << "160 KiB is below the default 700 KiB";
}

// A call to code nothing compiled runs through the dispatcher and comes back.
TEST(CompiledGuest, NonLocalCallReturnsToTheCaller) {
  psx_test::GuestMachine m(psx_test::guest_rom("interp_core"));
  CPUState& cpu = m.cpu();
  const uint32_t routine = 0x8000E000, ret = 0x80100008;
  psx_write_word(routine, addiu(v0, zero, 9));
  psx_write_word(routine + 4, jr(ra));
  psx_write_word(routine + 8, nop());
  cpu.gpr[ra] = ret;
  cpu.gpr[sp] = 0x801FF000;
  uint32_t next = 0;
  EXPECT_EQ(dispatch_nonlocal_call(&cpu, routine, ret, &next), 0);
  EXPECT_EQ(g_nl_exit_code, 13u);
  EXPECT_EQ(next, ret);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.gpr[v0], 9u);
}

}  // namespace
