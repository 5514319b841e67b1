// GP1 commands, the display description, 24-bit display helpers, display
// pixels and the fatal stops of both ports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_test_util.h"
#include "runtime/gpu/color_lut.h"
#include "support/test_support.h"

using namespace gpu_test;

namespace {

class Display : public GpuTest {};

// One row of the table: the GP1 words sent in order to a fresh GPU, and the description expected
// from them. The name is printed when a check fails.
struct InfoCase {
  const char* what;
  std::vector<uint32_t> gp1;
  GpuDisplayInfo expected;  // start_x, start_y, width, height, frame, first_out, first_src, centre, 24, disabled
};

// Width comes from the horizontal range divided by the clock ticks per pixel: 0x260 to 0xC60 is
// 2560 ticks, at 8 ticks a pixel 320. The 368 mode takes 7 ticks, which gives 365 and is reduced
// to 364. A range of one tick still gives 4, an inverted range falls back to the width of the
// mode, and 4095 ticks at 4 a pixel is capped at 640.
TEST_F(Display, InfoTable) {
  const InfoCase cases[] = {
      {"reset", {}, {0, 0, 256, 240, 240, 0, 0, 0, 0, 1}},
      {"320", {0x08000001}, {0, 0, 320, 240, 240, 0, 0, 0, 0, 1}},
      {"512", {0x08000002}, {0, 0, 512, 240, 240, 0, 0, 0, 0, 1}},
      {"640", {0x08000003}, {0, 0, 640, 240, 240, 0, 0, 0, 0, 1}},
      {"368 mode", {0x08000040}, {0, 0, 364, 240, 240, 0, 0, 0, 0, 1}},
      {"h range 320", {0x08000001, 0x06C60260}, {0, 0, 320, 240, 240, 0, 0, 0, 0, 1}},
      {"tiny h range", {0x06201200}, {0, 0, 4, 240, 240, 0, 0, 0, 0, 1}},
      {"inverted h range", {0x06200C00}, {0, 0, 256, 240, 240, 0, 0, 0, 0, 1}},
      {"width capped", {0x08000003, 0x06FFF000}, {0, 0, 640, 240, 240, 0, 0, 0, 0, 1}},
      {"start", {0x05000000 | (200u << 10) | 700u, 0x03000000}, {700, 200, 256, 240, 240, 0, 0, 0, 0, 0}},
      {"empty v range", {0x07000000 | (16u << 10) | 16u}, {0, 0, 256, 240, 240, 0, 0, 0, 0, 1}},
      {"inverted v range PAL", {0x08000008, 0x07000000 | (16u << 10) | 100u}, {0, 0, 256, 240, 240, 0, 0, 0, 0, 1}},
      {"below bottom 15-bit", {0x07000000 | (310u << 10) | 300u}, {0, 0, 256, 0, 0, 0, 0, 0, 0, 1}},
      {"below bottom 24-bit", {0x08000010, 0x07000000 | (310u << 10) | 300u}, {0, 0, 256, 0, 240, 0, 0, 0, 1, 1}},
      {"0-300 15-bit", {0x07000000 | (300u << 10)}, {0, 0, 256, 240, 240, 0, 0, 0, 0, 1}},
      {"0-300 24-bit", {0x08000010, 0x07000000 | (300u << 10)}, {0, 0, 256, 240, 240, 0, 16, 0, 1, 1}},
      {"centred 32-272", {0x07000000 | (272u << 10) | 32u}, {0, 0, 256, 224, 224, 0, 0, 8, 0, 1}},
      {"24-bit lower half", {0x08000010, 0x07000000 | (272u << 10) | 32u}, {0, 0, 256, 224, 240, 16, 0, 8, 1, 1}},
      {"PAL reset range", {0x08000008}, {0, 0, 256, 236, 236, 0, 0, -25, 0, 1}},
      {"PAL 24-bit", {0x08000018}, {0, 0, 256, 236, 288, 0, 4, -25, 1, 1}},
      {"interlaced NTSC", {0x08000024}, {0, 0, 256, 480, 480, 0, 0, 0, 0, 1}},
      {"interlaced centred", {0x08000024, 0x07000000 | (272u << 10) | 32u}, {0, 0, 256, 448, 448, 0, 0, 16, 0, 1}},
      {"interlaced 24-bit", {0x08000034, 0x07000000 | (300u << 10)}, {0, 0, 256, 480, 480, 0, 32, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    // Starting again for each row keeps its modes and ranges from carrying over into the next.
    gpu_init();
    for (uint32_t w : c.gp1) gpu_write_gp1(w);
    GpuDisplayInfo info;
    const int ret = gpu_get_display_info(&info);
    const GpuDisplayInfo& e = c.expected;
    // The return value is the frame height, not the picture height. The two differ in the 24-bit
    // row below the bottom, where the height is 0 and the frame 240.
    EXPECT_EQ(ret, e.frame_height) << c.what;
    EXPECT_EQ(info.start_x, e.start_x) << c.what;
    EXPECT_EQ(info.start_y, e.start_y) << c.what;
    EXPECT_EQ(info.width, e.width) << c.what;
    EXPECT_EQ(info.height, e.height) << c.what;
    EXPECT_EQ(info.frame_height, e.frame_height) << c.what;
    EXPECT_EQ(info.first_out_line, e.first_out_line) << c.what;
    EXPECT_EQ(info.first_src_line, e.first_src_line) << c.what;
    EXPECT_EQ(info.center_offset, e.center_offset) << c.what;
    EXPECT_EQ(info.is_24bit, e.is_24bit) << c.what;
    EXPECT_EQ(info.display_disabled, e.display_disabled) << c.what;
  }
}

TEST_F(Display, CommandsStoreTheirFields) {
  gpu_write_gp1(0xC3000000u);  // bits 30-31 are ignored: display on
  EXPECT_EQ(g_gpu.display_disabled, 0);
  gpu_write_gp1(0x04000002u);
  EXPECT_EQ(g_gpu.dma_direction, 2);
  // All parameter bits are set to show the field widths: 10 bits for x give 1023 and 9 bits for y
  // give 511.
  gpu_write_gp1(0x05FFFFFFu);
  EXPECT_EQ(g_gpu.display_area_x, 1023);
  EXPECT_EQ(g_gpu.display_area_y, 511);
  // Both horizontal fields are 12 bits wide, with the start in the low one. The vertical fields
  // below are 10 bits each.
  gpu_write_gp1(0x06ABC123u);
  EXPECT_EQ(g_gpu.h_display_x1, 0x123);
  EXPECT_EQ(g_gpu.h_display_x2, 0xABC);
  gpu_write_gp1(0x07FFFFFFu);
  EXPECT_EQ(g_gpu.v_display_y1, 0x3FF);
  EXPECT_EQ(g_gpu.v_display_y2, 0x3FF);
  // The flag is set by hand, so only the acknowledge command is under test here, not the GP0
  // command that raises it.
  g_gpu.irq1_flag = 1;
  gpu_write_gp1(0x02000000u);
  EXPECT_EQ(g_gpu.irq1_flag, 0);

  // Interlace off clears the displayed field.
  gpu_write_gp1(0x08000020u);
  g_gpu.interlace_field = 1;
  gpu_write_gp1(0x08000000u);
  EXPECT_EQ(g_gpu.interlace_field, 0);
}

TEST_F(Display, ResetCommandKeepsVramAndUserState) {
  use_recording_renderer();
  set_vram(3, 3, 0x4321);
  gr_set_texture_filter(1);
  // The last two words begin a fill, which takes three. The GPU is left waiting for the size, so
  // the reset has to drop a half-received command as well as clear the registers.
  send({0xE1000123u, 0xE5000010u, 0x02000000u, 0});
  gpu_write_gp1(0x05000140u);
  gpu_write_gp1(0x08000001u);
  // The count is taken after the display start was written, so there is at least one known buffer
  // that the reset could lose.
  const int known = ws_fb_n;
  ASSERT_GE(known, 1);
  gpu_write_gp1(0x00000000u);
  EXPECT_EQ(calls_of("init").size(), 1u);
  EXPECT_EQ(vram(3, 3), 0x4321);
  // Only bits 23, 26 and 28 remain: display off, ready for a command and ready for a DMA block.
  // The texture page and the video mode set above are gone from the status.
  EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
  EXPECT_EQ(g_gpu.draw_offset_x, 0);
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, -1);
  EXPECT_EQ(gr_texture_filter(), 1) << "a guest reset keeps the user's texture filter";
  EXPECT_EQ(ws_fb_n, known) << "known display buffers survive the reset";
}

TEST_F(Display, InformationCommands) {
  // The offset fields are 11-bit two's complement. With y = -3 (0x7FD) and x = -2 (0x7FE) they
  // pack to 0x7FD << 11 | 0x7FE = 0x3FEFFE, which is what parameter 5 returns: the raw bits
  // without sign extension.
  send({0xE2054321u, 0xE3000000u | (5u << 10) | 6u, 0xE4000000u | (7u << 10) | 8u,
        0xE5000000u | ((uint32_t)(-3 & 0x7FF) << 11) | (uint32_t)(-2 & 0x7FF)});
  struct Case {
    uint32_t param;
    uint32_t latch;
  } cases[] = {{2, 0x54321}, {3, (5u << 10) | 6u}, {4, (7u << 10) | 8u}, {5, 0x3FEFFEu}, {7, 2}, {8, 0}};
  for (const auto& c : cases) {
    gpu_write_gp1(0x10000000u | c.param);
    EXPECT_EQ(gpu_read_gpuread(), c.latch) << c.param;
  }
  // Parameters 0, 1, 6 and 9-15 leave the latch alone; commands 11h-1Fh act like 10h.
  for (uint32_t p : {0u, 1u, 6u, 9u, 15u}) {
    // Parameter 7 first loads a known 2, so a parameter that wrote anything else to the latch
    // would be noticed.
    gpu_write_gp1(0x10000007u);
    gpu_write_gp1(0x1F000000u | p);
    EXPECT_EQ(gpu_read_gpuread(), 2u) << p;
  }
  // The loop would also pass if command 1Fh did nothing at all. Parameter 8 changing the latch
  // from 2 to 0 shows that the command is carried out.
  gpu_write_gp1(0x1F000008u);
  EXPECT_EQ(gpu_read_gpuread(), 0u);
}

TEST_F(Display, KnownDisplayBuffers) {
  // The list survives a GPU reset, so it is emptied by hand before counting.
  ws_fb_n = 0;
  // Six writes name four different positions. The repeats of 0 and 320 add nothing and do not
  // change the order.
  for (uint32_t x : {0u, 320u, 0u, 640u, 960u, 320u}) gpu_write_gp1(0x05000000u | x);
  ASSERT_EQ(ws_fb_n, 4);
  EXPECT_EQ(std::vector<int32_t>(ws_fb_base, ws_fb_base + 4), (std::vector<int32_t>{0, 320, 640, 960}));
  // The list holds four entries. A fifth position pushes out the oldest one, 0, and the others
  // move down.
  gpu_write_gp1(0x05000000u | 128u);
  EXPECT_EQ(std::vector<int32_t>(ws_fb_base, ws_fb_base + 4), (std::vector<int32_t>{320, 640, 960, 128}));
}

TEST_F(Display, Depth24UploadSpanAndHold) {
  gpu_write_gp1(0x08000010u);  // 24-bit
  EXPECT_EQ(gpu_display_is_depth24(), 1);
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 0) << "nothing uploaded yet";

  // A 480-wide upload raises the span; a narrower one does not.
  send({0xA0000000u, 0, 0x000101E0u});
  for (int i = 0; i < 240; ++i) gpu_write_gp0(0);
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 480);
  // This upload of 254 pixels starts at column 512 and ends at 766, to the right of the old span,
  // and still leaves the span at 480.
  send({0xA0000000u, 0x00000200u, 0x000100FEu});
  for (int i = 0; i < 127; ++i) gpu_write_gp0(0);
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 480);
  // A 24-bit pixel takes 3 bytes and a VRAM column 2. 480 columns are 960 bytes or 320 pixels; 300
  // columns are 600 bytes or 200 pixels. From column 299 only 2 bytes remain, too few for a pixel.
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320);
  g_gpu.s_d24_upload_x1 = 300;
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 200);
  EXPECT_EQ(gpu_depth24_rgb_limit(1024, 320), 200) << "x is taken modulo 1024";
  EXPECT_EQ(gpu_depth24_rgb_limit(299, 320), 0) << "half a pixel is no pixel";
  EXPECT_EQ(gpu_depth24_rgb_limit(5, 0), 0);
  gpu_depth24_upload_span_reset();
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 0);

  // A height change of the 24-bit display holds the next three presents and
  // forgets the span; uploads during the hold do not count.
  gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
  g_gpu.s_d24_upload_x1 = 480;
  gpu_write_gp1(0x07000000u | (240u << 10) | 16u);
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 0);
  EXPECT_EQ(g_gpu.s_d24_present_hold, 3);
  // The upload is completed while the hold is still at 3, since only the tick calls below count it
  // down.
  send({0xA0000000u, 0, 0x00010100u});
  for (int i = 0; i < 128; ++i) gpu_write_gp0(0);
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 0);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
  // Loading a savestate cancels a hold in progress, so the next tick reports none.
  g_gpu.s_d24_present_hold = 2;
  gpu_depth24_on_savestate_loaded();
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);

  // A depth change forgets the span; 15-bit displays report every pixel.
  g_gpu.s_d24_upload_x1 = 480;
  gpu_write_gp1(0x08000000u);
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 0);
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320);
}

