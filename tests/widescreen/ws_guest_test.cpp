// Guest programs on TESTBIOS, interpreted, at 4:3 and widened to 16:9: a cube
// projected by RTPT, a culling loop over objects across the screen edges,
// a view-cone test over vblanks, and precise vertices carried from the GTE
// into DMA packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "gte_model.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/sw_raster.h"
#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/ws_support.h"
#include "ws_cone_sites.h"
#include "ws_cull_sites.h"

namespace {

using psx_test::GuestMachine;
using ws_test::poke16;
using ws_test::poke32;
using ws_test::poke8;

// The guest programs store their result words from kResult on; the host pokes their inputs from
// kCase on before the run.
constexpr uint32_t kResult = 0x801F0000u;
constexpr uint32_t kCase = 0x801F8000u;

// first and n count words, not bytes.
std::vector<uint32_t> results(const GuestMachine& m, uint32_t first, uint32_t n) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(m.ram_word(kResult + 4 * (first + i)));
  return v;
}

// The widened runs: a 16:9 projection squash whose every frame is gameplay.
void widen() {
  // Tests call this once the machine is built and before it runs. The projection is squashed by
  // (4/3) / (16/9) = 3/4.
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gte_set_display_aspect(16, 9);
}

// Widescreen settings are global, so they are reset on both sides of each test; the vblank
// callback set by the cone test is removed too.
class WsGuest : public ::testing::Test {
 protected:
  void SetUp() override { ws_test::reset_widescreen(); }
  void TearDown() override {
    gpu_set_vblank_callback(nullptr);
    ws_test::reset_widescreen();
  }
};

// ---- (a) the cube -------------------------------------------------------------------

const int16_t kTurn[9] = {3547, 0, 2048, 0, 4096, 0, -2048, 0, 3547};
// Corners of a cube with side 128 about the origin. The index is also the index of the result word
// in which the program stores that corner's screen position.
const int16_t kCube[8][3] = {{-64, -64, -64}, {64, -64, -64}, {64, 64, -64}, {-64, 64, -64},
                             {-64, -64, 64},  {64, -64, 64},  {64, 64, 64},  {-64, 64, 64}};

// The low half is cut to 16 bits first, since the sign bits of a negative value would otherwise
// spill into the high half.
uint32_t pair(int lo, int hi) { return static_cast<uint16_t>(lo) | static_cast<uint32_t>(hi) << 16; }

// RTPT of the program's registers by the reference model: q from MAC0 with a
// 1:0 depth cue, Fx = IR1 x q scaled by num/den (truncated), then OFX.
uint32_t model_sxy(const int16_t v[3], int64_t num, int64_t den) {
  // Handles one vertex. The screen offsets stay zero in the model's registers and are added by
  // hand, because the squash applies to the projected x before OFX is added.
  gte_model::Regs r{};
  const int16_t* t = kTurn;
  r.c[0] = pair(t[0], t[1]);
  r.c[1] = pair(t[2], t[3]);
  r.c[2] = pair(t[4], t[5]);
  r.c[3] = pair(t[6], t[7]);
  r.c[4] = static_cast<uint32_t>(t[8]);
  r.c[7] = 400;
  // With H = 256 and the depth cue at 1:0, MAC0 comes out as the projection quotient q, which is
  // then read back from data register 24.
  r.c[26] = 256;
  r.c[27] = 1;
  r.d[0] = pair(v[0], v[1]);
  r.d[1] = static_cast<uint32_t>(v[2]);
  gte_model::execute(r, 0x4A180001u);
  // Multiplies before dividing to keep the fraction, and works in 64 bits. For 16:9 the factor is
  // 3/4; at 4:3 it is 1/1 and changes nothing.
  const int64_t fx = int64_t{static_cast<int16_t>(r.d[9])} * static_cast<int32_t>(r.d[24]) * num / den;
  // fx has 16 fraction bits, so OFX 160 is shifted up to match before the sum is cut to whole
  // pixels. The result is then held to the GTE's screen range of -1024 to 1023.
  const int64_t sx = std::clamp<int64_t>((fx + (160 << 16)) >> 16, -1024, 1023);
  // y comes straight from the model plus OFY 120, since the squash leaves it alone.
  const int sy = static_cast<int16_t>(r.d[14] >> 16) + 120;
  return pair(static_cast<int>(sx), sy);
}

