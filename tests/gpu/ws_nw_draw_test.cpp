// Native-wide 2D handling: the HUD shift, full-screen and backdrop widening,
// the backdrop x mapping, edge values and their ring, the classification of
// primitives for the wide replays, and the local viewport of a split screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/frontend_hooks.h"
#include "gpu_test_util.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "runtime/gpu/ws_tags.h"
#include "runtime/memory/memory.h"
#include "ws_test_util.h"

using namespace gpu_test;

namespace {

// Checks how 2D primitives are moved, widened or classified when the picture gains 53 columns at
// each side of a 320 x 240 display. The fixture sets the drawing area and a native-wide 16:9
// configuration before each test. Most tests then call the decision functions directly; where a
// decision depends on the packet, command() first places its words and source address in the GPU
// state without executing them. Options, frame stamps, tags and gate counters are global, so the
// order of steps within a test matters.
class WsNwDraw : public ws_test::WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    send({0xE3000000u, 0xE4000000u | (239u << 10) | 319u});
    wide_320x240(2);
  }
  // Returns to mode 2 after a test has left it. Full 2D makes each frame gameplay, so the 4:3
  // decision does not cancel the widening.
  static void native_wide() {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
  }
  // A command in the GPU's buffer, as the executor sees it.
  void command(std::initializer_list<uint32_t> words, int32_t src = -1) {
    int i = 0;
    // Words beyond the new ones keep their old contents, so a one-word command can still carry the
    // CLUT or texture page of the one before it.
    for (uint32_t w : words) g_gpu.gp0_cmd_buf[i++] = w;
    g_gpu.gp0_words_needed = i;
    g_gpu.gp0_cmd_source_addr = src;
  }
};

// The expected numbers in the other tests (53, 426, -53..373) rest on these values, so a changed
// setup shows up here first.
TEST_F(WsNwDraw, DisplayIs320By240WithOffset53) {
  ASSERT_EQ(ws_disp_w(), 320);
  ASSERT_EQ(ws_disp_h(), 240);
  ASSERT_EQ(ws_nw_configured_offset(), 53);
  ASSERT_EQ(ws_native_wide_active(), 1);
}

// The centre of the rectangle picks the third. Scaled to avoid fractions, e = 3 x (2x + w) is held
// against 2 x 320 = 640 and 4 x 320 = 1,280: x 74 gives 636 and goes left, x 75 gives 642 and
// stays, x 248 gives 1,680 and goes right.
TEST_F(WsNwDraw, HudShiftByThirds) {
  EXPECT_EQ(ws_nw_hud_shift(8, 64), 0) << "corners off";
  gpu_ws_set_nw_hud_corners(1);
  struct Case {
    int x, w, shift;
  } cases[] = {{8, 64, -53}, {248, 64, 53}, {128, 64, 0}, {74, 64, -53} /* e 636 */, {75, 64, 0} /* e 642 */};
  for (const Case& c : cases) EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.shift) << c.x;
  // Only in native-wide, and not on a frame shown as 4:3.
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(ws_nw_hud_shift(8, 64), 0);
  native_wide();
  gpu_ws_set_full_2d(0);
  EXPECT_EQ(ws_nw_hud_shift(8, 64), 0);
}

TEST_F(WsNwDraw, LeftHudRangeShiftsWithoutCorners) {
  gpu_ws_set_nw_left_hud_packet_range(0x80001000u, 0x80002000u);
  // The source is a physical address while the range was given with its 0x80000000 segment, so the
  // comparison has to ignore the segment bits.
  command({0x64000000u}, 0x1800);
  EXPECT_EQ(ws_nw_hud_shift(8, 64), -53);
  EXPECT_EQ(ws_nw_hud_shift(248, 64), 53) << "the range names HUD packets; thirds still decide the side";
  command({0x64000000u}, 0x2000);
  EXPECT_EQ(ws_nw_hud_shift(8, 64), 0) << "hi is exclusive";
  command({0x64000000u});
  EXPECT_EQ(ws_nw_hud_shift(8, 64), 0) << "unknown source";
}

TEST_F(WsNwDraw, TaggedPrimitivesStayUnlessTagRectsShift) {
  gpu_ws_configure(16, 9, 0x80010000u, 0, 2);
  gpu_ws_set_nw_hud_corners(1);
  CPUState cpu{};
  cpu.read_word = psx_read_word;
  // Register 4 is the first argument in the MIPS calling convention, here the packet's address.
  // The command below comes from 0x40004, the word after the packet's link word, and must still be
  // recognised as tagged.
  cpu.gpr[4] = 0x40000;
  psx_ws_sprite_tag(&cpu);
  command({0x64000000u}, 0x40004);
  EXPECT_EQ(ws_nw_hud_shift(8, 64), 0);
  // The option is stored as a flag, so 5 comes back as 1. It lets tagged rectangles shift like
  // untagged ones.
  EXPECT_EQ(gpu_ws_set_nw_hud_tag_rects(5), 1);
  EXPECT_EQ(ws_nw_hud_shift(8, 64), -53);
}

