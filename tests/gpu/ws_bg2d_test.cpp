// 2D background column refill: the stream hooks' values, the refill of a
// layer's tile ring from the tile map against a model, validation, the
// once-per-frame rule, the stage margins, and guest pointers that lead
// nowhere.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/frontend_hooks.h"
#include "gpu_test_util.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_bg2d.h"
#include "runtime/memory/memory.h"
#include "ws_test_util.h"

using namespace gpu_test;
using ws_test::poke16;
using ws_test::poke32;
using ws_test::poke8;

namespace {

constexpr uint32_t kLayers = 0x80050000u, kRing = 0x80060000u, kMapW = 0x80070000u, kStride = 0x80070004u;
constexpr uint32_t kMap = 0x80080000u, kTiles = 0x80090000u;
constexpr uint32_t kMapWidth = 4, kLayerStride = 0x100, kRingCols = 64, kRecord = 84;

// Screen id of layer l at screen (sx, sy), and the tile at (tx, ty) of a screen.
uint8_t screen_id(uint32_t l, uint32_t sx, uint32_t sy) { return (uint8_t)(1 + l * 16 + sy * kMapWidth + sx); }
uint16_t tile(uint32_t id, uint32_t tx, uint32_t ty) { return (uint16_t)(id << 8 | ty << 4 | tx); }

uint16_t ring_at(uint32_t l, uint32_t col, uint32_t row) {
  return (uint16_t)psx_guest_read_half(kRing + l * kRingCols * 64 + 2 * (col + kRingCols * row));
}

class WsBg2d : public ws_test::WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    // The refill and stage marks are per frame and outlive a test: each test
    // runs in a frame of its own.
    static uint64_t frame = 5000;
    s_frame_count = frame++;
    wide_320x240(2);
    gpu_ws_bg2d_configure(kLayers, kRing, kMapW, kStride, kRingCols, 2, kRecord, 1500);
    poke8(kMapW, kMapWidth);
    poke16(kStride, kLayerStride);
    std::memcpy(memory_get_scratchpad_ptr() + 4, &kMap, 4);
    std::memcpy(memory_get_scratchpad_ptr() + 8, &kTiles, 4);
    for (uint32_t l = 0; l < 2; ++l)
      for (uint32_t sy = 0; sy < 3; ++sy)
        for (uint32_t sx = 0; sx < kMapWidth; ++sx) poke8(kMap + sx + sy * kMapWidth + l * kLayerStride, screen_id(l, sx, sy));
    for (uint32_t id = 1; id < 64; ++id)
      for (uint32_t t = 0; t < 256; ++t) poke16(kTiles + id * 512 + 2 * t, tile(id, t & 15, t >> 4));
    layer(0, 300, 40, 0, 3, -1);
    layer(1, 20, -8, 0, 1, -1);
    for (uint32_t a = 0; a < 2 * kRingCols * 64; a += 2) poke16(kRing + a, 0xDEAD);
    g_bg2d_native_cols = 21;
  }
  static void layer(uint32_t i, int16_t x, int16_t y, uint8_t first, uint8_t last, int8_t parent) {
    const uint32_t rec = kLayers + i * kRecord;
    poke16(rec + 10, (uint16_t)x);
    poke16(rec + 14, (uint16_t)y);
    poke8(rec + 77, first);
    poke8(rec + 78, last);
    poke8(rec + 82, (uint8_t)parent);
  }
  // Compares layer l's ring with the map for the columns j0..j1 - 1 of a
  // layer at (lx, ly) spanning screens first..last; returns mismatches.
  static int ring_mismatches(uint32_t l, int lx, int ly, int j0, int j1, int first, int last) {
    int bad = 0;
    const int y = ly - 16, top = y < 0 ? 0 : y, rows = y < 0 ? 17 : 18;
    for (int j = j0; j < j1; ++j) {
      const int x = lx + 16 * j;
      const uint32_t col = (uint32_t)(x >> 4) & (kRingCols - 1);
      for (int r = 0; r < rows; ++r) {
        const int row = (top >> 4) + r;
        uint16_t want = 0;
        if (x >= 0) {
          int sx = x >> 8;
          if (sx > last) sx -= last - first + 1;
          want = tile(screen_id(l, (uint32_t)sx, (uint32_t)row >> 4), ((uint32_t)x >> 4) & 15, (uint32_t)row & 15);
        }
        if (ring_at(l, col, (uint32_t)row & 31) != want) ++bad;
      }
    }
    return bad;
  }
};

TEST_F(WsBg2d, HookValuesWidenedByFourColumnsEachSide) {
  ASSERT_EQ(ws_nw_configured_offset(), 53);
  gpu_ws_kzp5_set_freshfix(0);
  EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
  EXPECT_EQ(psx_ws_kzp5_bg_cols(21), 29);
  EXPECT_EQ(g_bg2d_native_cols, 21);
  EXPECT_EQ(psx_ws_kzp5_bg_startcol(2), 62);
  EXPECT_EQ(psx_ws_bg2d_startcol(0x1F, 2), 30);
  EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
  EXPECT_EQ(psx_ws_kzp5_bg_stream_left(100), 36);
  EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
  EXPECT_EQ(psx_ws_bg2d_undercap(1200, 1000), 1) << "the packet budget while widened";
  EXPECT_EQ(psx_ws_kzp5_bg_undercap(1499), 1);
  EXPECT_EQ(psx_ws_kzp5_bg_undercap(1500), 0);
  EXPECT_EQ(psx_ws_kzp5_bg_bufbase(77), 77);
  // Offset 0 (projection mode), or a display wider than 384: the game's values.
  for (int step = 0; step < 2; ++step) {
    if (step == 0)
      gpu_ws_configure(16, 9, 0, 0, 1);
    else {
      gpu_ws_configure(16, 9, 0, 0, 2);
      gpu_write_gp1(0x08000002u);  // 512 wide
    }
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21) << step;
    EXPECT_EQ(psx_ws_kzp5_bg_startcol(66), 2) << step;
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100) << step;
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100) << step;
    EXPECT_EQ(psx_ws_bg2d_undercap(1200, 1000), 0) << step;
    EXPECT_EQ(psx_ws_kzp5_bg_undercap(999), 1) << step;
  }
}

