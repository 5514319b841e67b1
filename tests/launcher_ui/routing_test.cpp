// Event routing during binding captures, with SDL events and virtual game
// controllers; the stores are recorded instead of written to binding files.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/virtual_pads.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/event_routing.h"
#include "launcher/ui/ui_assets.h"

namespace {

using input_test::VirtualPad;

// Feeds hand-made SDL events to launcher_route_event and checks both the returned route and what
// was stored. A test starts a capture on the model, routes events, then compares g_stores, which
// the kRecorder callbacks fill with one Store per call, unused numbers set to 0. Captured means
// the event ended or advanced the capture, Dropped that it was swallowed while the capture went
// on, and ToImGui that no capture was running. The sink, the record and the pad list are globals,
// so the fixture sets or resets them around each test.
struct Store {
  std::string what;
  int a, b, c, d, e;
  bool operator==(const Store& o) const {
    return what == o.what && a == o.a && b == o.b && c == o.c && d == o.d && e == o.e;
  }
};
std::vector<Store> g_stores;

// Each callback tags its record with its own kind, so a store sent through the wrong callback
// fails the comparison even if the numbers agree.
const LauncherCaptureSink kRecorder = {
    [](LauncherModel*, int p, int i, int k, int n, int d) { g_stores.push_back({"pad", p, i, k, n, d}); },
    [](LauncherModel*, int p, int i, int s, int c) { g_stores.push_back({"slot", p, i, s, c, 0}); },
    [](LauncherModel*, int p, int i, int c) { g_stores.push_back({"key", p, i, c, 0, 0}); },
    [](LauncherModel*, int p, int i, int s, int k, int v) { g_stores.push_back({"field", p, i, s, k, v}); },
    [](LauncherModel*, int h, int k, int mod) { g_stores.push_back({"hotkey", h, k, mod, 0, 0}); },
    [](LauncherModel*, int c, int sc) { g_stores.push_back({"camera", c, sc, 0, 0, 0}); },
};

SDL_Event key(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = 0, bool repeat = false) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// This builds the event only and leaves the virtual pad's held buttons alone; a test that depends
// on held state must also call pad.button.
SDL_Event cbutton(SDL_JoystickID which, int button, bool down = true) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = which;
  e.cbutton.button = static_cast<Uint8>(button);
  return e;
}

SDL_Event caxis(SDL_JoystickID which, int axis, int value) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = which;
  e.caxis.axis = static_cast<Uint8>(axis);
  e.caxis.value = static_cast<Sint16>(value);
  return e;
}

class Routing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void SetUp() override {
    g_stores.clear();
    launcher_capture_set_sink(&kRecorder);
    // Both structs are cleared before the model is set up from them, so a test starts with no host
    // shortcuts, no hotkey labels and no bindings other than what it sets itself.
    std::memset(&config_, 0, sizeof config_);
    std::memset(&settings_, 0, sizeof settings_);
    config_.console_name = "PLAYSTATION";
    config_.console_id = "psx";
    launcher_model_init(&m_, &settings_, &config_, nullptr);
  }
  void TearDown() override {
    // These outlive the fixture object, so they are put back here. pad_ is a member and is
    // destroyed only after this, once the launcher's input has been shut down.
    launcher_capture_set_sink(nullptr);
    launcher_input_shutdown();
    g_pad_count = 0;
  }
  // A pad capture of player 1's button index from a polled virtual pad.
  VirtualPad& pad_capture(int index) {
    // The pad has to exist before the poll can find it, and its instance id is what ties player
    // 1's source to it. Player index 0 here shows up as player 1 in the records.
    pad_ = std::make_unique<VirtualPad>("Pad", 0x2001);
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    launcher_model_set_source(&m_, 0, 2, pad_->instance_id(), "Pad", pad_->guid().c_str());
    launcher_model_begin_pad_capture(&m_, index);
    return *pad_;
  }
  EventRoute route(const SDL_Event& e) { return launcher_route_event(&m_, e); }

  BrenmarkLauncherCConfig config_;
  BrenmarkLauncherCSettings settings_;
  LauncherModel m_;
  std::unique_ptr<VirtualPad> pad_;
};