// Starts inside out, so the first pixel sets all four edges. If nothing is drawn, left stays at
// 1024 and right at -1, which the ASSERT on the 4:3 box catches.
struct Box {
  int left = 1024, right = -1, top = 512, bottom = -1;
};

// Bounds the nonzero pixels of the 320x240 screen at the top left of VRAM, whose rows are 1024
// pixels wide. The background has to be 0 for this to work.
Box drawn_box() {
  Box b;
  const uint16_t* vram = gpu_get_vram();
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (vram[y * 1024 + x] == 0) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

TEST_F(WsGuest, CubeIsSquashedAboutTheScreenCentre) {
  Box boxes[2];
  for (int wide = 0; wide < 2; ++wide) {
    GuestMachine m(psx_test::guest_rom("ws_cube"));
    if (wide) widen();
    m.run();
    const std::vector<uint32_t> sxy = results(m, 0, 8);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(sxy[i], model_sxy(kCube[i], wide ? 3 : 1, wide ? 4 : 1)) << "vertex " << i << (wide ? " at 16:9" : "");
    }
    boxes[wide] = drawn_box();
  }
  const Box& a = boxes[0];
  const Box& b = boxes[1];
  ASSERT_LT(a.left, a.right);
  EXPECT_GT(a.right - a.left, 100) << "the cube is drawn";
  // Narrower by 3/4 about OFX (160); heights unchanged.
  EXPECT_NEAR(b.left, 160 + (a.left - 160) * 3.0 / 4.0, 1.0);
  // An edge at 100, for example, moves to 160 - 60 x 3/4 = 115. One pixel of slack allows for
  // rounding in projection and drawing.
  EXPECT_NEAR(b.right, 160 + (a.right - 160) * 3.0 / 4.0, 1.0);
  EXPECT_EQ(b.top, a.top);
  EXPECT_EQ(b.bottom, a.bottom);
}

// ---- (b) the culling loop ---------------------------------------------------------------

constexpr uint32_t kLuiWord = 0x3C0A0140u;    // lui t2, 0x140
// This word and its neighbours are the instructions at the configured sites, handed over together
// with the addresses.
constexpr uint32_t kKeepWord = 0x0184402Au;   // slt t0, t4, a0
constexpr uint32_t kAngleWord = 0x24020200u;  // addiu v0, zero, 512

// Registers one site for each kind of culling test, from addresses generated with the guest
// program. The keep site forces its SLT result to 0, which the loop counts as keeping the object.
void configure_cull_sites() {
  const uint32_t bias = GUEST_SITE_BIAS, slti = GUEST_SITE_SLTI, range = GUEST_SITE_RANGE;
  gpu_ws_set_explicit_cull_sites(&bias, 1, &slti, 1, &range, 1);
  const uint32_t neg = GUEST_SITE_NEGSUB;
  gpu_ws_set_negsub_cull_sites(&neg, 1);
  const uint32_t lui = GUEST_SITE_LUI, keep = GUEST_SITE_KEEP, angle = GUEST_SITE_ANGLE;
  gpu_ws_set_signed_x_bound_sites(&lui, &kLuiWord, 1);
  const int32_t forced = 0;
  gpu_ws_set_cull_keep_sites(&keep, &kKeepWord, &forced, 1);
  gpu_ws_set_angle_sites(&angle, &kAngleWord, 1);
}

// One mask per object with a bit for each culling test that kept it, the values from the negating
// subtraction, and the angle the program loaded.
struct CullRun {
  std::vector<uint32_t> masks, negated;
  uint32_t angle;
};

