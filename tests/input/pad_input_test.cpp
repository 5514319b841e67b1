// Pad sampling with SDL virtual controllers: the stick law, buttons in
// analog and digital mode, composed sticks, the players' controller choice
// and rumble at close, SIO announcements, pad hotkeys, the mods' policy, the
// input guard, the forced word, netplay capture, the fast-forward toggle and
// PSX_DEV_INPUT.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/host_input.h"
#include "frontend/host_osd.h"
#include "frontend/input_state.h"
#include "frontend/keybinds.h"
#include "frontend/pad_input.h"
#include "platform/clock.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_state.h"
#include "support/test_support.h"
#include "virtual_pads.h"

namespace {

using input_test::VirtualPad;

using psx_test::run_forked;

// Fake time in milliseconds. Tests move it forward and do not set it back, so deadlines are
// checked relative to the current value and not against fixed numbers.
uint64_t s_now_ms = 1'000'000;
// The clock source works in nanoseconds, hence the factor of a million, while the guard deadlines
// and toast times checked below are in milliseconds.
uint64_t fake_clock() { return s_now_ms * 1'000'000; }

// Closing comes first because the assignment below overwrites the controller pointers; the other
// way round, close_controller would find nothing to close.
void reset_players() {
  close_controller();
  // The initialiser is positional and must follow the member order of PlayerInput: no device,
  // empty GUID, pad mode 1, default dead zone, no controller, instance -1 and cleared rumble
  // state.
  for (PlayerInput& p : g_players) p = PlayerInput{0, {}, 1, kDeadzoneDefault, nullptr, -1, 0, 0, 0, 0};
}

// The default mapping, read from a default input.ini.
void load_default_mapping() {
  psx_test::TempDir dir;
  // GoogleTest allows one stdout capture at a time, so this function, like use_controller, must
  // not be called while a test is capturing stdout.
  testing::internal::CaptureStdout();
  load_input_config_in(dir.path());
  testing::internal::GetCapturedStdout();
}

// Fixture for sampling tests. The players, mapping, guard and SIO state are globals that outlive a
// test, so SetUp rewrites them, while the host keyboard and mouse are replaced by the two members
// below.
class PadInput : public ::testing::Test {
 protected:
  // Indexed by SDL scancode, which SDL2 limits to 512 values. GoogleTest builds a new fixture
  // object for each test, so a test starts with no key held.
  uint8_t keys[512] = {};
  uint32_t mouse = 0;

  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    sio_init();
    psx_keybinds_reset_for_tests();
    load_default_mapping();
    host_input_state_set_for_tests(keys, &mouse);
    // The dead zones are set after the mapping is loaded, so the numbers the tests expect do not
    // depend on what loading a configuration stores there.
    controller_deadzone = kDeadzoneDefault;
    controller_anti_deadzone = 0;
    g_offline_pad_count = 2;
    g_mod_controller_policy[0] = g_mod_controller_policy[1] = {nullptr, 1, 0};
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    reset_players();
  }
  // The input state must be detached here because it points into this fixture object. VirtualPads
  // are locals of the test body and are already destroyed when this runs.
  void TearDown() override {
    reset_players();
    host_input_state_set_for_tests(nullptr, nullptr);
    platform_clock_set_source(nullptr);
  }

  // Player p (0 or 1) on a game controller; returns the refresh's stdout.
  std::string use_controller(int p, const std::string& guid = "") {
    // Kind 2 is a game controller; the tests also use 1 for the keyboard and 0 for no device. The
    // refresh below handles both players, so a test that needs player 2 set up sets that player's
    // kind before this call.
    g_players[p].kind = 2;
    // An empty GUID leaves the choice open, and the player gets the first controller not yet
    // taken.
    std::snprintf(g_players[p].guid, sizeof g_players[p].guid, "%s", guid.c_str());
    testing::internal::CaptureStdout();
    refresh_player_devices();
    return testing::internal::GetCapturedStdout();
  }
  SDL_GameController* controller(int p) const { return g_players[p].controller; }
  // Button words are active low: 0xFFFF means nothing pressed, and a press clears its bit. Cross
  // is 0x4000, so cross alone reads 0xBFFF.
  static uint16_t sio_word(int pad) { return uint16_t(sio_get_pad_buttons_slot(pad)); }
  // The order is left X, left Y, right X, right Y, with 0x80 as the centre. The guest's reply
  // bytes put the right stick first instead.
  static std::array<uint8_t, 4> sio_sticks(int pad) {
    std::array<uint8_t, 4> s{};
    sio_get_pad_sticks(pad, s.data());
    return s;
  }
};

