// Aspect-cone culler: the cone test, the decision with its guard, hysteresis
// and queue checks, the object table and the counters.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/frontend_hooks.h"
#include "runtime/gpu/ws_cull.h"
#include "ws_test_util.h"

namespace {

using ws_test::poke16;
using ws_test::poke8;

constexpr uint32_t kSite = 0x80040000u, kSite2 = 0x80040020u;
constexpr uint32_t kSlt = 0x00A4102Au;  // slt v0, a1, a0
constexpr uint32_t kForward = 0x80002000u;
constexpr uint32_t kCounts = 0x80002100u;
constexpr uint32_t kObject = 0x80100000u;
constexpr int32_t kTypeOffset = 0x10;

// Threshold 512 (cos 60 degrees): the half-width at depth 1000 is 1000 x sqrt(3)
// = 1732.05. With the 16:9 margin 63 (guard 10) the visible bound is
// 1.33125 x 1732.05 = 2305.8, the guard bound 2414.0 and the hysteresis bound
// (margin + 20) 2630.6.
constexpr int32_t kVisible = 2000, kGuard = 2400, kHysteresis = 2500, kOutside = 2700;

class WsCone : public ws_test::WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    poke16(kForward, 0);
    poke16(kForward + 2, 4096);
    poke16(kForward + 4, 0);
    for (int q = 0; q < 3; ++q) poke16(kCounts + 2 * q, 0);
    configure(nullptr);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_cull_guard_pixels(10);
  }

  void configure(const uint8_t* guards) {
    const uint32_t addrs[] = {kSite, kSite2}, words[] = {kSlt, kSlt};
    const int32_t thresholds[] = {512, 512}, objects[] = {4, 4}, xs[] = {5, 5}, zs[] = {6, 6}, ys[] = {7, 7};
    const uint32_t counts[] = {kCounts, kCounts + 2, kCounts + 4}, masks[] = {0x1, 0x2, 0x4};
    const int32_t caps[] = {4, 8, 8};
    gpu_ws_set_aspect_cone(addrs, words, thresholds, objects, xs, zs, ys, guards, 2, kForward, kTypeOffset, 20, 1,
                           counts, caps, masks);
  }

  static uint32_t object(int j, uint8_t type = 40) {
    const uint32_t o = kObject + 2048u * static_cast<uint32_t>(j);  // one probe window for every j
    poke8(o + kTypeOffset, type);
    return o;
  }

  static int decide(uint32_t obj, int32_t x, int game = 1, uint32_t site = kSite) {
    return psx_ws_aspect_cone_result(site, game, obj, x, 1000, 0);
  }

  static GpuWsDebug debug() {
    GpuWsDebug d;
    gpu_ws_get_debug(&d);
    return d;
  }
};

TEST_F(WsCone, ConeTest) {
  struct Case {
    int32_t x, z, y, f0, f1, f2, threshold, margin;
    int inside;
  } cases[] = {
      {0, 1000, 0, 0, 4096, 0, 512, 0, 1},      {1732, 1000, 0, 0, 4096, 0, 512, 0, 1},
      {1733, 1000, 0, 0, 4096, 0, 512, 0, 0},   {-1732, 1000, 0, 0, 4096, 0, 512, 0, 1},
      {2305, 1000, 0, 0, 4096, 0, 512, 53, 1},  {2306, 1000, 0, 0, 4096, 0, 512, 53, 0},
      {0, 1000, 1732, 0, 4096, 0, 512, 53, 1},  {0, 1000, 1733, 0, 4096, 0, 512, 53, 0},  // vertical
      {0, -10, 0, 0, 4096, 0, 512, 0, 0},       {0, 0, 0, 0, 4096, 0, 512, 0, 0},        // behind, at the eye
      {0, 1000, 0, 0, 0, 4096, 512, 0, 0},      // no horizontal forward
      {0, 1000, 0, 0, 4096, 0, 0, 0, 0},        {0, 1000, 0, 0, 4096, 0, 1024, 0, 0},  // threshold
      {0, 1000, 0, 0, 4096, 0, 512, -1, 0},     // negative margin
      {1000, 0, 0, 4096, 0, 0, 512, 0, 1},      // forward along x
  };
  for (const Case& c : cases) {
    EXPECT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, c.f0, c.f1, c.f2, c.threshold, c.margin), c.inside)
        << c.x << "," << c.z << "," << c.y << " m " << c.margin;
  }
}

TEST_F(WsCone, FourThreeKeepsTheGamesResultAndForgetsTheObjects) {
  const uint32_t a = object(0);
  EXPECT_EQ(decide(a, kGuard), 0) << "guard keep at 16:9";
  gpu_ws_set_full_2d(0);  // a native 4:3 frame
  EXPECT_EQ(decide(a, kVisible, 1), 1);
  EXPECT_EQ(decide(a, kVisible, 0), 0);
  EXPECT_EQ(debug().cone_identity_43, 2u);
  gpu_ws_set_full_2d(1);
  // The table was cleared: the object is new, so the hysteresis band does not
  // keep it.
  EXPECT_EQ(decide(a, kHysteresis), 1);
}

