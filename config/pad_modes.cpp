/*
 * Turns pad mode names and "W:H" ratio texts into numbers, and a mode back into its name. The two
 * name readers ignore ASCII case and give unknown names the caller's fallback; they part only at
 * "hybrid". No state is kept, so the functions can be called in any order.
 */
#include "config/pad_modes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "config/config_values.h"

namespace PSXBrenmarkV4 {
namespace {

// Base-10 int that must use up the whole text (leading blanks and a sign allowed).
bool whole_int(std::string_view part, int* out) {
  // The copy supplies the terminating NUL that strtol needs and a string_view need not have.
  const std::string s(part);
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  // The end test refuses trailing characters, as in "9x".
  if (end == s.c_str() || end != s.c_str() + s.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int pad_mode_from_string(std::string_view text, int fallback) {
  const std::string name = ascii_lower(text);
  if (name == "digital") return kPadModeDigital;
  if (name == "hybrid")
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
        "not a game.toml value. Use \"analog\" or \"digital\" here.");
  if (name == "analog") return kPadModeAnalog;
  return fallback;
}

int pad_mode_from_settings_string(std::string_view text, int fallback) {
  const std::string name = ascii_lower(text);
  if (name == "digital") return kPadModeDigital;
  if (name == "hybrid" || name == "analog") return kPadModeAnalog;
  return fallback;
}

const char* pad_mode_to_string(int mode) { return mode == kPadModeDigital ? "digital" : "analog"; }

bool parse_aspect_ratio(std::string_view text, int32_t* out_num, int32_t* out_den) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  int w = 0, h = 0;
  if (!whole_int(text.substr(0, colon), &w) || !whole_int(text.substr(colon + 1), &h)) return false;
  // These bounds also keep the products below small.
  if (w < 1 || w > 99 || h < 1 || h > 99) return false;
  // Cross-multiplied, so nothing is rounded: 16:9 gives 48 >= 36 and 144 <= 288 and passes; 5:4
  // gives 15 < 16 and fails.
  if (3 * w < 4 * h || 9 * w > 32 * h) return false;
  *out_num = w;
  *out_den = h;
  return true;
}

}  // namespace PSXBrenmarkV4