TEST_F(Routing, NothingCapturedGoesToImGui) {
  EXPECT_FALSE(launcher_pad_nav_wanted(&m_));
  EXPECT_EQ(route(key(SDLK_a, SDL_SCANCODE_A)), EventRoute::ToImGui);
  EXPECT_FALSE(launcher_pad_nav_wanted(&m_));
  // A controller event turns pad navigation on; the key before it did not.
  EXPECT_EQ(route(cbutton(0, SDL_CONTROLLER_BUTTON_A)), EventRoute::ToImGui);
  EXPECT_TRUE(launcher_pad_nav_wanted(&m_));
  launcher_model_begin_hk_capture(&m_, 0);
  EXPECT_FALSE(launcher_pad_nav_wanted(&m_));  // never while a capture runs
  // Resetting while the capture still runs means the false after the cancel comes from the cleared
  // state and no longer from the capture.
  launcher_pad_nav_reset();
  launcher_model_cancel_hk_capture(&m_);
  EXPECT_FALSE(launcher_pad_nav_wanted(&m_));
  EXPECT_TRUE(g_stores.empty());
}

TEST_F(Routing, EscapeEndsEveryCaptureAndIsNotStored) {
  launcher_model_begin_capture(&m_, 3);
  EXPECT_EQ(route(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)), EventRoute::Captured);
  EXPECT_FALSE(launcher_capture_running(&m_));
  launcher_model_begin_hk_capture(&m_, 2);
  SDL_Event click;
  SDL_zero(click);
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = 1;
  EXPECT_EQ(route(click), EventRoute::Dropped);  // the screens never see it
  EXPECT_EQ(route(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)), EventRoute::Captured);
  EXPECT_FALSE(launcher_capture_running(&m_));
  EXPECT_TRUE(g_stores.empty());
}

TEST_F(Routing, HotkeyTakesTheKeyWithItsModifiers) {
  launcher_model_begin_hk_capture(&m_, 5);
  // A modifier pressed alone must leave the capture running, or Ctrl+F could never be entered. The
  // modifiers stored are those carried by the F event.
  EXPECT_EQ(route(key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL)), EventRoute::Dropped);
  EXPECT_TRUE(m_.hotkey_capture_active);
  EXPECT_EQ(route(key(SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL)), EventRoute::Captured);
  EXPECT_FALSE(m_.hotkey_capture_active);
  EXPECT_EQ(g_stores, (std::vector<Store>{{"hotkey", 5, SDLK_f, KMOD_LCTRL, 0, 0}}));
}

TEST_F(Routing, PsxDpadIndexTakesOnlyItsDirection) {
  VirtualPad& pad = pad_capture(0);
  const SDL_JoystickID id = pad.instance_id();
  EXPECT_EQ(id, 0);  // SDL's first controller: instance 0 is a real pad
  // Index 0 accepts only up, and a wrong direction leaves the capture open for another try.
  EXPECT_EQ(route(cbutton(id, SDL_CONTROLLER_BUTTON_DPAD_DOWN)), EventRoute::Dropped);
  EXPECT_TRUE(m_.capture_active);
  EXPECT_EQ(route(cbutton(id, SDL_CONTROLLER_BUTTON_DPAD_UP)), EventRoute::Captured);
  EXPECT_FALSE(m_.capture_active);
  // Reads as player 1, index 0, kind 1 for a button, the button number, and direction 0 because a
  // button has none.
  EXPECT_EQ(g_stores, (std::vector<Store>{{"pad", 1, 0, 1, SDL_CONTROLLER_BUTTON_DPAD_UP, 0}}));
  g_stores.clear();
  launcher_model_begin_pad_capture(&m_, 4);
  // Buttons 11 to 14 are the four d-pad directions, which index 4 refuses, the reverse of index 0.
  for (int b = 11; b <= 14; ++b) EXPECT_EQ(route(cbutton(id, b)), EventRoute::Dropped);
  EXPECT_EQ(route(cbutton(id + 1, SDL_CONTROLLER_BUTTON_A)), EventRoute::Dropped);  // another pad
  EXPECT_EQ(route(cbutton(id, SDL_CONTROLLER_BUTTON_A)), EventRoute::Captured);
  EXPECT_EQ(g_stores, (std::vector<Store>{{"pad", 1, 4, 1, SDL_CONTROLLER_BUTTON_A, 0}}));
}

