// The renderer selector and forwarders, the software renderer's state,
// pixel rule, transfers and display conversion, over all three targets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu_test_util.h"
#include "runtime/gpu/sw_renderer.h"

using namespace gpu_test;

namespace {

// Returns everything the selection printed, so an empty string means it was silent. The flush
// pushes text still in the stdio buffer into the capture before it is read.
std::string capture_backend_line(int kind) {
  ::testing::internal::CaptureStdout();
  gr_set_backend(kind);
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST(Selector, KindsAndFallbackLines) {
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  EXPECT_STREQ(SW_BACKEND.name, "software");
  // Kind 2 asks for Vulkan: one line is printed and software stays selected. The unknown kind 7
  // also ends at software, but without a message.
  EXPECT_EQ(capture_backend_line(2),
            "psxbrenmark: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  EXPECT_EQ(capture_backend_line(7), "");
  EXPECT_EQ(gr_backend(), GR_BACKEND_SOFTWARE);
  EXPECT_EQ(capture_backend_line(0), "");
  EXPECT_EQ(gr_wide_supported(), 1);
  gpu_init();
  EXPECT_EQ(gr_scale(), 1);
  // Coordinates wrap at 1024 x 512, so this write lands at (5, 6).
  gr_vram_write(1024 + 5, 512 + 6, 0x2345);
  EXPECT_EQ(gpu_get_vram()[6 * 1024 + 5], 0x2345) << "forwarders reach the software instance";
}

// A backend may leave these slots null. The forwarders then do nothing, or return null or 0
// without touching the outputs, and wide support is reported as absent.
TEST(Selector, EmptyOptionalSlots) {
  RendererBackend table = SW_BACKEND;
  table.set_precise_triangle = nullptr;
  table.set_perspective_triangle = nullptr;
  table.wide_configure = nullptr;
  table.wide_set_target = nullptr;
  table.wide_disable_target = nullptr;
  table.wide_clear = nullptr;
  table.wide_clear_margins = nullptr;
  table.render_wide_display = nullptr;
  table.wide_dump_full = nullptr;
  gr_set_backend_table_for_tests(&table);
  gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
  gr_set_perspective_triangle(1, 1, 1, 1);
  gr_wide_configure(426, 53);
  gr_wide_disable_target();
  uint32_t px[4];
  int w = -1, h = -1;
  EXPECT_EQ(gr_wide_set_target(0), nullptr);
  EXPECT_EQ(gr_wide_clear(0, 0, 1, 0), nullptr);
  EXPECT_EQ(gr_wide_clear_margins(0, 0, 1, 0, 3), nullptr);
  EXPECT_EQ(gr_render_wide_display(px, 16, 0, 0, 1), 0);
  EXPECT_EQ(gr_wide_dump_full(px, 4, &w, &h, 0), 0);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(gr_wide_supported(), 0);
  // The table is a local variable, so the selector has to let go of it before the test returns.
  gr_set_backend_table_for_tests(nullptr);
}

// Tests that set the software renderer's globals directly, without the code that normally
// allocates the hi-res copy and the wide surfaces.
class Software : public GpuTest {
 protected:
  // A hi-res copy of scale s made by the test itself.
  void use_hires(int s) {
    // 1024 * s by 512 * s words, zeroed, so at scale 2 the VRAM pixel (5, 6) is the block from
    // (10, 12) to (11, 13). The globals below only borrow this memory.
    hires_.assign((size_t)1024 * s * 512 * s, 0);
    g_scale = s;
    g_hr = hires_.data();
    g_hr_w = 1024 * s;
    g_hr_h = 512 * s;
  }
  uint16_t hr(int x, int y) const { return hires_[(size_t)y * g_hr_w + x]; }
  // Drops the borrowed pointers before hires_ is destroyed and sets scale and sizes back to those
  // of plain VRAM. A base of -1 marks a wide slot that belongs to no buffer.
  void TearDown() override {
    g_hr = nullptr;
    g_scale = 1;
    g_hr_w = 1024;
    g_hr_h = 512;
    g_wide_cur = nullptr;
    g_wide_w = 0;
    g_wide_off = 0;
    for (int i = 0; i < SW_WIDE_SURFACES; ++i) {
      g_wide_surf[i] = nullptr;
      g_wide_base[i] = -1;
    }
    GpuTest::TearDown();
  }
  // Owns the hi-res pixels that g_hr points to.
  std::vector<uint16_t> hires_;
};

TEST_F(Software, InitResetsDrawingStateButNotTheFilter) {
  // Any value other than 0 is stored as 1.
  sw_set_texture_filter(7);
  EXPECT_EQ(sw_texture_filter(), 1);
  // The enable value is kept as given, while the mode is cut to two bits: 7 becomes 3.
  sw_set_semi_transparency(5, 7);
  sw_set_mask_bits(1, 1);
  // Twenty set bits fill the four 5-bit fields, so each of them reads 31.
  sw_set_texture_window(0xFFFFF);
  // The modulation is reduced to five bits by dropping the lowest three: 255 gives 31, 128 gives
  // 16 and 7 gives 0.
  sw_set_color_modulation(255, 128, 7, 1);
  sw_set_draw_area(1, 2, 3, 4);
  EXPECT_EQ(g_semi_trans_enabled, 5);
  EXPECT_EQ(g_semi_trans_mode, 3);
  EXPECT_EQ(g_tw_mask_x + g_tw_mask_y + g_tw_off_x + g_tw_off_y, 4 * 31);
  EXPECT_EQ(g_mod_r, 31);
  EXPECT_EQ(g_mod_g, 16);
  EXPECT_EQ(g_mod_b, 0);
  EXPECT_EQ(g_raw_texture, 1);
  gpu_write_gp1(0);  // a guest GPU reset
  EXPECT_EQ(sw_texture_filter(), 1) << "the user's filter survives a guest reset";
  EXPECT_EQ(g_semi_trans_enabled, 0);
  EXPECT_EQ(g_mask_set_bit + g_mask_check_bit, 0);
  EXPECT_EQ(g_tw_mask_x + g_tw_off_y, 0);
  // The reset leaves 16 in each channel, three times 16.
  EXPECT_EQ(g_mod_r + g_mod_g + g_mod_b, 48);
  int x1, y1, x2, y2;
  sw_get_draw_area(&x1, &y1, &x2, &y2);
  EXPECT_EQ(x1 + y1 + x2 + y2, 0) << "the GPU's reset area (0,0)-(0,0)";
  sw_set_texture_filter(0);
}

TEST_F(Software, DrawAreaIsClamped) {
  // Each coordinate is clamped on its own and the corners are not sorted, so y1 ends at 511 while
  // y2 ends at 0.
  sw_set_draw_area(-5, 700, 2000, -1);
  int x1, y1, x2, y2;
  sw_get_draw_area(&x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(y1, 511);
  EXPECT_EQ(x2, 1023);
  EXPECT_EQ(y2, 0);
  sw_get_draw_area(nullptr, nullptr, nullptr, nullptr);
}

// Channel by channel, the modes are: 0 the average, 1 the sum, 2 back minus front, 3 back plus a
// quarter of front, all held within 0-31. For red with back 10 and front 20 that gives 15, 30, 0
// (from -10) and 10 + 5 = 15.
TEST_F(Software, PixelRule) {
  struct Case {
    int mode;
    uint16_t back, front, expected;
  } cases[] = {
      // per channel: red, green, blue
      {0, 10 | 20 << 5 | 31 << 10, 20 | 1 << 5 | 31 << 10, 15 | 10 << 5 | 31 << 10},
      {1, 10 | 20 << 5 | 31 << 10, 20 | 1 << 5 | 31 << 10, 30 | 21 << 5 | 31 << 10},
      {2, 10 | 20 << 5 | 31 << 10, 20 | 1 << 5 | 31 << 10, 0 | 19 << 5 | 0 << 10},
      {3, 10 | 20 << 5 | 31 << 10, 20 | 1 << 5 | 31 << 10, 15 | 20 << 5 | 31 << 10},
      {0, 0x8000 | 31, 31, 31},  // blended word has bit 15 clear
  };
  sw_set_draw_area(0, 0, 1023, 511);
  RasterTarget t;
  // The target carries the clip rectangle of the moment, so it is fetched after the drawing area
  // is set and fetched again when the area changes.
  sw_target_vram(&t);
  for (const auto& c : cases) {
    set_vram(4, 4, c.back);
    sw_set_semi_transparency(1, c.mode);
    sw_put_pixel(&t, 4, 4, c.front);
    EXPECT_EQ(vram(4, 4), c.expected) << "mode " << c.mode;
  }
  sw_set_semi_transparency(0, 0);
  sw_put_pixel(&t, 4, 4, 0x1234);
  EXPECT_EQ(vram(4, 4), 0x1234);

  // Mask check protects, mask set marks.
  sw_set_mask_bits(1, 1);
  set_vram(5, 5, 0x8000);
  sw_put_pixel(&t, 5, 5, 0x0001);
  sw_put_pixel(&t, 6, 5, 0x0001);
  EXPECT_EQ(vram(5, 5), 0x8000);
  EXPECT_EQ(vram(6, 5), 0x8001);
  sw_set_mask_bits(0, 0);

  // Outside the clip rectangle or the target nothing is written.
  sw_set_draw_area(10, 10, 20, 20);
  sw_target_vram(&t);
  sw_put_pixel(&t, 9, 15, 0x7FFF);
  sw_put_pixel(&t, 21, 15, 0x7FFF);
  sw_put_pixel(&t, 15, 21, 0x7FFF);
  sw_put_pixel(&t, -1, -1, 0x7FFF);
  // The combined value is 0 only if all three words are.
  EXPECT_EQ(vram(9, 15) | vram(21, 15) | vram(15, 21), 0);
  // The lower right corner belongs to the area, so this pixel is written although column 21 and
  // row 21 were not.
  sw_put_pixel(&t, 20, 20, 0x7FFF);
  EXPECT_EQ(vram(20, 20), 0x7FFF);
}

TEST_F(Software, TargetsOfADraw) {
  sw_set_draw_area(10, 20, 30, 40);
  RasterTarget t;
  // Without a hi-res copy or a current wide surface there is nothing to draw into, and both calls
  // return 0.
  EXPECT_EQ(sw_target_hires(&t), 0);
  EXPECT_EQ(sw_target_wide(&t), 0);
  use_hires(3);
  ASSERT_EQ(sw_target_hires(&t), 1);
  EXPECT_EQ(t.width, 3072);
  EXPECT_EQ(t.height, 1536);
  EXPECT_EQ(t.scale, 3);
  EXPECT_EQ(t.clip_x1, 30);
  EXPECT_EQ(t.clip_y1, 60);
  // The clip edge is inclusive, so it covers the whole block of the last pixel: (30 + 1) * 3 - 1 =
  // 92, and in y (40 + 1) * 3 - 1 = 122.
  EXPECT_EQ(t.clip_x2, 92);
  EXPECT_EQ(t.clip_y2, 122);
  std::vector<uint16_t> surface((size_t)426 * 3 * 512 * 3);
  g_wide_w = 426;
  g_wide_cur = surface.data();
  ASSERT_EQ(sw_target_wide(&t), 1);
  EXPECT_EQ(t.width, 1278);
  EXPECT_EQ(t.height, 1536);
  // The wide target is open across its full width, 426 * 3 = 1278 columns, and keeps the drawing
  // area only in y.
  EXPECT_EQ(t.clip_x1, 0);
  EXPECT_EQ(t.clip_x2, 1277);
  EXPECT_EQ(t.clip_y1, 60);
  EXPECT_EQ(t.clip_y2, 122);
}

TEST_F(Software, FillWrapsAndIgnoresDrawState) {
  // A drawing area of one pixel, mask bits and blending are all set, so any influence of the draw
  // state on the fill would show.
  sw_set_draw_area(100, 100, 100, 100);
  sw_set_mask_bits(1, 1);
  sw_set_semi_transparency(1, 1);
  set_vram(1010, 510, 0x8000);
  // Starting at 1008, 32 columns cover 1008-1023 and 0-15; four rows from 510 cover 510, 511, 0
  // and 1.
  sw_fill_rect(1008, 510, 32, 4, 0x0421);
  for (int y : {510, 511, 0, 1}) {
    for (int x : {1008, 1023, 0, 15}) EXPECT_EQ(vram(x, y), 0x0421) << x << "," << y;
    EXPECT_EQ(vram(16, y), 0);
    EXPECT_EQ(vram(1007, y), 0);
  }
  EXPECT_EQ(vram(1010, 510), 0x0421) << "the mask bit does not protect from fills";
  EXPECT_EQ(vram(0, 2), 0);
  const uint32_t crc = vram_crc();
  // A zero width or a negative height writes nothing, as the unchanged checksum shows.
  sw_fill_rect(0, 0, 0, 5, 0x7FFF);
  sw_fill_rect(0, 0, 5, -1, 0x7FFF);
  EXPECT_EQ(vram_crc(), crc);
}

TEST_F(Software, CopyRules) {
  for (int x = 0; x < 8; ++x) set_vram(100 + x, 50, (uint16_t)(x + 1));
  // One pixel to the right within the row: no smearing.
  sw_copy_rect(100, 50, 101, 50, 8, 1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(vram(101 + x, 50), x + 1) << x;

  // Wrapping source and destination.
  set_vram(1023, 511, 0x1111);
  set_vram(0, 511, 0x2222);
  set_vram(1023, 0, 0x3333);
  // The 2 x 2 block starts at the last word of VRAM, so it takes columns 1023 and 0 from rows 511
  // and 0.
  sw_copy_rect(1023, 511, 200, 200, 2, 2);
  EXPECT_EQ(vram(200, 200), 0x1111);
  EXPECT_EQ(vram(201, 200), 0x2222);
  EXPECT_EQ(vram(200, 201), 0x3333);
  sw_copy_rect(200, 200, 1023, 300, 2, 1);
  EXPECT_EQ(vram(1023, 300), 0x1111);
  EXPECT_EQ(vram(0, 300), 0x2222);

  // Mask check keeps protected words; mask set marks the copies.
  set_vram(300, 10, 0x0005);
  set_vram(301, 10, 0x0006);
  set_vram(300, 11, 0x8000);
  sw_set_mask_bits(1, 1);
  sw_copy_rect(300, 10, 300, 11, 2, 1);
  EXPECT_EQ(vram(300, 11), 0x8000);
  EXPECT_EQ(vram(301, 11), 0x8006);
  sw_set_mask_bits(0, 0);
}

TEST_F(Software, SingleWordsAndBlocks) {
  sw_vram_write(1024 + 3, 512 + 7, 0x4444);
  EXPECT_EQ(sw_vram_read(3, 7), 0x4444);
  EXPECT_EQ(sw_vram_read(1024 + 3, 512 + 7), 0x4444);

  const uint16_t block[6] = {1, 2, 3, 4, 5, 6};
  // Both directions wrap: columns 1022, 1023 and 0, rows 511 and 0. The second row of the block
  // starts with the value 4.
  sw_vram_transfer_in(1022, 511, 3, 2, block);
  EXPECT_EQ(vram(1022, 511), 1);
  EXPECT_EQ(vram(0, 511), 3);
  EXPECT_EQ(vram(1022, 0), 4);
  EXPECT_EQ(vram(0, 0), 6);
  uint16_t out[6] = {};
  sw_vram_transfer_out(1022, 511, 3, 2, out);
  EXPECT_EQ(std::memcmp(out, block, sizeof block), 0);
  // The same block again at a place where nothing wraps.
  sw_vram_transfer_in(40, 41, 3, 2, block);
  sw_vram_transfer_out(40, 41, 3, 2, out);
  EXPECT_EQ(std::memcmp(out, block, sizeof block), 0);
  EXPECT_EQ(vram(42, 42), 6);

  std::vector<uint16_t> whole(1024 * 512);
  // A varied pattern, so that a shifted row or column in the full-size transfer would not go
  // unnoticed.
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = (uint16_t)(i * 2654435761u >> 17);
  sw_vram_transfer_in(0, 0, 1024, 512, whole.data());
  std::vector<uint16_t> back(1024 * 512);
  sw_vram_transfer_out(0, 0, 1024, 512, back.data());
  EXPECT_EQ(back, whole);

  // Non-positive sizes and null pointers do nothing.
  const uint32_t crc = vram_crc();
  sw_vram_transfer_in(0, 0, 0, 1, block);
  sw_vram_transfer_in(0, 0, 1, 1, nullptr);
  sw_vram_transfer_out(0, 0, 1, 1, nullptr);
  EXPECT_EQ(vram_crc(), crc);
}

TEST_F(Software, HiresFollowsEveryTransfer) {
  use_hires(2);
  // Fill: each VRAM pixel is a 2 x 2 block, wrapping like VRAM.
  sw_fill_rect(1008, 511, 32, 2, 0x0123);
  EXPECT_EQ(hr(2016, 1022), 0x0123);
  EXPECT_EQ(hr(2047, 1023), 0x0123);
  EXPECT_EQ(hr(31, 1), 0x0123);
  EXPECT_EQ(hr(32, 1), 0);
  EXPECT_EQ(hr(2015, 1022), 0);

  // Single word.
  sw_vram_write(5, 6, 0x0777);
  // Checks two opposite corners of the 2 x 2 block at once.
  EXPECT_EQ(hr(10, 12) & hr(11, 13), 0x0777);
  EXPECT_EQ(hr(12, 12), 0);

  // A copy moves hi-res blocks, not re-expanded VRAM; mask check protects
  // VRAM and hi-res alike.
  hires_[(size_t)12 * g_hr_w + 11] = 0x0555;  // a detail only the hi-res copy has
  set_vram(20, 6, 0x8000);
  sw_set_mask_bits(0, 1);
  sw_copy_rect(5, 6, 20, 6, 1, 1);
  EXPECT_EQ(vram(20, 6), 0x8000);
  // Still 0, because the helper set_vram changes VRAM only and the protected copy wrote to
  // neither.
  EXPECT_EQ(hr(40, 12), 0);
  sw_copy_rect(5, 6, 21, 6, 1, 1);
  EXPECT_EQ(vram(21, 6), 0x0777);
  EXPECT_EQ(hr(42, 12), 0x0777);
  // The detail at the second column of the source block arrives at the second column of the target
  // block. Expanding the VRAM word again would give 0x0777 here.
  EXPECT_EQ(hr(43, 12), 0x0555);
  sw_set_mask_bits(1, 0);
  sw_copy_rect(5, 6, 22, 6, 1, 1);
  // The mask bit is added to each hi-res pixel, so the detail becomes 0x0555 | 0x8000.
  EXPECT_EQ(hr(45, 12), 0x8555);
  sw_set_mask_bits(0, 0);

  // Blocks of a wrapping upload.
  const uint16_t block[2] = {0x0101, 0x0202};
  sw_vram_transfer_in(1023, 3, 2, 1, block);
  EXPECT_EQ(hr(2046, 6), 0x0101);
  EXPECT_EQ(hr(1, 7), 0x0202);
  sw_vram_transfer_in(100, 3, 2, 1, block);
  EXPECT_EQ(hr(202, 7), 0x0202) << "inside VRAM too";

  // A whole-VRAM upload rebuilds the copy.
  std::vector<uint16_t> whole(1024 * 512, 0x0042);
  whole[511 * 1024 + 1023] = 0x7FFF;
  sw_vram_transfer_in(0, 0, 1024, 512, whole.data());
  EXPECT_EQ(hr(0, 0), 0x0042);
  EXPECT_EQ(hr(2046, 1022), 0x7FFF);
  EXPECT_EQ(hr(2047, 1023), 0x7FFF);
  EXPECT_EQ(hr(2045, 1023), 0x0042);

  // Display conversion at the copy's scale.
  std::vector<uint32_t> px(4 * 2);
  // Two VRAM pixels at scale 2 give 4 x 2 output pixels. The pitch is in bytes, four pixels of
  // four bytes.
  EXPECT_EQ(sw_render_display_hires(px.data(), 4 * 4, 1023, 511, 2, 1), 8);
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
  EXPECT_EQ(px[1], 0xFFFFFFFFu);
  // 0x0042 holds 2 in red and in green, which expands to 2 << 3 | 2 >> 2 = 16, or 0x10.
  EXPECT_EQ(px[2], 0xFF101000u) << "wraps to column 0";
  EXPECT_EQ(px[5], 0xFFFFFFFFu);
  EXPECT_EQ(px[7], 0xFF101000u);
}

TEST_F(Software, DisplayConversion) {
  set_vram(1023, 2, 0x7FFF);
  set_vram(0, 2, 0x0010);
  set_vram(1, 2, 0x8000 | (31 << 5));
  uint32_t px[2 * 8] = {};
  // The pitch is 8 pixels for a width of 3, so the second row starts at px[8] and the gap must
  // stay untouched. Output words are alpha, red, green, blue from the top byte down.
  EXPECT_EQ(sw_render_display(px, 8 * 4, 1023, 2, 3, 2), 6);
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
  EXPECT_EQ(px[1], 0xFF840000u);
  EXPECT_EQ(px[2], 0xFF00FF00u) << "bit 15 is ignored";
  EXPECT_EQ(px[8], 0xFF000000u) << "second row at the pitch";
  EXPECT_EQ(px[3], 0u) << "nothing past the width";
  EXPECT_EQ(sw_render_display(px, 32, 0, 0, 0, 2), 0);
  EXPECT_EQ(sw_render_display_hires(px, 32, 0, 0, 2, 2), 4) << "no hi-res copy: as at scale 1";
  use_hires(3);
  std::vector<uint32_t> big(3 * 4 * 3 * 5);
  // At scale 3 both directions grow, so 4 x 5 pixels become 12 x 15, nine times as many.
  EXPECT_EQ(sw_render_display_hires(big.data(), 3 * 4 * 4, 0, 0, 4, 5), 9 * 4 * 5);
}

TEST_F(Software, WideSurfaceConversion) {
  std::vector<uint16_t> surface((size_t)10 * 512, 0);
  surface[3 * 10 + 9] = 0x7FFF;
  surface[511 * 10] = 0x001F;
  g_wide_w = 10;
  // Slot 2 is used on purpose: the surface has to be found by its base, 320, and not by its
  // position in the array.
  g_wide_surf[2] = surface.data();
  g_wide_base[2] = 320;
  uint32_t px[10 * 3];
  EXPECT_EQ(sw_render_wide_display(px, 40, 0, 0, 1), 0) << "no surface for that buffer";
  EXPECT_EQ(sw_render_wide_display(px, 40, 320, 3, 1), 10);
  EXPECT_EQ(px[9], 0xFFFFFFFFu);
  // Rows 510, 511 and 512 are asked for. The last one does not exist and shows row 511 again,
  // unlike VRAM, which wraps.
  EXPECT_EQ(sw_render_wide_display(px, 40, 320, 510, 3), 30);
  EXPECT_EQ(px[10], 0xFFFF0000u);
  EXPECT_EQ(px[20], 0xFFFF0000u) << "rows past the end repeat the last row";

  std::vector<uint32_t> dump(10 * 512);
  int w = 0, h = 0;
  // One pixel too little room: the dump returns 0 and leaves the size outputs alone.
  EXPECT_EQ(sw_wide_dump_full(dump.data(), 10 * 512 - 1, &w, &h, 320), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(sw_wide_dump_full(dump.data(), 10 * 512, &w, &h, 320), 5120);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 512);
  // Row 3, column 9 of a surface 10 wide: 3 * 10 + 9.
  EXPECT_EQ(dump[39], 0xFFFFFFFFu);
  EXPECT_EQ(sw_wide_dump_full(dump.data(), 10 * 512, nullptr, nullptr, 320), 5120);
}

}  // namespace
