// GTE widescreen and precision extensions: the squash of projected x with its
// far and dome exceptions, the probe, the geometry-correction cache and its
// generations, speculation.
#include <gtest/gtest.h>

#include <climits>

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/widescreen.h"
#include "support/ws_support.h"

namespace {

using PSXBrenmark::GTE::gte_note_projected_vertex;
using PSXBrenmark::GTE::gte_ws_scale_x;
using PSXBrenmark::GTE::s_gte_replay_sandbox;

// One pixel in 16.16 fixed point.
constexpr int64_t k16 = 65536;

// The mask keeps the sign bits of a negative sx out of the y half: packed(-1023, -5) is
// 0xFFFBFC01.
uint32_t packed(int sx, int sy) { return static_cast<uint32_t>(sy) << 16 | (static_cast<uint32_t>(sx) & 0xFFFF); }

// The settings, counters and cache under test are globals that outlive a test, so the fixture
// resets them before and after each one. The exact counts expected below rely on that starting
// state.
class GteExt : public ::testing::Test {
 protected:
  void SetUp() override { ws_test::reset_widescreen(); }
  void TearDown() override {
    // Cleared apart from the widescreen reset, so a test that leaves the sandbox flag set does not
    // carry it into the next.
    s_gte_replay_sandbox = 0;
    ws_test::reset_widescreen();
  }
  // 16:9 projection squash on a gameplay frame.
  static void widen() {
    // The factor becomes (4 x 9):(3 x 16) = 36:48 = 3/4. Clearing full 2D or going back to a 4:3
    // GTE aspect is enough to stop the squash, and tests below do both.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gte_set_display_aspect(16, 9);
  }
  // Records one vertex the way RTPS hands it over.
  static void project(int64_t fx, int64_t fy) {
    // The shift rounds down, also below zero: -5 * k16 + 1 lies just above -5 and still belongs to
    // pixel -5.
    const int32_t sx = static_cast<int32_t>(fx >> 16), sy = static_cast<int32_t>(fy >> 16);
    gte_note_projected_vertex(fx, fy, 100, sx, sy, packed(sx, sy));
  }
  static void stats(uint32_t* lookups, uint32_t* hits, uint32_t* unrec, uint32_t* ambig) {
    gte_geometry_correction_stats(lookups, hits, unrec, ambig);
  }
};

TEST_F(GteExt, SquashOfProjectedX) {
  EXPECT_EQ(gte_ws_scale_x(400 * k16, 100), 400 * k16) << "4:3";
  widen();
  EXPECT_EQ(gte_ws_scale_x(400 * k16, 100), 300 * k16);
  EXPECT_EQ(gte_ws_scale_x(-400 * k16, 100), -300 * k16);
  // 7 x 3/4 is 5.25. The negative case tells truncation from a plain right shift, which would give
  // -6.
  EXPECT_EQ(gte_ws_scale_x(7, 100), 5) << "truncated";
  EXPECT_EQ(gte_ws_scale_x(-7, 100), -5) << "toward zero";
  gpu_ws_set_full_2d(0);
  EXPECT_EQ(gte_ws_scale_x(400 * k16, 100), 400 * k16) << "native 4:3 frame";

  // The GTE keeps its own factor: reduced (4 den):(3 num), 1:1 for a value
  // that is not positive or a factor beyond 32 bits.
  gpu_ws_set_full_2d(1);
  // 21:9 gives 36:63 = 4/7, so 400 pixels become about 228.57. INT_MAX:1 would need 3 x INT_MAX,
  // which no longer fits 32 bits.
  struct Case {
    int num, den;
    int64_t out;
  } cases[] = {{21, 9, 400 * 4 * k16 / 7}, {0, 9, 400 * k16}, {16, -1, 400 * k16}, {INT_MAX, 1, 400 * k16},
               {4, 3, 400 * k16}};
  for (const Case& c : cases) {
    // The 21:9 factor is in force when the first refused ratio arrives, so expecting 400 there
    // shows that a refused ratio goes back to 1:1 and does not keep the factor before it.
    gte_set_display_aspect(c.num, c.den);
    EXPECT_EQ(gte_ws_scale_x(400 * k16, 100), c.out) << c.num << ":" << c.den;
  }
}

TEST_F(GteExt, FarSuppressionAndStatistics) {
  widen();
  // Any nonzero argument is expected to read back as 1, hence the 7.
  EXPECT_EQ(gte_ws_set_suppress(7), 1);
  // After the reset the far threshold is 900 and inclusive: depth 900 keeps its x, 899 is
  // squashed.
  EXPECT_EQ(gte_ws_scale_x(400 * k16, 900), 400 * k16);
  EXPECT_EQ(gte_ws_scale_x(400 * k16, 899), 300 * k16);
  // Depth 1200 would raise the maximum and both counts if the sandbox call were recorded; the
  // statistics below must still end at 900.
  s_gte_replay_sandbox = 1;
  EXPECT_EQ(gte_ws_scale_x(400 * k16, 1200), 400 * k16) << "the sandbox computes alike";
  s_gte_replay_sandbox = 0;
  uint32_t mn = 0, mx = 0, n = 0, far = 0;
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ(mn, 899u);
  EXPECT_EQ(mx, 900u);
  EXPECT_EQ(n, 2u) << "nothing counted inside the sandbox";
  EXPECT_EQ(far, 1u);
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ(mn, 0u) << "read resets";
  EXPECT_EQ(n, 0u);
  // Raising the threshold turns depth 900 into a near one, so the same vertex is now squashed.
  gte_ws_set_far_threshold(1000);
  EXPECT_EQ(gte_ws_get_far_threshold(), 1000);
  EXPECT_EQ(gte_ws_scale_x(400 * k16, 900), 300 * k16);
}

TEST_F(GteExt, DomeExpansion) {
  EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 48);  // 48:36
  EXPECT_EQ(gte_ws_set_dome_expand(1, 4, 3), 1);
  // 5:4 gives 15:16, which would shrink x, and the dome step only widens; the result is 1 as for
  // 4:3.
  EXPECT_EQ(gte_ws_set_dome_expand(1, 5, 4), 1);
  EXPECT_EQ(gte_ws_set_dome_expand(1, INT_MAX, 1), 1) << "beyond 32 bits";
  EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 0), 1);
  // The refused ratios above left the expansion at 1:1, so 16:9 has to be set again before the
  // vertices are checked.
  EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 48);
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  // Without squash (4:3 GTE factor), far vertices expand, near ones stay.
  EXPECT_EQ(gte_ws_scale_x(360 * k16, 900), 480 * k16);
  // The dome step uses the same depth limit of 900. At or above it 360 x 48/36 = 480; below it x
  // passes through.
  EXPECT_EQ(gte_ws_scale_x(360 * k16, 899), 360 * k16);
  // With squash a vertex is squashed and not expanded ...
  gte_set_display_aspect(16, 9);
  // 360 x 3/4 = 270. Expanding as well would bring x back to 360, so this value shows that just
  // one of the two steps ran.
  EXPECT_EQ(gte_ws_scale_x(360 * k16, 900), 270 * k16);
  // ... unless the dome list holds the fixed site: then only the dome step.
  const uint32_t sites[] = {0x80010000u, 0xFFFFFFF8u};
  // The count decides how much of the array is used. With 2 the list includes 0xFFFFFFF8, the
  // fixed site, and the squash is off for near vertices too.
  gte_ws_configure_dome_sites(sites, 2);
  EXPECT_EQ(gte_ws_scale_x(360 * k16, 900), 480 * k16);
  EXPECT_EQ(gte_ws_scale_x(360 * k16, 100), 360 * k16);
  // A count of 1 leaves the fixed site out, and the near vertex is squashed again.
  gte_ws_configure_dome_sites(sites, 1);
  EXPECT_EQ(gte_ws_scale_x(360 * k16, 100), 270 * k16);
  // With the fixed site listed and the dome off, neither step is left to change x.
  gte_ws_set_dome_expand(0, 16, 9);
  gte_ws_configure_dome_sites(sites, 2);
  EXPECT_EQ(gte_ws_scale_x(360 * k16, 900), 360 * k16) << "dome off";
}