TEST_F(Routing, PsxStickAxesOnlyForStickDirections) {
  VirtualPad& pad = pad_capture(16);
  const SDL_JoystickID id = pad.instance_id();
  // A deflection of 19999 is too small to count, while 20000 on the trigger below is enough.
  EXPECT_EQ(route(caxis(id, SDL_CONTROLLER_AXIS_LEFTX, -19999)), EventRoute::Dropped);
  EXPECT_EQ(route(caxis(id, SDL_CONTROLLER_AXIS_LEFTX, -25000)), EventRoute::Captured);
  // Kind 2 is an axis, and the last number is the sign of the deflection: -25000 gives -1.
  EXPECT_EQ(g_stores, (std::vector<Store>{{"pad", 1, 16, 2, SDL_CONTROLLER_AXIS_LEFTX, -1}}));
  g_stores.clear();
  launcher_model_begin_pad_capture(&m_, 5);
  // Index 5 is no stick direction, so even a strong stick push is ignored, yet a trigger axis is
  // accepted.
  EXPECT_EQ(route(caxis(id, SDL_CONTROLLER_AXIS_LEFTY, 30000)), EventRoute::Dropped);
  EXPECT_EQ(route(caxis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000)), EventRoute::Captured);
  EXPECT_EQ(g_stores, (std::vector<Store>{{"pad", 1, 5, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1}}));
}

TEST_F(Routing, ShortcutChordsAxesAndSelect) {
  config_.host_shortcuts_offered = 1;
  const char* names[] = {"Rewind", "Save states"};
  config_.hotkey_labels = names;
  config_.hotkey_count = 2;
  // SetUp ran this with no shortcuts in the config, so the model is set up again after the change.
  launcher_model_init(&m_, &settings_, &config_, nullptr);
  VirtualPad pad("Pad", 0x2002);
  g_pad_count = launcher_input_poll(g_pads, 8, 0);
  const SDL_JoystickID id = pad.instance_id();

  launcher_model_begin_assist_capture(&m_, 1, 1);
  // Both buttons are really held on the virtual pad, but only B's event is routed. The chord is
  // therefore read from the held state, and A would be missing without this line.
  pad.button(SDL_CONTROLLER_BUTTON_A, true);
  pad.button(SDL_CONTROLLER_BUTTON_B, true);
  EXPECT_EQ(route(cbutton(id, SDL_CONTROLLER_BUTTON_B)), EventRoute::Captured);
  // A is bit 0 and B is bit 1, so the mask is 1 + 2 = 3 and the code 1003.
  EXPECT_EQ(m_.settings.hotkey_pad[1], 1000 + 3);
  EXPECT_FALSE(m_.capture_active);
  // Released so that neither button is still held during the next capture.
  pad.button(SDL_CONTROLLER_BUTTON_A, false);
  pad.button(SDL_CONTROLLER_BUTTON_B, false);

  launcher_model_begin_assist_capture(&m_, 0, 1);
  pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
  // Back alone is not taken as a shortcut, and the capture keeps waiting.
  EXPECT_EQ(route(cbutton(id, SDL_CONTROLLER_BUTTON_BACK)), EventRoute::Dropped);
  pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
  EXPECT_TRUE(m_.capture_active);
  EXPECT_EQ(route(caxis(id, SDL_CONTROLLER_AXIS_RIGHTY, 30000)), EventRoute::Captured);
  // Right Y is axis 3 and the push is positive: 100 + 2 * 3 + 1 = 107.
  EXPECT_EQ(m_.settings.hotkey_pad[0], 107);
  // Shortcut captures write to the model's settings directly and do not pass through the sink.
  EXPECT_TRUE(g_stores.empty());
}

TEST_F(Routing, KeyboardCaptureSlotsMouseAndRepeats) {
  launcher_model_begin_capture_slot(&m_, 2, 1);
  EXPECT_EQ(route(key(SDLK_q, SDL_SCANCODE_Q)), EventRoute::Captured);
  // The slot record holds the scancode, unlike the hotkey record, which holds the keycode.
  EXPECT_EQ(g_stores, (std::vector<Store>{{"slot", 1, 2, 1, SDL_SCANCODE_Q, 0}}));
  g_stores.clear();
  launcher_model_begin_map_all(&m_);
  ASSERT_TRUE(m_.map_all_active);
  EXPECT_EQ(route(key(SDLK_w, SDL_SCANCODE_W)), EventRoute::Captured);
  // Without this rule, holding W would fill one binding after another while all are being mapped.
  EXPECT_EQ(route(key(SDLK_w, SDL_SCANCODE_W, 0, true)), EventRoute::Dropped);  // held: advances once
  EXPECT_EQ(g_stores.size(), 1u);
  EXPECT_TRUE(m_.map_all_active);
  launcher_model_cancel_capture(&m_);
}

}  // namespace
