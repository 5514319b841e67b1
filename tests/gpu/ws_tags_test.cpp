// Sprite tags and the HUD squash of projection mode: the squash arithmetic,
// tag life and replacement, anchors from tags and by thirds, and what the
// primitive executor draws with them.
#include <gtest/gtest.h>

#include "frontend/frontend_hooks.h"
#include "gpu_test_util.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_tags.h"
#include "runtime/memory/memory.h"
#include "ws_test_util.h"

using namespace gpu_test;

namespace {

constexpr uint32_t kAnchorAddr = 0x80010000u;

class WsTags : public ws_test::WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_write_gp1(0x08000001u);  // 320 wide
    gpu_ws_set_full_2d(1);
    cpu_.read_word = psx_read_word;
  }
  // 16:9 projection mode with the sprite anchor halfword at kAnchorAddr.
  void squash_16_9(int hud_sprt = 0) { gpu_ws_configure(16, 9, kAnchorAddr, hud_sprt, 1); }
  // The sprite routine tags the packet at addr with anchor value v.
  int32_t tag(uint32_t addr, int16_t v) {
    ws_test::poke16(kAnchorAddr, static_cast<uint16_t>(v));
    cpu_.gpr[4] = addr;
    return psx_ws_sprite_tag(&cpu_);
  }
  // The GPU executes a command whose first word came from addr.
  void executing_from(uint32_t addr) { g_gpu.gp0_cmd_source_addr = static_cast<int32_t>(addr); }

  CPUState cpu_{};
};

TEST_F(WsTags, SquashAboutAnAnchor) {
  squash_16_9();
  ASSERT_EQ(ws_xnum, 3);
  ASSERT_EQ(ws_xden, 4);
  struct Case {
    int x, anchor, want;
  } cases[] = {{100, 0, 75}, {300, 320, 305}, {160, 160, 160}, {2, 0, 2} /* 1.5 away from zero */,
               {-2, 0, -2}, {170, 160, 168} /* 7.5 */};
  for (const Case& c : cases) EXPECT_EQ(ws_squash_x(c.x, c.anchor), c.want) << c.x << " about " << c.anchor;
  EXPECT_EQ(ws_squash_w(50), 38) << "(2 + 150) / 4";
  EXPECT_EQ(ws_squash_w(1), 1);
  EXPECT_EQ(ws_squash_w(0), 1) << "never 0";
}

TEST_F(WsTags, TagHonouredForTwoFramesAfterItsOwn) {
  squash_16_9();
  EXPECT_EQ(tag(0x80040100u, -7), -7);
  EXPECT_EQ(ws_last_tag_stamp, 1000);
  // The packet's command words follow its link word.
  executing_from(0x40104);
  for (uint64_t f : {1000u, 1001u, 1002u}) {
    s_frame_count = f;
    int anchor = 0;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1) << f;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1) << f;
    EXPECT_EQ(anchor, -7) << f;
  }
  s_frame_count = 1003;
  EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
  // The packet's own address matches too; an unknown source never does.
  s_frame_count = 1000;
  executing_from(0x40100);
  EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
  executing_from(0xFFFFFFFFu);
  EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
}

TEST_F(WsTags, TaggingNeedsAModeAnAnchorAndAPacket) {
  gpu_ws_configure(16, 9, kAnchorAddr, 0, 0);
  EXPECT_EQ(tag(0x80040100u, 9), 0) << "mode 0";
  squash_16_9();
  EXPECT_EQ(tag(0x80000002u, 9), 0) << "a0 & 0x1FFFFC is 0";
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(tag(0x80040100u, 9), 0) << "no anchor address";
  EXPECT_EQ(ws_last_tag_stamp, -1000);
  // The anchor of a tag only counts while the squash applies.
  squash_16_9();
  tag(0x80040100u, 9);
  executing_from(0x40100);
  int anchor = 0;
  gpu_ws_configure(4, 3, kAnchorAddr, 0, 1);
  EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
  EXPECT_EQ(ws_tagged_anchor(&anchor), 0);
}