// Checks the stick conversion on its own, without SDL or a player. With input 3278, dead zone 3277
// and anti dead zone 8000, the output jumps to just over 8000 of 32767, about 31 steps above the
// centre: 0x80 + 31 = 0x9F. On the full diagonal the radius of about 46340 is clipped to 32767,
// leaving each axis about 0.707 of full scale: 128 + 90 = 0xDA.
TEST(StickLaw, RadialWithDeadAndAntiDeadZones) {
  struct Case {
    int x, y, deadzone, anti;
    uint8_t ox, oy;
  } cases[] = {
      {0, 0, 3277, 0, 0x80, 0x80},
      {3277, 0, 3277, 0, 0x80, 0x80},        // at the dead zone
      {3278, 0, 3277, 8000, 0x9F, 0x80},     // just past it, with the anti dead zone
      {3278, 0, 3277, 0, 0x80, 0x80},
      {-32768, 0, 3277, 0, 0x00, 0x80},
      {32767, 0, 3277, 0, 0xFF, 0x80},
      {0, 32767, 3277, 0, 0x80, 0xFF},
      {32767, 32767, 0, 0, 0xDA, 0xDA},      // the radius is clipped to full scale
      {-16384, 0, 0, 0, 0x40, 0x80},
      {20000, 0, 32767, 0, 0x80, 0x80},      // a dead zone of full scale
      {20000, 0, -5, 0, 0xCE, 0x80},         // a negative dead zone is 0
      {3278, 0, 3277, 40000, 0xFF, 0x80},    // the anti dead zone is clamped to full scale
  };
  for (const Case& c : cases) {
    // No row expects a Y of 0, so a conversion that left its outputs unwritten would fail in each
    // row.
    unsigned char x = 0, y = 0;
    psx_stick_to_dualshock(c.x, c.y, c.deadzone, c.anti, &x, &y);
    EXPECT_EQ(x, c.ox) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
    EXPECT_EQ(y, c.oy) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
  }
}

TEST_F(PadInput, ButtonsInAnalogAndDigitalMode) {
  VirtualPad a("Virtual A", 0x1234);
  use_controller(0);
  SDL_GameController* c = controller(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(controller_pad_buttons(controller_map, c, true, 0), 0xFFFF);
  // A missing controller reads as nothing pressed, so a caller can merge the word without changing
  // the result.
  EXPECT_EQ(controller_pad_buttons(controller_map, nullptr, true, 0), 0xFFFF);
  a.button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(controller_pad_buttons(controller_map, c, true, 0), 0xBFFF);
  a.button(SDL_CONTROLLER_BUTTON_A, false);

  // The left stick fully left: the stick bytes in analog mode, the d-pad's
  // left in digital mode.
  a.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  EXPECT_EQ(controller_pad_buttons(controller_map, c, true, 0), 0xFFFF);
  // The d-pad's left is bit 0x0080, so 0xFFFF becomes 0xFF7F. In analog mode the same deflection
  // leaves the word alone, because it is reported through the stick bytes.
  EXPECT_EQ(controller_pad_buttons(controller_map, c, false, 0), 0xFF7F);
  a.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);

  // L2 strictly past the threshold, in either mode.
  a.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 3277, c);
  // With 0 as the last argument the limit in force is 3277, and the comparison is strict: 3277 is
  // released, while 3278 clears the L2 bit 0x0100.
  EXPECT_EQ(controller_pad_buttons(controller_map, c, true, 0), 0xFFFF);
  a.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 3278, c);
  EXPECT_EQ(controller_pad_buttons(controller_map, c, true, 0), 0xFEFF);
  EXPECT_EQ(controller_pad_buttons(controller_map, c, false, 0), 0xFEFF);
  // A nonzero last argument replaces the default limit, so the same 3278 is now below 5000 and L2
  // reads released.
  EXPECT_EQ(controller_pad_buttons(controller_map, c, true, 5000), 0xFFFF) << "the player's own dead zone";
}

