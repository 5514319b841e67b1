// The launcher's controller poll on SDL virtual game controllers: listing
// order and capacity, slots closed when a controller goes, rest and button
// state by instance id.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "input/virtual_pads.h"
#include "launcher/launcher_input.h"

namespace {

using input_test::VirtualPad;

// Test fixture that owns the virtual controllers and the records a poll fills. A test attaches
// pads, polls so that the launcher opens them, then compares the records with SDL's own list of
// open instance ids.
class LauncherInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
  }
  // The launcher lets go of its controllers first, while the devices behind them still exist.
  void TearDown() override {
    launcher_input_shutdown();
    pads_.clear();
  }
  // The second constructor argument is 0x1000 for the first pad held, 0x1001 for the next. The
  // returned reference survives growth of pads_, which holds pointers, but dies when that pad is
  // erased.
  VirtualPad& attach(const std::string& name) {
    pads_.push_back(std::make_unique<VirtualPad>(name.c_str(), static_cast<Uint16>(0x1000 + pads_.size())));
    return *pads_.back();
  }
  // Whether the poll holds the controller open.
  static bool opened(SDL_JoystickID id) { return SDL_GameControllerFromInstanceID(id) != nullptr; }

  std::vector<std::unique_ptr<VirtualPad>> pads_;
  // Two records beyond the launcher's limit, so a test can offer too much capacity and spot a
  // stray write.
  LauncherPadState rec_[LAUNCHER_MAX_PADS + 2];
};

TEST_F(LauncherInput, ListsUpToEightInDeviceOrder) {
  for (int i = 0; i < 9; ++i) attach("Pad " + std::to_string(i));
  rec_[8].instance_id = 12345;  // beyond the eight: untouched
  EXPECT_EQ(launcher_input_poll(rec_, 10, 0), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rec_[i].instance_id, pads_[i]->instance_id());
    EXPECT_EQ(std::string(rec_[i].name), "Pad " + std::to_string(i));
    EXPECT_EQ(std::string(rec_[i].guid), pads_[i]->guid());
    EXPECT_EQ(rec_[i].gyro_valid, 0);  // virtual pads have no sensors
    EXPECT_TRUE(opened(pads_[i]->instance_id()));
  }
  EXPECT_EQ(rec_[8].instance_id, 12345);
  EXPECT_FALSE(opened(pads_[8]->instance_id()));

  // A smaller capacity lists the first ones and closes the rest.
  EXPECT_EQ(launcher_input_poll(rec_, 3, 1), 3);
  // Pads 3 to 7 were opened by the first poll and must now be closed; pad 8 was not open before
  // either.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(opened(pads_[i]->instance_id()), i < 3) << i;
  EXPECT_EQ(launcher_input_poll(rec_, 0, 0), 0);
  EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
  EXPECT_TRUE(opened(pads_[0]->instance_id()));  // nothing happened
}

TEST_F(LauncherInput, NamesAreCutToTheirField) {
  const std::string long_name(80, 'n');
  attach(long_name);
  ASSERT_EQ(launcher_input_poll(rec_, 8, 0), 1);
  // Reading the name as a C string also checks the terminator after the 63 letters kept.
  EXPECT_EQ(std::string(rec_[0].name), long_name.substr(0, 63));
}

TEST_F(LauncherInput, AnUnpluggedControllerIsClosedAtTheNextPoll) {
  VirtualPad& a = attach("A");
  attach("B");
  ASSERT_EQ(launcher_input_poll(rec_, 8, 0), 2);
  // Copied now because the erase below destroys the pad that a refers to.
  const SDL_JoystickID gone = a.instance_id();
  a.button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(launcher_input_gamepad_button_mask(gone), 1);
  pads_.erase(pads_.begin());
  ASSERT_EQ(launcher_input_poll(rec_, 8, 0), 1);
  EXPECT_EQ(rec_[0].instance_id, pads_[0]->instance_id());
  EXPECT_FALSE(opened(gone));
  EXPECT_EQ(launcher_input_gamepad_at_rest(gone), 1);
  EXPECT_EQ(launcher_input_gamepad_button_mask(gone), 0);
  pads_.clear();
  EXPECT_EQ(launcher_input_poll(rec_, 8, 0), 0);
}

TEST_F(LauncherInput, RestAndButtons) {
  VirtualPad& pad = attach("P");
  ASSERT_EQ(launcher_input_poll(rec_, 8, 0), 1);
  const int id = pad.instance_id();
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0);

  const struct {
    Sint16 value;
    // The limit is strict on both sides: 7999 is rest, 8000 is not. The closing 0 centres the
    // stick again, so the next axis is judged alone.
    int at_rest;
  } sticks[] = {{7999, 1}, {-7999, 1}, {8000, 0}, {-8000, 0}, {0, 1}};
  for (SDL_GameControllerAxis axis : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_RIGHTY}) {
    for (const auto& c : sticks) {
      pad.axis(axis, c.value);
      EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.at_rest) << axis << " " << c.value;
    }
  }
  // SDL finds a controller by instance id only while it is open, so this must follow the poll.
  SDL_GameController* gc = SDL_GameControllerFromInstanceID(id);
  pad.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 7999, gc);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
  pad.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 8000, gc);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
  pad.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0, gc);

  pad.button(SDL_CONTROLLER_BUTTON_B, true);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  // The bit number is SDL's button number: B is 1, up 11, right 14, giving 2 + 2048 + 16384 =
  // 18434.
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1 << 1) | (1 << 11) | (1 << 14));
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
  pad.button(SDL_CONTROLLER_BUTTON_B, false);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0);

  // The pad is still plugged in here, yet its id answers as at rest once closed. TearDown then
  // shuts down a second time.
  launcher_input_shutdown();
  EXPECT_FALSE(opened(id));
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
}

}  // namespace