TEST_F(GteExt, DomeProbe) {
  // Armed with a minimum depth of 1000, inclusive: 999 is ignored, while 1000, 1500 and 1200 make
  // a count of 3 and a maximum of 1500.
  gte_dome_probe(1, 1000);
  for (uint32_t sz : {999u, 1000u, 1500u, 1200u}) gte_ws_scale_x(k16, sz);
  uint32_t sites[4], counts[4], max_sz[4];
  ASSERT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 1);
  EXPECT_EQ(sites[0], 0u);
  EXPECT_EQ(counts[0], 3u);
  EXPECT_EQ(max_sz[0], 1500u);
  EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 0), 0);
  // Disarming stops the recording but keeps what was gathered, so the dump still returns the
  // entry.
  gte_dome_probe(0, 0);
  gte_ws_scale_x(k16, 5000);
  // Output arrays that are not wanted may be null.
  EXPECT_EQ(gte_dome_probe_dump(nullptr, counts, nullptr, 4), 1);
  EXPECT_EQ(counts[0], 3u) << "disarmed";
  gte_dome_probe(1, 0);
  EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 0) << "arming clears";
}

// The transform skips the widescreen step while no setting can change x or
// count anything; over every combination the step then changes nothing.
TEST_F(GteExt, TheSkippedWidescreenStepChangesNothing) {
  const uint32_t fixed_site[] = {0xFFFFFFF8u};
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_full_2d(1);
  int skipped = 0;
  // Bit 0 selects the 16:9 squash, bit 1 the dome expansion, bit 2 the listing of the fixed site
  // and bit 3 the probe.
  for (int combo = 0; combo < 16; ++combo) {
    gte_set_display_aspect(combo & 1 ? 16 : 4, combo & 1 ? 9 : 3);
    gte_ws_set_dome_expand(combo & 2 ? 1 : 0, 16, 9);
    gte_ws_configure_dome_sites(fixed_site, combo & 4 ? 1 : 0);
    gte_dome_probe(combo & 8 ? 1 : 0, 1000);
    // Listing the fixed site cancels only the squash; dome and probe each need the step whatever
    // the list holds. That leaves combinations 0, 4 and 5 to skip.
    const bool applies = ((combo & 1) && !(combo & 4)) || (combo & 2) || (combo & 8);
    EXPECT_EQ(PSXBrenmark::GTE::g_gte_ws_identity, !applies) << "combination " << combo;
    if (applies) continue;
    ++skipped;
    // Reading resets the statistics, so a nonzero count below can come only from the two calls in
    // the loop.
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    for (uint32_t sz : {100u, 5000u}) {
      // Calls the slow step directly, because going through gte_ws_scale_x could hide a change
      // behind the skip.
      EXPECT_EQ(PSXBrenmark::GTE::gte_ws_scale_x_slow(400 * k16, sz), 400 * k16) << "combination " << combo;
    }
    // Starts at 1 so that a statistics call that wrote nothing would fail the check.
    uint32_t n = 1;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(n, 0u) << "combination " << combo;
    EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 4), 0) << "combination " << combo;
  }
  EXPECT_EQ(skipped, 3);  // 4:3; 4:3 listed; 16:9 with the fixed site listed
}

