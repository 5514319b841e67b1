// SDL virtual game controllers for the input tests: distinct vendor ids (so
// their GUIDs differ), button and axis setters, and the rumble values SDL
// hands each one.
#ifndef PSX_TESTS_INPUT_VIRTUAL_PADS_H
#define PSX_TESTS_INPUT_VIRTUAL_PADS_H

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

namespace input_test {

// Attaches a virtual SDL controller for as long as its object lives and feeds it input. The
// setters write raw joystick state and then call SDL_GameControllerUpdate(), so a read straight
// afterwards sees the change. Rumble requests travel the other way, through a callback that
// appends them to the pad's list. The instance id taken at construction finds the pad again later,
// when its device index may have shifted.
struct Rumble {
  Uint16 low, high;
};

class VirtualPad {
 public:
  VirtualPad(const char* name, Uint16 vendor) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = vendor;
    d.product_id = 0x0001;
    d.name = name;
    // The rumble callback gets this address back, so the object must not move; the deleted copy
    // operations keep it in place.
    d.userdata = this;
    d.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualPad*>(self)->rumbles.push_back({low, high});
      return 0;
    };
    index_ = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index_, 0) << SDL_GetError();
    joy_ = SDL_JoystickOpen(index_);
    id_ = SDL_JoystickInstanceID(joy_);
    char g[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy_), g, sizeof g);
    guid_ = g;
  }
  ~VirtualPad() {
    SDL_JoystickClose(joy_);
    // Looked up again here, because detaching another pad can renumber the devices.
    SDL_JoystickDetachVirtual(device_index());
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joy_, b, down);
    SDL_GameControllerUpdate();
  }
  void axis(SDL_GameControllerAxis a, Sint16 value) {
    SDL_JoystickSetVirtualAxis(joy_, a, value);
    SDL_GameControllerUpdate();
  }
  // A trigger reads 0..32767 through the controller mapping: finds the raw
  // value that gives exactly `value`.
  void trigger(SDL_GameControllerAxis a, Sint16 value, SDL_GameController* c) {
    // The raw range is twice as wide as the trigger's, so value 100 is sought around 200 - 32768 =
    // -32568, four steps either side for rounding. `c` must be open on this pad.
    for (int raw = 2 * value - 32768 - 4; raw <= 2 * value - 32768 + 4; ++raw) {
      axis(a, Sint16(raw));
      if (SDL_GameControllerGetAxis(c, a) == value) return;
    }
    ADD_FAILURE() << "no raw value gives trigger " << value;
  }
  int device_index() const {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) return i;
    }
    return -1;
  }
  SDL_JoystickID instance_id() const { return id_; }
  const std::string& guid() const { return guid_; }

  std::vector<Rumble> rumbles;

 private:
  int index_ = -1;
  SDL_Joystick* joy_ = nullptr;
  SDL_JoystickID id_ = -1;
  std::string guid_;
};

}  // namespace input_test

#endif
