// Cull-site hooks: the replacement computations at a 16:9 margin and at 4:3,
// the site lists, the screen immediates of the automatic detection and the
// interpreter's live flag.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_cull.h"
#include "ws_test_util.h"

namespace {

// Calls the cull hooks directly and compares their results with numbers worked out for a margin of
// 53 pixels a side, then with the plain MIPS instruction once the margin is zero or negative. The
// margin, the site lists and the immediate lists are settings kept between calls, so the order of
// the setters within a test matters. The later tests register addresses and instruction words,
// query them through other address segments, and follow the flag that tells the interpreter
// whether a hook is in use.
class WsCull : public ws_test::WsTest {
 protected:
  // 16:9 projection squash on a gameplay frame: m = 53.
  void widen() {
    // 16:9 is 4/3 times as wide as 4:3, so 320 columns become 426.67, and half of the extra 106.67
    // is 53 whole pixels. The full-2D flag is needed too: without it the frame counts as 4:3 and
    // the margin stays 0.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
  }
};

TEST_F(WsCull, FormulasAtSixteenByNine) {
  widen();
  // The right bound moves out by the margin: 320 + 53 = 373 is the first x that fails.
  EXPECT_EQ(psx_ws_cull_slti(372, 320), 1);
  EXPECT_EQ(psx_ws_cull_slti(373, 320), 0);
  EXPECT_EQ(psx_ws_cull_slti_lower(-54, 0x28000000u), 1);  // imm 0: x < -53
  EXPECT_EQ(psx_ws_cull_slti_lower(-53, 0x28000000u), 0);
  EXPECT_EQ(psx_ws_cull_bltz(-53), 0);
  EXPECT_EQ(psx_ws_cull_bltz(-54), 1);
  EXPECT_EQ(psx_ws_cull_sltiu(0xFFFFFFE0u, 320), 1);  // -32 + 53 = 21 < 426
  // The unsigned test covers both edges at once by adding the margin to x and twice the margin to
  // the limit: 372 + 53 = 425 is below 426, while 373 + 53 = 426 is not.
  EXPECT_EQ(psx_ws_cull_sltiu(372, 320), 1);
  EXPECT_EQ(psx_ws_cull_sltiu(373, 320), 0);
  // The sum is cut to 16 bits, so 0xFFCB, which is -53 as a halfword, wraps to 0 and passes.
  EXPECT_EQ(psx_ws_cull_vxrange(0xFFCB, 0x2C000140u), 1);  // (-53 + 53) & 0xFFFF = 0 < 426
  EXPECT_EQ(psx_ws_cull_vxrange(373, 0x2C000140u), 0);
  // Depth bounds grow by 4/3 and plane normals, further down, shrink by 3/4. Both round to the
  // nearest integer, and a half goes away from zero.
  EXPECT_EQ(psx_ws_depth_bound(-2), -3);  // -2.67 away from zero
  EXPECT_EQ(psx_ws_depth_bound(3), 4);
  EXPECT_EQ(psx_ws_plane_nx(2), 2u);  // 1.5 away from zero
  EXPECT_EQ(psx_ws_plane_nx(static_cast<uint32_t>(-2)), static_cast<uint32_t>(-2));
  EXPECT_EQ(psx_ws_plane_nx(4096), 3072u);
  // The largest signed value takes the place of the game's bound.
  EXPECT_EQ(psx_ws_xclip_bound(160), 0x7FFFFFFFu);
  EXPECT_EQ(psx_ws_player_x_bound(160u << 16), 213u << 16);  // (106 + 320) x 160 / 320
  // -196608 x 426 / 320 is -261734.4. Rounding down would give -261735 instead.
  EXPECT_EQ(psx_ws_player_x_bound(static_cast<uint32_t>(-3) << 16), static_cast<uint32_t>(-261734))
      << "truncated toward zero";
  // While widened the second argument replaces the game's result, in either direction.
  EXPECT_EQ(psx_ws_cull_keep_result(0, 1), 1u);
  EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 0u);
  EXPECT_EQ(psx_ws_angle_widen(512), 604u);
}