// The results hold the object count in word 0, the masks from word 1, the negated values from word
// 100 and the angle in word 200. Everything is copied out before the reset, so one run's settings
// cannot leak into the next.
CullRun run_cull(bool sites, bool automatic, bool wide) {
  GuestMachine m(psx_test::guest_rom("ws_cull"));
  if (sites) configure_cull_sites();
  gpu_ws_set_auto_hooks(automatic, 0);
  if (wide) widen();
  m.run();
  const uint32_t n = m.ram_word(kResult);
  EXPECT_EQ(n, 61u);
  CullRun r{results(m, 1, n), results(m, 100, n), m.ram_word(kResult + 4 * 200)};
  ws_test::reset_widescreen();
  return r;
}

// What each test keeps at margin m, with the sites and the automatic
// detection as configured.
uint32_t expected_mask(int32_t x, int32_t m, bool sites, bool automatic) {
  // Some tests widen through a listed site, some through automatic detection, and some through
  // either, hence three margins. When both apply, the larger counts and they are not added up.
  const int32_t auto_m = automatic ? m : 0, site_m = sites ? m : 0, any_m = std::max(auto_m, site_m);
  uint32_t mask = 0;
  if (x < 320 + any_m) mask |= 1;
  if (x >= -any_m && x < 320 + any_m) mask |= 2;
  // Only automatic detection widens this bound, so a run with sites alone would expect the plain
  // test.
  if (x >= -auto_m) mask |= 4;
  // The LUI bound grows by twice the margin: 320 + 2 x 53 = 426, past the last object at 400, so
  // the wide run keeps all of them.
  if (x < 320 + 2 * site_m) mask |= 16;
  // The keep site ignores the position altogether once there is a margin; without one, the game's
  // own comparison of 320 with x decides.
  if (site_m > 0 || !(320 < x)) mask |= 32;
  return mask;
}

TEST_F(WsGuest, CullingLoopWidensOnlyAtSixteenByNine) {
  // The four runs are the untouched game, full instrumentation at 4:3, full instrumentation at
  // 16:9, and automatic detection alone at 16:9.
  const CullRun plain = run_cull(false, false, false);
  const CullRun narrow = run_cull(true, true, false);
  const CullRun wide = run_cull(true, true, true);
  const CullRun automatic = run_cull(false, true, true);
  ASSERT_EQ(plain.masks.size(), 61u);

  EXPECT_EQ(narrow.masks, plain.masks) << "4:3 equals the uninstrumented run";
  EXPECT_EQ(narrow.negated, plain.negated);
  EXPECT_EQ(narrow.angle, 512u);
  EXPECT_EQ(wide.angle, 604u);
  // The angle changes only at a listed site, so automatic detection leaves the loaded constant at
  // 512.
  EXPECT_EQ(automatic.angle, 512u);
  int kept[4][6] = {};
  for (uint32_t i = 0; i < 61; ++i) {
    // The 61 objects run from -80 to 400 in steps of 8.
    const int32_t x = -80 + 8 * static_cast<int32_t>(i);
    EXPECT_EQ(plain.masks[i], expected_mask(x, 0, false, false)) << "x " << x;
    // 53 is the margin on each side: a 320-pixel view widened by 4/3 is 426 pixels, and half of
    // the extra 106 is 53.
    EXPECT_EQ(wide.masks[i], expected_mask(x, 53, true, true)) << "x " << x;
    EXPECT_EQ(automatic.masks[i], expected_mask(x, 53, false, true)) << "x " << x;
    EXPECT_EQ(static_cast<int32_t>(plain.negated[i]), -x);
    EXPECT_EQ(static_cast<int32_t>(wide.negated[i]), -x - 53);
    EXPECT_EQ(static_cast<int32_t>(automatic.negated[i]), -x);
    const CullRun* runs[] = {&plain, &narrow, &wide, &automatic};
    for (int r = 0; r < 4; ++r) {
      for (int bit = 0; bit < 6; ++bit) kept[r][bit] += (runs[r]->masks[i] >> bit) & 1;
    }
  }
  // Objects in the side strips stay: x from -48 to 368 by the SLTI test.
  EXPECT_EQ(kept[0][0], 50);
  // The bound moves from 320 to 373, so the last object kept moves from 312 to 368, seven more
  // than the plain 50.
  EXPECT_EQ(kept[2][0], 57);
  EXPECT_EQ(kept[2][1], 53) << "range -48..368";
  EXPECT_EQ(kept[3][2], 57) << "BLTZ keeps x >= -48";
  EXPECT_EQ(kept[3][4], kept[0][4]) << "the LUI bound is not automatic";
}

