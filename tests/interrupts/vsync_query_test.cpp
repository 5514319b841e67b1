// The native vsync-query routine: inactive until configured; when
// configured, the routine's register and stack effects.
#include <gtest/gtest.h>

#include <string>

#include "guest_fixture.h"
#include "runtime/core/vsync_query.h"

namespace guest {
namespace {

constexpr uint32_t kFunc = 0x80040000u;
// These are guest addresses of four neighbouring words. The two Ptr words hold the address of a
// hardware register, not its value.
constexpr uint32_t kCounter = 0x80050000u;
constexpr uint32_t kGpustatPtr = 0x80050004u;
constexpr uint32_t kTimer1Ptr = 0x80050008u;
constexpr uint32_t kCache = 0x8005000Cu;

class VsyncQueryTest : public GuestTest {
 protected:
  void TearDown() override {
    // The configuration is global, so zeros switch the routine off again for the next test.
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    GuestTest::TearDown();
  }
  std::string stats() {
    char buf[1024];
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    return buf;
  }
};

TEST_F(VsyncQueryTest, InactiveWithoutConfiguration) {
  // Address 0 equals the unset function address and still must not match.
  for (uint32_t addr : {0u, kFunc, 0x80010000u}) EXPECT_EQ(psx_vsync_query_hle_try(&ctx, addr), 0);
}

TEST_F(VsyncQueryTest, SiteListsKeepDistinctPcsUpTo48) {
  // A repeated pc and a zero are both dropped, which leaves one site. The extra sites are a
  // separate list: of 60 distinct pcs it keeps 48.
  psx_vsync_query_hle_add_event_horizon_site(0x80011000u);
  psx_vsync_query_hle_add_event_horizon_site(0x80011000u);
  psx_vsync_query_hle_add_event_horizon_site(0);
  EXPECT_NE(stats().find("\"horizon_sites\":1,"), std::string::npos) << stats();
  for (uint32_t i = 0; i < 60; ++i) psx_vsync_query_hle_add_extra_event_horizon_site(0x80020000u + 4 * i);
  EXPECT_NE(stats().find("\"extra_horizon_sites\":48,"), std::string::npos) << stats();
}

TEST_F(VsyncQueryTest, NativeRoutineReturnsTheCounter) {
  psx_vsync_query_hle_configure(kFunc, kCounter, kGpustatPtr, kTimer1Ptr, kCache);
  set_word(kCounter, 1234);
  // The routine runs natively if these two words point at the GPU status and timer 1 registers,
  // and a0 is -1.
  set_word(kGpustatPtr, 0x1F801814u);
  set_word(kTimer1Ptr, 0x1F801110u);
  set_word(kCache, 0x77);
  ctx.gpr[4] = 0xFFFFFFFFu;
  ctx.gpr[16] = 0x1616;
  ctx.gpr[17] = 0x1717;
  ctx.gpr[29] = 0x801FFE00u;
  ctx.gpr[31] = 0x80012344u;
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 1);
  EXPECT_EQ(ctx.gpr[2], 1234u);
  EXPECT_EQ(ctx.gpr[3], 0x77u);
  EXPECT_EQ(ctx.gpr[16], 0x1616u);
  EXPECT_EQ(ctx.gpr[17], 0x1717u);
  EXPECT_EQ(ctx.gpr[29], 0x801FFE00u);
  EXPECT_EQ(ctx.pc, 0x80012344u);
  // The guest routine's 32-byte frame is written below sp as well: ra at +24, s1 at +20 and s0 at
  // +16, while sp itself ends unchanged.
  EXPECT_EQ(word(0x801FFE00u - 32 + 24), 0x80012344u);
  EXPECT_EQ(word(0x801FFE00u - 32 + 20), 0x1717u);
  EXPECT_EQ(word(0x801FFE00u - 32 + 16), 0x1616u);
  EXPECT_NE(stats().find("\"calls\":1,\"handled\":1,"), std::string::npos) << stats();
}

TEST_F(VsyncQueryTest, FallsBackToTheGeneratedCode) {
  psx_vsync_query_hle_configure(kFunc, kCounter, kGpustatPtr, kTimer1Ptr, kCache);
  set_word(kGpustatPtr, 0x1F801814u);
  set_word(kTimer1Ptr, 0x1F801110u);
  ctx.gpr[4] = 0;
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 0) << "a0 must be -1";
  ctx.gpr[4] = 0xFFFFFFFFu;
  set_word(kTimer1Ptr, 0x1F801120u);
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 0) << "unknown layout";
  // The valid pointer is put back, so the disabled switch is the one reason left to refuse.
  set_word(kTimer1Ptr, 0x1F801110u);
  psx_vsync_query_hle_set_enabled(0);
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 0);
  psx_vsync_query_hle_set_enabled(1);
  // The call with a0 = 0 and the disabled call both count as mode, which makes 2. The wrong timer
  // address counts as layout.
  EXPECT_NE(stats().find("\"fallback_mode\":2,\"fallback_diagnostic\":0,\"fallback_layout\":1"),
            std::string::npos)
      << stats();
}

}  // namespace
}  // namespace guest