TEST_F(PadInput, SticksDirectOrComposed) {
  VirtualPad a("Virtual A", 0x1234);
  use_controller(0);
  unsigned char s[4];
  a.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  a.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
  // The second argument is the player's number counted from 1, unlike the index into g_players.
  pad_sticks_for(g_players[0], 1, s);
  EXPECT_EQ(s[0], 0x00);
  EXPECT_EQ(s[1], 0x80);
  EXPECT_EQ(s[2], 0x80);
  EXPECT_EQ(s[3], 0xFF);
  a.axis(SDL_CONTROLLER_AXIS_LEFTX, 3278);
  controller_anti_deadzone = 8000;
  pad_sticks_for(g_players[0], 1, s);
  // The same numbers as in the StickLaw table, now through a real axis: one unit past the dead
  // zone jumps to 0x9F.
  EXPECT_EQ(s[0], 0x9F);

  // Rows other than the four default axes are composed like buttons; right
  // wins over left.
  apply_sources_to_map(controller_map, "ls_left", "dpleft");
  // A row can list several sources, and one of them held is enough. The X button alone therefore
  // pushes right below, and it overrides the d-pad's left, which is still held.
  apply_sources_to_map(controller_map, "ls_right", "dpright, x");
  a.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad_sticks_for(g_players[0], 1, s);
  EXPECT_EQ(s[0], 0x00);
  a.button(SDL_CONTROLLER_BUTTON_X, true);
  pad_sticks_for(g_players[0], 1, s);
  EXPECT_EQ(s[0], 0xFF);
  EXPECT_EQ(s[1], 0x80) << "Y is composed from its rows too: nothing held";

  // A keyboard player's sticks come from its keys.
  g_players[1].kind = 1;
  keys[SDL_SCANCODE_DOWN] = 1;
  pad_sticks_for(g_players[1], 2, s);
  EXPECT_EQ(s[1], 0xFF);
  // Player number 7 has no key rows, so the held Down key is ignored and the stick reads centred.
  pad_sticks_for(g_players[1], 7, s);
  EXPECT_EQ(s[1], 0x80);
}

TEST_F(PadInput, PlayersTakeTheirControllers) {
  VirtualPad a("Virtual A", 0x1234);
  // A different product number gives a different GUID, which the GUID selection further down
  // depends on.
  VirtualPad b("Virtual B", 0x1235);
  ASSERT_NE(a.guid(), b.guid());
  // Set before use_controller, so that a single refresh serves both players, player 1 first.
  g_players[1].kind = 2;
  const std::string out = use_controller(0);
  EXPECT_EQ(out, "psxbrenmark runtime: opened controller for slot: Virtual A\n"
                 "psxbrenmark runtime: opened controller for slot: Virtual B\n");
  EXPECT_EQ(g_players[0].instance_id, a.instance_id());
  EXPECT_EQ(g_players[0].guid, a.guid());
  EXPECT_EQ(g_players[1].instance_id, b.instance_id());

  // A GUID picks its controller; the other player's is never taken.
  reset_players();
  g_players[1].kind = 2;
  std::snprintf(g_players[1].guid, sizeof g_players[1].guid, "%s", b.guid().c_str());
  // Both players now ask for the second controller. Player 1 is served first and gets it, so
  // player 2 falls back to the one that is left.
  use_controller(0, b.guid());
  EXPECT_EQ(g_players[0].instance_id, b.instance_id());
  EXPECT_EQ(g_players[1].instance_id, a.instance_id()) << "the first eligible instead";
}

