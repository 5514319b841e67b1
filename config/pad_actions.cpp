/*
 * Holds the names, default keys and default controller sources of the pad inputs in parallel
 * tables, plus the lookup from name to index. One index means the same input in all of them, so
 * entries must be moved or added in every table together.
 */
#include "config/pad_actions.h"

#include <SDL.h>

namespace PSXBrenmarkV4 {

// The positions are relied on elsewhere: keybinds_file.cpp picks out actions by number, such as 10
// for "r1" and 16 upwards for the sticks.
const char* const kPadActionNames[kPadActions] = {
    "up",     "down",  "left",    "right",    "triangle", "circle", "cross",   "square",
    "l1",     "l2",    "r1",      "r2",       "l3",       "r3",     "start",   "select",
    "ls_up",  "ls_down", "ls_left", "ls_right", "rs_up",  "rs_down", "rs_left", "rs_right",
};

const int kPadKeyDefaults[kPadActions] = {
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,   // d-pad: the arrows
    SDL_SCANCODE_A,  SDL_SCANCODE_S,    SDL_SCANCODE_X,    SDL_SCANCODE_Z,       // triangle circle cross square
    SDL_SCANCODE_Q,  SDL_SCANCODE_E,    SDL_SCANCODE_W,    SDL_SCANCODE_R,       // l1 l2 r1 r2
    SDL_SCANCODE_T,  SDL_SCANCODE_Y,    SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, // l3 r3 start select
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,   // left stick: the arrows too
    0,               0,                 0,                 0,                    // right stick: unbound
};

const char* const kPadSourceDefaults[kPadActions] = {
    "dpup",         "dpdown",      "dpleft",        "dpright",      "y",         "b",          "a",     "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",       "lefty+",      "leftx-",        "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+",
};

// Compares case exactly, so callers lower-case first: "l1" gives 8, "L1" gives -1.
int pad_action_index(std::string_view name) {
  for (int i = 0; i < kPadActions; ++i) {
    if (name == kPadActionNames[i]) return i;
  }
  return -1;
}

}  // namespace PSXBrenmarkV4
