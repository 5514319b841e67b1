/*
 * Turns a settings file into a UserSettings record: the defaults, overlaid with the keys that pass
 * their checks. load_user_settings parses the whole document first, then its visit step hands the
 * tables it finds to a reader, which pulls typed values through Table and stores them with the set
 * helpers. Those helpers write a value and raise its flag together, so a rejected key leaves both
 * as they were. Integers stay 64-bit until a range test or a clamp has made them fit int32. The
 * tables fill separate fields, so their order is free, but inside [controller] the order of the
 * reads decides which key wins.
 */
#include "config/user_settings.h"

#include <toml.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "config/pad_modes.h"
#include "config/toml_read.h"

namespace PSXBrenmarkV4 {

// The extern declarations in the header give these const arrays external linkage; without them
// each would be private to this source file.
const char* const kDevKeys[kUserSettingsPlayers] = {"p1_device", "p2_device", "p3_device",
                                                    "p4_device", "p5_device"};
const char* const kModeKeys[kUserSettingsPlayers] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode",
                                                     "p5_mode"};
const char* const kDzKeys[kUserSettingsPlayers] = {"p1_deadzone", "p2_deadzone", "p3_deadzone",
                                                   "p4_deadzone", "p5_deadzone"};
const char* const kAnalogKeys[kUserSettingsPlayers] = {"p1_analog", "p2_analog", "p3_analog",
                                                       "p4_analog", "p5_analog"};

namespace {

// One table of the file; every getter answers nothing for an absent key or
// a value of another TOML type, so such keys are skipped.
class Table {
 public:
  // Keeps a bare pointer, so the parsed document must outlive the Table, and the value must
  // already be known to be a TOML table, because find() calls as_table() on it.
  explicit Table(const toml::value* t) : t_(t) {}