// A rectangle that covers the whole display grows by 53 at each side of its own edges, so one that
// overhangs keeps its overhang: -4 becomes -57 and 330 becomes 436. Missing a single column, as
// with x 1, or stopping at row 200 leaves it alone.
TEST_F(WsNwDraw, FullScreenRectangleWidens) {
  struct Case {
    int x, y, w, h, want_x, want_w;
  } cases[] = {{0, 0, 320, 240, -53, 426}, {0, 0, 320, 200, 0, 320}, {-4, -4, 330, 250, -57, 436},
               {1, 0, 320, 240, 1, 320}};
  for (const Case& c : cases) {
    int x = c.x, w = c.w;
    ws_expand_fullscreen_rect(&x, c.y, &w, c.h);
    EXPECT_EQ(x, c.want_x) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    EXPECT_EQ(w, c.want_w) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  gpu_ws_configure(16, 9, 0, 0, 1);
  int x = 0, w = 320;
  ws_expand_fullscreen_rect(&x, 0, &w, 240);
  EXPECT_EQ(w, 320) << "projection mode";
}

TEST_F(WsNwDraw, BackdropQuadStretchesAboutTheCentre) {
  // Corners are passed in the GPU's quad order: top left, top right, bottom left, bottom right.
  // The top edge alone is reported.
  auto stretched = [](int x0, int x1, int y0, int y1) {
    int xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    ws_nw_backdrop_stretch_quad(xs, ys);
    return std::to_string(xs[0]) + ".." + std::to_string(xs[1]);
  };
  EXPECT_EQ(stretched(10, 300, 0, 200), "10..300") << "option off";
  gpu_ws_set_nw_backdrop(1);
  // 160 + (-150 x 426 - 160) / 320 = -40; 160 + (140 x 426 + 160) / 320 = 346.
  EXPECT_EQ(stretched(10, 300, 0, 200), "-40..346");
  EXPECT_EQ(stretched(0, 320, 0, 240), "-53..373");
  EXPECT_EQ(stretched(30, 300, 0, 200), "30..300") << "left edge more than 24 in";
  EXPECT_EQ(stretched(10, 300, 0, 63), "10..300") << "too flat";
  // Every vertex must sit near the quad's edges.
  int xs[4] = {10, 300, 150, 300}, ys[4] = {0, 0, 200, 200};
  ws_nw_backdrop_stretch_quad(xs, ys);
  EXPECT_EQ(xs[0], 10);
}

// Both modes map x about the centre 160, which stays put: native-wide scales by 426/320, the
// squash by 3/4. Half the divisor is added away from zero before the division, so both sides round
// alike.
TEST_F(WsNwDraw, BackdropXInBothModes) {
  EXPECT_EQ(psx_ws_backdrop_x(0), -53);
  EXPECT_EQ(psx_ws_backdrop_x(160), 160);
  EXPECT_EQ(psx_ws_backdrop_x(0xFFFF), -54) << "signed 16-bit: 160 + (-161 x 426 - 160) / 320";
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(psx_ws_backdrop_x(0), 40) << "160 + (-160 x 3 - 2) / 4";
  EXPECT_EQ(psx_ws_backdrop_x(320), 280);
  gpu_ws_set_full_2d(0);
  EXPECT_EQ(psx_ws_backdrop_x(0), 0) << "frame shown as 4:3";
  gpu_ws_configure(4, 3, 0, 0, 0);
  // Only the low halfword counts, even where the value passes through unscaled: 0x10005 gives 5.
  EXPECT_EQ(psx_ws_backdrop_x(0x10005), 5);
}

// The second argument picks the edge: 0 moves the value left by the margin (5 - 10 = -5), 1 moves
// it right (300 + 10 = 310). A margin of -1 opens the range instead, giving 0 and 0x7FFF.
TEST_F(WsNwDraw, BackdropEdgeValuesAndTheirRing) {
  EXPECT_EQ(psx_ws_backdrop_preload(), 0);
  EXPECT_EQ(psx_ws_backdrop_value(5, 0, 3), 5) << "automatic backdrop off";
  EXPECT_EQ(s_bd_ring_seq, 0u);
  gpu_ws_set_auto_hooks(0, 1);
  EXPECT_EQ(psx_ws_backdrop_preload(), 1);
  g_ws_bd_margin = 10;
  EXPECT_EQ(psx_ws_backdrop_value(5, 0, 3), -5);
  EXPECT_EQ(psx_ws_backdrop_value(300, 1, 0xFFFFFFFEu), 310);
  g_ws_bd_margin = -1;
  EXPECT_EQ(psx_ws_backdrop_value(300, 1, 3), 0x7FFF);
  EXPECT_EQ(psx_ws_backdrop_value(5, 0, 3), 0);
  // The four calls since the hook was enabled are recorded; the earlier one, made while it was
  // off, left no entry.
  ASSERT_EQ(s_bd_ring_seq, 4u);
  const WsBdRingEntry& e = s_bd_ring[1];
  EXPECT_EQ(e.frame, 1000u);
  EXPECT_EQ(e.k, 2);
  EXPECT_EQ(e.wc, 2) << "|k|";
  EXPECT_EQ(e.o, 300);
  EXPECT_EQ(e.fin, 310);
  // The interpreter notes its own entry; the flag is spent either way.
  g_ws_bd_from_interp = 1;
  psx_ws_backdrop_value(5, 0, 3);
  EXPECT_EQ(s_bd_ring_seq, 4u);
  EXPECT_EQ(g_ws_bd_from_interp, 0u);
  gpu_ws_set_full_2d(0);
  EXPECT_EQ(psx_ws_backdrop_preload(), 0) << "frame shown as 4:3";
  EXPECT_EQ(psx_ws_backdrop_value(5, 0, 3), 5);
}

TEST_F(WsNwDraw, BackdropRingJson) {
  char buf[4096];
  EXPECT_EQ(psx_ws_backdrop_ring_json(buf, sizeof buf), (int)std::strlen("\"seq\":0,\"n\":0,\"ents\":[]"));
  EXPECT_STREQ(buf, "\"seq\":0,\"n\":0,\"ents\":[]");
  s_frame_count = 7;
  // The edge value is printed as signed 16-bit, so 0xFFFE must come out as -2 below.
  psx_ws_backdrop_ring_note(0x80012345u, 1, 4, 0xFFFE, 0x7FFF, -3, 12, 2, 0x800A0000u, 0x1F800010u);
  psx_ws_backdrop_ring_json(buf, sizeof buf);
  EXPECT_STREQ(buf,
               "\"seq\":1,\"n\":1,\"ents\":[{\"f\":7,\"pc\":\"80012345\",\"k\":1,\"wc\":4,\"o\":-2,\"fin\":32767,"
               "\"ext\":-3,\"cam\":12,\"cnt\":2,\"base\":\"800a0000\",\"dl\":\"1f800010\"}]");
  // Past 512 records the newest 512 remain, oldest first.
  for (uint32_t i = 0; i < 600; ++i) psx_ws_backdrop_ring_note(i, 2, 0, 0, 0, 0, 0, 0, 0, 0);
  static char big[200000];
  psx_ws_backdrop_ring_json(big, sizeof big);
  const std::string text = big;
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(text.rfind("\"seq\":601,\"n\":512,\"ents\":[{\"f\":7,\"pc\":\"00000058\"", 0), 0u);
  EXPECT_NE(text.find("\"pc\":\"00000257\""), std::string::npos);
  EXPECT_EQ(text.back(), ']');
}

TEST_F(WsNwDraw, JsonWritersStayInsideTheirBuffer) {
  for (uint32_t i = 0; i < 40; ++i) psx_ws_backdrop_ring_note(i, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  // With 40 records the text before the first one is 24 characters long, so sizes 23, 24 and 25
  // cut just around its end and the terminator.
  ws_test::expect_writes_within(psx_ws_backdrop_ring_json, {1, 2, 10, 23, 24, 25, 150, 199, 200, 201, 260, 333, 1000});
  EXPECT_EQ(psx_ws_backdrop_ring_json(nullptr, 100), 0);
}

// A nonzero gate mode decides alone; with mode 0 the textured edges, the background phase and the
// tags are asked in that order. The result 2 means textured edge and 1 means backdrop, so a caller
// must not treat it as a plain yes or no.
TEST_F(WsNwDraw, ClassificationByGateEdgesPhaseAndTags) {
  const uint32_t textured_quad = 0x2C808080u, flat_tri = 0x20808080u, sprite = 0x64808080u;
  // Gate modes: which primitive matches; a match counts and is backdrop.
  struct Case {
    int mode;
    uint32_t w0;
    int want;
  } cases[] = {{6, textured_quad, 1}, {6, flat_tri, 0}, {6, sprite, 1}, {8, flat_tri, 1},
               {8, sprite, 0},        {7, flat_tri, 1}, {5, sprite, 1}, {4, sprite, 0}};
  for (const Case& c : cases) {
    g_dbg_mode = c.mode;
    // The upper halves of words 2 and 4 hold the CLUT (0x0123) and the texture page (0x0045),
    // which the tests of modes 2 and 3 compare.
    command({c.w0, 0, 0x01230000u, 0, 0x00450000u});
    EXPECT_EQ(psx_ws_prim_in_backdrop(), c.want) << "mode " << c.mode << " word " << std::hex << c.w0;
  }
  EXPECT_EQ(s_dbg_match_n, 5u);
  g_dbg_mode = 2;
  g_dbg_clut = 0x0123;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "CLUT halfword";
  g_dbg_mode = 3;
  // 0x1245 and the page 0x0045 differ above bit 8 but agree in the low nine bits, 0x045, so they
  // match.
  g_dbg_clut = 0x1245;
  command({textured_quad, 0, 0x01230000u, 0, 0x00450000u});
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "texture page's low 9 bits";
  g_dbg_mode = 1;
  g_dbg_lo = 0x100;
  g_dbg_hi = 0x200;
  command({flat_tri}, 0x200);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "source range, hi inclusive";
  command({flat_tri}, 0x204);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  // The snapshot publishes the frame's totals and restarts the count. The eight matches are five
  // from the table and one each from modes 2, 3 and 1. The source range also takes in 0x204, which
  // did not match, but not the commands of unknown source.
  psx_ws_dbg_gate_frame_snapshot();
  EXPECT_EQ(g_dbg_match_n, 8u);
  EXPECT_EQ(s_dbg_match_n, 0u);
  EXPECT_EQ(g_bdg_src_lo, 0x200u);
  EXPECT_EQ(g_bdg_src_hi, 0x204u);
  g_dbg_mode = 9;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "other modes";

  // No gate: textured edges, then the background phase, then tags.
  g_dbg_mode = 0;
  gpu_ws_set_nw_textured_edges(1, 150);
  command({textured_quad});
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 2);
  EXPECT_EQ(g_ws_tex_edge_pct, 150);
  gpu_ws_set_nw_textured_edges(0, 0);
  gpu_ws_set_nw_phase_backdrop(1);
  s_frame_count = 2000;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "a new frame restarts the phase";
  // Opcode 0x38 is a shaded quad. It ends the background phase for the rest of the frame and
  // stamps the frame as 3D.
  EXPECT_EQ(ws_bg_phase_note(0x38), 2000);
  EXPECT_EQ(ws_last_3d_stamp, 2000);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "a shaded polygon ended it";
  gpu_ws_set_nw_phase_backdrop(0);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "phase over";
  // A new frame would restart the phase, but the option is off, so the decision falls through to
  // the tags.
  s_frame_count = 2001;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "untagged";
  CPUState cpu{};
  cpu.read_word = psx_read_word;
  cpu.gpr[4] = 0x40000;
  gpu_ws_configure(16, 9, 0x80010000u, 0, 2);
  psx_ws_sprite_tag(&cpu);
  command({textured_quad}, 0x40004);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "tagged";
}

TEST_F(WsNwDraw, LocalViewportOfASplitScreen) {
  int x = -1;
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
  // Both halves count as just drawn; together with the option this makes the split active, with
  // the right half chosen as local.
  split_recent_left_age = split_recent_right_age = 0;
  gpu_ws_set_netplay_local_viewport(1, 1);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 160);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
  EXPECT_EQ(ws_local_base_x(), 160);
  // The drawing area (0, 0)-(319, 239) overlaps the right half.
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 1);
  EXPECT_EQ(x, 160);
  send({0xE3000000u, 0xE4000000u | (239u << 10) | 159u});
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 0) << "left half only";
  send({0xE3000000u | 160u, 0xE4000000u | (239u << 10) | 319u});
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 1);
  send({0xE3000000u | (240u << 10) | 160u, 0xE4000000u | (300u << 10) | 319u});
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 0) << "below the display";
  // HUD thirds and the pivot are taken about the local half.
  gpu_ws_set_nw_hud_corners(1);
  // Positions are taken from the local half's left edge, in thirds of 160: x 160 gives 3 x (0 +
  // 20) = 60, under 320, and goes left. Measured on the full display the same rectangle would lie
  // in the middle third and not move.
  EXPECT_EQ(ws_nw_hud_shift(160, 20), -133);
  EXPECT_EQ(ws_nw_hud_shift(300, 20), 133);
}

}  // namespace