// ---- (c) the view cone over vblanks --------------------------------------------------

constexpr uint32_t kConeWord = 0x29020200u;  // slti v0, t0, 512
constexpr uint32_t kForward = 0x80170000u;
constexpr uint32_t kQueueCounts = 0x80170100u;
constexpr uint32_t kObjects = 0x80180000u;
constexpr int kFrames = 6, kObjectsN = 4;

// The type picks one of three queues, and a type above 2 has none. Each array holds one value per
// frame.
struct ConeObject {
  uint8_t type;
  int16_t x[kFrames];
  int16_t cosine[kFrames];
};

// Object 0 leaves the cone through its guard and hysteresis bands; object 1
// sits in the guard band of a queue that fills and empties; object 2 is kept
// by the game; object 3 enters the visible cone once.
const ConeObject kConeObjects[kObjectsN] = {
    {40, {2000, 2400, 2500, 2700, 2500, 2400}, {400, 400, 400, 400, 400, 400}},
    {0, {2400, 2400, 2400, 2400, 2400, 2500}, {400, 400, 400, 400, 400, 400}},
    {1, {1000, 1500, 3000, 3000, 1500, 1000}, {900, 900, 900, 900, 900, 900}},
    {2, {2600, 2600, 2300, 2600, 2600, 2700}, {400, 400, 400, 400, 400, 400}},
};
// One row per frame with the fill of each queue. Only queue 0 ever fills, so only object 1, of
// type 0, can be refused for a full queue.
const uint16_t kQueueTable[kFrames][3] = {{0, 0, 0}, {3, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 0, 0}, {0, 0, 0}};

void count_frame() { ++s_frame_count; }

std::vector<uint32_t> run_cone(bool wide, GpuWsDebug* debug) {
  ws_test::reset_widescreen();
  GuestMachine m(psx_test::guest_rom("ws_cone"));
  gpu_set_vblank_callback(count_frame);
  poke32(kCase, kFrames);
  poke32(kCase + 4, kObjectsN);
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kObjectsN; ++i) {
      // Entries are 8 bytes each, ordered by frame and then object: frame 2, object 1 is entry 9,
      // at offset 0x148. All 24 end at 0x1C0, well below the queue table at 0x800.
      const uint32_t e = kCase + 0x100 + 8 * (f * kObjectsN + i);
      poke16(e, static_cast<uint16_t>(kConeObjects[i].x[f]));
      poke16(e + 2, 1000);
      poke16(e + 4, 0);
      poke16(e + 6, static_cast<uint16_t>(kConeObjects[i].cosine[f]));
    }
    for (int q = 0; q < 3; ++q) poke16(kCase + 0x800 + 2 * (3 * f + q), kQueueTable[f][q]);
  }
  poke16(kForward, 0);
  // 4096 is 1.0 in the GTE's 12-bit fractions, so the forward vector points purely along the depth
  // axis. On the same scale the cosine limit of 512 is 0.125.
  poke16(kForward + 2, 4096);
  poke16(kForward + 4, 0);
  for (int i = 0; i < kObjectsN; ++i) poke8(kObjects + 64 * i + 16, kConeObjects[i].type);

  const uint32_t site = GUEST_SITE_CONE;
  // Numbers 4 to 7 are guest registers a0 to a3, which hold the object and its position at the
  // site.
  const int32_t threshold = 512, object = 4, x = 5, z = 6, y = 7;
  const uint32_t counts[3] = {kQueueCounts, kQueueCounts + 2, kQueueCounts + 4}, masks[3] = {1, 2, 4};
  // Capacities of the three queues. The model below calls a queue full one entry earlier, at 3, 7
  // and 7.
  const int32_t caps[3] = {4, 8, 8};
  gpu_ws_set_aspect_cone(&site, &kConeWord, &threshold, &object, &x, &z, &y, nullptr, 1, kForward, 16, 20, 1,
                         counts, caps, masks);
  // The 10 guard pixels add to the side margin of 53, giving the 63 that the host model uses.
  gpu_ws_set_cull_guard_pixels(10);
  if (wide) widen();
  m.run();
  gpu_ws_get_debug(debug);
  return results(m, 0, kFrames * kObjectsN);
}

