// Host input for the tests that run a guest program on a virtual
// controller: no key or mouse button held, the default input config (from
// an empty folder), and player 1 on the first controller.
#ifndef PSX_TESTS_INPUT_GUEST_INPUT_H
#define PSX_TESTS_INPUT_GUEST_INPUT_H

#include <cstdint>

#include "frontend/host_input.h"
#include "frontend/input_state.h"
#include "support/test_support.h"

namespace input_test {

class IdleHostInput {
 public:
  IdleHostInput() {
    host_input_state_set_for_tests(keys_, &mouse_);
    load_input_config_in(dir_.path());
  }
  ~IdleHostInput() { host_input_state_set_for_tests(nullptr, nullptr); }
  IdleHostInput(const IdleHostInput&) = delete;
  IdleHostInput& operator=(const IdleHostInput&) = delete;

 private:
  uint8_t keys_[512] = {};
  uint32_t mouse_ = 0;
  psx_test::TempDir dir_;
};

// Player 1 on the first free controller in analog mode, player 2 unplugged.
inline void player1_on_controller() {
  g_players[0] = PlayerInput{2, {}, 1, kDeadzoneDefault, nullptr, -1, 0, 0, 0, 0};
  g_players[1].kind = 0;
  refresh_player_devices();
}

}  // namespace input_test

#endif