// With one controller attached, player 2 gets none even though it names that controller's GUID:
// player 1 has already taken it, and a controller is not shared.
TEST_F(PadInput, OneControllerForOnePlayer) {
  VirtualPad a("Virtual A", 0x1234);
  g_players[1].kind = 2;
  std::snprintf(g_players[1].guid, sizeof g_players[1].guid, "%s", a.guid().c_str());
  use_controller(0);
  EXPECT_EQ(g_players[0].instance_id, a.instance_id());
  EXPECT_EQ(g_players[1].controller, nullptr);
  EXPECT_EQ(g_players[1].instance_id, -1);
}

TEST_F(PadInput, ZeroRumbleBeforeAClose) {
  VirtualPad a("Virtual A", 0x1234);
  use_controller(0);
  // Closing a controller that never rumbled sends nothing.
  close_controller();
  EXPECT_TRUE(a.rumbles.empty());

  use_controller(0);
  // This call goes straight to SDL and is the first entry in the virtual pad's rumble log. The
  // fields set next make the player record agree that the motors are running.
  SDL_GameControllerRumble(controller(0), 1000, 2000, 0);  // the frame's forwarding
  g_players[0].rumble_small = 1;
  g_players[0].rumble_large = 200;
  g_players[0].rumble_known = 1;
  close_controller();
  // One entry from the direct call and one zero rumble sent by the close, which also clears the
  // player's rumble fields.
  ASSERT_EQ(a.rumbles.size(), 2u);
  EXPECT_EQ(a.rumbles.back().low, 0);
  EXPECT_EQ(a.rumbles.back().high, 0);
  EXPECT_EQ(g_players[0].rumble_large, 0);
  EXPECT_EQ(g_players[0].rumble_known, 0);

  // A refresh that finds the player off a controller closes it the same way.
  use_controller(0);
  SDL_GameControllerRumble(controller(0), 1000, 2000, 0);
  // Here rumble_known is still 0 from the previous close; a nonzero level alone is enough for the
  // stop to be sent.
  g_players[0].rumble_large = 10;
  g_players[0].kind = 0;
  refresh_player_devices();
  EXPECT_EQ(g_players[0].controller, nullptr);
  EXPECT_EQ(a.rumbles.back().low, 0);
  // Two entries from before, the direct call above and the stop sent by the refresh.
  EXPECT_EQ(a.rumbles.size(), 4u);
}

TEST_F(PadInput, PadsAnnouncedToSio) {
  VirtualPad a("Virtual A", 0x1234);
  g_players[1].kind = 1;
  use_controller(0);
  EXPECT_EQ(sio_get_pad_connected(0), 1);
  EXPECT_EQ(sio_get_pad_analog(0), 1);
  EXPECT_EQ(g_pad.pad_supports_config[0], 1);
  EXPECT_EQ(sio_get_pad_connected(1), 1);
  EXPECT_EQ(sio_get_pad_analog(1), 0) << "a keyboard pad is digital";
  EXPECT_EQ(g_pad.pad_supports_config[1], 0);

  // Pad mode 2 makes a controller announce itself as digital, and its config support goes away
  // with the analog mode.
  g_players[0].pad_mode = 2;
  g_players[1].kind = 0;
  refresh_player_devices();
  EXPECT_EQ(sio_get_pad_analog(0), 0);
  EXPECT_EQ(g_pad.pad_supports_config[0], 0);
  EXPECT_EQ(sio_get_pad_connected(1), 0);

  // A mod's policy sets the announced mode and the config flag.
  g_mod_controller_policy[0] = {[](const ControllerPolicyRequest*) -> uint32_t { return 1; }, 1, 0};
  refresh_player_devices();
  // The player is still in pad mode 2, so the analog mode comes from the policy's answer of 1.
  // Unlike an analog pad without a policy, this one does not announce config support.
  EXPECT_EQ(sio_get_pad_analog(0), 1);
  EXPECT_EQ(g_pad.pad_supports_config[0], 0);
}