TEST_F(WsGuest, ViewConeCountersFollowTheModel) {
  // Host model at margin 63 (guard 10, hysteresis 20), depth 1000, cosine
  // 512: visible up to x 2305, guard band to 2414, hysteresis band to 2630.
  GpuWsDebug expected{};
  std::vector<uint32_t> outcome;
  // Remembers for each object whether it was kept last frame; the hysteresis band applies only to
  // those. Object 0 shows it: at 2500 it is kept in frame 2, rejected at 2700, and then rejected
  // at 2500 in frame 4 because it is no longer inside.
  bool inside[kObjectsN] = {};
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kObjectsN; ++i) {
      const ConeObject& o = kConeObjects[i];
      const int x = o.x[f];
      const bool game_keeps = o.cosine[f] >= 512;
      const uint32_t queue = o.type <= 2 ? kQueueTable[f][o.type] : 0;
      const bool full = o.type <= 2 && queue >= (o.type == 0 ? 3u : 7u);
      ++expected.cone_calls;
      uint32_t cull = 0;
      if (game_keeps) {
        // An object the game keeps also counts as inside, and neither its position nor the queue
        // is looked at.
        ++expected.cone_vanilla_keep;
        inside[i] = true;
      } else if (x <= 2305) {
        ++expected.cone_visible_keep;
        inside[i] = true;
      } else if (!(x <= 2414) && !(inside[i] && x <= 2630)) {
        // Position is tested before the queue, so an object outside both bands is counted as
        // outside even when its queue is full.
        ++expected.cone_outside_reject;
        inside[i] = false;
        cull = 1;
      } else if (full) {
        // A full queue refuses objects in the two outer bands only. Object 1 at 2400 is kept at
        // fill 0, refused at 3, and kept again at 2.
        ++expected.cone_queue_reject;
        inside[i] = false;
        cull = 1;
      } else {
        // The bands overlap for an object already inside; up to 2414 it is counted as guard.
        ++(x <= 2414 ? expected.cone_guard_keep : expected.cone_hysteresis_keep);
        inside[i] = true;
      }
      outcome.push_back(cull);
    }
  }
  // Make sure the table of objects reaches the two rarest outcomes, since equal zero counts would
  // prove nothing.
  ASSERT_GT(expected.cone_hysteresis_keep, 0u);
  ASSERT_GT(expected.cone_queue_reject, 0u);

  GpuWsDebug d;
  const std::vector<uint32_t> got = run_cone(true, &d);
  EXPECT_EQ(got, outcome);
  EXPECT_EQ(d.cone_calls, expected.cone_calls);
  EXPECT_EQ(d.cone_identity_43, 0u);
  EXPECT_EQ(d.cone_vanilla_keep, expected.cone_vanilla_keep);
  EXPECT_EQ(d.cone_visible_keep, expected.cone_visible_keep);
  EXPECT_EQ(d.cone_guard_keep, expected.cone_guard_keep);
  EXPECT_EQ(d.cone_hysteresis_keep, expected.cone_hysteresis_keep);
  EXPECT_EQ(d.cone_outside_reject, expected.cone_outside_reject);
  EXPECT_EQ(d.cone_queue_reject, expected.cone_queue_reject);
  // The largest fill of queue 0 in the table.
  EXPECT_EQ(d.cone_queue_highwater[0], 3u);
  uint64_t site[9];
  ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(GUEST_SITE_CONE, site), 1);
  EXPECT_EQ(site[1], expected.cone_calls);
  EXPECT_EQ(d.cur_frame, static_cast<uint64_t>(kFrames)) << "one frame per vblank";

  // At 4:3 every call keeps the game's result.
  const std::vector<uint32_t> narrow = run_cone(false, &d);
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kObjectsN; ++i) {
      // The program stores 1 for a culled object, which is what its SLTI yields for a cosine below
      // 512.
      EXPECT_EQ(narrow[f * kObjectsN + i], kConeObjects[i].cosine[f] < 512 ? 1u : 0u) << f << " " << i;
    }
  }
  EXPECT_EQ(d.cone_identity_43, d.cone_calls);
}

