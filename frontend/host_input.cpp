/*
 * Turns the text of input.ini into binding tables and gives each of the two players a host
 * controller. Loading fills the global map from built-in defaults, lets the file replace single
 * rows, and keeps a separate full map for each controller GUID the file names. Binding texts go
 * through one source-list parser that drops the pieces it can't read, so a bad entry costs one
 * source and not the whole file. The device half works on the shared player records: it opens or
 * releases a handle to suit the player's kind, then tells SIO what sort of pad the game should
 * see.
 */
#include "frontend/host_input.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/ini_lines.h"
#include "frontend/keybinds.h"
#include "frontend/pad_input.h"
#include "config/config_values.h"
#include "config/pad_actions.h"
#include "frontend/runtime_paths.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/psx_log.h"
#include "runtime/devices/sio.h"
#include "runtime/state/netplay.h"

namespace {

using PSXBrenmarkV4::ascii_lower;

using Src = ControllerSource;

struct RowSpec {
  const char* name;
  uint16_t mask;
  uint16_t digital_dpad_mask;
};

// Row order matters: the ControllerMapRow numbers index it, so ls_up must stay at 16 and rs_right
// at 23. The left-stick rows carry the d-pad bits as their second mask (ls_up has 0x0010, as up
// does); the right-stick rows have no PS1 bit at all.
constexpr RowSpec kRows[kControllerMapRows] = {
    {"up", 0x0010, 0},        {"down", 0x0040, 0},      {"left", 0x0080, 0},      {"right", 0x0020, 0},
    {"cross", 0x4000, 0},     {"circle", 0x2000, 0},    {"square", 0x8000, 0},    {"triangle", 0x1000, 0},
    {"l1", 0x0400, 0},        {"r1", 0x0800, 0},        {"l2", 0x0100, 0},        {"r2", 0x0200, 0},
    {"l3", 0x0002, 0},        {"r3", 0x0004, 0},        {"start", 0x0008, 0},     {"select", 0x0001, 0},
    {"ls_up", 0, 0x0010},     {"ls_down", 0, 0x0040},   {"ls_left", 0, 0x0080},   {"ls_right", 0, 0x0020},
    {"rs_up", 0, 0},          {"rs_down", 0, 0},        {"rs_left", 0, 0},        {"rs_right", 0, 0},
};

// Gives rows with names and masks but no sources. It reads only the constexpr table, so it can run
// during static initialisation, when controller_map is built.
ControllerMap empty_map() {
  ControllerMap map;
  for (int i = 0; i < kControllerMapRows; ++i) map[i] = {kRows[i].mask, kRows[i].name, {}, kRows[i].digital_dpad_mask};
  return map;
}

struct Word {
  const char* word;
  Src source;
};

// Words looked up after a removed direction; the first match wins.
constexpr Word kButtonWords[] = {
    {"a", {Src::kButton, 0}},
    {"b", {Src::kButton, 1}},
    {"x", {Src::kButton, 2}},
    {"y", {Src::kButton, 3}},
    {"back", {Src::kButton, 4}},
    {"view", {Src::kButton, 4}},
    {"select", {Src::kButton, 4}},
    {"guide", {Src::kButton, 5}},
    {"start", {Src::kButton, 6}},
    {"menu", {Src::kButton, 6}},
    {"leftstick", {Src::kButton, 7}},
    {"rightstick", {Src::kButton, 8}},
    {"leftshoulder", {Src::kButton, 9}},
    {"lb", {Src::kButton, 9}},
    {"l1", {Src::kButton, 9}},
    {"rightshoulder", {Src::kButton, 10}},
    {"rb", {Src::kButton, 10}},
    {"r1", {Src::kButton, 10}},
    {"dpup", {Src::kButton, 11}},
    {"dpadup", {Src::kButton, 11}},
    {"dpdown", {Src::kButton, 12}},
    {"dpaddown", {Src::kButton, 12}},
    {"dpleft", {Src::kButton, 13}},
    {"dpadleft", {Src::kButton, 13}},
    {"dpright", {Src::kButton, 14}},
    {"dpadright", {Src::kButton, 14}},
};

// Trigger words: the axis, positive unless the direction is minus.
constexpr Word kTriggerWords[] = {
    {"lefttrigger", {Src::kAxisPositive, 4}}, {"lt", {Src::kAxisPositive, 4}}, {"l2", {Src::kAxisPositive, 4}},
    {"righttrigger", {Src::kAxisPositive, 5}}, {"rt", {Src::kAxisPositive, 5}}, {"r2", {Src::kAxisPositive, 5}},
};

// Stick axes: only with a direction.
constexpr Word kStickAxisWords[] = {
    {"leftx", {Src::kAxisPositive, 0}},
    {"lefty", {Src::kAxisPositive, 1}},
    {"rightx", {Src::kAxisPositive, 2}},
    {"righty", {Src::kAxisPositive, 3}},
};

// Stick directions as words; a written direction is ignored.
constexpr Word kStickDirectionWords[] = {
    {"lsright", {Src::kAxisPositive, 0}}, {"lsleft", {Src::kAxisNegative, 0}},
    {"lsdown", {Src::kAxisPositive, 1}},  {"lsup", {Src::kAxisNegative, 1}},
    {"rsright", {Src::kAxisPositive, 2}}, {"rsleft", {Src::kAxisNegative, 2}},
    {"rsdown", {Src::kAxisPositive, 3}},  {"rsup", {Src::kAxisNegative, 3}},
};

// The comparison is exact, so the word must already be lower case. The result points into the
// constant table and stays valid after the call.
template <size_t N>
const Src* find_word(const Word (&table)[N], const std::string& word) {
  for (const Word& w : table) {
    if (word == w.word) return &w.source;
  }
  return nullptr;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One piece of a source list; false when it is dropped. A single letter
// never carries a direction, so "a", "b", "x", "y" reach the button words.
// A sign in front ("-lefty", SDL's half-axis form) is a direction too; SDL's
// own name lookup would skip it, so no piece reaches SDL with a sign.
bool parse_piece(const std::string& text, Src* out) {
  std::string piece = ascii_lower(trim_copy(text));
  if (piece.empty() || piece == "none" || piece == "disabled") return false;
  char direction = 0;
  // The sign counts only after a word character: "lefty-" becomes "lefty" with direction minus,
  // while "lefty--" keeps both signs and then matches no name.
  if (piece.size() >= 2 && (piece.back() == '+' || piece.back() == '-') && word_char(piece[piece.size() - 2])) {
    direction = piece.back();
    piece.pop_back();
  }
  if (piece.size() >= 2 && (piece[0] == '+' || piece[0] == '-') && word_char(piece[1])) {
    // Signs on both ends are accepted when they agree: "-lefty-" means the same as "lefty-", but
    // "-lefty+" is dropped.
    if (direction && direction != piece[0]) {
      std::fprintf(stderr, PSX_LOG_WARNING "input.ini: source \"%s\" names two directions; ignored\n",
                   trim_copy(text).c_str());
      return false;
    }
    direction = piece[0];
    piece.erase(0, 1);
  }
  // A sign still in front had no word character after it, as in "-" or "+-a".
  if (piece[0] == '+' || piece[0] == '-') return false;
  // A button has no direction, so one that was written is ignored: "dpup+" is plain button 11.
  if (const Src* s = find_word(kButtonWords, piece)) {
    *out = *s;
    return true;
  }
  if (const Src* s = find_word(kTriggerWords, piece)) {
    *out = {direction == '-' ? Src::kAxisNegative : Src::kAxisPositive, s->index};
    return true;
  }
  if (const Src* s = find_word(kStickAxisWords, piece)) {
    // A bare "leftx" must be dropped here. Falling through would reach SDL's axis lookup, which
    // knows the name, and the piece would become the positive half.
    if (!direction) return false;
    *out = {direction == '-' ? Src::kAxisNegative : Src::kAxisPositive, s->index};
    return true;
  }
  if (const Src* s = find_word(kStickDirectionWords, piece)) {
    *out = *s;
    return true;
  }
  // Names outside the tables get a last chance with SDL, buttons before axes, so buttons that only
  // SDL has a name for can still be bound.
  const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(piece.c_str());
  if (button != SDL_CONTROLLER_BUTTON_INVALID) {
    *out = {Src::kButton, static_cast<uint32_t>(button)};
    return true;
  }
  const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(piece.c_str());
  if (axis != SDL_CONTROLLER_AXIS_INVALID) {
    *out = {direction == '-' ? Src::kAxisNegative : Src::kAxisPositive, static_cast<uint32_t>(axis)};
    return true;
  }
  return false;
}

PsxButtonMap* find_row(ControllerMap& map, const std::string& name) {
  for (PsxButtonMap& row : map) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// A dead zone as atoi reads it, without overflow, clamped to 0..32767.
int parse_deadzone(const std::string& text) {
  const long long value = PSXBrenmarkV4::ascii_atoi(text);
  return value < 0 ? 0 : value > kAxisMax ? kAxisMax : static_cast<int>(value);
}

// Each row name must be an action that pad_action_index knows, since its result is used as an
// array index without a check. The per-GUID maps are emptied too, so a reload keeps none from the
// previous file.
void set_defaults() {
  controller_map = empty_map();
  for (const RowSpec& r : kRows) {
    apply_sources_to_map(controller_map, r.name, PSXBrenmarkV4::kPadSourceDefaults[PSXBrenmarkV4::pad_action_index(r.name)]);
  }
  controller_maps_by_guid.clear();
}

// Reads line by line, with the current section deciding where a key goes. Keys that match no row
// and lines without "=" are skipped. Only rows the file names are replaced; the others keep what
// set_defaults or the copied global map gave them.
void read_input_ini(const std::string& text) {
  bool enabled = true;
  std::string section;
  ControllerMap* target = nullptr;
  for_each_line(text, [&](const std::string& raw) {
    // The comment is cut off before anything else is looked at, so neither ";" nor "#" can be part
    // of a value. Without either, find_first_of gives npos and the whole line is kept.
    const std::string line = trim_copy(raw.substr(0, raw.find_first_of(";#")));
    if (line.empty()) return;
    if (line.front() == '[' && line.back() == ']') {
      // Lower-casing also puts the GUID into the case SDL uses for its hex digits. A repeated
      // section for the same GUID goes on editing the existing map. The pointer survives later
      // insertions because unordered_map does not move its elements.
      section = ascii_lower(trim_copy(line.substr(1, line.size() - 2)));
      target = nullptr;
      static const std::string kPrefix = "mapping.";
      if (section.size() > kPrefix.size() && section.compare(0, kPrefix.size(), kPrefix) == 0) {
        const std::string guid = section.substr(kPrefix.size());
        // A new entry copies the global mapping as it stands at this line.
        target = &controller_maps_by_guid.try_emplace(guid, controller_map).first->second;
      }
      return;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = ascii_lower(trim_copy(line.substr(0, eq)));
    const std::string value = trim_copy(line.substr(eq + 1));
    if (section == "controller") {
      if (key == "deadzone") {
        controller_deadzone = parse_deadzone(value);
      } else if (key == "enabled") {
        const std::string v = ascii_lower(value);
        if (v == "1" || v == "on" || v == "yes" || v == "true") enabled = true;
        if (v == "0" || v == "no" || v == "off" || v == "false") enabled = false;
      }
    } else if (section == "mapping") {
      // The new list replaces the old one instead of adding to it, so "cross =" or "cross = none"
      // leaves the row without sources.
      if (PsxButtonMap* row = find_row(controller_map, key)) row->sources = parse_source_list(value);
    } else if (target) {
      if (PsxButtonMap* row = find_row(*target, key)) row->sources = parse_source_list(value);
    }
  });
  // Done after the last line so that mapping lines below "enabled = false" can't bind anything
  // again. Only the sources go; names and masks stay in place.
  if (!enabled) {
    for (PsxButtonMap& row : controller_map) row.sources.clear();
    for (auto& [guid, map] : controller_maps_by_guid) {
      for (PsxButtonMap& row : map) row.sources.clear();
    }
  }
}

// SDL writes 32 hex digits and a terminator, 33 bytes, so a buffer of 40 has room.
void guid_text(SDL_JoystickGUID guid, char out[40]) { SDL_JoystickGetGUIDString(guid, out, 40); }

// Takes the first free controller whose GUID matches the wanted one, or else the first free one.
// When there is none or the open fails, the player's record is left unchanged. The caller must
// have released any earlier handle, because the pointer is simply overwritten.
void open_controller(int index) {
  PlayerInput& p = g_players[index];
  const PlayerInput& other = g_players[1 - index];
  if (SDL_NumJoysticks() <= 0) return;
  int chosen = -1;
  int first = -1;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    // Compared by instance id because a GUID names a model, not a unit. With two identical pads,
    // player 0 opens index 0 and player 1 skips it and gets index 1.
    if (other.controller && SDL_JoystickGetDeviceInstanceID(i) == other.instance_id) continue;
    char guid[40];
    guid_text(SDL_JoystickGetDeviceGUID(i), guid);
    if (p.guid[0] && std::strcmp(p.guid, guid) == 0) {
      chosen = i;
      break;
    }
    if (first < 0) first = i;
  }
  if (chosen < 0) chosen = first;
  if (chosen < 0) return;
  SDL_GameController* c = SDL_GameControllerOpen(chosen);
  if (!c) return;
  p.controller = c;
  SDL_Joystick* joy = SDL_GameControllerGetJoystick(c);
  p.instance_id = joy ? SDL_JoystickInstanceID(joy) : -1;
  // Remembering the opened GUID makes a later reopen prefer the same model, even if the player had
  // asked for none.
  if (joy) guid_text(SDL_JoystickGetGUID(joy), p.guid);
  const char* name = SDL_GameControllerName(c);
  std::printf(PSX_LOG_RUNTIME "opened controller for slot: %s\n", name ? name : "(unnamed)");
  // Nothing has been sent to this handle yet, so the flags of an earlier controller must not carry
  // over.
  p.rumble_known = 0;
  p.rumble_error_logged = 0;
}

// Describes the pad to SIO from three inputs: the player's kind and pad mode, the multitap
// setting, and a mod policy that overrides the mode and the config ability when it has a function.
void announce_pad(int pad) {
  const PlayerInput& p = g_players[pad];
  const bool digital_tap = sio_pad_on_multitap(pad) && !sio_get_multitap_analog();
  // Mode 2 is forced for a keyboard and for a pad on a multitap that is not analog, whatever
  // pad_mode says. A keyboard with pad_mode 1 is therefore announced as digital and, without a
  // policy, as not config capable.
  const int device_mode = digital_tap || p.kind == 1 ? 2 : p.pad_mode;
  const ModControllerPolicy& policy = g_mod_controller_policy[pad];
  const int mode = policy.fn ? policy.initial_mode : device_mode;
  sio_set_pad_connected(pad, p.kind != 0);
  // 0x80 is the middle of the 0 to 255 stick range, so both sticks start centred.
  sio_set_pad_analog(pad, mode == 1, 0x80, 0x80, 0x80, 0x80);
  sio_set_pad_config_capable(pad, policy.fn ? policy.config_capable != 0 : device_mode != 2);
}

}  // namespace

// No row has a source until load_input_config_in has run.
ControllerMap controller_map = empty_map();
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;
int controller_deadzone = kDeadzoneDefault;
// Both players start with kind 0, so refresh_player_devices opens nothing for them until a kind is
// set.
PlayerInput g_players[2] = {
    {0, {}, 1, kDeadzoneDefault, nullptr, -1, 0, 0, 0, 0},
    {0, {}, 1, kDeadzoneDefault, nullptr, -1, 0, 0, 0, 0},
};

// Keys must be spelled as in kRows or the reader skips them. The run that creates the file does
// not read it back, so the bindings here need to agree with the built-in defaults; otherwise the
// controls would change on the next start.
const char kInputIniDefaultText[] =
    "; PSXBrenmark input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

// Keeps the written order and any duplicates: "a, none, dpup" gives buttons 0 and 11. Empty
// pieces, such as the one after a trailing comma, are dropped, so an empty text gives an empty
// list.
std::vector<ControllerSource> parse_source_list(const std::string& text) {
  std::vector<ControllerSource> out;
  size_t pos = 0;
  for (;;) {
    const size_t comma = text.find(',', pos);
    Src s{};
    if (parse_piece(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos), &s)) out.push_back(s);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

// A null name becomes "", which matches no row. A null text counts as empty and clears the row's
// sources.
void apply_sources_to_map(ControllerMap& map, const char* name, const char* text) {
  if (PsxButtonMap* row = find_row(map, name ? name : "")) row->sources = parse_source_list(text ? text : "");
}

// Can be called with no controller open; then only the rumble bytes are cleared. The GUID is kept
// so that open_controller can look for the same model again.
void player_release_controller(PlayerInput& p) {
  if (p.controller) {
    // A motor may still be running: stop it before the handle goes.
    if (p.rumble_small || p.rumble_large) SDL_GameControllerRumble(p.controller, 0, 0, 0);
    SDL_GameControllerClose(p.controller);
    p.controller = nullptr;
    p.instance_id = -1;
  }
  p.rumble_small = p.rumble_large = p.rumble_known = p.rumble_error_logged = 0;
}

// Defaults come first because the file overrides only the rows it names, and because they must
// stand when it can't be read.
void load_input_config_in(const std::string& dir) {
  set_defaults();
  const std::string path = platform::join_path(dir, "input.ini");
  struct stat st;
  // Only ENOENT leads to a write. Any other stat error may mean the file exists but can't be
  // reached, and the user's settings must not be replaced.
  if (stat(path.c_str(), &st) != 0) {
    // Created only when missing; the defaults stay in force either way.
    if (errno == ENOENT) platform::write_file_atomic(path, kInputIniDefaultText, sizeof kInputIniDefaultText - 1);
  } else {
    std::string text;
    if (platform::read_text_file(path, &text, kIniFileMaxBytes)) read_input_ini(text);
  }
  // The folder is handed over with a trailing slash, except that an empty one stays empty: adding
  // a slash would turn it into the root folder.
  psx_keybinds_init((dir.empty() || dir.back() == '/' ? dir : dir + "/").c_str());
}

extern "C" {

void load_input_config(const char* argv0) {
  if (argv0 && *argv0) platform::set_argv0(argv0);
  load_input_config_in(platform::executable_dir());
}

// An open controller is left alone, so repeated calls don't reopen it and a newly wanted GUID
// takes effect only after a release. Player 0 goes first, so a controller it gives up can be taken
// by player 1 in the same call.
void refresh_player_devices(void) {
  for (int i = 0; i < 2; ++i) {
    PlayerInput& p = g_players[i];
    if (p.kind != 2) {
      player_release_controller(p);
    } else if (!p.controller) {
      open_controller(i);
    }
    // During netplay the pads keep the state SIO already has; only the host handles change.
    if (!psx_netplay_active()) announce_pad(i);
  }
}

}  // extern "C"