  std::optional<bool> boolean(const char* key) const {
    const toml::value* v = find(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->as_boolean();
  }
  std::optional<int64_t> integer(const char* key) const {
    const toml::value* v = find(key);
    if (!v || !v->is_integer()) return std::nullopt;
    return static_cast<int64_t>(v->as_integer());
  }
  // TOML keeps integers and floats apart and nothing converts here: 1.0 is accepted, while a plain
  // 1 counts as absent.
  std::optional<double> floating(const char* key) const {
    const toml::value* v = find(key);
    if (!v || !v->is_floating()) return std::nullopt;
    return static_cast<double>(v->as_floating());
  }
  std::optional<std::string> string(const char* key) const {
    const toml::value* v = find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string().str;
  }
  // Treats "" like a missing key, so an emptied entry leaves the default and its flag alone.
  std::optional<std::string> nonempty_string(const char* key) const {
    std::optional<std::string> s = string(key);
    if (s && s->empty()) return std::nullopt;
    return s;
  }

 private:
  const toml::value* find(const char* key) const {
    const toml::table& t = t_->as_table();
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
  }
  const toml::value* t_;
};

// Held as int64_t so that std::clamp, which needs one type for all its arguments, can take them
// beside a 64-bit value.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// A 32-bit row: a value outside int32 is out of range, never its low bits.
std::optional<int32_t> int32_value(std::optional<int64_t> v) {
  // The test comes before the cast: 4294967297 would otherwise narrow to 1 and pass for a real
  // setting.
  if (!v || *v < kInt32Min || *v > kInt32Max) return std::nullopt;
  return static_cast<int32_t>(*v);
}
// Saturates where int32_value rejects. It suits settings that are then moved to the nearest
// allowed value, since a huge number should end at the top of the list and not wrap around.
int32_t clamp_int32(int64_t v) { return static_cast<int32_t>(std::clamp(v, kInt32Min, kInt32Max)); }

// Nearest candidate; a tie goes to the smaller (candidates ascending).
template <size_t N>
int32_t snap(int32_t value, const int32_t (&candidates)[N]) {
  int32_t best = candidates[0];
  // Distances are taken in 64 bits because subtracting a candidate from the lowest int32 would
  // overflow 32 bits.
  int64_t best_distance = std::llabs(static_cast<int64_t>(value) - best);
  for (size_t i = 1; i < N; ++i) {
    int64_t d = std::llabs(static_cast<int64_t>(value) - candidates[i]);
    // The strict comparison is what settles ties: for 75 among 50, 100, 150 and 200, both 50 and
    // 100 are 25 away, and 50, seen first, stays.
    if (d < best_distance) {
      best = candidates[i];
      best_distance = d;
    }
  }
  return best;
}

// An empty optional changes nothing, so a getter's "absent or wrong type" passes straight through
// and the default survives unflagged.
template <typename T>
void set(bool& flag, T& value, const std::optional<T>& v) {
  if (!v) return;
  value = *v;
  flag = true;
}

// "name" -> code from a fixed list, exact text.
struct Name {
  const char* text;
  int32_t code;
};
// Text that matches no name is dropped without a flag, and case counts: "OpenGL" does not select
// "opengl". Several names may share one code.
template <size_t N>
void set_named(bool& flag, int32_t& value, const std::optional<std::string>& text, const Name (&names)[N]) {
  if (!text) return;
  for (const Name& n : names) {
    if (*text == n.text) {
      value = n.code;
      flag = true;
      return;
    }
  }
}

// Skips a value outside lo..hi instead of clamping it: a supersampling of 5 leaves the default 1
// unflagged. Both bounds must themselves fit int32, since the cast relies on them.
void set_in_range(bool& flag, int32_t& value, std::optional<int64_t> v, int64_t lo, int64_t hi) {
  if (!v || *v < lo || *v > hi) return;
  value = static_cast<int32_t>(*v);
  flag = true;
}

// Stores the path as written; a relative one is not resolved here.
void set_path(bool& flag, std::filesystem::path& value, const std::optional<std::string>& v) {
  if (!v) return;
  value = std::filesystem::path(*v);
  flag = true;
}

// Bad values meet different fates here: most are skipped, while scanline_strength is clamped,
// fullscreen falls back to 0, and the two rewind numbers snap to a list. The last three groups
// still raise their flags.
void read_video(const Table& t, UserSettings& s) {
  static const Name kRenderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
  static const Name kTexFilters[] = {{"nearest", 0}, {"bilinear", 1}};
  static const Name kFmvFilters[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
  static const Name kCrtFilters[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
  static const Name kVsync[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};
  static const int32_t kDepths[] = {50, 100, 150, 200};
  // 30 is the launcher's longest interval, so the file it writes reads back.
  static const int32_t kIntervals[] = {1, 4, 8, 12, 15, 30};

  set_named(s.has_renderer, s.renderer, t.string("renderer"), kRenderers);
  set_in_range(s.has_supersampling, s.supersampling, t.integer("supersampling"), 1, 4);
  set_in_range(s.has_window_width, s.window_width, t.integer("window_width"), 640, 3840);
  set(s.has_antialiasing, s.antialiasing, t.boolean("antialiasing"));
  set_named(s.has_texture_filtering, s.texture_filtering, t.string("texture_filtering"), kTexFilters);
  set_named(s.has_fmv_filter, s.fmv_filter, t.string("fmv_filter"), kFmvFilters);
  set(s.has_geometry_correction, s.geometry_correction, t.boolean("geometry_correction"));
  set(s.has_perspective_texturing, s.perspective_texturing, t.boolean("perspective_texturing"));
  set_named(s.has_crt_filter, s.crt_filter, t.string("crt_filter"), kCrtFilters);
  set(s.has_scanlines, s.scanlines, t.boolean("scanlines"));
  if (std::optional<double> v = t.floating("scanline_strength")) {
    // A NaN would pass any clamp; it counts as 0.0.
    s.scanline_strength = std::isnan(*v) ? 0.0 : std::clamp(*v, 0.0, 1.0);
    s.has_scanline_strength = true;
  }
  set(s.has_auto_skip_fmv, s.auto_skip_fmv, t.boolean("auto_skip_fmv"));
  set(s.has_turbo_loads, s.turbo_loads, t.boolean("turbo_loads"));
  set(s.has_fast_boot, s.fast_boot, t.boolean("fast_boot"));
  set(s.has_bios_hle, s.bios_hle, t.boolean("bios_hle"));
  // Accepts a number or a boolean. An integer outside 0..2 is stored as 0 and flagged, so it still
  // counts as a setting; true becomes 1, and exclusive mode can be asked for only by the number 2.
  if (std::optional<int64_t> v = t.integer("fullscreen")) {
    s.fullscreen = (*v >= 0 && *v <= 2) ? static_cast<int32_t>(*v) : 0;
    s.has_fullscreen = true;
  } else if (std::optional<bool> b = t.boolean("fullscreen")) {
    s.fullscreen = *b ? 1 : 0;
    s.has_fullscreen = true;
  }
  set(s.has_low_latency_input, s.low_latency_input, t.boolean("low_latency_input"));
  set_named(s.has_vsync, s.vsync, t.string("vsync"), kVsync);
  set(s.has_frame_interpolation, s.frame_interpolation, t.boolean("frame_interpolation"));
  // Zero is let through beside rates from 90 up; anything between, such as 60, is skipped, as are
  // negative numbers.
  if (std::optional<int32_t> v = int32_value(t.integer("frame_interpolation_fps"));
      v && (*v == 0 || *v >= 90)) {
    s.frame_interpolation_fps = *v;
    s.has_frame_interpolation_fps = true;
  }
  // The parser writes the two numbers itself through the pointers, so the flag depends on its
  // return value.
  if (std::optional<std::string> v = t.string("aspect_ratio");
      v && parse_aspect_ratio(*v, &s.aspect_num, &s.aspect_den))
    s.has_aspect_ratio = true;
  set(s.has_adaptive_view, s.adaptive_view, t.boolean("adaptive_view"));
  set(s.has_rewind, s.rewind, t.boolean("rewind"));
  // Any integer gives a usable depth: 1000 becomes 200, and -5 becomes 50.
  if (std::optional<int64_t> v = t.integer("rewind_depth")) {
    s.rewind_depth = snap(clamp_int32(*v), kDepths);
    s.has_rewind_depth = true;
  }
  // Same snapping on uneven steps: 20 gives 15 (5 away, against 10 for 30), and 10, equally far
  // from 8 and 12, gives 8.
  if (std::optional<int64_t> v = t.integer("rewind_interval")) {
    s.rewind_interval = snap(clamp_int32(*v), kIntervals);
    s.has_rewind_interval = true;
  }
}

void read_audio(const Table& t, UserSettings& s) {
  // Rates must match exactly and are not snapped: 22050 is skipped and the default stays.
  if (std::optional<int32_t> v = int32_value(t.integer("frequency"));
      v && (*v == 32000 || *v == 32040 || *v == 44100 || *v == 48000)) {
    s.frequency = *v;
    s.has_frequency = true;
  }
  set(s.has_spu_hq, s.spu_hq, t.boolean("spu_hq"));
}

void read_hotkeys(const Table& t, UserSettings& s) {
  set_in_range(s.has_rewind_pad, s.rewind_pad, t.integer("rewind_pad"), 0, kMaxPadHotkeyCode);
  set_in_range(s.has_save_state_menu_pad, s.save_state_menu_pad, t.integer("save_state_menu_pad"), 0,
               kMaxPadHotkeyCode);
  set_in_range(s.has_fast_forward_pad, s.fast_forward_pad, t.integer("fast_forward_pad"), 0,
               kMaxPadHotkeyCode);
  set_in_range(s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad,
               t.integer("fast_forward_toggle_pad"), 0, kMaxPadHotkeyCode);
}

void read_disc(const Table& t, UserSettings& s) {
  set_path(s.has_disc_path, s.disc_path, t.nonempty_string("path"));
  // Zero and negative numbers become 1, and the flag is raised for any integer.
  if (std::optional<int64_t> v = t.integer("selected")) {
    s.disc_selected = std::max(clamp_int32(*v), 1);
    s.has_disc_selected = true;
  }
}

void read_memcard(const Table& t, UserSettings& s) {
  set_path(s.has_memcard_dir, s.memcard_dir, t.nonempty_string("dir"));
  set_path(s.has_memcard_card1, s.memcard_card1, t.nonempty_string("card1"));
  set_path(s.has_memcard_card2, s.memcard_card2, t.nonempty_string("card2"));
  set(s.has_memcard_enable1, s.memcard_enable1, t.boolean("enable1"));
  set(s.has_memcard_enable2, s.memcard_enable2, t.boolean("enable2"));
}

// Unlike the named video settings, the mode is kept as its text and not as a code, so the list
// serves purely as a filter.
void read_tessaly(const Table& t, UserSettings& s) {
  static const char* const kModes[] = {"off", "easy", "stock", "medium", "custom", "permissive"};
  if (std::optional<std::string> v = t.string("mode")) {
    for (const char* m : kModes) {
      if (*v == m) {
        s.tessaly_mode = *v;
        s.has_tessaly_mode = true;
      }
    }
  }
  set_in_range(s.has_tessaly_extra_early, s.tessaly_extra_early, t.integer("extra_early"), 0, 60);
  set_in_range(s.has_tessaly_extra_late, s.tessaly_extra_late, t.integer("extra_late"), 0, 60);
}

void read_controller(const Table& t, UserSettings& s) {
  for (int p = 0; p < kUserSettingsPlayers; ++p) {
    if (std::optional<std::string> v = t.nonempty_string(kDevKeys[p])) {
      s.pad_device[p] = *v;
      s.has_pad_device[p] = true;
    }
    // The boolean key is read before the mode string, so when a player has both, the string's
    // result replaces this one. Swapping the two blocks would let the older key win.
    if (std::optional<bool> v = t.boolean(kAnalogKeys[p])) {
      s.pad_mode[p] = *v ? kPadModeAnalog : kPadModeDigital;
      s.has_pad_mode[p] = true;
    }
    if (std::optional<std::string> v = t.string(kModeKeys[p])) {
      // Any string raises the flag, whatever it says; the mode stored is the helper's answer, with
      // analog passed as its second argument.
      s.pad_mode[p] = pad_mode_from_settings_string(*v, kPadModeAnalog);
      s.has_pad_mode[p] = true;
    }
    set_in_range(s.has_pad_deadzone[p], s.pad_deadzone[p], t.integer(kDzKeys[p]), 0, 32767);
  }
  set(s.has_multitap, s.multitap, t.boolean("multitap"));
  set(s.has_multitap_analog, s.multitap_analog, t.boolean("multitap_analog"));
  set_in_range(s.has_deadzone, s.deadzone, t.integer("deadzone"), 0, 32767);
  // Must follow the player loop, which settles who has a dead zone of their own. With deadzone =
  // 5000 and p2_deadzone = 1000, player 2 keeps 1000 and the other four get 5000. A player key
  // that was rejected counts as missing and takes the shared value too.
  if (s.has_deadzone) {
    for (int p = 0; p < kUserSettingsPlayers; ++p) {
      if (s.has_pad_deadzone[p]) continue;
      s.pad_deadzone[p] = s.deadzone;
      s.has_pad_deadzone[p] = true;
    }
  }
}

}  // namespace

UserSettings load_user_settings(const std::filesystem::path& path, std::string* error) {
  UserSettings s;
  if (path.empty()) return s;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // A status error ends like a missing file: defaults, parse_failed still false, and *error
  // untouched.
  if (ec || !std::filesystem::exists(st)) return s;

  toml::value doc;
  try {
    // Regular files only: a FIFO or a folder at the path is unreadable here.
    doc = cfg::read_toml_file(path);
  } catch (const std::exception& e) {
    // No table has been visited yet, so the settings returned beside this flag are pure defaults,
    // not a half-read mix.
    s.parse_failed = true;
    if (error) *error = e.what();
    return s;
  }

  // A table name holding something else than a table is skipped.
  auto visit = [&](const char* name, void (*reader)(const Table&, UserSettings&)) {
    // The reader is a plain function pointer, so the lambdas passed below cannot capture; they
    // reach the settings through their second parameter. The Table points into doc, which outlives
    // these calls.
    const toml::table& root = doc.as_table();
    auto it = root.find(name);
    // A file with disc = "x" at the top level loses just its disc settings; the remaining tables
    // are still read.
    if (it == root.end() || !it->second.is_table()) return;
    reader(Table(&it->second), s);
  };
  visit("video", read_video);
  visit("audio", read_audio);
  visit("hotkeys", read_hotkeys);
  visit("launcher", [](const Table& t, UserSettings& u) {
    set(u.has_skip_launcher, u.skip_launcher, t.boolean("skip_launcher"));
  });
  visit("netplay", [](const Table& t, UserSettings& u) {
    set(u.has_player_name, u.player_name, t.nonempty_string("player_name"));
    set(u.has_lobby_url, u.lobby_url, t.nonempty_string("lobby_url"));
  });
  visit("bios", [](const Table& t, UserSettings& u) {
    set_path(u.has_bios_path, u.bios_path, t.nonempty_string("path"));
  });
  visit("disc", read_disc);
  visit("memcard", read_memcard);
  visit("localization", [](const Table& t, UserSettings& u) {
    set(u.has_language, u.language, t.nonempty_string("language"));
  });
  visit("tessaly_timing", read_tessaly);
  visit("controller", read_controller);
  return s;
}

// Turns "  Keyboard\t" into "keyboard", and a text of blanks alone into "". Blanks inside a name
// are kept.
std::string normalize_launcher_device(const std::string& text) {
  static const char* const kBlanks = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  std::string out = text.substr(first, last - first + 1);
  // Compares against A..Z directly instead of using the locale, so the bytes of non-ASCII UTF-8
  // letters pass through unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace PSXBrenmarkV4