TEST_F(GteExt, CorrectionCache) {
  uint32_t lookups, hits, unrec, ambig;
  int32_t x = 0, y = 0;
  project(10 * k16 + 0x4000, 20 * k16 + 0x8000);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(10, 20), &x, &y), 0) << "correction off";
  gte_geometry_correction_set(1);
  stats(&lookups, &hits, &unrec, &ambig);
  EXPECT_EQ(lookups, 0u);
  // The first counted lookup, and a miss: switching correction on does not bring back vertices
  // noted before.
  EXPECT_EQ(gte_geometry_correction_lookup(packed(10, 20), &x, &y), 0) << "recorded while off";

  project(10 * k16 + 0x4000, 20 * k16 + 0x8000);
  ASSERT_EQ(gte_geometry_correction_lookup(packed(10, 20), &x, &y), 1);
  EXPECT_EQ(x, 10 * k16 + 0x4000);
  EXPECT_EQ(y, 20 * k16 + 0x8000);
  project(10 * k16 + 0x4000, 20 * k16 + 0x8000);  // the same position again
  EXPECT_EQ(gte_geometry_correction_lookup(packed(10, 20), nullptr, nullptr), 1);
  // Only the fraction differs, 10.3125 against 10.25. The cell can no longer tell which vertex is
  // meant, so the lookup reports a miss instead of picking one.
  project(10 * k16 + 0x5000, 20 * k16 + 0x8000);  // another position, same pixel
  EXPECT_EQ(gte_geometry_correction_lookup(packed(10, 20), &x, &y), 0);

  // Negative positions; the edges: 1023 is looked up but never recorded.
  project(-1023 * k16, -5 * k16 + 1);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(-1023, -5), &x, &y), 1);
  EXPECT_EQ(y, -5 * k16 + 1);
  project(1023 * k16 + 5, 7 * k16);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(1023, 1023), &x, &y), 0);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(1023, 7), &x, &y), 0);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(1024, 7), &x, &y), 0) << "outside, not counted";
  stats(&lookups, &hits, &unrec, &ambig);
  // Seven counted lookups split into 3 hits, 3 unrecorded and 1 ambiguous. The lookup made while
  // correction was off and the one at x = 1024 are in none of these.
  EXPECT_EQ(lookups, 7u);
  EXPECT_EQ(hits, 3u);
  EXPECT_EQ(gte_geometry_correction_hits(), 3u);
  EXPECT_EQ(unrec, 3u);
  EXPECT_EQ(ambig, 1u);

  // A state load starts a new generation: every cell misses.
  gte_precision_timeline_invalidate();
  EXPECT_EQ(gte_geometry_correction_lookup(packed(-1023, -5), &x, &y), 0);
  project(-1023 * k16, -5 * k16 + 1);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(-1023, -5), &x, &y), 1);
  // Correction is already on here; setting it again still counts as a switch.
  gte_geometry_correction_set(1);
  stats(&lookups, &hits, &unrec, &ambig);
  EXPECT_EQ(lookups, 0u) << "switching zeroes the counters";
  EXPECT_EQ(gte_geometry_correction_lookup(packed(-1023, -5), &x, &y), 0) << "and starts a generation";
}

