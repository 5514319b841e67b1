// GPU state, GPUSTAT/GPUREAD, the GP0 stream and the non-drawing GP0 commands.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/frontend_hooks.h"
#include "gpu_test_util.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/interp/dirty_dispatch.h"
#include "support/test_support.h"

using namespace gpu_test;

namespace {

class Stream : public GpuTest {};

uint32_t pair_xy(int x, int y) { return (static_cast<uint32_t>(x) & 0x7FF) | (static_cast<uint32_t>(y) & 0x7FF) << 16; }

TEST_F(Stream, StatusAfterInit) {
  EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
  EXPECT_EQ(gpu_get_vram_bytes(), 1048576);
  EXPECT_EQ(gpu_get_vram(), gpu_get_vram_ptr());
  EXPECT_EQ(g_gpu.gp0_next_source_addr, -1);
  EXPECT_EQ(g_gpu.h_display_x1, 0x200);
  EXPECT_EQ(g_gpu.v_display_y2, 0x100);
}

TEST_F(Stream, StatusBitsFollowRegisters) {
  struct Case {
    uint32_t gp0;  // 0 = none
    uint32_t gp1;  // 0xFFFFFFFF = none
    uint32_t bits;
  } cases[] = {
      {0xE10007FFu, 0xFFFFFFFFu, 0x7FFu | 0x14800000u},          // draw mode bits 0-10
      {0xE1000800u, 0xFFFFFFFFu, 0x8000u | 0x14800000u},         // texture disable -> bit 15
      {0xE6000003u, 0xFFFFFFFFu, 0x1800u | 0x14800000u},         // mask bits -> 11, 12
      {0, 0x0800007Fu, 0x7F0000u | 0x14800000u},                 // display mode -> 16-22
      {0, 0x08000080u, 0x4000u | 0x14800000u},                   // reverse flag -> bit 14
      {0, 0x03000000u, 0x14000000u},                             // display on
      {0, 0x04000001u, 0x14800000u | (1u << 25) | (1u << 29)},   // DMA FIFO
      {0, 0x04000002u, 0x14800000u | (1u << 25) | (2u << 29)},   // CPU to GPU
      {0, 0x04000003u, 0x14800000u | (1u << 25) | (3u << 29)},   // GPU to CPU
  };
  for (const auto& c : cases) {
    gpu_init();
    if (c.gp0) gpu_write_gp0(c.gp0);
    if (c.gp1 != 0xFFFFFFFFu) gpu_write_gp1(c.gp1);
    EXPECT_EQ(gpu_read_gpustat(), c.bits) << std::hex << c.gp0 << " " << c.gp1;
  }
}

TEST_F(Stream, GpureadLatchAndTransfers) {
  EXPECT_EQ(gpu_read_gpuread(), 0u);
  gpu_write_gp1(0x10000007);
  EXPECT_EQ(gpu_read_gpuread(), 2u);
  EXPECT_EQ(gpu_read_gpuread(), 2u);

  // 1 x 1: pixel in the low half, the high half 0, then the latch again.
  set_vram(5, 6, 0x1234);
  send({0xC0000000u, 0x00060005u, 0x00010001u});
  EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
  EXPECT_EQ(gpu_read_gpuread(), 0x00001234u);
  EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
  EXPECT_EQ(gpu_read_gpuread(), 0x00001234u);

  // x 1023, width 2: reads x 1023 then x 0 of the same row.
  set_vram(1023, 10, 0xAAAA);
  set_vram(0, 10, 0xBBBB);
  send({0xC0000000u, 0x000A03FFu, 0x00010002u});
  EXPECT_EQ(gpu_read_gpuread(), 0xBBBBAAAAu);

  // 3 x 1 (odd count): the second word ends inside and carries 0 above.
  for (int i = 0; i < 3; ++i) set_vram(100 + i, 0, (uint16_t)(0x100 + i));
  send({0xC0000000u, 0x00000064u, 0x00010003u});
  EXPECT_EQ(gpu_read_gpuread(), 0x01010100u);
  EXPECT_EQ(gpu_read_gpuread(), 0x00000102u);
  EXPECT_EQ(gpu_read_gpuread(), 0x00000102u);

  // 2 x 2 wraps to the next row of the rectangle, y wrapping at 512.
  set_vram(7, 511, 1);
  set_vram(8, 511, 2);
  set_vram(7, 0, 3);
  set_vram(8, 0, 4);
  send({0xC0000000u, 0x01FF0007u, 0x00020002u});
  EXPECT_EQ(gpu_read_gpuread(), 0x00020001u);
  EXPECT_EQ(gpu_read_gpuread(), 0x00040003u);
}

TEST(StreamTable, WordCounts) {
  struct Range {
    int lo, hi, n;
  } ranges[] = {
      {0x00, 0x01, 1},  {0x02, 0x02, 3},  {0x03, 0x1F, 1},  {0x20, 0x23, 4},  {0x24, 0x27, 7},
      {0x28, 0x2B, 5},  {0x2C, 0x2F, 9},  {0x30, 0x33, 6},  {0x34, 0x37, 9},  {0x38, 0x3B, 8},
      {0x3C, 0x3F, 12}, {0x40, 0x47, 3},  {0x48, 0x4F, -1}, {0x50, 0x57, 4},  {0x58, 0x5F, -1},
      {0x60, 0x63, 3},  {0x64, 0x67, 4},  {0x68, 0x6B, 2},  {0x6C, 0x6F, 3},  {0x70, 0x73, 2},
      {0x74, 0x77, 3},  {0x78, 0x7B, 2},  {0x7C, 0x7F, 3},  {0x80, 0x9F, 4},  {0xA0, 0xDF, 3},
      {0xE0, 0xEF, 1},  {0xF0, 0xFE, 0},  {0xFF, 0xFF, 1},
  };
  int covered = 0;
  for (const auto& r : ranges) {
    for (int op = r.lo; op <= r.hi; ++op, ++covered) EXPECT_EQ(gp0_command_word_count(op), r.n) << std::hex << op;
  }
  EXPECT_EQ(covered, 256);
}

TEST_F(Stream, PacketCollectionAndSource) {
  const uint64_t words_before = gpu_get_gp0_count();
  gpu_set_gp0_source(0x80012340u);
  gpu_write_gp0(0x02123456u);
  EXPECT_EQ(g_gpu.gp0_state, GP0_COLLECTING);
  EXPECT_EQ(g_gpu.gp0_words_collected, 1);
  EXPECT_EQ(g_gpu.gp0_words_needed, 3);
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, (int32_t)0x80012340u);
  gpu_set_gp0_source(0x80012344u);
  gpu_write_gp0(0);
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, (int32_t)0x80012340u) << "only the command word sets the source";
  gpu_write_gp0(0x00010010u);
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
  EXPECT_EQ(g_gpu.gp0_words_collected, 3);
  EXPECT_EQ(gpu_get_gp0_count() - words_before, 3u);

  // One-word packets run at once, including E7h-EFh and FFh.
  for (uint32_t op : {0x00u, 0x1Eu, 0xE0u, 0xE7u, 0xEFu, 0xFFu}) {
    gpu_write_gp0(op << 24);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE) << std::hex << op;
    EXPECT_EQ(g_gpu.gp0_words_needed, 1);
  }
}

