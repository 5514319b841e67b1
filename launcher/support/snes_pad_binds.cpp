/*
 * Describes the SNES pad to the shared mapping store and translates other numberings and names
 * into the store's. kSnesPadSpec passes the key names, default sources and seed text to the
 * functions that BUI_PAD_BINDS_WRAPPERS makes. The key names, the defaults and the values in
 * kUiToStore follow one action order, so reordering one means changing all three.
 */
#include "launcher/support/snes_pad_binds.h"

#include <cstring>
#include <string>

#include "config/config_values.h"

namespace {

const char* const kSnesPadKeyName[] = {"up", "down", "left", "right", "select", "start",
                                       "a",  "b",    "x",    "y",     "l",      "r"};

// By position: SNES A (right) is the controller's east button b, B (bottom)
// south a, X (top) north y, Y (left) west x.
const char* const kSnesPadDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                        "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};

const char kSnesSeed[] =
    "; snesbrenmark input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

struct LegacyToken {
  const char* token;
  const char* source;
};

// Tokens here must be lower case, since the lookup lowers its input first. "L2" is found as "l2"
// and gives "lefttrigger".
constexpr LegacyToken kLegacyToken[] = {
    {"dpadup", "dpup"},     {"dpaddown", "dpdown"},  {"dpadleft", "dpleft"},   {"dpadright", "dpright"},
    {"a", "a"},             {"b", "b"},              {"x", "x"},               {"y", "y"},
    {"back", "back"},       {"start", "start"},      {"guide", "guide"},       {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},     {"r3", "rightstick"},
};

// Launcher button 4 (A) maps to store action 6, and 10 (Start) to 5.
constexpr int kUiToStore[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

extern "C" {

const BuiPadBindsSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr};

BUI_PAD_BINDS_WRAPPERS(snes, kSnesPadSpec)

const char* bui_snes_pad_binds_legacy_token(const char* token) {
  // Null, empty and overlong tokens are refused before a string is built.
  if (!token || !*token || std::strlen(token) >= 24) return nullptr;
  const std::string t = PSXBrenmarkV4::ascii_lower(token);
  for (const LegacyToken& l : kLegacyToken) {
    if (t == l.token) return l.source;
  }
  return nullptr;
}

int bui_snes_pad_binds_index_from_ui(int ui_index) {
  return ui_index >= 0 && ui_index < 12 ? kUiToStore[ui_index] : -1;
}

}  // extern "C"