TEST_F(WsTags, CollidingTagReplacesByAge) {
  squash_16_9();
  // Nine packets with one home slot: 0x4000 bytes apart.
  auto packet = [](int i) { return 0x00040000u + 0x4000u * static_cast<uint32_t>(i); };
  const uint32_t home = (packet(0) >> 2) & 0xFFF;
  auto slot = [&](int probe) { return ws_tags[(home + probe) & 0xFFF]; };
  for (int i = 0; i < 8; ++i) tag(packet(i), static_cast<int16_t>(i));
  for (int i = 0; i < 8; ++i) ASSERT_EQ(slot(i).addr, packet(i));
  // All fresh: the ninth replaces probe 0.
  tag(packet(8), 8);
  EXPECT_EQ(slot(0).addr, packet(8));
  executing_from(packet(0));
  EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
  // Re-tagging a packet refreshes its own slot.
  s_frame_count = 1003;
  tag(packet(3), 33);
  tag(packet(6), 66);
  EXPECT_EQ(slot(3).stamp, 1003u);
  // Probes 1, 2, 4, 5 and 7 are three frames old: the highest of them goes.
  tag(packet(9), 9);
  EXPECT_EQ(slot(7).addr, packet(9));
  tag(packet(10), 10);
  EXPECT_EQ(slot(5).addr, packet(10));
}

TEST_F(WsTags, PivotAndAnchorByThirds) {
  EXPECT_EQ(ws_ui_anchor_for_bounds(8, 64, 320), 0);
  EXPECT_EQ(ws_ui_anchor_for_bounds(128, 64, 320), 160);
  EXPECT_EQ(ws_ui_anchor_for_bounds(248, 64, 320), 320);
  EXPECT_EQ(ws_hud_pivot(248, 64), 320);
}

TEST_F(WsTags, AxisAlignedQuads) {
  const int rect_x[4] = {10, 50, 10, 50}, rect_y[4] = {20, 20, 60, 60};
  const int same_x[4] = {5, 5, 5, 5}, same_y[4] = {7, 7, 7, 7};
  const int diamond_x[4] = {30, 50, 10, 30}, diamond_y[4] = {10, 30, 30, 50};
  const int twice_x[4] = {10, 50, 10, 10}, twice_y[4] = {20, 20, 60, 20};
  EXPECT_EQ(ws_axis_aligned_quad(rect_x, rect_y), 1);
  EXPECT_EQ(ws_axis_aligned_quad(same_x, same_y), 0) << "degenerate";
  EXPECT_EQ(ws_axis_aligned_quad(diamond_x, diamond_y), 0);
  EXPECT_EQ(ws_axis_aligned_quad(twice_x, twice_y), 0) << "one corner used twice";
}

TEST_F(WsTags, FixedSpritesTakeTagThenPivot) {
  squash_16_9();
  int x = 300;
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 16), 0) << "no tag, no HUD-sprite squash";
  EXPECT_EQ(x, 300);
  tag(0x40200, 320);
  executing_from(0x40204);
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 16), 12);
  EXPECT_EQ(x, 305);
  squash_16_9(1);
  executing_from(0x50000);
  x = 8;
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 16), 12) << "pivot by thirds";
  EXPECT_EQ(x, 6);
  gpu_ws_configure(16, 9, kAnchorAddr, 1, 2);
  x = 8;
  EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 16), 0) << "no squash in native-wide";
}

TEST_F(WsTags, ExecutorSquashesTaggedAndPivotedSprites) {
  use_recording_renderer();
  send({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
  squash_16_9(1);
  // A 16 x 16 sprite in the left third narrows about x 0.
  gpu_set_gp0_source(0x60000);
  send({0x7C808080u, 0x00100008u, 0x00000000u});
  EXPECT_EQ(calls_of("draw_textured_rect_scaled"),
            std::vector<std::string>{"draw_textured_rect_scaled 6 16 12 16 0 0 16 16 0 0 0"});
  // A tagged 40-wide variable sprite narrows about its tag's anchor.
  calls().clear();
  tag(0x70000, 320);
  gpu_set_gp0_source(0x70004);
  send({0x64808080u, 0x00200000u | 300u, 0x00000000u, 0x00080028u});
  EXPECT_EQ(calls_of("draw_textured_rect_scaled"),
            std::vector<std::string>{"draw_textured_rect_scaled 305 32 30 8 0 0 40 8 0 0 0"});
}

}  // namespace