TEST_F(PadInput, PadHotkeys) {
  EXPECT_EQ(hotkey_pad_binding_down(1016), 0) << "no controller";
  VirtualPad a("Virtual A", 0x1234);
  use_controller(0);
  EXPECT_EQ(hotkey_pad_binding_down(1016), 0);
  a.button(SDL_CONTROLLER_BUTTON_BACK, true);
  struct Case {
    int code;
    int held;
  } back_only[] = {{0, 0}, {1000, 0}, {1016, 1}, {5, 1}, {1, 0}, {1272, 0}, {22, 0}, {100, 0}, {101, 0},
                   {1000 + (1 << 21), 0}, {1016 + (1 << 22), 1}};
  // Codes from 1000 up carry a button mask: 1016 is 1000 + 16, and bit 4 is Back. An empty mask is
  // not held, and bits 21 and 22 are ignored. Small codes mean Back plus button code - 1, so 5 is
  // Back with itself, and 22 would name button 21, past SDL's last.
  for (const Case& c : back_only) EXPECT_EQ(hotkey_pad_binding_down(c.code), c.held) << c.code;
  a.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
  // 1272 is 1000 + 16 + 256, Back and the right stick's click together, so it was not held while
  // Back alone was down.
  EXPECT_EQ(hotkey_pad_binding_down(1272), 1) << "the rewind default";
  EXPECT_EQ(hotkey_pad_binding_down(9), 1) << "legacy: Back and button 8";
  a.axis(SDL_CONTROLLER_AXIS_RIGHTX, 16001);
  // 105 is the right stick's X in the positive direction and 104 in the negative. Both also need
  // Back, as its release below shows.
  EXPECT_EQ(hotkey_pad_binding_down(105), 1);
  EXPECT_EQ(hotkey_pad_binding_down(104), 0);
  a.axis(SDL_CONTROLLER_AXIS_RIGHTX, -16000);
  EXPECT_EQ(hotkey_pad_binding_down(104), 0) << "strictly beyond 16,000";
  a.axis(SDL_CONTROLLER_AXIS_RIGHTX, -16001);
  EXPECT_EQ(hotkey_pad_binding_down(104), 1);
  a.button(SDL_CONTROLLER_BUTTON_BACK, false);
  EXPECT_EQ(hotkey_pad_binding_down(104), 0);
  EXPECT_EQ(hotkey_pad_binding_down(1000 + 256), 1) << "a mask without Back";
}

ControllerPolicyRequest s_request;
uint32_t s_policy_result;
uint32_t record_policy(const ControllerPolicyRequest* r) {
  // The request is copied so that the test can check its fields after the sampling call has
  // returned.
  s_request = *r;
  return s_policy_result;
}

TEST_F(PadInput, PolicyDecidesTheMode) {
  g_players[0].kind = 1;  // keyboard: digital unless the policy says otherwise
  refresh_player_devices();
  // The policy starts from the keyboard's digital mode, seen as mode 2 in the request, and its
  // answer of 1 turns the pad analog for this sample.
  g_mod_controller_policy[0] = {record_policy, 2, 1};
  keys[SDL_SCANCODE_UP] = 1;
  keys[SDL_SCANCODE_X] = 1;
  s_policy_result = 1;
  sample_pad_into_sio();
  EXPECT_EQ(s_request.size, 48u);
  EXPECT_EQ(s_request.player, 1u);
  EXPECT_EQ(s_request.pad, 0u);
  EXPECT_EQ(s_request.mode, 2u);
  EXPECT_EQ(s_request.base_mode, 2u);
  EXPECT_EQ(s_request.left_stick_deflected, 0u);
  EXPECT_EQ(s_request.dpad_pressed, 1u);
  // Cross (0x4000) and up (0x0010) are pressed, giving 0xBFEF. The Up key also drives the left
  // stick, so ly is 0x00 even though the pad is digital at this point.
  EXPECT_EQ(s_request.buttons, 0xFFFFu & ~0x4000u & ~0x0010u);
  EXPECT_EQ(s_request.ly, 0x00u) << "the keyboard's stick keys";
  EXPECT_EQ(g_pad.pad_type_req[0], 1) << "analog requested";
  EXPECT_EQ(sio_sticks(0)[1], 0x00);

  // 3 is not a valid mode. The answer is reported on stderr with the player's number, and the pad
  // falls back to its base mode, digital, with centred sticks.
  s_policy_result = 3;
  testing::internal::CaptureStderr();
  sample_pad_into_sio();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxbrenmark: mod controller policy returned invalid mode 3 (player 1)\n");
  EXPECT_EQ(g_pad.pad_type_req[0], -1) << "stays digital";
  EXPECT_EQ(sio_sticks(0)[1], 0x80);
}