// At m <= 0 each computation is the game's own instruction, whatever the
// values (also outside 16 bits and with immediates that sign-extend).
TEST_F(WsCull, FourThreeIsTheGamesTest) {
  const uint32_t values[] = {0, 1, 319, 320, 321, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x12345678u,
                             0x7FFFFFFFu, 0x80000000u, 0xFFFF8000u, 0xFFFFFFE0u, 0xFFFFFFFFu};
  const uint32_t imms[] = {0, 1, 320, 0x7FFF, 0x8000, 0xFFE0, 0xFFFF};
  // Three ways to reach margin 0: nothing configured, 16:9 without the full-2D flag, and an
  // override that beats a widened frame.
  for (int setup = 0; setup < 3; ++setup) {
    if (setup == 1) {  // 16:9 but a native 4:3 frame
      gpu_ws_configure(16, 9, 0, 0, 1);
    } else if (setup == 2) {  // override 0 on a widened frame
      gpu_ws_configure(16, 9, 0, 0, 1);
      gpu_ws_set_full_2d(1);
      gpu_ws_set_margin_override(0);
    }
    ASSERT_EQ(psx_ws_x_margin(), 0);
    for (uint32_t v : values) {
      for (uint32_t imm : imms) {
        // SLTI and SLTIU both sign-extend the immediate, and SLTIU then compares unsigned. With
        // 0x8000 the limit is 0xFFFF8000, so 0x12345678 lies below it.
        const uint32_t simm = static_cast<uint32_t>(static_cast<int16_t>(imm));
        const int32_t sv = static_cast<int32_t>(v);
        EXPECT_EQ(psx_ws_cull_slti(sv, imm), sv < static_cast<int32_t>(simm)) << v << " " << imm;
        EXPECT_EQ(psx_ws_cull_slti_lower(sv, 0x28000000u | imm), sv < static_cast<int32_t>(simm));
        EXPECT_EQ(psx_ws_cull_sltiu(v, imm), v < simm) << v << " " << imm;
        // Here the full 32 bits count, unlike the widened case: 0x10000 is not below 320, although
        // its low half is 0.
        EXPECT_EQ(psx_ws_cull_vxrange(v, 0x2C000000u | imm), v < simm) << v << " " << imm;
      }
      EXPECT_EQ(psx_ws_cull_bltz(static_cast<int32_t>(v)), static_cast<int32_t>(v) < 0);
      EXPECT_EQ(psx_ws_depth_bound(static_cast<int32_t>(v)), static_cast<int32_t>(v));
      EXPECT_EQ(psx_ws_plane_nx(v), v);
      EXPECT_EQ(psx_ws_xclip_bound(v), v);
      EXPECT_EQ(psx_ws_player_x_bound(v), v);
    }
    EXPECT_EQ(psx_ws_cull_keep_result(0, 1), 0u);
    EXPECT_EQ(psx_ws_angle_widen(512), 512u);
  }
  // A narrower display gives a negative margin: still the game's tests.
  gpu_ws_configure(5, 4, 0, 0, 1);
  // Replaces the override of 0 left by the last setup, which would hold the margin at 0.
  gpu_ws_set_margin_override(-1);
  ASSERT_LT(psx_ws_x_margin(), 0);
  // 319 must still pass. A bound pulled in by the negative margin would turn it away.
  EXPECT_EQ(psx_ws_cull_slti(319, 320), 1);
  EXPECT_EQ(psx_ws_cull_slti(320, 320), 0);
  EXPECT_EQ(psx_ws_cull_bltz(-1), 1);
}

// Angles are in 4096ths of a turn, and the tangent is scaled by (320 + 2m) / 320. For 512, or 45
// degrees, 1.33125 gives 53.09 degrees, which is 604. For 256 at m = 120 the factor 1.75 gives
// 408.9, rounded to 409. Results stop at 1023, just short of the right angle where the tangent has
// no value, and the input is unsigned, so 0xFFFFFFF0 ends there too.
TEST_F(WsCull, WidenedAngle) {
  struct Case {
    uint32_t a;
    int32_t m;
    uint32_t widened;
  } cases[] = {
      {512, 53, 604}, {512, 0, 512}, {0, 53, 0}, {1024, 53, 1023}, {0xFFFFFFF0u, 53, 1023},
      {1023, 53, 1023}, {1, 53, 1}, {256, 120, 409},
  };
  for (const Case& c : cases) EXPECT_EQ(psx_ws_widen_angle_q12(c.a, c.m), c.widened) << c.a << " " << c.m;
}