TEST_F(WsBg2d, RefillFillsTheWidenedColumnsFromTheMap) {
  // Layer 0 starts left of the map; layer 1 sits above it (17 rows) and
  // spans screens 0..1 only.
  layer(0, -20, 40, 0, 3, -1);
  layer(1, 200, -8, 0, 1, -1);
  const int checked = 19 * 18 + 21 * 17;  // columns at x < 0 are not checked
  int bad = 0;
  EXPECT_EQ(gpu_ws_kzp5_validate(&bad), checked);
  EXPECT_EQ(bad, checked);
  EXPECT_EQ(psx_ws_bg2d_cols(21), 29);  // refills once this frame
  // Columns -4 .. 24: those left of the map cleared, the others from the map.
  EXPECT_EQ(ring_mismatches(0, -20, 40, -4, 25, 0, 3), 0);
  EXPECT_EQ(ring_mismatches(1, 200, -8, -4, 25, 0, 1), 0);
  EXPECT_EQ(ring_at(1, 200 >> 4, 17), 0xDEAD) << "row 17 untouched";
  EXPECT_EQ(gpu_ws_kzp5_refill_cols(), 23 + 29);
  EXPECT_EQ(gpu_ws_kzp5_validate(&bad), checked);
  EXPECT_EQ(bad, 0);
  // Column x 536 lies on screen 2 and wraps to screen 0.
  EXPECT_EQ(ring_at(1, 536 >> 4, 0), tile(screen_id(1, 0, 0), (536 >> 4) & 15, 0));
}

TEST_F(WsBg2d, OncePerFrameParentLinksAndTheFlag) {
  // Layer 0 at x 300, y 40: column 0 is ring column 18, from row 1.
  const uint32_t entry = kRing + 2 * (18 + kRingCols * 1);
  psx_ws_bg2d_cols(21);
  ASSERT_NE(ring_at(0, 18, 1), 0xBEEF);
  poke16(entry, 0xBEEF);
  psx_ws_kzp5_bg_startcol(2);
  EXPECT_EQ(ring_at(0, 18, 1), 0xBEEF) << "same frame";
  // Layer 1 linked to layer 0 moves by its position.
  layer(1, 20, -8, 0, 3, 0);
  s_frame_count += 1;
  psx_ws_kzp5_bg_startcol(2);
  EXPECT_EQ(ring_mismatches(1, 320, 32, -4, 25, 0, 3), 0);
  EXPECT_EQ(gpu_ws_bg2d_set_parent_links(0), 0);
  s_frame_count += 1;
  psx_ws_bg2d_cols(21);
  EXPECT_EQ(ring_mismatches(1, 20, -8, -4, 25, 0, 3), 0);
  gpu_ws_kzp5_set_freshfix(0);
  EXPECT_EQ(gpu_ws_kzp5_freshfix_get(), 0);
  poke16(entry, 0xBEEF);
  s_frame_count += 1;
  psx_ws_bg2d_cols(21);
  EXPECT_EQ(ring_at(0, 18, 1), 0xBEEF) << "refill off";
}

TEST_F(WsBg2d, GuestPointersThatLeadNowhere) {
  // Pointers into nothing, rings across the end of RAM's last mirror: every
  // access goes through the bus, so nothing but guest memory is touched.
  const uint32_t nowhere = 0xFFFFFF00u;
  std::memcpy(memory_get_scratchpad_ptr() + 8, &nowhere, 4);
  psx_ws_kzp5_bg_refill_all();
  EXPECT_EQ(ring_at(0, 18, 1), 0) << "tiles past the bus read as 0";
  std::memcpy(memory_get_scratchpad_ptr() + 8, &kTiles, 4);
  gpu_ws_bg2d_configure(0x807FFFF0u, 0x807FFFC0u, kMapW, 0x1F000000u, 64, 3, 0x40000000u, 0);
  psx_ws_kzp5_bg_refill_all();
  int bad = 0;
  gpu_ws_kzp5_validate(&bad);
  SUCCEED();
}

TEST_F(WsBg2d, StageInitClearsTheMarginsOncePerFrame) {
  send({0xE3000000u, 0xE4000000u | (239u << 10) | 319u});
  gpu_write_gp1(0x05000000u | 320u);
  gpu_write_gp1(0x05000000u);
  use_recording_renderer();
  const uint32_t gen = ws_kzp5_stage_generation();
  psx_ws_kzp5_bg_stage_init();
  EXPECT_TRUE(calls_of("wide_clear_margins").empty()) << "clear on reveal is off";
  gpu_ws_set_clear_reveal(1);
  psx_ws_kzp5_bg_stage_init();
  psx_ws_kzp5_bg_stage_init();
  EXPECT_EQ(calls_of("wide_clear_margins"),
            (std::vector<std::string>{"wide_clear_margins 320 0 512 0000 3", "wide_clear_margins 0 0 512 0000 3"}));
  EXPECT_EQ(ws_kzp5_stage_generation(), gen + 1);
}

}  // namespace
