// Pad sampling seen by a guest program on TESTBIOS: every vblank the test's
// frame moves a virtual controller and samples the pads into SIO; the guest
// polls pad 1 after each vblank and keeps the replies.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "frontend/host_input.h"
#include "frontend/keybinds.h"
#include "frontend/pad_input.h"
#include "guest_input.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "virtual_pads.h"

namespace {

using input_test::VirtualPad;

constexpr uint32_t kResult = 0x1F0000u;
constexpr int kFrames = 8;

VirtualPad* s_pad;
int s_frame;

// The test's host frame: this frame's controller state, then the sampling.
void frame() {
  VirtualPad& a = *s_pad;
  SDL_GameController* c = g_players[0].controller;
  switch (s_frame++) {
    case 1: a.button(SDL_CONTROLLER_BUTTON_A, true); break;
    case 2:
      a.button(SDL_CONTROLLER_BUTTON_A, false);
      a.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
      break;
    case 3:
      a.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
      a.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 3277, c);
      break;
    case 4: a.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 3278, c); break;
    case 5:
      a.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0, c);
      a.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
      g_players[0].pad_mode = 2;  // digital from here on
      break;
    case 7: a.axis(SDL_CONTROLLER_AXIS_LEFTX, 0); break;
    default: break;
  }
  sample_pad_into_sio();
}

TEST(PadGuest, GuestSeesTheSampledPad) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  testing::internal::CaptureStdout();
  input_test::IdleHostInput input;

  psx_test::GuestMachine m(psx_test::guest_rom("pad_frames"));
  VirtualPad a("Virtual A", 0x1234);
  s_pad = &a;
  input_test::player1_on_controller();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(g_players[0].controller, nullptr);
  gpu_set_vblank_callback(frame);
  m.run();
  gpu_set_vblank_callback(nullptr);
  close_controller();

  ASSERT_GE(s_frame, kFrames);
  std::vector<std::vector<uint8_t>> r(kFrames, std::vector<uint8_t>(9));
  for (int f = 0; f < kFrames; ++f) std::memcpy(r[size_t(f)].data(), memory_get_ram_ptr() + kResult + 9 * f, 9);
  using V = std::vector<uint8_t>;
  // Analog replies: FF 73 5A, buttons low and high, right X, right Y, left X, left Y.
  EXPECT_EQ(r[0], (V{0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}));
  EXPECT_EQ(r[1], (V{0xFF, 0x73, 0x5A, 0xFF, 0xBF, 0x80, 0x80, 0x80, 0x80})) << "cross";
  EXPECT_EQ(r[2], (V{0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x80, 0x80, 0x00, 0x80})) << "stick left: left X 0x00";
  EXPECT_EQ(r[3], (V{0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80})) << "L2 at the threshold";
  EXPECT_EQ(r[4], (V{0xFF, 0x73, 0x5A, 0xFF, 0xFE, 0x80, 0x80, 0x80, 0x80})) << "L2 past it";
  // Digital: the stick presses the d-pad's left.
  EXPECT_EQ(r[6], (V{0xFF, 0x41, 0x5A, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(r[7], (V{0xFF, 0x41, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