TEST_F(WsCull, SiteListsAreMaskedAndCapped) {
  std::vector<uint32_t> sites;
  for (uint32_t i = 0; i < 65; ++i) sites.push_back(0x80010000u + 4 * i);
  // One entry more than the 64 a list holds, a count shorter than its array, and a null array with
  // a positive count.
  gpu_ws_set_explicit_cull_sites(sites.data(), 65, sites.data(), 2, nullptr, 5);
  EXPECT_EQ(psx_ws_is_cull_bias_site(0xA0010000u), 1) << "KSEG1 alias";
  // Entry 63 is the last one kept, queried here without segment bits.
  EXPECT_EQ(psx_ws_is_cull_bias_site(0x00010000u + 4 * 63), 1);
  EXPECT_EQ(psx_ws_is_cull_bias_site(0x80010000u + 4 * 64), 0) << "65th entry dropped";
  EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010004u), 1);
  // This address is in the bias list but beyond the SLTI list's count of 2, so the lists do not
  // mix.
  EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010008u), 0);
  EXPECT_EQ(psx_ws_is_cull_range_site(0x80010000u), 0) << "null list";

  using Setter = void (*)(const uint32_t*, int);
  using Query = int (*)(uint32_t);
  const std::pair<Setter, Query> lists[] = {
      {gpu_ws_set_slti_lower_cull_sites, psx_ws_is_cull_slti_lower_site},
      {gpu_ws_set_negsub_cull_sites, psx_ws_is_cull_negsub_site},
      {gpu_ws_set_vxrange_cull_sites, psx_ws_is_cull_vxrange_site},
      {gpu_ws_set_depth_cull_sites, psx_ws_is_cull_depth_site},
      {gpu_ws_set_plane_nx_sites, psx_ws_is_cull_plane_nx_site},
      {gpu_ws_set_xclip_load_sites, psx_ws_is_cull_xclip_load_site},
  };
  for (const auto& [set, query] : lists) {
    const uint32_t one = 0x80020010u;
    set(&one, 1);
    EXPECT_EQ(query(0x00020010u), 1);
    set(&one, -3);
    EXPECT_EQ(query(0x00020010u), 0) << "a negative count empties the list";
  }
}

TEST_F(WsCull, InstructionSites) {
  // Both entries share one address and differ in the word, so a match needs the two together.
  const uint32_t keep_addr[] = {0x80030000u, 0x80030000u}, keep_word[] = {0x0085102Au, 0x28A20140u};
  const int32_t keep_result[] = {1, 7};
  gpu_ws_set_cull_keep_sites(keep_addr, keep_word, keep_result, 2);
  uint32_t out = 99;
  // Only the word that stands there matches; at 4:3 the game's result stays.
  EXPECT_EQ(psx_ws_cull_keep_site(0xA0030000u, 0x0085102Bu, 0, &out), 0);
  // The site matches, but at margin 0 the game's 0 comes back, not the listed 1.
  EXPECT_EQ(psx_ws_cull_keep_site(0xA0030000u, 0x0085102Au, 0, &out), 1);
  EXPECT_EQ(out, 0u);
  // A null output is accepted, and the return value still reports the match.
  EXPECT_EQ(psx_ws_cull_keep_site(0x80030000u, 0x28A20140u, 0, nullptr), 1);
  widen();
  EXPECT_EQ(psx_ws_cull_keep_site(0x80030000u, 0x0085102Au, 0, &out), 1);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(psx_ws_cull_keep_site(0x80030000u, 0x28A20140u, 0, &out), 1);
  EXPECT_EQ(out, 1u) << "results are kept as 0/1";

  const uint32_t angle_addr = 0x80030100u, angle_word = 0x24020200u;  // addiu v0, zero, 512
  gpu_ws_set_angle_sites(&angle_addr, &angle_word, 1);
  // A word that differs in its immediate is no match and does not count as a call in the
  // statistics below.
  EXPECT_EQ(psx_ws_angle_site(0x80030100u, 0x24020201u, &out), 0);
  // The angle comes from the low 16 bits of the word: 0x0200 is 512.
  EXPECT_EQ(psx_ws_angle_site(0x80030100u, angle_word, &out), 1);
  EXPECT_EQ(out, 604u);
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_angle_site(0x80030100u, angle_word, &out), 1);
  EXPECT_EQ(out, 512u);
  GpuWsDebug d;
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.angle_calls, 2u);
  // Of the two matching calls, the one made under override 0 left the angle unchanged.
  EXPECT_EQ(d.angle_identity_43, 1u);
  EXPECT_EQ(d.angle_max_vanilla, 512u);
  EXPECT_EQ(d.angle_max_widened, 604u);
  gpu_ws_set_angle_sites(&angle_addr, &angle_word, 1);
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.angle_calls, 0u) << "statistics reset with the list";

  const uint32_t lui_addr = 0x80030200u, lui_word = 0x3C0100A0u;
  gpu_ws_set_signed_x_bound_sites(&lui_addr, &lui_word, 1);
  EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x00030200u, lui_word), 1);
  // The same immediate loaded into another register: the whole word is compared.
  EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x00030200u, 0x3C0200A0u), 0);
}