uint32_t g_phase_seen_by_renderer = 0;
void probe_fill(int, int, int, int, uint16_t) { g_phase_seen_by_renderer = g_exec_phase; }

TEST_F(Stream, ExecPhaseIsFourDuringTheWrite) {
  RendererBackend table = SW_BACKEND;
  table.fill_rect = probe_fill;
  gr_set_backend_table_for_tests(&table);
  g_exec_phase = 2;
  send({0x02000000u, 0, 0x00010010u});
  EXPECT_EQ(g_phase_seen_by_renderer, 4u);
  EXPECT_EQ(g_exec_phase, 2u);
  g_exec_phase = 0;
}

TEST_F(Stream, CpuToVramUpload) {
  use_recording_renderer();
  // 3 x 1 takes two words; the high half of the second is ignored.
  send({0xA0000000u, 0x00050010u, 0x00010003u, 0x22221111u, 0x44443333u});
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
  EXPECT_EQ(vram(16, 5), 0x1111);
  EXPECT_EQ(vram(17, 5), 0x2222);
  EXPECT_EQ(vram(18, 5), 0x3333);
  EXPECT_EQ(vram(19, 5), 0x0000);
  EXPECT_EQ(calls_of("vram_transfer_in"), std::vector<std::string>{"vram_transfer_in 16 5 3 1"});

  // The next word is a command again.
  gpu_write_gp0(0xE6000000u);
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
}

