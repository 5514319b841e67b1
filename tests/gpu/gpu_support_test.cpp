// Screen colour table, VRAM dirty rows, the Vulkan interface and the
// widescreen queries of mode 0.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_test_util.h"
#include "runtime/core/psx_switch.h"
#include "runtime/gpu/color_lut.h"
#include "runtime/gpu/vk_renderer.h"
#include "runtime/gpu/vram_dirty.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_tags.h"

using namespace gpu_test;

namespace {

// The kinds are numbered by position in the list, "raw" 0 to "trinitron" 3. The match is
// case-sensitive, and a failed lookup returns 0 without writing, which is why kind starts at -1.
TEST(ColorLut, KindNames) {
  int kind = -1;
  EXPECT_EQ(screen_kind_from_name("CRT", &kind), 0);
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
  EXPECT_EQ(screen_kind_from_name("crt", nullptr), 0);
  const char* names[] = {"raw", "crt", "composite", "trinitron"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(screen_kind_from_name(names[i], &kind), 1);
    EXPECT_EQ(kind, i);
  }
}

// Each screen kind gets its own table, probed at both ends of the range. Only the raw kind may
// report passthrough, because its white and black stay at 255 and 0.
TEST(ColorLut, TablesPerKind) {
  struct Case {
    int kind;
    int wide_gamut;
    // 8-bit levels expected for the words 0x7FFF and 0x8000. White is checked in all three
    // channels, black in red and blue.
    uint8_t white, black;
    int passthrough;
  } cases[] = {
      {SCREEN_KIND_RAW, 0, 255, 0, 1},      {SCREEN_KIND_CRT, 0, 246, 13, 0},
      {SCREEN_KIND_COMPOSITE, 0, 244, 29, 0}, {SCREEN_KIND_TRINITRON, 0, 249, 7, 0},
      {SCREEN_KIND_CRT, 1, 246, 13, 0},
  };
  for (const auto& c : cases) {
    ColorLutParams p{c.kind, -1.0, c.wide_gamut};
    ColorLut* t = color_lut_create(&p);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(t), c.passthrough) << c.kind;
    uint8_t r, g, b;
    color_lut_map555(t, 0x7FFF, &r, &g, &b);
    EXPECT_EQ(r, c.white) << c.kind;
    EXPECT_EQ(g, c.white) << c.kind;
    EXPECT_EQ(b, c.white) << c.kind;
    color_lut_map555(t, 0x8000, &r, &g, &b);  // bit 15 ignored
    EXPECT_EQ(r, c.black) << c.kind;
    EXPECT_EQ(b, c.black) << c.kind;
    color_lut_destroy(t);
  }
  // Null parameters must still give a table, and it expands five bits to eight by repeating the
  // top bits: red 16 becomes 16 << 3 | 16 >> 2 = 132. Red sits in the lowest five bits of the
  // word.
  ColorLut* raw = color_lut_create(nullptr);
  uint8_t r, g, b;
  color_lut_map555(raw, 0x0010, &r, &g, &b);
  EXPECT_EQ(r, 132);
  EXPECT_EQ(g, 0);
  color_lut_destroy(raw);
  // Both calls have to accept a null table.
  EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
  color_lut_destroy(nullptr);
}

TEST(ColorLut, ScreenModelsShiftSaturatedColours) {
  ColorLutParams srgb{SCREEN_KIND_CRT, -1.0, 0}, p3{SCREEN_KIND_CRT, -1.0, 1}, strong{SCREEN_KIND_CRT, 1.0, 0};
  ColorLut* a = color_lut_create(&srgb);
  ColorLut* b = color_lut_create(&p3);
  ColorLut* c = color_lut_create(&strong);
  uint8_t r1, g1, b1, r2, g2, b2, r3, g3, b3;
  color_lut_map555(a, 31 << 5, &r1, &g1, &b1);  // pure green
  color_lut_map555(b, 31 << 5, &r2, &g2, &b2);
  // Folding the channels into one 24-bit number makes a difference in any single channel enough to
  // pass.
  EXPECT_NE(r1 * 65536 + g1 * 256 + b1, r2 * 65536 + g2 * 256 + b2) << "the primaries differ";
  // The same word, 16 of 31 in every channel, goes through both tables, so only the second
  // parameter (-1.0 against 1.0) can cause the change in red.
  color_lut_map555(a, 16 | 16 << 5 | 16 << 10, &r1, &g1, &b1);
  color_lut_map555(c, 16 | 16 << 5 | 16 << 10, &r3, &g3, &b3);
  EXPECT_LT(r3, r1) << "a stronger gamma darkens mid grey";
  color_lut_destroy(a);
  color_lut_destroy(b);
  color_lut_destroy(c);
}