// ---- (d) precise vertices -----------------------------------------------------------

// The first white hi-res column on a hi-res row.
int first_white(int row) {
  for (int x = 0; x < g_hr_w; ++x) {
    // Bit 15 is the mask bit rather than colour, so it is left out of the comparison with white.
    if ((g_hr[row * g_hr_w + x] & 0x7FFF) == 0x7FFF) return x;
  }
  return -1;
}

// The first pass draws from whole-pixel coordinates, the second with geometry and texture
// correction on. The DMA packet must be the same in both; only the drawn edge may move.
TEST_F(WsGuest, PreciseVerticesReachTheRendererThroughDma) {
  int left[2] = {};
  uint32_t q = 0;
  for (int corrected = 0; corrected < 2; ++corrected) {
    GuestMachine m(psx_test::guest_rom("ws_pgxp"));
    gr_set_scale(4);
    ASSERT_EQ(gr_scale(), 4);
    pgxp_set_cpu_mode(1);
    gte_geometry_correction_set(corrected);
    gpu_texture_correction_set(corrected);
    m.run();
    q = m.ram_word(kResult);
    const std::vector<uint32_t> packet = results(m, 1, 3);
    EXPECT_EQ(packet[0], pair(21, 10)) << "20.5 stored as 20, plus 1";
    EXPECT_EQ(packet[1], pair(21, 50));
    // At scale 4, guest row 30, halfway between the vertices at y 10 and 50, is hi-res row 120.
    left[corrected] = first_white(4 * 30);
    if (corrected) {
      // The weights of the three vertices relative to the first.
      EXPECT_FLOAT_EQ(g_perspective_q[0], 1.0f);
      EXPECT_FLOAT_EQ(g_perspective_q[1], 0.5f);
      EXPECT_FLOAT_EQ(g_perspective_q[2], 0.25f);
    }
    gpu_texture_correction_set(0);
    gte_geometry_correction_set(0);
    gr_set_scale(1);
  }
  ASSERT_EQ(q, 0x8000u) << "256 / 512";
  // In 16.16, 41 x 0.5 is 20.5, and the added pixel makes 21.5. Scaled by 4 the edge falls on
  // column 86, against 84 from the whole-pixel value 21.
  const int64_t p = 41 * int64_t{q} + 0x10000;  // the precise x moved by the ADDU
  EXPECT_EQ(left[0], 4 * 21) << "integer drawing";
  EXPECT_EQ(left[1], (4 * p + 0x8000) >> 16) << "round(4 p / 65536)";
}

// ---- (e) HUD groups of an ordering table --------------------------------------------

struct HudRun {
  std::vector<uint16_t> vram;
  uint32_t items, nodes, stale, rank_rejects;
  std::vector<int32_t> anchors;
};

// The program with 16:9 projection, GTE game mode and (when asked) the
// automatic HUD squash.
HudRun run_hud(bool squash, uint32_t frames, bool rewrite) {
  // Sets the projection by hand rather than through widen(), which would also turn on full 2D. The
  // VRAM, counters and anchors are copied before the reset.
  GuestMachine m(psx_test::guest_rom("ws_hud"));
  poke32(kCase, frames);
  poke32(kCase + 4, rewrite ? 1 : 0);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gte_set_display_aspect(16, 9);
  gpu_ws_set_gte_game_mode(1);
  gpu_ws_set_auto_ui_squash(squash);
  m.run();
  EXPECT_EQ(m.ram_word(kResult), frames);
  HudRun r{std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512), ws_ui_prepass_count,
           ws_ui_prepass_node_count, ws_ui_reject[WS_UI_REJECT_STALE], ws_ui_reject[WS_UI_REJECT_RANK], {}};
  for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) r.anchors.push_back(ws_ui_prepass[i].anchor);
  ws_test::reset_widescreen();
  return r;
}

