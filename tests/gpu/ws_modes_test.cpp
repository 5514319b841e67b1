// Widescreen configuration: the squash factor, native-wide offsets, margins,
// the gameplay and native 4:3 decisions, projection counting, the split
// viewport, the native-wide draw target and the debug record.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend_hooks.h"
#include "gpu_test_util.h"
#include "runtime/core/psx_switch.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/memory/memory.h"
#include "ws_test_util.h"

using namespace gpu_test;

namespace {

// Drives the widescreen settings through their public setters and checks what the queries derive
// from them. A test sets a display mode through GP1 writes, picks an aspect ratio and mode, and
// then reads the squash factor, offset, margin or frame decision. Much of the state is global and
// stamped with frame numbers, so tests move s_frame_count or write stamps directly to age an
// event. Mode 1 squashes projected x, while mode 2 keeps the factor at 1 and adds columns at both
// sides. Whether a frame counts as gameplay feeds the native 4:3 decision, which in turn switches
// the squash, the extra columns and precise NCLIP.
class WsModes : public ws_test::WsTest {};

// GP1(08h) widths 256, 320, 512, 640 and 368 over the standard range of
// 2,560 clocks (2,576 for a full 368).
void set_display_width(int w) {
  const uint32_t mode = w == 256 ? 0 : w == 320 ? 1 : w == 512 ? 2 : w == 640 ? 3 : 0x40;
  // The width is the clock range divided by the clocks per pixel: (0xC00 - 0x200) / 8 = 320. At 7
  // clocks per pixel 2,560 gives no whole 368, hence the later end 0xC10: 2,576 / 7 = 368.
  gpu_write_gp1(0x06000000u | (w == 368 ? 0xC10u : 0xC00u) << 12 | 0x200u);
  gpu_write_gp1(0x08000000u | mode);
}

// The factor is 4:3 divided by the configured ratio, in lowest terms: 16:9 gives (4 x 9) / (3 x
// 16) = 36/48 = 3/4. A term that is zero or negative is replaced on its own, so -16:9 becomes 4:9
// and yields 36/12 = 3/1. Modes 0 and 2 keep 1/1 while still storing the ratio.
TEST_F(WsModes, SquashFactorByEuclid) {
  struct Case {
    int num, den, mode;
    int cfg_num, cfg_den, xnum, xden;
  } cases[] = {
      {16, 9, 1, 16, 9, 3, 4},       {21, 9, 1, 21, 9, 4, 7},  {4, 3, 1, 4, 3, 1, 1},
      {0, 0, 1, 4, 3, 1, 1},         {-16, 9, 1, 4, 9, 3, 1},  {16, 9, 2, 16, 9, 1, 1},
      {16, 9, 0, 16, 9, 1, 1},       {INT_MAX, 1, 1, INT_MAX, 1, 1, 1},  // factor beyond 32 bits
  };
  for (const Case& c : cases) {
    gpu_ws_configure(c.num, c.den, 0x80012340u, 1, c.mode);
    EXPECT_EQ(ws_mode, c.mode);
    EXPECT_EQ(ws_cfg_num, c.cfg_num) << c.num << ":" << c.den;
    EXPECT_EQ(ws_cfg_den, c.cfg_den) << c.num << ":" << c.den;
    EXPECT_EQ(ws_xnum, c.xnum) << c.num << ":" << c.den;
    EXPECT_EQ(ws_xden, c.xden) << c.num << ":" << c.den;
  }
  EXPECT_EQ(ws_anchor_addr, 0x80012340u);
  EXPECT_EQ(ws_hud_sprt, 1);
}

// At 16:9 the wide picture is 4/3 of the display width, so each side gains a sixth of it, rounded
// to nearest: 320 / 6 = 53.3 gives 53, and 256 / 6 = 42.7 gives 43. Full 2D counts each frame as
// gameplay, which keeps the extra columns on.
TEST_F(WsModes, NativeWideOffsetsByDisplayWidth) {
  gpu_ws_set_full_2d(1);
  struct Case {
    int w, offset;
  } cases[] = {{320, 53}, {256, 43}, {368, 61}, {512, 85}, {640, 107}};
  gpu_ws_configure(16, 9, 0, 0, 2);
  for (const Case& c : cases) {
    set_display_width(c.w);
    // The offsets below depend on the width, so a GP1 setup that decodes to another one must stop
    // the test here.
    ASSERT_EQ(ws_disp_w(), c.w);
    EXPECT_EQ(ws_nw_configured_offset(), c.offset) << c.w;
    EXPECT_EQ(ws_nw_extra(), 2 * c.offset) << c.w;
    EXPECT_EQ(ws_nw_present_width(), c.w + 2 * c.offset) << c.w;
  }
  // The offset ignores the frame's decision; the extra columns and the
  // presented width follow it.
  gpu_ws_set_full_2d(0);
  // With full 2D off and no tag or projection, the frame is not gameplay and is shown as 4:3.
  set_display_width(320);
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  EXPECT_EQ(ws_nw_configured_offset(), 53);
  EXPECT_EQ(ws_nw_extra(), 0);
  EXPECT_EQ(ws_nw_present_width(), 320);
  // Only mode 2 wider than 4:3 has an offset.
  for (auto [num, den, mode] : {std::tuple{16, 9, 1}, std::tuple{4, 3, 2}, std::tuple{5, 4, 2}}) {
    gpu_ws_configure(num, den, 0, 0, mode);
    EXPECT_EQ(ws_nw_configured_offset(), 0) << num << ":" << den << " mode " << mode;
  }
}

// The squash margin is the world that becomes visible beside half the display: 160 x (4/3 - 1) =
// 53 at 16:9 and 160 x (7/4 - 1) = 120 at 21:9. An override of 0 or more replaces the result even
// at 4:3, and -1 means none. The guard is added to a widened margin but does not turn a zero
// margin into a positive one.
TEST_F(WsModes, MarginsInOrder) {
  set_display_width(320);
  struct Case {
    const char* what;
    int num, den, mode, full_2d, guard, override_px;
    int margin;
  } cases[] = {
      {"16:9 squash", 16, 9, 1, 1, 0, -1, 53},
      {"21:9 squash", 21, 9, 1, 1, 0, -1, 120},
      {"16:9 squash with guard", 16, 9, 1, 1, 10, -1, 63},
      {"4:3", 4, 3, 1, 1, 10, -1, 0},
      {"native 4:3 frame", 16, 9, 1, 0, 10, -1, 0},
      {"override 0", 16, 9, 1, 1, 0, 0, 0},
      {"override at 4:3", 4, 3, 0, 1, 0, 7, 7},
      {"native-wide offset plus guard", 16, 9, 2, 1, 4, -1, 57},
      {"native-wide on a native 4:3 frame", 16, 9, 2, 0, 4, -1, 57},
      {"narrower than 4:3", 5, 4, 1, 1, 0, -1, -9},  // (-160 + 8) / 16
  };
  for (const Case& c : cases) {
    gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
    gpu_ws_set_full_2d(c.full_2d);
    gpu_ws_set_cull_guard_pixels(c.guard);
    gpu_ws_set_activation_guard_pixels(3);
    gpu_ws_set_margin_override(c.override_px);
    EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.what;
    // The activation guard of 3 goes on top of the final margin, override included: 7 becomes 10.
    // A margin of zero or less gives 0, so the -9 case does not wrap round as an unsigned value.
    EXPECT_EQ(psx_ws_activation_margin(), c.margin > 0 ? uint32_t(c.margin + 3) : 0u) << c.what;
  }
  // Guards are clamped to 0..256.
  gpu_ws_set_cull_guard_pixels(1000);
  EXPECT_EQ(ws_cull_guard_pixels, 256);
  gpu_ws_set_activation_guard_pixels(-4);
  EXPECT_EQ(ws_activation_guard_pixels, 0);
}

TEST_F(WsModes, GameplayTest) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  // No source of gameplay: a tag under three frames old.
  EXPECT_EQ(ws_game_mode(), 0);
  // The age limit is exclusive: a tag two frames old still counts, one three frames old does not.
  ws_last_tag_stamp = static_cast<int32_t>(s_frame_count) - 2;
  EXPECT_EQ(ws_game_mode(), 1);
  ws_last_tag_stamp = static_cast<int32_t>(s_frame_count) - 3;
  EXPECT_EQ(ws_game_mode(), 0);