TEST_F(PadInput, KeyboardWordJoinsEveryPlayer) {
  VirtualPad a("Virtual A", 0x1234);
  use_controller(0);
  // A marker value that none of the inputs here would produce, so an unwanted write to pad 2
  // shows.
  sio_set_pad_state_slot(1, 0x1234);
  a.button(SDL_CONTROLLER_BUTTON_B, true);
  keys[SDL_SCANCODE_X] = 1;  // cross for every slot
  sample_pad_into_sio();
  // Circle (0x2000) comes from the controller and cross (0x4000) from the keyboard; merging
  // active-low words gives 0x9FFF.
  EXPECT_EQ(sio_word(0), 0xFFFF & ~0x2000 & ~0x4000);
  EXPECT_EQ(sio_word(1), 0x1234) << "a pad without a device keeps its state";
  g_offline_pad_count = 0;  // clamped to one pad
  g_players[1].kind = 1;
  // Player 2 now has a keyboard, but with the count clamped to one its pad is not sampled, so the
  // marker stays.
  sample_pad_into_sio();
  EXPECT_EQ(sio_word(1), 0x1234);
  g_offline_pad_count = 2;
  sample_pad_into_sio();
  EXPECT_EQ(sio_word(1), 0xBFFF);
}

TEST_F(PadInput, GuardHoldsThePadsReleased) {
  platform_clock_set_source(fake_clock);
  g_players[0].kind = 1;
  keys[SDL_SCANCODE_X] = 1;
  // Arming sets two deadlines. Until the first, 90 ms, the pads read released whatever is held;
  // from then until the second, 700 ms, they stay released as long as something is held.
  pad_input_guard_arm();
  EXPECT_EQ(g_savestate_input_guard_min_until, s_now_ms + 90);
  EXPECT_EQ(g_savestate_input_guard_max_until, s_now_ms + 700);
  sample_pad_into_sio();
  EXPECT_EQ(sio_word(0), 0xFFFF);
  s_now_ms += 100;
  sample_pad_into_sio();
  EXPECT_EQ(sio_word(0), 0xFFFF) << "a key bound for player 1 is still held";
  keys[SDL_SCANCODE_X] = 0;
  keys[SDL_SCANCODE_S] = 0;
  // The guard ends on this sample, because the minimum has passed and no input is held. Both
  // deadlines at 0 mean no guard.
  sample_pad_into_sio();
  EXPECT_EQ(g_savestate_input_guard_max_until, 0u) << "nothing held after the minimum";
  keys[SDL_SCANCODE_X] = 1;
  sample_pad_into_sio();
  EXPECT_EQ(sio_word(0), 0xBFFF);

  // Held past the maximum: live input again in that frame.
  pad_input_guard_arm();
  keys[SDL_SCANCODE_SPACE] = 1;
  // X is still held from above. At 699 ms the guard blocks it, and at exactly 700 ms the limit is
  // reached and the same sample already delivers cross.
  s_now_ms += 699;
  sample_pad_into_sio();
  EXPECT_EQ(sio_word(0), 0xFFFF);
  s_now_ms += 1;
  sample_pad_into_sio();
  EXPECT_EQ(sio_word(0), 0xBFFF);
  EXPECT_EQ(g_savestate_input_guard_min_until, 0u);
}

TEST_F(PadInput, GuardWatchesEveryController) {
  platform_clock_set_source(fake_clock);
  VirtualPad a("Virtual A", 0x1234);
  g_players[0].kind = 1;
  pad_input_guard_arm();
  a.button(SDL_CONTROLLER_BUTTON_MISC1, true);  // attached, no player's: still counts
  // 200 ms lies between the minimum of 90 and the maximum of 700, where a held input keeps the
  // guard up.
  s_now_ms += 200;
  keys[SDL_SCANCODE_X] = 1;
  sample_pad_into_sio();
  EXPECT_EQ(sio_word(0), 0xFFFF);
  a.button(SDL_CONTROLLER_BUTTON_MISC1, false);
  // X has to be released as well, because either input alone would keep the guard up.
  keys[SDL_SCANCODE_X] = 0;
  sample_pad_into_sio();
  EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
}