// Columns [x0, x1) of row 16 hold the texture's colour, and the columns
// either side do not.
void expect_span(const HudRun& r, int x0, int x1, const char* what) {
  // Reads one pixel on either side of the span, so x0 must be at least 1. A failed ASSERT leaves
  // this helper but not the calling test.
  const uint16_t* row = r.vram.data() + 16 * 1024;
  constexpr uint16_t kTexel = 0x7C1F;
  for (int x = x0; x < x1; ++x) ASSERT_EQ(row[x], kTexel) << what << " at " << x;
  EXPECT_NE(row[x0 - 1], kTexel) << what << " before " << x0;
  EXPECT_NE(row[x1], kTexel) << what << " from " << x1;
}

TEST_F(WsGuest, HudGroupsSquashAboutTheirAnchorsByThirds) {
  const HudRun plain = run_hud(false, 2, false);
  const HudRun squashed = run_hud(true, 2, false);
  EXPECT_EQ(plain.items, 0u);
  ASSERT_EQ(squashed.items, 5u);
  // Listed in the order of the items below: two on the left edge, one in the centre, two on the
  // right edge.
  EXPECT_EQ(squashed.anchors, (std::vector<int32_t>{0, 0, 160, 320, 320}));
  EXPECT_EQ(squashed.rank_rejects, 1u) << "the world quad of slot 3";
  EXPECT_EQ(squashed.nodes, 256u + 7u);
  EXPECT_EQ(squashed.stale, 0u);
  // The host model: x' = A + ((x - A) 3 +- 2) / 4, widths (2 + 3 w) / 4.
  struct Item {
    const char* what;
    int x, w, anchor;
  } items[] = {{"left sprite", 8, 16, 0},     {"second left sprite", 28, 16, 0}, {"middle quad", 150, 20, 160},
               {"right sprite", 280, 16, 320}, {"last right sprite", 300, 16, 320}};
  auto squash = [](int x, int anchor) {
    // Scales the distance from the anchor by 3/4, rounding halves away from it. The left sprite at
    // 8 goes to 26 / 4 = 6, and the right one at 280, 40 short of its anchor, goes to 320 - 30 =
    // 290.
    const int d = x - anchor;
    return anchor + (d >= 0 ? (3 * d + 2) / 4 : (3 * d - 2) / 4);
  };
  for (const Item& it : items) {
    expect_span(plain, it.x, it.x + it.w, it.what);
    // Sprites keep their size, narrowed; quads move both edges.
    const int x = squash(it.x, it.anchor);
    // A width of 16 marks a sprite here, and it becomes 50 / 4 = 12 wide. The quad's edges at 150
    // and 170 move separately, to 152 and 168.
    const int x1 = it.w == 16 ? x + (2 + 3 * it.w) / 4 : squash(it.x + it.w, it.anchor);
    expect_span(squashed, x, x1, it.what);
  }
  // The world keeps its pixels: everything below the HUD rows is the same.
  for (int y = 30; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(squashed.vram[(size_t)y * 1024 + x], plain.vram[(size_t)y * 1024 + x]) << x << "," << y;
  // Without this, two empty screens would pass the comparison above.
  EXPECT_NE(plain.vram[(size_t)140 * 1024 + 160], 0) << "the world triangle was drawn";
}

TEST_F(WsGuest, HudPacketRewrittenAfterTheTransferStartsDropsThePrepass) {
  const HudRun r = run_hud(true, 1, true);
  // One stale node is enough to discard the whole prepass, which is why no items remain.
  EXPECT_EQ(r.stale, 1u);
  EXPECT_EQ(r.items, 0u);
  // Walked before the rewritten node: squashed; from it on: as the game drew them.
  expect_span(r, 6, 18, "left sprite");
  expect_span(r, 21, 33, "second left sprite");
  expect_span(r, 150, 170, "middle quad");
  expect_span(r, 280, 296, "right sprite");
  expect_span(r, 300, 316, "last right sprite");
}

}  // namespace
