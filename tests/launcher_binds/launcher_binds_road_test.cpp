// The road from the launcher's binding front to the game: cross bound to a
// virtual pad's guide button in the launcher, the launch prepared, then the
// game's controller set-up reads input.ini and a guest program on TESTBIOS
// polls the pad.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "frontend/host_input.h"
#include "frontend/input_state.h"
#include "frontend/pad_input.h"
#include "input/guest_input.h"
#include "input/virtual_pads.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using input_test::VirtualPad;

constexpr uint32_t kResult = 0x1F0000u;
constexpr int kCross = 6;

VirtualPad* s_pad;
int s_frame;

// Frame 1 holds guide, frame 3 holds A.
void frame() {
  switch (s_frame++) {
    case 1: s_pad->button(SDL_CONTROLLER_BUTTON_GUIDE, true); break;
    case 2: s_pad->button(SDL_CONTROLLER_BUTTON_GUIDE, false); break;
    case 3: s_pad->button(SDL_CONTROLLER_BUTTON_A, true); break;
    case 4: s_pad->button(SDL_CONTROLLER_BUTTON_A, false); break;
    default: break;
  }
  sample_pad_into_sio();
}

TEST(LauncherBindsRoad, GuideBoundAsCrossReachesTheGuest) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  psx_test::TempDir dir;
  VirtualPad a("Virtual A", 0x2345);
  s_pad = &a;

  // The launcher: player 1 on the pad, cross on guide, then PLAY.
  BrenmarkLauncherCConfig cfg = launcher_test::psx_config();
  BrenmarkLauncherCSettings settings = launcher_test::psx_settings();
  settings.source_kind[0] = 2;
  std::strcpy(settings.device_guid[0], a.guid().c_str());
  auto m = launcher_test::make_model();
  launcher_model_init(m.get(), &settings, &cfg, nullptr);
  const std::string config = dir.file("config.ini");
  const std::string keybinds = dir.file("keybinds.ini");
  launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
  launcher_binds_set_pad_button(m.get(), 1, kCross, 1, SDL_CONTROLLER_BUTTON_GUIDE, 0);
  LauncherPadState pads[1] = {};
  pads[0].instance_id = a.instance_id();
  std::strcpy(pads[0].name, "Virtual A");
  std::strcpy(pads[0].guid, a.guid().c_str());
  launcher_binds_prepare_psx_launch(m.get(), pads, 1);

  // The game.
  uint8_t keys[512] = {};
  uint32_t mouse = 0;
  host_input_state_set_for_tests(keys, &mouse);
  testing::internal::CaptureStdout();
  load_input_config_in(dir.path());
  psx_test::GuestMachine machine(psx_test::guest_rom("pad_frames"));
  input_test::player1_on_controller();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(g_players[0].controller, nullptr);
  ASSERT_STREQ(g_players[0].guid, a.guid().c_str());
  gpu_set_vblank_callback(frame);
  machine.run();
  gpu_set_vblank_callback(nullptr);
  close_controller();
  host_input_state_set_for_tests(nullptr, nullptr);

  ASSERT_GE(s_frame, 5);
  auto buttons_high = [](int f) { return memory_get_ram_ptr()[kResult + 9 * f + 4]; };
  EXPECT_EQ(buttons_high(1), 0xBF) << "guide is cross";
  EXPECT_EQ(buttons_high(3), 0xFF) << "A is nothing";
  EXPECT_EQ(buttons_high(2), 0xFF);
}

}  // namespace