TEST_F(WsCull, ScreenImmediatesFeedTheAutomaticTests) {
  // slti a, v0, 320 ... sltiu a, v1, 224: a screen-cull function.
  const uint32_t default_fn[] = {0x28420140u, 0x00000000u, 0x2C6300E0u};
  const uint32_t wide_fn[] = {0x28420100u, 0x2C6300C8u};  // 256 and 200
  EXPECT_EQ(psx_ws_func_has_screen_cull(default_fn, 3), 1);
  EXPECT_EQ(psx_ws_func_has_screen_cull(wide_fn, 2), 0);
  EXPECT_EQ(psx_ws_func_has_screen_cull(default_fn, 2), 0) << "height not seen";
  EXPECT_EQ(psx_ws_func_has_screen_cull(default_fn, 0), 0);

  const uint32_t w[] = {256}, h[] = {200};
  gpu_ws_set_cull_imms(w, 1, nullptr, 4);  // only the width list
  EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1);
  // A new list replaces the built-in one and is not added to it.
  EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
  EXPECT_EQ(psx_ws_func_has_screen_cull(wide_fn, 2), 0) << "heights unchanged";
  gpu_ws_set_cull_imms(nullptr, 0, h, 1);
  // The width 256 from the earlier call and the height 200 set here together complete the pair.
  EXPECT_EQ(psx_ws_func_has_screen_cull(wide_fn, 2), 1);
  EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1) << "a zero count keeps the list";

  // BLTZ followed by a width test.
  const uint32_t bltz_fn[] = {0x04400003u, 0x28420100u};
  // The branch tests v0, and the next word compares v0 with 256, a width on the list.
  EXPECT_EQ(psx_ws_cull_bltz_at(bltz_fn, 2, 0), 1);
  // Zero counts leave both lists as they were, so the 0 below comes from index 1 holding an SLTI.
  gpu_ws_set_cull_imms(nullptr, 0, nullptr, 0);
  EXPECT_EQ(psx_ws_cull_bltz_at(bltz_fn, 2, 1), 0) << "not a BLTZ";

  // At most eight immediates are kept.
  const uint32_t many[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  gpu_ws_set_cull_imms(many, 9, nullptr, 0);
  EXPECT_EQ(psx_ws_is_cull_w_imm(8), 1);
  EXPECT_EQ(psx_ws_is_cull_w_imm(9), 0);
}

TEST_F(WsCull, InterpreterHooksStayLiveWhileAnySourceIsOn) {
  EXPECT_EQ(g_ws_interp_hooks_live, 0);
  // Static, because lambdas that become plain function pointers cannot capture locals.
  static const uint32_t site = 0x80010000u, word = 0x3C010000u;
  static const int32_t result = 1;
  using Source = std::pair<void (*)(bool), const char*>;
  // Each entry passes its flag as the count or the switch, so false empties that list or turns
  // that source off.
  const Source sources[] = {
      {[](bool on) { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, &site, on); }, "range sites"},
      {[](bool on) { gpu_ws_set_xclip_load_sites(&site, on); }, "x-clip sites"},
      {[](bool on) { gpu_ws_set_cull_keep_sites(&site, &word, &result, on); }, "keep sites"},
      {[](bool on) { gpu_ws_set_angle_sites(&site, &word, on); }, "angle sites"},
      {[](bool on) { gpu_ws_set_signed_x_bound_sites(&site, &word, on); }, "signed bound sites"},
      {[](bool on) { psx_ws_set_backdrop_sites(&site, on); }, "backdrop sites"},
      {[](bool on) {
         gpu_ws_set_aspect_cone(&site, &word, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, on, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr);
       },
       "aspect cone"},
      {[](bool on) { gpu_ws_set_auto_hooks(on, 0); }, "automatic cull"},
      {[](bool on) { gpu_ws_set_auto_hooks(0, on); }, "automatic backdrop"},
  };
  for (const Source& s : sources) {
    s.first(true);
    EXPECT_NE(g_ws_interp_hooks_live, 0) << s.second;
    // Another source switched off leaves it raised.
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    EXPECT_NE(g_ws_interp_hooks_live, 0) << s.second;
    // The flag must drop to 0 here, or the next source would start with it already raised.
    s.first(false);
    EXPECT_EQ(g_ws_interp_hooks_live, 0) << s.second;
  }
  // The loop's last call for this list emptied it.
  EXPECT_EQ(psx_ws_is_backdrop_site(site), 0);
  psx_ws_set_backdrop_sites(&site, 1);
  EXPECT_EQ(psx_ws_is_backdrop_site(0xA0010000u), 1);
}

}  // namespace
