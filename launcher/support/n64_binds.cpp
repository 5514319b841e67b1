/*
 * Maintains a table of two alternatives per input for keyboard and pad, and saves it as a complete
 * file instead of patching lines. Loading resets both devices, then applies each line that parses;
 * set and reset_device change the table and regenerate the file from it, so hand-written comments
 * and unknown lines do not survive a save. A file that exists but could not be read is remembered
 * by path, and saves to that path are refused until a new load. Label formatting stands apart and
 * uses no stored state.
 */
#include "launcher/support/n64_binds.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/key_names.h"
#include "config/ini_lines.h"
#include "launcher/support/bind_file.h"

namespace {

using namespace PSXBrenmark;

struct Binding {
  int kind;
  int value;
};

constexpr int kDevices = 2;
constexpr int kKinds = 8;

// The position in this list is the input number used for s_binds and for both default tables, so
// all of them must be reordered together.
const char* const kN64InputKey[BUI_N64_INPUTS] = {
    "A",          "B",         "Z",      "START",   "DPAD_UP",  "DPAD_DOWN",  "DPAD_LEFT",  "DPAD_RIGHT",  "L",
    "R",          "C_UP",      "C_DOWN", "C_LEFT",  "C_RIGHT",  "STICK_UP",   "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};

const char* const kDeviceName[kDevices] = {"kb", "pad"};
// File field of each kind (kind 0 has no line).
const char* const kFieldName[kKinds] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// An unbound slot carries value -1, the same value get reports for an index out of range.
constexpr Binding kNone = {0, -1};

const Binding kN64DefaultsKb[BUI_N64_INPUTS][2] = {
    {{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
    {{1, 80}, kNone}, {{1, 79}, kNone}, {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
    {{1, 13}, kNone}, {{1, 15}, kNone}, {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone},
};

const Binding kN64DefaultsPad[BUI_N64_INPUTS][2] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone},  {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone}, {{4, 3}, kNone},  {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},  {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone},
};

const char kHeader[] =
    "# Input bindings, managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

Binding s_binds[kDevices][BUI_N64_INPUTS][2];
int s_init;
// The path whose existing file could not be read: never replaced.
std::string s_unreadable_path;

std::string path_of(const char* path) { return path && *path ? path : "input.cfg"; }

bool in_range(int device, int input, int binding) {
  return device >= 0 && device < kDevices && input >= 0 && input < BUI_N64_INPUTS && binding >= 0 && binding < 2;
}

void reset_device(int device) {
  std::memcpy(s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

int index_of(const char* const* names, int n, const std::string& name) {
  for (int i = 0; i < n; ++i) {
    if (name == names[i]) return i;
  }
  return -1;
}

// One "<dev>.<input>.<idx>=<field>" line; anything out of place or out of
// range leaves the line ignored.
void read_line(const std::string& line) {
  // For "pad.Z.1=axis+:5" the key is "pad.Z.1" with dots at 3 and 5. That gives device 1, input 2
  // and alternative 1, and the field gives kind 3 with value 5. Nothing is trimmed, so a space
  // beside "=" makes the line fail to match.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string key = line.substr(0, eq);
  const std::string field = line.substr(eq + 1);
  const size_t first = key.find('.');
  const size_t last = key.rfind('.');
  // Two separate dots are required; with a single one, first equals last and there is no input
  // name between them.
  if (first == std::string::npos || first == last) return;
  const int device = index_of(kDeviceName, kDevices, key.substr(0, first));
  const int input = index_of(kN64InputKey, BUI_N64_INPUTS, key.substr(first + 1, last - first - 1));
  int alt = 0;
  if (device < 0 || input < 0 || !bind_parse_int(key.substr(last + 1), 0, 1, &alt)) return;
  Binding b = kNone;
  if (field != "none") {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return;
    b.kind = index_of(kFieldName, kKinds, field.substr(0, colon));
    // Rejecting kind 0 as well as -1 means "none" is accepted only as the bare word, not as
    // "none:3".
    if (b.kind <= 0 || !bind_parse_int(field.substr(colon + 1), INT_MIN, INT_MAX, &b.value)) return;
  }
  s_binds[device][input][alt] = b;
  // A first alternative written alone clears the second.
  if (alt == 0) s_binds[device][input][1] = kNone;
}

int save_file(const std::string& path) {
  // Returns before anything is written, so the contents that could not be read stay on disk. The
  // change already made in memory remains in use.
  if (path == s_unreadable_path) return 0;
  std::string out = kHeader;
  // The longest line, such as "pad.STICK_RIGHT.1=joyaxis+:-2147483648", is 39 characters with its
  // line feed, well within the buffer.
  char line[96];
  for (int d = 0; d < kDevices; ++d) {
    for (int i = 0; i < BUI_N64_INPUTS; ++i) {
      // Alternative 0 has to be written before alternative 1, because read_line clears the second
      // slot when it meets the first. In the opposite order the second binding would be lost on
      // the next load.
      for (int a = 0; a < 2; ++a) {
        const Binding& b = s_binds[d][i][a];
        if (b.kind == 0) continue;
        // The kind comes unchecked from the caller of set, so this test keeps it from indexing
        // past kFieldName; a kind outside the table is written as none.
        if (b.kind > 0 && b.kind < kKinds) {
          std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDeviceName[d], kN64InputKey[i], a, kFieldName[b.kind],
                        b.value);
        } else {
          std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDeviceName[d], kN64InputKey[i], a);
        }
        out += line;
      }
    }
  }
  return bind_file_write(path, out) ? 1 : 0;
}

void ensure_loaded(const char* path) {
  if (!s_init) bui_n64_binds_init(path);
}

}  // namespace

extern "C" {

void bui_n64_binds_init(const char* path) {
  reset_device(0);
  reset_device(1);
  // Forgets an earlier refusal, so a reload that can read the file makes saving possible again.
  s_unreadable_path.clear();
  const std::string p = path_of(path);
  std::string text;
  const BindFileState state = bind_file_read(p, &text);
  if (state == BindFileState::kUnreadable) s_unreadable_path = p;
  for_each_line(text, [](std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A "#" marks a comment only in the first column.
    if (!line.empty() && line[0] != '#') read_line(line);
  });
  s_init = 1;
}

void bui_n64_binds_get(const char* path, int device, int input, int binding, int* kind, int* value) {
  // The outputs are filled before the range check, so a bad index reports an unbound slot and does
  // not trigger a load.
  if (kind) *kind = 0;
  if (value) *value = -1;
  if (!in_range(device, input, binding)) return;
  ensure_loaded(path);
  if (kind) *kind = s_binds[device][input][binding].kind;
  if (value) *value = s_binds[device][input][binding].value;
}

int bui_n64_binds_set(const char* path, int device, int input, int binding, int kind, int value) {
  if (!in_range(device, input, binding)) return 0;
  // Needed before the store: the save writes the whole table, and an unloaded one would replace
  // the user's other bindings.
  ensure_loaded(path);
  s_binds[device][input][binding] = {kind, value};
  return save_file(path_of(path));
}

int bui_n64_binds_reset_device(const char* path, int device) {
  if (device < 0 || device >= kDevices) return 0;
  ensure_loaded(path);
  reset_device(device);
  return save_file(path_of(path));
}

void bui_n64_binds_label(int kind, int value, char* out, size_t size) {
  static const char* const kButtons[] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                         "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char* const kAxisPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kAxisMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  if (!out || size == 0) return;
  // A negative value turns into a huge unsigned number, so one upper bound covers both ends: -1
  // fails u < 15 and yields "Button". The bounds 15 and 6 must follow the lengths of the name
  // tables.
  const unsigned u = static_cast<unsigned>(value);
  switch (kind) {
    case 1: {
      if (const char* name = key_code_sdl_name(value)) {
        std::snprintf(out, size, "%s", name);
      } else {
        std::snprintf(out, size, "Key %d", value);
      }
      break;
    }
    case 2: std::snprintf(out, size, "%s", u < 15 ? kButtons[u] : "Button"); break;
    case 3: std::snprintf(out, size, "%s", u < 6 ? kAxisPlus[u] : "Axis+"); break;
    case 4: std::snprintf(out, size, "%s", u < 6 ? kAxisMinus[u] : "Axis-"); break;
    case 5: std::snprintf(out, size, "Btn %d", value); break;
    case 6: std::snprintf(out, size, "Axis %d+", value); break;
    case 7: std::snprintf(out, size, "Axis %d-", value); break;
    // These three bytes are the UTF-8 form of an em dash, shown for kind 0 and for unknown kinds.
    default: std::snprintf(out, size, "\xE2\x80\x94"); break;
  }
}

void bui_n64_binds_reset_for_tests(void) { s_init = 0; }

}  // extern "C"