TEST_F(Display, Depth24Rows) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(gpu_get_vram());
  // Each byte of row 5 is its offset x 7, cut to 8 bits. Neighbouring bytes differ, so a shifted
  // start or swapped channels would show.
  for (int i = 0; i < 2048; ++i) bytes[5 * 2048 + i] = (uint8_t)(i * 7);
  gpu_write_gp1(0x08000010u);
  // Column 1000 is byte 2000 of a row of 2048. The 48 bytes left hold exactly 16 pixels, which is
  // why the last four of the 20 requested come out black.
  gpu_write_gp1(0x05000000u | (5u << 10) | 1000u);
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  uint32_t row[20];
  gpu_depth24_present_row(&info, 0, row, 20);
  for (int i = 0; i < 16; ++i) {
    // Red is the byte at the lowest address, then green, then blue, packed as ARGB with full
    // alpha.
    const int o = 2000 + 3 * i;
    EXPECT_EQ(row[i], 0xFF000000u | (uint32_t)(uint8_t)(o * 7) << 16 | (uint32_t)(uint8_t)((o + 1) * 7) << 8 |
                          (uint8_t)((o + 2) * 7))
        << i;
  }
  for (int i = 16; i < 20; ++i) EXPECT_EQ(row[i], 0xFF000000u) << i;

  uint8_t r, g, b;
  // Pixel 15 uses bytes 2045 to 2047, the last whole pixel. Pixel 16 would start in the next row
  // and is black instead of wrapping.
  gpu_display_pixel_rgb(&info, 15, 0, &r, &g, &b);
  EXPECT_EQ(r, (uint8_t)(2045 * 7));
  EXPECT_EQ(b, (uint8_t)(2047 * 7));
  gpu_display_pixel_rgb(&info, 16, 0, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0) << "past the row is black";
  // Rows wrap at 512.
  bytes[2000] = 0x5A;
  gpu_depth24_present_row(&info, 507, row, 1);
  EXPECT_EQ(row[0], 0xFF5A0000u);
}

