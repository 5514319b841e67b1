// Game dispatch glue over the TESTBIOS unit's game table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "frontend/host_main.h"
#include "frontend/launcher_handoff.h"
#include "runtime/core/game_glue.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"
#include "testbios_game.h"

namespace {

// Both ends of the window are probed together with their outside neighbours. The segment bits do
// not count: 0xA0010000 & 0x1FFFFFFF is 0x10000, the same physical address as 0x80010000, so
// KUSEG, KSEG0 and KSEG1 forms agree.
TEST(GameGlue, TextWindowIsPhysical0x10000To0x907FF) {
  struct Case {
    uint32_t addr;
    int in;
  };
  const Case cases[] = {{0x80010000, 1}, {0x800907FF, 1}, {0x8000FFFF, 0}, {0x80090800, 0},
                        {0xA0010000, 1}, {0xA00907FF, 1}, {0x00010000, 1}, {0x80000000, 0}};
  for (const Case& c : cases) EXPECT_EQ(psx_game_address_in_text(c.addr), c.in) << std::hex << c.addr;
}

TEST(GameGlue, EntriesAreFoundOnTheirLow29Bits) {
  // An entry is a function start or an address where a function can be resumed, such as the return
  // point of a call. 0x80020010 is one and 0x80020014 is not, although both lie in the same
  // function.
  EXPECT_EQ(psx_game_is_function_entry(0x80020000), 1);
  EXPECT_EQ(psx_game_is_function_entry(0x80020010), 1) << "interior entry";
  EXPECT_EQ(psx_game_is_function_entry(0x80020014), 0) << "middle of a block";
  EXPECT_EQ(psx_game_is_function_entry(0xA0020010), 1) << "KSEG1 alias";
  EXPECT_EQ(psx_game_is_function_entry(0x00020400), 1);
  EXPECT_EQ(psx_game_is_function_entry(0x80000000), 0);
  EXPECT_EQ(psx_game_is_function_entry(0xFFFFFFFC), 0);
}

// The text of the test functions is registered as the reference image; RAM
// holds the same bytes.
class CompiledGame : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<psx_test::GuestMachine>(psx_test::guest_rom("canonical"));
    image_.assign(0x1000, 0);
    // Patterned bytes rather than zeros, so a comparison cannot pass just because RAM is blank.
    // The word at offset 8, for example, is made of bytes 59, 66, 73 and 80, which differs from
    // the 0xDEADBEEF written later.
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 7 + 3);
    // Copied straight into host memory at physical 0x20000, which the guest sees as 0x80020000.
    std::memcpy(memory_get_ram_ptr() + 0x20000, image_.data(), image_.size());
    cpu().gpr[29] = 0x801FF000;
  }
  // Kept out of SetUp so that a test can also look at the state before registration.
  void register_text() {
    // The registered image stays with the bus for the life of the process.
    static uint8_t copy[0x1000];
    std::memcpy(copy, image_.data(), sizeof copy);
    dirty_ram_register_text_image(0x20000, copy, sizeof copy);
  }
  CPUState& cpu() { return machine_->cpu(); }

  std::unique_ptr<psx_test::GuestMachine> machine_;
  std::vector<uint8_t> image_;
};

TEST_F(CompiledGame, NothingRunsNativelyWithoutAReferenceImage) {
  EXPECT_EQ(psx_game_text_native_ok(0x80020000), 0);
  // A marker value: any function that ran would have replaced pc.
  cpu().pc = 0x1234;
  EXPECT_EQ(psx_dispatch_game_compiled(&cpu(), 0x80020000), 0);
  EXPECT_EQ(cpu().pc, 0x1234u) << "nothing ran";
}

TEST_F(CompiledGame, IntactTextRunsAndModifiedTextDoesNot) {
  register_text();
  EXPECT_EQ(psx_game_text_native_ok(0x80020000), 1);
  EXPECT_EQ(psx_game_text_native_ok_full(0x80020010), 1);
  EXPECT_EQ(psx_game_text_native_ok(0x80020014), 0) << "not an entry";
  // Offset 8 lies between the start entry 0x80020000 and the interior entry 0x80020010. One
  // changed word makes both entries of that function refuse, while the function at 0x80020100 is
  // judged by its own text.
  psx_write_word(0x80020008, 0xDEADBEEF);
  EXPECT_EQ(psx_game_text_native_ok(0x80020000), 0);
  EXPECT_EQ(psx_game_text_native_ok(0x80020010), 0) << "same function";
  EXPECT_EQ(psx_game_text_native_ok(0x80020100), 1) << "another function";
  EXPECT_EQ(psx_dispatch_game_compiled(&cpu(), 0x80020000), 0);
}

TEST_F(CompiledGame, StartEntryRunsWithPcZeroAndInteriorEntryWithItsAddress) {
  register_text();
  CPUState& c = cpu();
  c.gpr[31] = 0x80031234;
  // A call is not made on the host stack here: the function stores the callee in pc, sets ra to
  // the resume address and returns to the test.
  ASSERT_EQ(psx_dispatch_game_compiled(&c, 0x80020000), 1);
  EXPECT_EQ(c.pc, 0x80020100u) << "the JAL left through pc";
  EXPECT_EQ(c.gpr[31], 0x80020010u);
  EXPECT_EQ(c.gpr[4], 5u);
  // The frame is 8 bytes, 0x801FF000 - 8 = 0x801FEFF8, and the caller's ra is saved at sp + 4 =
  // 0x801FEFFC.
  EXPECT_EQ(c.gpr[29], 0x801FEFF8u);
  EXPECT_EQ(psx_read_word(0x801FEFFC), 0x80031234u);

  // The return lands on the interior entry: the function resumes after the JAL.
  c.gpr[2] = 10;
  // Depends on the frame left by the first dispatch: ra is reloaded from 0x801FEFFC and sp goes
  // back up by 8. The 10 put in v0 plus the 5 still in a0 gives 15.
  ASSERT_EQ(psx_dispatch_game_compiled(&c, 0xA0020010), 1);
  EXPECT_EQ(c.pc, 0x80031234u);
  EXPECT_EQ(c.gpr[31], 0x80031234u);
  EXPECT_EQ(c.gpr[29], 0x801FF000u);
  EXPECT_EQ(c.gpr[2], 15u);
}

TEST(CodegenForwards, ReachTheSetupHost) {
  EXPECT_EQ(psx_game_codegen_setup_apply(nullptr), 0);  // no record: nothing to complete
  char arg0[] = "psxbrenmark";
  char* argv[] = {arg0, nullptr};
  psx_game_codegen_forward_if_built(1, argv);  // returns at once
  psx_test::TempDir dir(true);
  // No launcher run left a path to relaunch.
  EXPECT_EXIT(psx_game_codegen_relaunch_or_exit("disc.cue"), ::testing::ExitedWithCode(1),
              "psxbrenmark-codegen: relaunch requested but no path\n");
}

}  // namespace
