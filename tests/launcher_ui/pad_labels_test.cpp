// Labels of settings pad codes and controller buttons, and the raw-input
// mapping test the frame loop uses while a console binds raw inputs.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "input/virtual_pads.h"
#include "launcher/ui/pad_labels.h"

namespace {

// The label cases pin down a number scheme: small codes mean button code - 1, codes from 100 mean
// 100 + 2 * axis, plus 1 for the positive way, and 1000 plus a bit mask means buttons held
// together. So 111 is axis 5 positive, righttrigger+, and 1003 has bits 0 and 1 set, a + b. Code
// 0, a negative code and the empty mask 1000 read as unbound. The last test needs SDL's controller
// subsystem and a virtual pad, and takes its expected raw numbers from SDL's own bindings.
TEST(PadLabels, SettingsCodes) {
  const int all21 = (1 << 21) - 1;
  struct Case {
    int code;
    size_t size;
    const char* want;
  } cases[] = {
      {0, 48, "(unbound)"},
      {-7, 48, "(unbound)"},
      {1000, 48, "(unbound)"},
      {1, 48, "a"},
      {5, 48, "select"},
      {8, 48, "l3"},
      {10, 48, "l1"},
      {11, 48, "r1"},
      {12, 48, "dpup"},
      {100, 48, "leftx-"},
      {101, 48, "leftx+"},
      {111, 48, "righttrigger+"},
      {1003, 48, "a + b"},
      {1000 + (1 << 4) + (1 << 6), 48, "select + start"},
      // 21 buttons held: cut at 47 characters whatever the buffer.
      {1000 + all21, 96, "a + b + x + y + select + guide + start + l3 + r"},
      {1000 + all21, 48, "a + b + x + y + select + guide + start + l3 + r"},
      // A small buffer keeps size - 1 characters.
      {1003, 8, "a + b"},
      {5, 4, "sel"},
      {101, 1, ""},
  };
  for (const Case& c : cases) {
    char out[128];
    // The fill makes a write at out[size] visible below; out must stay longer than the largest
    // size in the table, 96.
    std::memset(out, '#', sizeof out);
    settings_pad_label(c.code, out, c.size);
    EXPECT_STREQ(out, c.want) << "code " << c.code << " size " << c.size;
    EXPECT_EQ(out[c.size], '#') << "wrote past the buffer for code " << c.code;
  }
  // With size 0 there is no room even for the terminator, so the byte must stay as it was.
  char untouched = 'x';
  settings_pad_label(1, &untouched, 0);
  EXPECT_EQ(untouched, 'x');
  settings_pad_label(1, nullptr, 48);
}

TEST(PadLabels, ButtonNames) {
  const char* const want[21] = {"a",    "b",      "x",      "y",       "select",  "guide",   "start",
                                "l3",   "r3",     "l1",     "r1",      "dpup",    "dpdown",  "dpleft",
                                "dpright", "misc1", "paddle1", "paddle2", "paddle3", "paddle4", "touchpad"};
  for (int b = 0; b < 21; ++b) EXPECT_STREQ(settings_pad_button_label(b), want[b]) << b;
  EXPECT_STREQ(settings_pad_button_label(-1), "button");
  EXPECT_STREQ(settings_pad_button_label(40), "button");
}

TEST(PadLabels, RawInputsOfAnOpenController) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  {
    input_test::VirtualPad pad("Raw Test Pad", 0x3301);
    SDL_GameController* gc = SDL_GameControllerOpen(pad.device_index());
    ASSERT_NE(gc, nullptr) << SDL_GetError();
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
    // Asking SDL for the raw numbers keeps the test independent of the pad's mapping. The bindType
    // checks must come before value is read, since value is a union. In the cases, kind 1 is a
    // button and kind 0 an axis.
    const SDL_GameControllerButtonBind a = SDL_GameControllerGetBindForButton(gc, SDL_CONTROLLER_BUTTON_A);
    const SDL_GameControllerButtonBind lx = SDL_GameControllerGetBindForAxis(gc, SDL_CONTROLLER_AXIS_LEFTX);
    ASSERT_EQ(a.bindType, SDL_CONTROLLER_BINDTYPE_BUTTON);
    ASSERT_EQ(lx.bindType, SDL_CONTROLLER_BINDTYPE_AXIS);
    struct Case {
      int kind, index;
      bool want;
    } cases[] = {
        {1, a.value.button, true}, {0, lx.value.axis, true}, {1, 63, false}, {0, 63, false},
    };
    for (const Case& c : cases) EXPECT_EQ(raw_input_is_mapped(id, c.kind, c.index), c.want) << c.kind << "/" << c.index;
    // The same raw button under an instance id that no open controller has.
    EXPECT_FALSE(raw_input_is_mapped(id + 1000, 1, a.value.button));
    SDL_GameControllerClose(gc);
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