TEST_F(Display, PixelsThroughTheScreenColourTable) {
  // A value from the caller's environment would override the kinds chosen below.
  unsetenv("PSX_SCREEN");
  // The display starts at (1020, 2), so pixel (2, 1) is VRAM (1022, 3), and pixel (5, 1) is column
  // 1025, which wraps to 1.
  gpu_write_gp1(0x05000000u | (2u << 10) | 1020u);
  set_vram(1022, 3, 0x7FFF);
  set_vram(1, 3, 0x0010);
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  uint8_t r, g, b;
  gpu_display_pixel_rgb(&info, 2, 1, &r, &g, &b);
  // Raw colours are the 5-bit value x 8: 31 gives 248 and 16 gives 128, or 0x80.
  EXPECT_EQ(r, 248);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 2, 1), 0xFFF8F8F8u);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 5, 1), 0xFF800000u) << "x wraps at 1024";

  gpu_set_screen_kind(SCREEN_KIND_CRT);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 2, 1), 0xFFF6F6F6u);
  gpu_set_screen_kind(9);  // unknown kinds are raw
  EXPECT_EQ(gpu_display_pixel_argb(&info, 2, 1), 0xFFF8F8F8u);

  // PSX_SCREEN names a kind and overrides the setting at the next rebuild.
  setenv("PSX_SCREEN", "trinitron", 1);
  gpu_set_screen_kind(SCREEN_KIND_CRT);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 2, 1), 0xFFF9F9F9u);
  setenv("PSX_SCREEN", "Trinitron", 1);
  // The kind is already CRT from the call above. Going through RAW makes the next call a real
  // change after the variable was altered.
  gpu_set_screen_kind(SCREEN_KIND_RAW);
  gpu_set_screen_kind(SCREEN_KIND_CRT);
  EXPECT_EQ(gpu_display_pixel_argb(&info, 2, 1), 0xFFF6F6F6u) << "names are case-sensitive";
  // The variable and the screen kind both belong to the process, so they are put back for later
  // tests.
  unsetenv("PSX_SCREEN");
  gpu_set_screen_kind(SCREEN_KIND_RAW);
}

