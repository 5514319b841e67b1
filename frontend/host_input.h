// Controller mapping: input.ini beside the executable turned into the tables
// that say which SDL game-controller buttons and axes press which PS1 pad
// button, and the two players' host devices: which controller drives each
// pad and how the pads are announced to SIO. Main thread only.
#ifndef PSX_FRONTEND_HOST_INPUT_H
#define PSX_FRONTEND_HOST_INPUT_H

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One binding source.
struct ControllerSource {
  enum Kind : uint32_t { kIgnored = 0, kButton = 1, kAxisPositive = 2, kAxisNegative = 3 };
  uint32_t kind;
  uint32_t index;  // SDL game-controller button or axis number
  bool operator==(const ControllerSource&) const = default;
};

// One row of a mapping: the PS1 bit it clears (active low) when any source
// is active, and the d-pad bit it also clears in digital mode.
struct PsxButtonMap {
  uint16_t mask;
  const char* name;  // also the key in input.ini
  std::vector<ControllerSource> sources;
  uint16_t digital_dpad_mask;
};

constexpr int kControllerMapRows = 24;
using ControllerMap = std::array<PsxButtonMap, kControllerMapRows>;

// Row numbers of the stick directions.
enum ControllerMapRow {
  kRowLsUp = 16, kRowLsDown, kRowLsLeft, kRowLsRight,
  kRowRsUp, kRowRsDown, kRowRsLeft, kRowRsRight
};

// One player's host input.
struct PlayerInput {
  int kind;                       // 0 none, 1 keyboard, 2 game controller
  char guid[40];                  // wanted (then opened) controller; empty: the first free
  int pad_mode;                   // 1 analog, 2 digital
  int deadzone;                   // 0..32767; 0 or less: controller_deadzone
  SDL_GameController* controller; // null when none is open
  int instance_id;                // -1 when none
  uint8_t rumble_small;
  uint8_t rumble_large;
  uint8_t rumble_known;           // a value was sent since the controller opened
  uint8_t rumble_error_logged;
};

constexpr int kDeadzoneDefault = 3277;
constexpr int kAxisMax = 32767;

extern ControllerMap controller_map;                                   // [mapping]
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;  // [mapping.<guid>]
extern int controller_deadzone;                                        // 0..32767
extern PlayerInput g_players[2];

extern "C" {
// Rebuilds both mappings from input.ini in the executable's folder (writing
// the default file when there is none), then loads the keybinds from the
// same folder.
void load_input_config(const char* argv0);
// Opens or closes each player's controller as its kind asks and announces
// both pads to SIO.
void refresh_player_devices(void);
}

// load_input_config on a given folder.
void load_input_config_in(const std::string& dir);

std::vector<ControllerSource> parse_source_list(const std::string& text);
// Replaces the sources of the row named `name`; an unknown name changes
// nothing.
void apply_sources_to_map(ControllerMap& map, const char* name, const char* text);

// Stops the player's rumble, closes its controller and clears the rumble
// bytes.
void player_release_controller(PlayerInput& player);

// The text written when input.ini is missing.
extern const char kInputIniDefaultText[];

#endif