  // GTE game mode: three projections in a frame count for 45 frames.
  gpu_ws_set_gte_game_mode(1);
  psx_ws_note_gte_project(1);
  psx_ws_note_gte_project(1);
  EXPECT_EQ(ws_game_mode(), 0);
  psx_ws_note_gte_project(1);
  EXPECT_EQ(ws_game_mode(), 1);
  // This limit is inclusive, unlike the tag's: 45 frames after the third projection still count,
  // 46 do not.
  s_frame_count += 45;
  EXPECT_EQ(ws_game_mode(), 1);
  s_frame_count += 1;
  EXPECT_EQ(ws_game_mode(), 0);
  // Switched off so that the next result rests on full 2D alone.
  gpu_ws_set_gte_game_mode(0);

  gpu_ws_set_full_2d(1);
  EXPECT_EQ(ws_game_mode(), 1);

  // A configured gate decides alone; values beyond 16 are dropped.
  uint32_t values[17];
  // The list holds 100 to 116 and the gate keeps the first 16, so 115 matches and 116 does not.
  for (uint32_t i = 0; i < 17; ++i) values[i] = 100 + i;
  gpu_ws_set_gameplay_state_gate(0x80001000u, values, 17);
  uint8_t* ram = memory_get_ram_ptr();
  for (uint32_t word : {100u, 115u}) {
    std::memcpy(ram + 0x1000, &word, 4);
    EXPECT_EQ(ws_game_mode(), 1) << word;
  }
  // Full 2D is still on here, so these zeros show that a gate which does not match overrules it.
  for (uint32_t word : {116u, 0u}) {
    std::memcpy(ram + 0x1000, &word, 4);
    EXPECT_EQ(ws_game_mode(), 0) << word;
  }
  // An address without values is no gate.
  gpu_ws_set_gameplay_state_gate(0x80001000u, values, 0);
  EXPECT_EQ(ws_game_mode(), 1);
}

