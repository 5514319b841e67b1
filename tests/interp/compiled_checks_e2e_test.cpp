// The interpreter-side checks on translated programs: block and function
// lockstep over a unit built with block leader calls, and precise slices on
// a compiled vblank program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/interp/lockstep.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"

namespace {

[[maybe_unused]] uint32_t result(int i) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + 0x1F0000 + 4 * i, 4);
  return v;
}

#ifdef PSX_LEADERS_UNIT
// Every block of the timing program recorded and replayed in the
// interpreter: no divergence; then function segments.
TEST(LockstepE2E, BlocksOfATranslatedProgramAgree) {
  ls_set_window(0, 0x7FFFFFFF);
  psx_test::GuestMachine m(psx_test::guest_rom("translated_timing"));
  m.run();
  char buf[4096];
  ls_get_diverge_json(buf, sizeof buf);
  const std::string j = buf;
  EXPECT_EQ(j.find("{\"found\":0,\"kind\":\"none\""), 0u) << j;
  const size_t at = j.find("\"blocks_checked\":");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::atoll(j.c_str() + at + 17), 100) << j;
}

TEST(LockstepE2E, FunctionSegmentsAgree) {
  ls_func_set_window(0, 0x7FFFFFFF);
  setenv("PSX_FORCE_INTERP", "1", 1);  // interpreted callers of compiled functions
  psx_test::GuestMachine m(psx_test::guest_rom("translated_timing"));
  m.run();
  char buf[4096];
  ls_get_func_json(buf, sizeof buf);
  const std::string j = buf;
  EXPECT_EQ(j.find("{\"found\":0,\"kind\":\"none\""), 0u) << j;
  const size_t at = j.find("\"segments_checked\":");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::atoll(j.c_str() + at + 19), 0) << j;
}
#endif

#ifdef PSX_SLICE_UNIT
// The vblank program's results with every block that an interrupt would
// cross interpreted one instruction at a time, against the plain run.
TEST(SliceE2E, SlicesKeepTheResults) {
  uint32_t plain[2], sliced[2];
  {
    psx_test::GuestMachine m(psx_test::guest_rom("vblank_count"));
    m.run();
    plain[0] = result(0);
    plain[1] = result(1);
  }
  // A margin wide enough that the loop's blocks cannot step over the window
  // in which the vblank falls inside the next block.
  setenv("PSX_PRECISE_MARGIN", "200", 1);
  {
    psx_test::GuestMachine m(psx_test::guest_rom("vblank_count"));
    g_psx_precise_slice = 1;
    m.run();
    sliced[0] = result(0);
    sliced[1] = result(1);
  }
  g_psx_precise_slice = 0;
  EXPECT_GT(g_slice_fired, 0u);
  EXPECT_EQ(sliced[0], plain[0]) << "interrupts taken";
  EXPECT_EQ(sliced[1], plain[1]);
}
#endif

}  // namespace