TEST_F(PadInput, ForcedWordIntoPadOne) {
  VirtualPad a("Virtual A", 0x1234);
  use_controller(0);
  // Right (0x0020) and down (0x0040) pressed: 0xFF9F.
  const int right_down = 0xFFFF & ~0x0020 & ~0x0040;
  apply_input_override_to_sio(right_down);
  EXPECT_EQ(sio_word(0), right_down);
  // On an analog pad the forced d-pad directions are also written to the left stick at full
  // deflection; the right stick stays centred.
  EXPECT_EQ(sio_sticks(0), (std::array<uint8_t, 4>{0xFF, 0xFF, 0x80, 0x80}));
  EXPECT_EQ(g_pad.pad_type_req[0], -1) << "already analog";
  apply_input_override_to_sio(0xFFFF & ~0x0080 & ~0x0010);
  EXPECT_EQ(sio_sticks(0), (std::array<uint8_t, 4>{0x00, 0x00, 0x80, 0x80}));
  g_players[0].kind = 1;
  // No refresh runs after the change of kind, so SIO still holds an analog pad and the override
  // itself has to request digital.
  apply_input_override_to_sio(right_down);
  EXPECT_EQ(sio_sticks(0), (std::array<uint8_t, 4>{0x80, 0x80, 0x80, 0x80})) << "digital: centred";
  EXPECT_EQ(g_pad.pad_type_req[0], 0) << "digital requested";
}

TEST_F(PadInput, NetplayCaptureOfOnePlayer) {
  PsxNetPad pad{};
  EXPECT_EQ(capture_pad_slot_exclusive(0, nullptr, -1), 0);
  // A player without a device fails the capture, but the output is still filled with a neutral pad
  // marked as not valid.
  EXPECT_EQ(capture_pad_slot_exclusive(1, &pad, -1), 0);
  EXPECT_EQ(pad.buttons, 0xFFFF);
  EXPECT_EQ(pad.lx, 0x80);
  EXPECT_EQ(pad.valid, 0);

  VirtualPad a("Virtual A", 0x1234);
  use_controller(0);
  keys[SDL_SCANCODE_S] = 1;  // a controller player's keyboard is not merged here
  a.button(SDL_CONTROLLER_BUTTON_A, true);
  a.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  ASSERT_EQ(capture_pad_slot_exclusive(0, &pad, -1), 1);
  // S would clear circle (0x2000) if the keyboard were merged; 0xBFFF shows cross alone.
  EXPECT_EQ(pad.buttons, 0xBFFF);
  EXPECT_EQ(pad.ly, 0x00);
  EXPECT_EQ(pad.analog, 1);
  EXPECT_EQ(pad.valid, 1);

  g_players[1].kind = 1;
  ASSERT_EQ(capture_pad_slot_exclusive(1, &pad, 1), 1);
  // S is still held from above and gives circle. The controller's cross does not leak into this
  // player's word.
  EXPECT_EQ(pad.buttons, 0xDFFF);
  EXPECT_EQ(pad.analog, 0);
  EXPECT_EQ(pad.ly, 0x80);
}

// The toast on screen, as pixels.
std::vector<uint32_t> toast() {
  // The pixels are copied out because toast_is pushes another text before it compares the two
  // images. An empty vector means no toast is up.
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  if (!host_osd_image(&px, &w, &h)) return {};
  return std::vector<uint32_t>(px, px + w * h);
}

// The toast shows this text: it looks the same as the text pushed anew.
bool toast_is(const std::string& text) {
  // The picture must be taken before the push, which replaces it. The emptiness check makes the
  // result false when no toast was up. As a side effect the pushed text stays on screen for up to
  // 900 ms.
  const std::vector<uint32_t> shown = toast();
  host_osd_push(text.c_str(), 900);
  return !shown.empty() && shown == toast();
}