TEST_F(GteExt, GenerationsWrapAndSpeculationDefers) {
  gte_geometry_correction_set(1);
  int32_t x = 0, y = 0;
  // The vertex is recorded in generation 1, the number the counter returns to after 0xFFFFFFFF.
  // Unless the wrap clears the cache, this old cell would look current again.
  gte_geometry_test_set_generation(1);
  project(3 * k16, 4 * k16);
  gte_geometry_test_set_generation(0xFFFFFFFFu);
  gte_precision_timeline_invalidate();
  EXPECT_EQ(gte_geometry_test_generation(), 1u);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(3, 4), &x, &y), 0) << "the wrap zeroed the cache";

  project(3 * k16, 4 * k16);
  const uint32_t g = gte_geometry_test_generation();
  EXPECT_EQ(gte_precision_speculative_begin(), 1);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(3, 4), &x, &y), 0) << "no lookups while speculating";
  project(5 * k16, 4 * k16);  // not recorded
  // Inside speculation the invalidation is held back until the outermost end, so the generation
  // must not move yet.
  gte_precision_timeline_invalidate();
  EXPECT_EQ(gte_geometry_test_generation(), g) << "marked only";
  // A nested pair: its end only lowers the depth, and the pending invalidation waits for the outer
  // end.
  gte_precision_speculative_begin();
  gte_precision_speculative_end();
  EXPECT_EQ(gte_geometry_test_generation(), g);
  gte_precision_speculative_end();
  EXPECT_EQ(gte_geometry_test_generation(), g + 1);
  gte_precision_speculative_end();  // at depth 0: nothing
  EXPECT_EQ(gte_geometry_test_generation(), g + 1);
  // Recording and lookup work again once the depth is back at 0.
  project(5 * k16, 4 * k16);
  EXPECT_EQ(gte_geometry_correction_lookup(packed(5, 4), &x, &y), 1);
}