// Row tracking is global state, so it is switched off after each test. This fixture does not reset
// the GPU; a test that sends packets has to call gpu_init itself.
class DirtyRows : public ::testing::Test {
 protected:
  void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

// With tracking off the answers are conservative: all 512 rows count as changed although the mask
// itself stays empty, so a caller that relies on the count never skips a row.
TEST_F(DirtyRows, TrackingOffReportsEverything) {
  gpu_vram_dirty_set_tracking(0);
  gpu_vram_dirty_clear();
  gpu_vram_dirty_mark_rows(3, 1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  EXPECT_EQ(gpu_vram_dirty_any(), 1);
  EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
  EXPECT_EQ(gpu_vram_dirty_mask()[0], 0u) << "marks are ignored while off";
}

TEST_F(DirtyRows, MarksWrapAndCount) {
  EXPECT_EQ(gpu_vram_dirty_set_tracking(1), 1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512) << "every row counts until a clear";
  gpu_vram_dirty_clear();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
  EXPECT_EQ(gpu_vram_dirty_any(), 0);
  gpu_vram_dirty_mark_row_impl(0);
  // Row 1023 wraps to 511, which is bit 63 of mask word 7 (7 * 64 + 63).
  gpu_vram_dirty_mark_row_impl(511 + 512);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
  EXPECT_EQ(gpu_vram_dirty_mask()[7] >> 63, 1u);
  gpu_vram_dirty_clear();
  // 20 rows from 500 cover 500-511 (12 rows) and wrap to 0-7 (8 rows), hence the low eight bits of
  // word 0.
  gpu_vram_dirty_mark_rect(0, 500, 10, 20);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 20);
  EXPECT_EQ(gpu_vram_dirty_mask()[0], 0xFFull);
  gpu_vram_dirty_clear();
  gpu_vram_dirty_mark_rows(510, 3);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
  EXPECT_EQ(gpu_vram_dirty_mask()[0], 1ull);
  // A rectangle of zero width and a run of zero rows mark nothing, so the count stays at the 3
  // rows 510, 511 and 0.
  gpu_vram_dirty_mark_rect(0, 0, 0, 5);
  gpu_vram_dirty_mark_rows(0, 0);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
  // 512 rows cover all of VRAM whatever the first row is.
  gpu_vram_dirty_mark_rect(0, 7, 1, 512);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  gpu_vram_dirty_clear();
  gpu_vram_dirty_mark_all();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

// Checks that upload, fill and copy packets mark exactly the rows they write. Coordinates and
// sizes are packed with y or height in the upper half and x or width in the lower half.
TEST_F(DirtyRows, VramWritersReportTheirRows) {
  gr_set_backend_table_for_tests(nullptr);
  gpu_init();
  gpu_vram_dirty_set_tracking(1);
  gpu_vram_dirty_clear();
  // An upload of 2 x 2 pixels at (0, 511); its four pixels fill the two data words.
  send({0xA0000000u, 0x01FF0000u, 0x00020002u, 0, 0});  // rows 511 and 0
  EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
  gpu_vram_dirty_clear();
  send({0x02000000u, 0x00100000u, 0x00030010u});  // rows 16-18
  EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
  gpu_vram_dirty_clear();
  // A copy of 1 x 2 pixels from (0, 0) to (0, 64). Only the destination counts, since the source
  // rows are not changed.
  send({0x80000000u, 0, 0x00400000u, 0x00020001u});  // rows 64, 65
  EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
  gpu_vram_dirty_clear();
  gpu_init();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512) << "a reset that clears VRAM marks every row";
}

// The environment is process-wide, so the variable is removed again at the end. The switch state
// is reset after each change, before the next query.
TEST(DirtyRowsSwitch, VerifySwitchForms) {
  struct Case {
    // Null stands for a variable that is not set at all.
    const char* value;
    int on;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"yes", 1}, {"1", 1}};
  for (const auto& c : cases) {
    if (c.value) setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.value, 1);
    else unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
    psx_switch_reset_for_tests();
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), c.on) << (c.value ? c.value : "(unset)");
  }
  unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
  psx_switch_reset_for_tests();
}