TEST_F(Stream, CpuToVramWrapsAtTheEdges) {
  // 4 x 2 at (1022, 511): columns 1022, 1023, 0, 1 of rows 511 and 0.
  send({0xA0000000u, 0x01FF03FEu, 0x00020004u});
  for (uint32_t i = 0; i < 4; ++i) gpu_write_gp0((2 * i + 1) | ((2 * i + 2) << 16));
  const int xs[4] = {1022, 1023, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(vram(xs[i], 511), i + 1);
    EXPECT_EQ(vram(xs[i], 0), i + 5);
  }
}

TEST_F(Stream, CpuToVramWrapsWithinARowOfDirectStores) {
  // 6 x 1 at (1021, 5): the pairs stored directly wrap from column 1023 to 0
  // of the same row.
  send({0xA0000000u, 0x000503FDu, 0x00010006u});
  for (uint32_t i = 0; i < 3; ++i) gpu_write_gp0((2 * i + 1) | ((2 * i + 2) << 16));
  const int xs[6] = {1021, 1022, 1023, 0, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(vram(xs[i], 5), i + 1) << xs[i];
  for (int x = 0; x < 3; ++x) EXPECT_EQ(vram(x, 6), 0) << "row 6 written at " << x;
}

TEST_F(Stream, ResetClosesTheRenderersDrawingArea) {
  // A reset leaves the drawing area (0,0)-(0,0): a triangle draws only its
  // corner pixel, whichever reset ran and whatever area was open before.
  auto pixels_of_triangle = [] {
    std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
    send({0x20FFFFFFu, 0x00000000u, 0x0000000Au, 0x000A0000u});
    int n = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) n += vram(x, y) != 0;
    return n;
  };
  gpu_init();
  EXPECT_EQ(pixels_of_triangle(), 1) << "after gpu_init";
  send({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
  ASSERT_EQ(pixels_of_triangle(), 55) << "an open area draws the whole triangle";
  gpu_write_gp1(0x00000000u);
  EXPECT_EQ(pixels_of_triangle(), 1) << "after GP1(00h)";
}

// The preamble every drawing packet goes through: the background phase of
// the frame and the detector of polygons drawn well beyond the display.
TEST_F(Stream, PreambleBackgroundPhaseAndOffscreenDetector) {
  const uint64_t saved_frame = s_frame_count;
  auto flat = [](int x) { send({0x20000000u, pair_xy(x, 0), pair_xy(x + 4, 0), pair_xy(x, 4)}); };
  s_frame_count = 10;
  flat(0);
  EXPECT_EQ(s_bg_phase_frame, 10u);
  EXPECT_EQ(s_bg_phase_over, 0);
  send({0x30000000u, 0, 0, pair_xy(4, 0), 0, pair_xy(0, 4)});  // shaded: the 3D phase
  EXPECT_EQ(s_bg_phase_over, 1);
  EXPECT_EQ(ws_last_3d_stamp, 10);
  s_frame_count = 11;
  flat(0);
  EXPECT_EQ(s_bg_phase_frame, 11u);
  EXPECT_EQ(s_bg_phase_over, 0) << "a new frame starts in the background phase";

  ws_ovh_frame = -1;
  ws_ovh_count = ws_ovh_prev = 0;
  ws_last_ovh_stamp = ws_sust_ovh_stamp = -1000;
  const int right = ws_disp_w() + 24;
  s_frame_count = 20;
  flat(-24);         // at the margin: not off-screen
  flat(right - 4);   // rightmost vertex at the margin
  EXPECT_EQ(ws_ovh_frame, -1);
  flat(-30);
  // A quad whose fourth vertex alone lies beyond the right margin.
  send({0x28000000u, pair_xy(0, 0), pair_xy(4, 0), pair_xy(0, 4), pair_xy(right + 1, 4)});
  // A shaded textured triangle (three words per vertex) with its third vertex off.
  send({0x34000000u, pair_xy(0, 0), 0, 0, pair_xy(4, 0), 0, 0, pair_xy(right + 1, 4), 0});
  EXPECT_EQ(ws_ovh_frame, 20);
  EXPECT_EQ(ws_ovh_count, 3u);
  EXPECT_EQ(ws_last_ovh_stamp, -1000);
  flat(-30);
  EXPECT_EQ(ws_last_ovh_stamp, 20) << "four in a frame mark it";
  EXPECT_EQ(ws_sust_ovh_stamp, -1000);
  s_frame_count = 21;
  for (int i = 0; i < 4; ++i) flat(-30);
  EXPECT_EQ(ws_ovh_prev, 4u);
  EXPECT_EQ(ws_last_ovh_stamp, 21);
  EXPECT_EQ(ws_sust_ovh_stamp, 21) << "two marked frames in a row are sustained";
  s_frame_count = 23;
  flat(-30);
  EXPECT_EQ(ws_ovh_prev, 0u) << "a skipped frame forgets the count";
  s_frame_count = saved_frame;
}

// A textured polygon dropped by the size limit still sets the texture page.
TEST_F(Stream, DroppedTexturedPolygonKeepsItsTexturePage) {
  send({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
  set_vram(320, 256, 0x7FFF);  // the texel at (u, v) = (0, 0) of the page
  const uint32_t crc = vram_crc();
  const uint32_t tpage = 5u | 1u << 4 | 2u << 5 | 2u << 7;  // page (5, 1), mode 2, 15-bit
  send({0x24808080u, pair_xy(-600, 0), 0, pair_xy(600, 0), tpage << 16, pair_xy(0, 8), 0});
  EXPECT_EQ(vram_crc(), crc) << "1,200 pixels wide: dropped";
  EXPECT_EQ(g_gpu.texpage_x, 5);
  EXPECT_EQ(g_gpu.texpage_y, 1);
  EXPECT_EQ(g_gpu.semi_transparency, 2);
  EXPECT_EQ(g_gpu.texpage_colors, 2);
  EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, tpage);
}

TEST_F(Stream, CpuToVramMaskRules) {
  set_vram(0, 0, 0x8001);
  set_vram(1, 0, 0x0002);
  send({0xE6000003u});  // set and check
  send({0xA0000000u, 0, 0x00010002u, 0x00200010u});
  EXPECT_EQ(vram(0, 0), 0x8001) << "protected pixel kept";
  EXPECT_EQ(vram(1, 0), 0x8020) << "written with bit 15";
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE) << "skipped pixel still counts";

  send({0xE6000000u});
  send({0xA0000000u, 0, 0x00010002u, 0x00200010u});
  EXPECT_EQ(vram(0, 0), 0x0010);
  EXPECT_EQ(vram(1, 0), 0x0020);

  // Set only: every pixel of a longer row gets bit 15, protected or not.
  send({0xE6000001u});
  send({0xA0000000u, 0x00030000u, 0x00010006u, 0x00020001u, 0x00040003u, 0x80068005u});
  for (int x = 0; x < 6; ++x) EXPECT_EQ(vram(x, 3), 0x8000 | (x + 1)) << x;
}

TEST_F(Stream, CpuToVramZeroSizeMeansWholeAxis) {
  send({0xA0000000u, 0, 0});
  EXPECT_EQ(g_gpu.vram_write_w, 1024);
  EXPECT_EQ(g_gpu.vram_write_h, 512);
  EXPECT_EQ(g_gpu.vram_write_remaining, 1024 * 512 / 2);
}

TEST_F(Stream, FillAndCopyLandInVram) {
  use_recording_renderer();
  // Fill at x 0x3FF starts at 0x3F0; width 0x11 rounds up to 32 and wraps.
  send({0x020000F8u, 0x000403FFu, 0x00020011u});
  EXPECT_EQ(calls_of("fill_rect"), std::vector<std::string>{"fill_rect 1008 4 32 2 001f"});
  EXPECT_EQ(vram(1008, 4), 0x001F);
  EXPECT_EQ(vram(15, 5), 0x001F);
  EXPECT_EQ(vram(16, 5), 0);
  EXPECT_EQ(vram(1008, 6), 0);

  // Width 0 stays 0.
  calls().clear();
  send({0x02FFFFFFu, 0, 0x00100000u});
  EXPECT_EQ(calls_of("fill_rect"), std::vector<std::string>{"fill_rect 0 0 0 16 7fff"});

  // Copy with a zero size word copies 1024 x 512.
  calls().clear();
  send({0x80000000u, 0, 0, 0});
  EXPECT_EQ(calls_of("copy_rect"), std::vector<std::string>{"copy_rect 0 0 0 0 1024 512"});

  set_vram(10, 10, 0x1234);
  send({0x80000000u, 0x000A000Au, 0x00140014u, 0x00010001u});
  EXPECT_EQ(vram(20, 20), 0x1234);
}

TEST_F(Stream, EnvironmentCommands) {
  use_recording_renderer();
  send({0xE1000FFFu, 0xE2012345u, 0xE3000000u | (12u << 10) | 34u, 0xE4000000u | (1023u << 10) | 700u,
        0xE5000000u | (0x7FFu << 11) | 0x400u, 0xE6000002u});
  const GpuState& s = g_gpu;
  EXPECT_EQ(s.texpage_x, 15);
  EXPECT_EQ(s.texpage_y, 1);
  EXPECT_EQ(s.semi_transparency, 3);
  EXPECT_EQ(s.texpage_colors, 3);
  EXPECT_EQ(s.dither_enabled, 1);
  EXPECT_EQ(s.draw_to_display, 1);
  EXPECT_EQ(s.texture_disable, 1);
  EXPECT_EQ(s.texture_window_value, 0x12345);
  EXPECT_EQ(s.draw_area_left, 34);
  EXPECT_EQ(s.draw_area_top, 12);
  EXPECT_EQ(s.draw_area_right, 700);
  EXPECT_EQ(s.draw_area_bottom, 1023) << "10 bits of y are kept";
  EXPECT_EQ(s.draw_offset_x, -1024);
  EXPECT_EQ(s.draw_offset_y, -1);
  EXPECT_EQ(s.set_mask_bit, 0);
  EXPECT_EQ(s.check_mask_bit, 1);
  const std::vector<std::string> expected = {
      "set_texture_window 12345", "set_draw_area 34 12 0 0",    "wide_disable_target",
      "set_draw_area 34 12 700 1023", "wide_disable_target", "set_draw_offset -1024 -1",
      "set_mask_bits 0 1"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(Stream, DrawPacketsAreCountedAndDisplayOffsetNoted) {
  uint64_t nop0, fill0, draw0, env0, copy0;
  gpu_get_gp0_stats(&nop0, &fill0, &draw0, &env0, &copy0);
  const uint32_t tri_before = gpu_get_opcode_count(0x20);
  send({0x20000000u, 0, 0, 0, 0x00000000u, 0xE1000000u, 0x02000000u, 0, 0, 0x80000000u, 0, 0, 0x00010001u,
        0x48000000u, 0, 0x00010001u, 0x50005000u});
  uint64_t nop, fill, draw, env, copy;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  EXPECT_EQ(nop - nop0, 1u);
  EXPECT_EQ(fill - fill0, 1u);
  EXPECT_EQ(draw - draw0, 2u) << "a triangle and a polyline start";
  EXPECT_EQ(env - env0, 1u);
  EXPECT_EQ(copy - copy0, 1u);
  EXPECT_EQ(gpu_get_opcode_count(0x20) - tri_before, 1u);
}

TEST_F(Stream, FlatPolyline) {
  use_recording_renderer();
  send({0xE5000000u | (1u << 11) | 2u});  // offset (2, 1)
  calls().clear();
  // One vertex, then the terminator is taken as the second vertex.
  send({0x4A0000F8u, 0x00100010u, 0x50005000u});
  EXPECT_EQ(g_gpu.gp0_state, GP0_POLYLINE_FLAT);
  EXPECT_EQ(g_gpu.polyline_has_prev, 2);
  EXPECT_EQ(g_gpu.polyline_prev_x, 2);
  send({0x00200010u, 0x55555555u});
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
  const std::vector<std::string> expected = {
      "set_semi_transparency 1 0",
      "draw_line 18 17 2 1 001f",  // (16,16) to the terminator's vertex (0,0), both offset
      "draw_line 2 1 18 33 001f",
  };
  EXPECT_EQ(calls(), expected);

  // A segment over the limits is skipped but its end becomes the previous vertex.
  calls().clear();
  send({0x48000000u, 0x00000000u, 0x000003FFu, 0x01FF03FFu, 0x00000000u, 0x50005000u});
  // Spans of exactly 1023 columns and 511 rows are drawn.
  EXPECT_EQ(calls_of("draw_line").size(), 3u);
  calls().clear();
  send({0xE5000000u});
  send({0x48000000u, 0x00000400u, 0x000003FFu, 0x50005000u});
  // x -1024 to 1023 spans 2047 columns: skipped.
  EXPECT_TRUE(calls_of("draw_line").empty());
  EXPECT_EQ(g_gpu.polyline_prev_x, 1023);
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
}

TEST_F(Stream, ShadedPolyline) {
  use_recording_renderer();
  // A terminator right after the first vertex is a colour (green 0x50).
  send({0x58000010u, 0x00010001u, 0x50005000u, 0x00020002u});
  EXPECT_EQ(g_gpu.polyline_has_prev, 3);
  send({0x00F80000u, 0x00030003u, 0x55555555u});
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
  const std::vector<std::string> expected = {"draw_shaded_line 1 1 0002 2 2 0140", "draw_shaded_line 2 2 0140 3 3 7c00"};
  EXPECT_EQ(calls_of("draw_shaded_line"), expected);
}

TEST_F(Stream, Gp1ResetCommandBufferEndsPacketsNotReads) {
  send({0x02000000u, 0});
  gpu_write_gp1(0x01000000u);
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
  EXPECT_EQ(g_gpu.gp0_words_collected, 0);
  EXPECT_EQ(g_gpu.gp0_words_needed, 0);

  send({0xA0000000u, 0, 0x00020002u, 0x11111111u});
  gpu_write_gp1(0x01000000u);
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
  EXPECT_EQ(g_gpu.vram_write_remaining, 0);
  EXPECT_EQ(vram(1, 0), 0x1111);

  send({0xC0000000u, 0, 0x00010002u});
  gpu_write_gp1(0x01000000u);
  EXPECT_EQ(g_gpu.vram_read_active, 1);
  EXPECT_EQ(gpu_read_gpuread(), 0x11111111u);
}

TEST_F(Stream, UploadCrcEndToEnd) {
  // A 64 x 32 gradient upload, a fill and a copy: reviewed once, then pinned.
  std::vector<uint32_t> words = {0xA0000000u, 0x00800200u, 0x00200040u};
  for (int i = 0; i < 64 * 32 / 2; ++i) {
    const uint32_t lo = (uint32_t)(2 * i) & 0x7FFF, hi = (uint32_t)(2 * i + 1) & 0x7FFF;
    words.push_back(lo | (hi << 16));
  }
  words.insert(words.end(), {0x0200FF00u, 0x00400100u, 0x00100020u, 0x80000000u, 0x00800200u, 0x01000300u,
                             0x00200040u});
  send(words);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(vram(0x200 + x, 0x80 + y), (y * 64 + x) & 0x7FFF);
      ASSERT_EQ(vram(0x300 + x, 0x100 + y), (y * 64 + x) & 0x7FFF);
    }
  }
  EXPECT_EQ(vram(0x100, 0x40), 0x03E0);
  EXPECT_EQ(vram_crc(), 0x72319F80u);  // checked against an independent model of the picture
}

}  // namespace