// The variable is read at the first query after a reset and the answer is kept, so removing it
// from the environment changes nothing until the next reset. "10" switches it on, while "yes" does
// not.
TEST_F(WsModes, ForceTwoDSwitchIsReadOnce) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  for (auto [value, gameplay] : {std::pair{"1", 1}, std::pair{"10", 1}, std::pair{"yes", 0}, std::pair{"0", 0}}) {
    setenv("PSX_WS_FORCE_2D", value, 1);
    psx_switch_reset_for_tests();
    EXPECT_EQ(ws_game_mode(), gameplay) << value;
    unsetenv("PSX_WS_FORCE_2D");
    EXPECT_EQ(ws_game_mode(), gameplay) << value << " (cached)";
  }
  // Drops the cached answer so that it does not carry over into later tests in the same process.
  psx_switch_reset_for_tests();
}

TEST_F(WsModes, NativeFourThreeDecision) {
  set_display_width(320);
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "mode 0";
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(gpu_ws_present_native_43(), 1) << "not gameplay";

  // Tag gameplay needs sustained off-screen drawing within six frames.
  const int32_t f = static_cast<int32_t>(s_frame_count);
  // A fresh tag makes this gameplay, yet the frame stays 4:3 until the sustained drawing stamp is
  // recent too; an age of six frames passes and seven does not.
  ws_last_tag_stamp = f;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  ws_sust_ovh_stamp = f - 6;
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  ws_sust_ovh_stamp = f - 7;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);

  // Full 2D skips that test; a 24-bit display is native 4:3, decided once a
  // frame.
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
  // Bit 4 of GP1(08h) selects 24-bit colour and the low bits keep the width at 320. The frame
  // count must advance before the new depth is noticed.
  gpu_write_gp1(0x08000011u);
  EXPECT_EQ(gpu_ws_present_native_43(), 0) << "cached for this frame";
  s_frame_count += 1;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  gpu_write_gp1(0x08000001u);
  s_frame_count += 1;
  EXPECT_EQ(gpu_ws_present_native_43(), 0);

  // MDEC colour output within 30 x 338,688 + 169,344 cycles.
  mdec_last_color_decode_cycle = static_cast<int64_t>(psx_get_cycle_count());
  s_frame_count += 1;
  EXPECT_EQ(gpu_ws_present_native_43(), 1);
  mdec_last_color_decode_cycle = -1;
  // -1 means no decode has happened. The cache is cleared by hand because the frame count does not
  // move here, and the old decision would otherwise stand.
  ws_reset_video_frame_cache();
  EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

// Counts build up within a frame and move to the previous-frame value when the first projection of
// a later frame arrives. That value is zero unless the counted frame was the one directly before:
// frame 13 ignores the 3 projections of frame 11.
TEST_F(WsModes, ProjectionCounting) {
  s_frame_count = 10;
  psx_ws_note_gte_project(3);
  psx_ws_note_gte_project(1);
  EXPECT_EQ(ws_gte_count, 4u);
  s_frame_count = 11;
  psx_ws_note_gte_project(3);
  EXPECT_EQ(ws_gte_prev_verts, 4u);
  s_frame_count = 13;  // frame 12 had none
  psx_ws_note_gte_project(1);
  EXPECT_EQ(ws_gte_prev_verts, 0u);

  // 48 projections make a 3D frame; the second of two in a row is sustained.
  for (uint64_t frame : {20u, 21u, 23u}) {
    s_frame_count = frame;
    for (int i = 0; i < 16; ++i) psx_ws_note_gte_project(3);
  }
  EXPECT_EQ(ws_last_world3d_stamp, 23);
  EXPECT_EQ(ws_sust_world3d_stamp, 21);
  EXPECT_EQ(ws_last_gte_stamp, -1000) << "GTE game mode is off";
}