TEST_F(WsCone, GuardThenHysteresisThenReject) {
  const uint32_t a = object(0), b = object(1);
  EXPECT_EQ(decide(a, kVisible), 0);
  EXPECT_EQ(decide(a, kGuard), 0);
  s_frame_count += 1;
  EXPECT_EQ(decide(a, kHysteresis), 0);
  EXPECT_EQ(decide(b, kHysteresis), 1) << "a new object in the band";
  EXPECT_EQ(decide(a, kOutside), 1);
  EXPECT_EQ(decide(a, kHysteresis), 1) << "left the cone";
  const GpuWsDebug d = debug();
  EXPECT_EQ(d.cone_calls, 6u);
  EXPECT_EQ(d.cone_visible_keep, 1u);
  EXPECT_EQ(d.cone_guard_keep, 1u);
  EXPECT_EQ(d.cone_hysteresis_keep, 1u);
  EXPECT_EQ(d.cone_outside_reject, 3u);
  uint64_t site[9];
  ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(0xA0040000u, site), 1);
  EXPECT_EQ(site[0], 0x80040000u);
  EXPECT_EQ(site[1], 6u);
  EXPECT_EQ(site[6], 1u);
  EXPECT_EQ(site[7], 3u);
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite2, site), 1);
  EXPECT_EQ(site[1], 0u);
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80040004u, site), 0);
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, nullptr), 0);
}

TEST_F(WsCone, QueuesLimitTheExtraObjects) {
  // Queue 1 (type 0) holds 4 with a reserve of 1: full at 3.
  poke16(kCounts, 3);
  EXPECT_EQ(decide(object(0, 0), kVisible, 0), 0) << "the game's keep stands";
  EXPECT_EQ(decide(object(1, 0), kVisible), 0) << "visible objects are not checked";
  EXPECT_EQ(decide(object(2, 0), kGuard), 1);
  poke16(kCounts, 2);
  EXPECT_EQ(decide(object(3, 0), kGuard), 0);
  EXPECT_EQ(decide(0, kGuard), 1) << "no object";
  poke16(kCounts + 2, 7);
  EXPECT_EQ(decide(object(4, 1), kGuard), 1) << "queue 2 full at 7";
  EXPECT_EQ(decide(object(5, 9), kGuard), 0) << "a type in no queue";
  EXPECT_EQ(decide(object(6, 33), kGuard), 0) << "a type above 31";
  const GpuWsDebug d = debug();
  EXPECT_EQ(d.cone_queue_reject, 3u);
  EXPECT_EQ(d.cone_vanilla_keep, 1u);
  EXPECT_EQ(d.cone_queue_highwater[0], 3u);
  EXPECT_EQ(d.cone_queue_highwater[1], 7u);

  const uint8_t guards[] = {0, 1};
  configure(guards);
  poke16(kCounts, 3);
  EXPECT_EQ(decide(object(2, 0), kGuard), 0) << "site without the queue check";
  EXPECT_EQ(decide(object(2, 0), kGuard, 1, kSite2), 1);
  EXPECT_EQ(debug().cone_calls, 2u) << "counters cleared by the configuration";
}

TEST_F(WsCone, ObjectTable) {
  // The site is part of the key.
  const uint32_t a = object(0);
  EXPECT_EQ(decide(a, kVisible), 0);
  EXPECT_EQ(decide(a, kHysteresis, 1, kSite2), 1);

  // Eight objects fill one probe window at frame F; the first is seen again
  // at F + 50. At F + 171 every slot is stale: a ninth object takes the first
  // stale probe, the first object's, not the oldest.
  configure(nullptr);
  const uint32_t f = static_cast<uint32_t>(s_frame_count);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(decide(object(j), kVisible), 0);
  s_frame_count = f + 50;
  EXPECT_EQ(decide(object(0), kVisible), 0);
  s_frame_count = f + 171;
  EXPECT_EQ(decide(object(8), kVisible), 0);
  EXPECT_EQ(decide(object(1), kHysteresis), 0) << "kept its slot";
  EXPECT_EQ(decide(object(0), kHysteresis), 1) << "lost its slot";

  // With every slot fresh the one seen longest ago goes.
  configure(nullptr);
  s_frame_count = f;
  EXPECT_EQ(decide(object(0), kVisible), 0);
  s_frame_count = f + 1;
  for (int j = 1; j < 8; ++j) EXPECT_EQ(decide(object(j), kVisible), 0);
  EXPECT_EQ(decide(object(8), kVisible), 0);
  EXPECT_EQ(decide(object(2), kHysteresis), 0);
  EXPECT_EQ(decide(object(0), kHysteresis), 1);
}

TEST_F(WsCone, SitesReadTheirRegisters) {
  CPUState cpu{};
  cpu.gpr[4] = object(0);
  cpu.gpr[5] = 0xFFFF0000u | static_cast<uint16_t>(-kGuard);  // low 16 bits, sign-extended
  cpu.gpr[6] = 0x00011000u | 1000u;                           // 1000 after the low 16 bits: 0x13E8
  cpu.gpr[6] = 0x000103E8u;
  cpu.gpr[7] = 0;
  uint32_t out = 7;
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, 0x80040004u, 0, 1, &out), 0);
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite, kSlt + 1, 1, &out), 0) << "another word";
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite, 0, 1, nullptr), 1);
  EXPECT_EQ(debug().cone_calls, 0u);
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, 0xA0040000u, kSlt, 1, &out), 1);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(debug().cone_guard_keep, 1u);

  // Without thresholds every object is outside; null registers read r0, a
  // null guard list guards every site.
  const uint32_t addr = kSite;
  gpu_ws_set_aspect_cone(&addr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, kForward, 0, 0, 0,
                         nullptr, nullptr, nullptr);
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite, 0, 1, &out), 1);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 0, 0, 0, 1000, 0), 0);
}

}  // namespace