TEST(Vulkan, EverythingReportsFailure) {
  EXPECT_EQ(vk_backend_get(), nullptr);
  EXPECT_EQ(vk_renderer_init_context(nullptr), 0);
  EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240), 0);
  EXPECT_EQ(vk_renderer_present_wide(0, 0, 240), 0);
  char buf[8] = "zzzzzzz";
  // "[]" needs three bytes with its terminator. A size of 2 must leave the buffer untouched and
  // return 0; a size of 3 fits, and the result is the length without the terminator.
  EXPECT_EQ(vk_perf_json(buf, 2), 0);
  EXPECT_STREQ(buf, "zzzzzzz");
  EXPECT_EQ(vk_perf_json(buf, 3), 2);
  EXPECT_STREQ(buf, "[]");
}

class Widescreen : public GpuTest {};

// Vertex i is (xs[i], ys[i]). A quad passes when its four vertices hit the four corners of their
// bounding box once each, in whatever order. In the last case the box is 0-10 by 0-5, so the
// vertex (1, 5) misses the corner (0, 5).
TEST_F(Widescreen, AxisAlignedQuads) {
  struct Case {
    int xs[4], ys[4];
    int expected;
  } cases[] = {
      {{0, 10, 0, 10}, {0, 0, 5, 5}, 1},
      {{10, 0, 10, 0}, {5, 5, 0, 0}, 1},   // any order
      {{0, 10, 10, 0}, {0, 0, 5, 5}, 1},   // around the box
      {{3, 3, 3, 3}, {4, 4, 4, 4}, 0},     // degenerate
      {{0, 10, 0, 10}, {0, 0, 0, 5}, 0},   // one corner twice
      {{5, 10, 5, 0}, {0, 5, 10, 5}, 0},   // a diamond
      {{0, 10, 1, 10}, {0, 0, 5, 5}, 0},   // one vertex off its corner
  };
  for (const auto& c : cases) EXPECT_EQ(ws_axis_aligned_quad(c.xs, c.ys), c.expected);
}

TEST_F(Widescreen, ModeZeroQueries) {
  EXPECT_EQ(ws_mode, 0);
  // The width follows the display mode written to GP1: 256 after the reset, then 320 and 640.
  EXPECT_EQ(ws_disp_w(), 256);
  gpu_write_gp1(0x08000001u);
  EXPECT_EQ(ws_disp_w(), 320);
  gpu_write_gp1(0x08000003u);
  EXPECT_EQ(ws_disp_w(), 640);
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  EXPECT_EQ(ws_native_wide_active(), 0);
  EXPECT_EQ(ws_nw_configured_offset(), 0);

  // The two words set the top-left corner (40, 5) and the bottom-right corner (300, 200), with y
  // from bit 10 up. In mode 0 the x bounds come back unchanged.
  send({0xE3000000u | (5u << 10) | 40u, 0xE4000000u | (200u << 10) | 300u});
  int left = -1, right = -1;
  EXPECT_EQ(draw_area_host_x_bounds(&left, &right), 1);
  EXPECT_EQ(left, 40);
  EXPECT_EQ(right, 300);

  // Installed only now, which also empties the log, so the comparison sees nothing but the call
  // made by the sync.
  use_recording_renderer();
  ws_nw_sync_target();
  EXPECT_EQ(calls(), std::vector<std::string>{"wide_disable_target"});
  int x = 0;
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 0);

  // Back to 320 wide, because the pivots are given in display pixels: left edge 0, centre 160,
  // right edge 320.
  gpu_write_gp1(0x08000001u);
  EXPECT_EQ(ws_hud_pivot(8, 64), 0);
  EXPECT_EQ(ws_hud_pivot(248, 64), 320);
  EXPECT_EQ(ws_hud_pivot(128, 64), 160);
}

}  // namespace