// The fatal stops write their reports in the working folder.
class DisplayDeath : public GpuTest {
 protected:
  // As a member, the folder exists for the whole test body, including the child processes started
  // from it.
  psx_test::TempDir dir_{true};
};

TEST_F(DisplayDeath, UnknownCommandsStop) {
  // GP1 takes its command from six bits, so 0xFF is reported as 0x3F while the full word is
  // printed unchanged. GP0 uses all eight bits and words its message differently for 0x1F.
  const struct {
    bool gp1;
    uint32_t word;
    const char* text;
  } cases[] = {
      {true, 0x09000000u, "GPU GP1 unknown command 0x09 (word 0x09000000)"},
      {true, 0x0F000000u, "GPU GP1 unknown command 0x0F (word 0x0F000000)"},
      {true, 0x20000000u, "GPU GP1 unknown command 0x20 (word 0x20000000)"},
      {true, 0xFF000000u, "GPU GP1 unknown command 0x3F (word 0xFF000000)"},
      {false, 0xF0000000u, "GPU GP0 unknown command 0xF0 (word 0xF0000000)"},
      {false, 0xFE123456u, "GPU GP0 unknown command 0xFE (word 0xFE123456)"},
      {false, 0x1F000000u, "GPU GP0 unimplemented command 0x1F (word 0x1F000000)"},
  };
  for (const auto& c : cases) {
    // The statement runs in a child process, so a stop ends only that child and the loop goes on.
    // The exit code must be 1 and the error output must match the expected line.
    EXPECT_EXIT(c.gp1 ? gpu_write_gp1(c.word) : gpu_write_gp0(c.word), ::testing::ExitedWithCode(1),
                psx_test::fatal_line(c.text));
  }
}

}  // namespace
