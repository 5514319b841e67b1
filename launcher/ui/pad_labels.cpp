/*
 * Turns stored pad codes into short readable labels and checks raw joystick inputs against SDL's
 * controller mapping. A label is built in a fixed work buffer, with button names taken from SDL
 * and a few replaced, and is then cut to fit the caller's buffer. An empty work buffer means
 * unbound.
 */
#include "launcher/ui/pad_labels.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kWorkBytes = 96;
constexpr size_t kLabelMax = 47;  // characters a label keeps

// Appends text to work (kWorkBytes) while it holds fewer than 95 characters.
void append_capped(char* work, const char* text) {
  const size_t used = std::strlen(work);
  if (used >= kWorkBytes - 1) return;
  std::snprintf(work + used, kWorkBytes - used, "%s", text);
}

}  // namespace

void settings_pad_label(int code, char* out, size_t size) {
  if (!out || size == 0) return;
  char work[kWorkBytes] = {};
  if (code >= 1 && code <= 99) {
    std::snprintf(work, sizeof work, "%s", settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    // Two codes share an axis: 102 and 103 both give (code - 100) / 2 = 1, and the odd one is the
    // positive direction.
    const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>((code - 100) / 2));
    std::snprintf(work, sizeof work, "%s%c", name && name[0] ? name : "axis", (code & 1) ? '+' : '-');
  } else if (code >= 1000) {
    // 1003 leaves mask 3, so buttons 0 and 1 are joined with " + ". 1000 leaves an empty mask and
    // falls through to "(unbound)".
    const unsigned mask = static_cast<unsigned>(code - 1000);
    for (int i = 0; i < 32; ++i) {
      if (!(mask & (1u << i))) continue;
      if (work[0]) append_capped(work, " + ");
      append_capped(work, settings_pad_button_label(i));
    }
  }
  if (!work[0]) std::snprintf(work, sizeof work, "%s", "(unbound)");
  // One byte is kept for the terminator: size 10 allows 9 characters, size 100 still only 47.
  const size_t cap = size - 1 < kLabelMax ? size - 1 : kLabelMax;
  const size_t n = std::min(std::strlen(work), cap);
  std::memcpy(out, work, n);
  out[n] = '\0';
}

const char* settings_pad_button_label(int button) {
  static const struct {
    const char* sdl;
    const char* shown;
  } kRenames[] = {{"back", "select"},
                  {"leftstick", "l3"},
                  {"rightstick", "r3"},
                  {"leftshoulder", "l1"},
                  {"rightshoulder", "r1"}};
  const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
  if (!name || !name[0]) return "button";
  for (const auto& r : kRenames) {
    if (std::strcmp(name, r.sdl) == 0) return r.shown;
  }
  return name;
}

bool raw_input_is_mapped(SDL_JoystickID which, int kind, int index) {
  SDL_GameController* pad = SDL_GameControllerFromInstanceID(which);
  if (!pad) return false;
  const SDL_GameControllerBindType want = kind == 0 ? SDL_CONTROLLER_BINDTYPE_AXIS : SDL_CONTROLLER_BINDTYPE_BUTTON;
  auto matches = [&](const SDL_GameControllerButtonBind& b) {
    // The bind's value is a union, so its type must match before the number is read; hat binds and
    // unbound entries never match.
    if (b.bindType != want) return false;
    return (want == SDL_CONTROLLER_BINDTYPE_AXIS ? b.value.axis : b.value.button) == index;
  };
  // Both loops run for either kind, since a mapping may bind a raw axis to a button or a raw
  // button to an axis such as a trigger.
  for (int b = 0; b <= 20; ++b) {
    if (matches(SDL_GameControllerGetBindForButton(pad, static_cast<SDL_GameControllerButton>(b)))) return true;
  }
  for (int a = 0; a <= 5; ++a) {
    if (matches(SDL_GameControllerGetBindForAxis(pad, static_cast<SDL_GameControllerAxis>(a)))) return true;
  }
  return false;
}