TEST_F(GteExt, RtpsRecordsAndPushesThePreciseVertex) {
  widen();
  gte_geometry_correction_set(1);
  CPUState cpu{};
  auto pair = [](int lo, int hi) { return static_cast<uint32_t>(static_cast<uint16_t>(lo)) | uint32_t(hi) << 16; };
  // 0x1000 is 1.0 in the matrix format. The diagonal lies in the low halves of control words 0, 2
  // and 4, and the translation stays zero, so the vertex passes through unrotated.
  gte_write_ctrl(&cpu, 0, pair(0x1000, 0));  // identity rotation
  gte_write_ctrl(&cpu, 2, pair(0x1000, 0));
  gte_write_ctrl(&cpu, 4, 0x1000);
  gte_write_ctrl(&cpu, 24, 160 << 16);  // OFX
  gte_write_ctrl(&cpu, 25, 120 << 16);  // OFY
  gte_write_ctrl(&cpu, 26, 256);        // H
  gte_write_data(&cpu, 0, pair(301, 77));
  gte_write_data(&cpu, 1, 512);
  gte_execute(&cpu, 0x4A080001u);  // RTPS, sf
  // q = 256 / 512 = 0x8000; Fx = 301 q = 112.875 px after the 3/4 squash,
  // Fy = 77 q = 38.5 px.
  const uint32_t sxy = gte_read_data(&cpu, 14);
  // The screen register holds whole pixels, 272 and 158; the dropped fractions .875 and .5 survive
  // only in the precise position checked next.
  EXPECT_EQ(sxy, packed(160 + 112, 120 + 38));
  int32_t x = 0, y = 0;
  ASSERT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1);
  EXPECT_EQ(x, (160 << 16) + 301 * 0x8000 * 3 / 4);
  EXPECT_EQ(y, (120 << 16) + 77 * 0x8000);
  ASSERT_EQ(pgxp_enabled(), 1) << "geometry correction switched tracking on";
  int32_t px = 0, py = 0;
  // Slot 2 belongs to the screen position just read from data register 14. It must agree with the
  // cache, though one is found by register and the other by pixel.
  EXPECT_EQ(pgxp_get_gte_sxy_checked(2, sxy, 1, &px, &py), 1);
  EXPECT_EQ(px, x);
  EXPECT_EQ(py, y);
}

TEST_F(GteExt, EmptyRings) {
  char text[4] = "abc";
  EXPECT_EQ(gte_rtp_ring_dump_json(text, 4, 1, 1, -1), 0);
  EXPECT_EQ(text[0], '\0');
  // Restores the first character, which the earlier dump replaced with a terminator, so an
  // unwanted write becomes visible.
  text[0] = 'a';
  EXPECT_EQ(gte_latch_dump_json(text, 0, 1), 0);
  EXPECT_EQ(text[0], 'a') << "capacity 0 writes nothing";
  EXPECT_EQ(gte_intpl_ring_dump_json(nullptr, 4, 1, 1, -1, 0), 0);
  EXPECT_EQ(gte_fstat_dump_json(text, 4, 1), 0);
  EXPECT_EQ(gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(), 0u);
}

}  // namespace