TEST_F(WsModes, SplitViewport) {
  set_display_width(320);
  gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  ASSERT_EQ(info.height, 240);
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_full_2d(1);
  // Age 0 marks both halves as just drawn, which a split needs besides the local viewport option.
  split_recent_left_age = split_recent_right_age = 0;
  WsSplitViewport v;
  EXPECT_EQ(ws_split_viewport(&v), 0) << "local viewport off";

  gpu_ws_set_netplay_local_viewport(1, 1);
  ASSERT_EQ(ws_split_viewport(&v), 1);
  // target (16 x 240 + 4) / 9 = 427, half 160, extra 267.
  EXPECT_EQ(v.base_x, info.start_x + 160);
  EXPECT_EQ(v.half, 160);
  // The odd extra column is lost when 267 is halved to 133, so the width is 160 + 2 x 133 = 426
  // and not the target 427.
  EXPECT_EQ(v.width, 426);
  EXPECT_EQ(v.offset, 133);
  EXPECT_EQ(ws_disp_w(), 160);
  EXPECT_EQ(ws_nw_configured_offset(), 133);
  EXPECT_EQ(ws_nw_present_width(), 426);

  gpu_ws_set_netplay_local_viewport(1, 0);
  ASSERT_EQ(ws_split_viewport(&v), 1);
  EXPECT_EQ(v.base_x, info.start_x);
  // A half not drawn for nine frames ends the split.
  split_recent_right_age = 9;
  EXPECT_EQ(ws_split_viewport(&v), 0);
  EXPECT_EQ(ws_disp_w(), 320);
}

TEST_F(WsModes, DrawTargetFollowsTheDisplayWhileTheLocalViewportIsOff) {
  set_display_width(320);
  gpu_ws_set_full_2d(1);
  send({0xE3000000u, 0xE4000000u | (239u << 10) | 319u});
  // The recorder goes in after the display and drawing area are set, so the first list holds just
  // what the mode change causes.
  use_recording_renderer();
  gpu_ws_configure(16, 9, 0, 0, 2);
  EXPECT_EQ(calls(), (std::vector<std::string>{"wide_configure 426 53", "wide_set_target 0"}));

  calls().clear();
  // The local viewport needs a split to point at. Without one the wide surface is still
  // configured, but drawing to it is disabled.
  gpu_ws_set_netplay_local_viewport(1, 0);  // no split screen seen
  EXPECT_EQ(calls(), (std::vector<std::string>{"wide_configure 426 53", "wide_disable_target"}));

  calls().clear();
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(calls(), std::vector<std::string>{"wide_disable_target"});
}

// The margins build on each other: 53 + guard 2 = 55, and 55 + activation guard 5 = 60. The last
// tag frame is the initial stamp -1000 seen as unsigned.
TEST_F(WsModes, DebugRecord) {
  set_display_width(320);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_cull_guard_pixels(2);
  gpu_ws_set_activation_guard_pixels(5);
  s_frame_count = 77;
  GpuWsDebug d;
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.configured, 1);
  EXPECT_EQ(d.active, 1);
  EXPECT_EQ(d.game_mode, 1);
  EXPECT_EQ(d.present_native_43, 0);
  EXPECT_EQ(d.x_margin, 55);
  EXPECT_EQ(d.activation_margin, 60);
  EXPECT_EQ(d.squash_num, 3);
  EXPECT_EQ(d.squash_den, 4);
  EXPECT_EQ(d.mode, 1);
  EXPECT_EQ(d.cur_frame, 77u);
  EXPECT_EQ(d.ot_rank, -1);
  EXPECT_EQ(d.last_tag_frame, static_cast<uint32_t>(-1000));
  // A null record must be accepted; returning without a crash is the whole check.
  gpu_ws_get_debug(nullptr);
}

// Precise NCLIP, texture correction and geometry correction share one PGXP tracking switch, which
// stays on while one of them needs it. The setters return the state of that switch and not of
// their own option, so switching precise NCLIP off can still return 1.
TEST_F(WsModes, PreciseNclipAndThePgxpDerivation) {
  set_display_width(320);
  EXPECT_EQ(gpu_ws_set_precise_nclip(1), 1) << "tracking on for precise NCLIP";
  // Tracking is on already, but precise NCLIP takes effect only when the frame is really squashed.
  EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0) << "no squash";
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
  gpu_ws_set_full_2d(0);
  EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0) << "native 4:3 frame";

  EXPECT_EQ(gpu_ws_set_precise_nclip(0), 0);
  EXPECT_EQ(gpu_texture_correction_set(1), 1) << "texture correction keeps tracking on";
  EXPECT_EQ(gpu_ws_set_precise_nclip(0), 1);
  gpu_texture_correction_set(0);
  gte_geometry_correction_set(1);
  EXPECT_EQ(gpu_pgxp_rederive_enable(), 1) << "geometry correction keeps tracking on";
  gte_geometry_correction_set(0);
  // Geometry correction was the last user, so switching it off ends tracking without another
  // rederive call.
  EXPECT_EQ(pgxp_enabled(), 0);
}

}  // namespace