TEST(FastForwardToggle, MessagesAndTheMultiplier) {
  struct Case {
    const char* speed;  // null: unset
    const char* on;
  } cases[] = {
      {nullptr, "Fast forward: 4x (locked)"}, {"", "Fast forward: 4x (locked)"},
      {"3", "Fast forward: 3x (locked)"},     {"16", "Fast forward: 16x (locked)"},
      {"17", "Fast forward: 4x (locked)"},    {"1", "Fast forward: 4x (locked)"},
      {"3x", "Fast forward: 4x (locked)"},    {"0", "Fast forward: max (locked)"},
      {"max", "Fast forward: max (locked)"},  {"MAX", "Fast forward: max (locked)"},
      {"Max", "Fast forward: 4x (locked)"},
  };
  // Each row runs in its own child process, so the environment, the latch and the moved clock do
  // not carry over to the next. Whole numbers from 2 to 16 are taken as the multiplier, 0 and max
  // remove the limit, and other text falls back to 4x. A nonzero result tells which step failed.
  for (const Case& c : cases) {
    const int rc = run_forked([&] {
      if (c.speed) setenv("PSX_FAST_FORWARD_SPEED", c.speed, 1);
      else unsetenv("PSX_FAST_FORWARD_SPEED");
      platform_clock_set_source(fake_clock);
      fast_forward_toggle_flip();
      if (g_manual_turbo_latched != 1) return 1;
      // The toast is still up at 899 ms and gone at exactly 900.
      s_now_ms += 899;
      if (toast().empty()) return 2;
      s_now_ms += 1;
      if (!toast().empty()) return 3;  // 900 ms
      fast_forward_toggle_flip();
      if (g_manual_turbo_latched != 0 || !toast_is("Fast forward: off")) return 4;
      // The third flip locks fast forward again, and this message is compared with the row's text.
      fast_forward_toggle_flip();
      return toast_is(c.on) ? 0 : 5;
    });
    EXPECT_EQ(rc, 0) << (c.speed ? c.speed : "unset");
  }
}

TEST(DevInput, SwitchWordsAndEveryControllerOnPadOne) {
  struct Case {
    const char* value;
    int on;
  } cases[] = {{" On ", 1}, {"1", 1}, {"YES", 1}, {"true", 1}, {"2", 0}, {"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    const int rc = run_forked([&] {
      if (c.value) setenv("PSX_DEV_INPUT", c.value, 1);
      else unsetenv("PSX_DEV_INPUT");
      // The switch's value becomes the child's result, so rc is compared directly with the
      // expected 0 or 1. Spaces around the word are ignored.
      return dev_any_input_enabled();
    });
    EXPECT_EQ(rc, c.on) << (c.value ? c.value : "unset");
  }

  // Every attached controller and the keyboard drive pad 1 of a player
  // without a device.
  const int rc = run_forked([] {
    setenv("PSX_DEV_INPUT", "1", 1);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 10;
    // This test does not use the fixture, so the child sets up SIO, the mapping and the input
    // state itself. The codes 10 to 13 tell which check failed.
    sio_init();
    load_default_mapping();
    uint8_t keys[512] = {};
    uint32_t mouse = 0;
    host_input_state_set_for_tests(keys, &mouse);
    VirtualPad a("Virtual A", 0x1234);
    VirtualPad b("Virtual B", 0x1235);
    a.button(SDL_CONTROLLER_BUTTON_A, true);
    b.button(SDL_CONTROLLER_BUTTON_B, true);
    b.axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    keys[SDL_SCANCODE_Z] = 1;  // square
    sample_pad_into_sio();
    // Cross from the first controller, circle from the second and square from the keyboard are
    // merged into one word, 0x1FFF.
    if (sio_get_pad_buttons_slot(0) != (0xFFFF & ~0x4000 & ~0x2000 & ~0x8000)) return 11;
    uint8_t s[4];
    sio_get_pad_sticks(0, s);
    // The second controller's right stick reaches pad 1 too, while the left X stays centred.
    if (s[0] != 0x80 || s[2] != 0xFF) return 12;
    // The merged input goes to pad 1 alone; pad 2 still reads released.
    if (sio_get_pad_buttons_slot(1) != 0xFFFF) return 13;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
