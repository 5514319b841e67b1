// The 24 actions of a PlayStation pad as the binding files name them, in pad
// order: up, down, left, right, triangle, circle, cross, square, l1, l2, r1,
// r2, l3, r3, start, select, then the left and the right stick's up, down,
// left, right. One table for the game's readers and the launcher's stores:
// each action's file key (in keybinds.ini and input.ini), default key and
// default gamepad source.
#ifndef CONFIG_PAD_ACTIONS_H
#define CONFIG_PAD_ACTIONS_H

#include <string_view>

namespace PSXBrenmarkV4 {

constexpr int kPadActions = 24;

extern const char* const kPadActionNames[kPadActions];
// SDL scancodes, 0 unbound.
extern const int kPadKeyDefaults[kPadActions];
// SDL game-controller source names.
extern const char* const kPadSourceDefaults[kPadActions];

// Index of an action key (lower case, exact), or -1.
int pad_action_index(std::string_view name);

}  // namespace PSXBrenmarkV4

#endif
