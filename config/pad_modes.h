// Pad mode names (1 analog, 2 digital) and the "W:H" aspect-ratio text.
#ifndef CONFIG_PAD_MODES_H
#define CONFIG_PAD_MODES_H

#include <cstdint>
#include <string_view>

namespace PSXBrenmarkV4 {

inline constexpr int kPadModeAnalog = 1;
inline constexpr int kPadModeDigital = 2;

// game.toml names; "hybrid" throws (it is a mod policy, not a file value).
int pad_mode_from_string(std::string_view text, int fallback);
// settings.toml names; "hybrid" reads as analog; never throws.
int pad_mode_from_settings_string(std::string_view text, int fallback);
const char* pad_mode_to_string(int mode);

// "16:9" -> 16, 9. Both terms 1..99, no narrower than 4:3, no wider than 32:9;
// writes nothing on failure.
bool parse_aspect_ratio(std::string_view text, int32_t* out_num, int32_t* out_den);

}  // namespace PSXBrenmarkV4

#endif
