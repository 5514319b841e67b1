// settings.toml text: the flagged values of a UserSettings in a fixed order
// of tables and keys, under a two-line comment header.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "config/config_values.h"
#include "config/user_settings.h"
#include "platform/fileio.h"

namespace PSXBrenmarkV4 {
namespace {

// Builds the file's text in out_ by appending, so lines come out in call order. Each key is passed
// with its own padding and "= ", which keeps the columns aligned and lets key_line add the value
// straight after it. table_ remembers the table being written, only so that a text left out can be
// named with it.
class Writer {
 public:
  // left_out is borrowed and may be null; a text that is not UTF-8 is then dropped without being
  // named.
  explicit Writer(std::vector<std::string>* left_out) : left_out_(left_out) {}
  void line(const char* text) {
    out_ += text;
    out_ += '\n';
  }
  void integer(const char* key, int64_t v) { key_line(key, std::to_string(v)); }
  void boolean(const char* key, bool v) { key_line(key, v ? "true" : "false"); }
  void name(const char* key, const char* v) { key_line(key, quoted(v)); }
  // A text that is not UTF-8 would make the whole file unreadable: it is
  // left out (and named) instead.
  void text(const char* key, const std::string& v) {
    // On a bad text, utf8 has already recorded the key by the time it returns false, so nothing
    // more is done here.
    if (utf8(key, v)) key_line(key, quoted(v));
  }
  // The generic form separates folders with forward slashes, which need no escaping in a TOML
  // basic string. The result passes the same UTF-8 check as other texts.
  void path(const char* key, const std::filesystem::path& v) { text(key, v.generic_string()); }
  // Six significant digits; ".0" keeps a whole number a TOML float.
  void floating(const char* key, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    std::string s = buf;
    // 1.0 prints as "1" and becomes "1.0"; 0.25 has its point already, and 1e+06 has its exponent.
    // The 'n' catches "nan" and "inf", which ".0" would spoil.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    key_line(key, s);
  }
  // Starts a table without a blank line before it, for the first one, as the caller has already
  // written that line. Later tables go through table().
  void header(const char* name) {
    line(name);
    table_ = name;
  }
  void table(const char* name) {
    out_ += '\n';
    header(name);
  }
  // Moves the text out, so call it once, as the last use of the writer.
  std::string take() { return std::move(out_); }

 private:
  void key_line(const char* key, const std::string& value) {
    out_ += key;
    out_ += value;
    out_ += '\n';
  }
  // A TOML basic string.
  static std::string quoted(const std::string& v) {
    std::string q = "\"";
    // The bytes must be unsigned: as signed chars, the bytes of a multi-byte UTF-8 character would
    // be negative, pass the c < 0x20 test and be escaped one by one.
    for (unsigned char c : v) {
      switch (c) {
        case '"': q += "\\\""; break;
        case '\\': q += "\\\\"; break;
        case '\b': q += "\\b"; break;
        case '\t': q += "\\t"; break;
        case '\n': q += "\\n"; break;
        case '\f': q += "\\f"; break;
        case '\r': q += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            q += esc;
          } else {
            q += static_cast<char>(c);
          }
      }
    }
    q += '"';
    return q;
  }
  bool utf8(const char* key, const std::string& v) {
    if (valid_utf8(v)) return true;
    if (left_out_) {
      std::string name(key);
      // Cuts the padding and the equals sign: "lobby_url = " becomes "lobby_url", reported as
      // "[netplay] lobby_url". A key needs a space or '=' in it, since erase throws when the
      // search finds neither.
      name.erase(name.find_first_of(" ="));
      left_out_->push_back(table_ + " " + name);
    }
    return false;
  }
  std::string out_;
  std::string table_;
  std::vector<std::string>* left_out_;
};

// In these name functions the last branch takes whatever value is not tested for, so an unexpected
// number still gives a valid name: renderer 7 is written as "software", FMV filter 7 as "bicubic".
const char* renderer_name(int v) { return v == 1 ? "opengl" : v == 2 ? "vulkan" : "software"; }
const char* texfilter_name(int v) { return v == 0 ? "nearest" : "bilinear"; }
const char* fmv_filter_name(int v) {
  return v == 0 ? "nearest" : v == 1 ? "bilinear" : v == 2 ? "sharp" : "bicubic";
}
const char* crt_name(int v) { return v == 1 ? "crt" : v == 2 ? "composite" : v == 3 ? "trinitron" : "raw"; }
// The sign decides: -1 gives "adaptive", 0 "immediate", and 1 or 2 both "on".
const char* vsync_name(int v) { return v == 0 ? "immediate" : v < 0 ? "adaptive" : "on"; }

// The [video] header is written even when no flag is set. A value without its flag gets no line,
// so that its default is not pinned in the file.
void write_video(Writer& w, const UserSettings& s) {
  w.header("[video]");
  if (s.has_renderer) w.name("renderer          = ", renderer_name(s.renderer));
  if (s.has_supersampling) w.integer("supersampling     = ", s.supersampling);
  if (s.has_window_width) w.integer("window_width      = ", s.window_width);
  if (s.has_antialiasing) w.boolean("antialiasing      = ", s.antialiasing);
  if (s.has_texture_filtering) w.name("texture_filtering = ", texfilter_name(s.texture_filtering));
  if (s.has_fmv_filter) w.name("fmv_filter        = ", fmv_filter_name(s.fmv_filter));
  if (s.has_geometry_correction) w.boolean("geometry_correction   = ", s.geometry_correction);
  if (s.has_perspective_texturing) w.boolean("perspective_texturing = ", s.perspective_texturing);
  if (s.has_crt_filter) w.name("crt_filter        = ", crt_name(s.crt_filter));
  if (s.has_scanlines) w.boolean("scanlines         = ", s.scanlines);
  if (s.has_scanline_strength) w.floating("scanline_strength = ", s.scanline_strength);
  if (s.has_auto_skip_fmv) w.boolean("auto_skip_fmv     = ", s.auto_skip_fmv);
  if (s.has_fast_boot) w.boolean("fast_boot         = ", s.fast_boot);
  if (s.has_bios_hle) w.boolean("bios_hle          = ", s.bios_hle);
  if (s.has_fullscreen) w.integer("fullscreen        = ", s.fullscreen);
  if (s.has_low_latency_input) w.boolean("low_latency_input = ", s.low_latency_input);
  if (s.has_vsync) w.name("vsync             = ", vsync_name(s.vsync));
  if (s.has_frame_interpolation) w.boolean("frame_interpolation = ", s.frame_interpolation);
  if (s.has_frame_interpolation_fps) w.integer("frame_interpolation_fps = ", s.frame_interpolation_fps);
  // 16 and 9 are written as the quoted text "16:9". Digits and a colon always pass the UTF-8
  // check.
  if (s.has_aspect_ratio)
    w.text("aspect_ratio      = ", std::to_string(s.aspect_num) + ":" + std::to_string(s.aspect_den));
  if (s.has_adaptive_view) w.boolean("adaptive_view     = ", s.adaptive_view);
  if (s.has_rewind) w.boolean("rewind            = ", s.rewind);
  if (s.has_rewind_depth) w.integer("rewind_depth      = ", s.rewind_depth);
  if (s.has_rewind_interval) w.integer("rewind_interval   = ", s.rewind_interval);
}

void write_controller(Writer& w, const UserSettings& s) {
  // Gathers the flags of all the keys below, so that the table appears only when it will hold
  // something. A new key needs its flag here too, or it is lost when set alone.
  bool any = s.has_deadzone || s.has_multitap || s.has_multitap_analog;
  for (int p = 0; p < kUserSettingsPlayers; ++p)
    any = any || s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
  if (!any) return;
  w.table("[controller]");
  for (int p = 0; p < kUserSettingsPlayers; ++p) {
    // The joined key is a temporary that lives until the call returns, so its c_str() stays valid
    // for as long as text() needs it.
    if (s.has_pad_device[p]) w.text((std::string(kDevKeys[p]) + " = ").c_str(), s.pad_device[p]);
    if (s.has_pad_mode[p])
      w.name((std::string(kModeKeys[p]) + "   = ").c_str(), s.pad_mode[p] == 2 ? "digital" : "analog");
    if (s.has_pad_deadzone[p]) w.integer((std::string(kDzKeys[p]) + " = ").c_str(), s.pad_deadzone[p]);
  }
  if (s.has_multitap) w.boolean("multitap  = ", s.multitap);
  if (s.has_multitap_analog) w.boolean("multitap_analog = ", s.multitap_analog);
  // Older readers know one dead zone only: player 1's stands for it.
  if (s.has_deadzone || s.has_pad_deadzone[0])
    w.integer("deadzone  = ", s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
}

}  // namespace

// Names of texts left out are appended to left_out in file order; entries already there stay.
std::string user_settings_text(const UserSettings& s, std::vector<std::string>* left_out) {
  Writer w(left_out);
  w.line("# psxbrenmark user settings - written by the launcher. Safe to hand-edit.");
  w.line("# Overrides the bundled game.toml; the command line overrides this file.");
  w.line("");
  write_video(w, s);

  w.table("[audio]");
  if (s.has_frequency) w.integer("frequency = ", s.frequency);
  if (s.has_spu_hq) w.boolean("spu_hq = ", s.spu_hq);

  // The condition repeats the flag of each key in the table. A key added below but not here would
  // go unwritten when it is the only one set.
  if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad ||
      s.has_fast_forward_toggle_pad) {
    w.table("[hotkeys]");
    if (s.has_rewind_pad) w.integer("rewind_pad = ", s.rewind_pad);
    if (s.has_save_state_menu_pad) w.integer("save_state_menu_pad = ", s.save_state_menu_pad);
    if (s.has_fast_forward_pad) w.integer("fast_forward_pad = ", s.fast_forward_pad);
    if (s.has_fast_forward_toggle_pad) w.integer("fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
  }
  if (s.has_skip_launcher) {
    w.table("[launcher]");
    w.boolean("skip_launcher = ", s.skip_launcher);
  }
  // An empty player name or lobby address counts as not set, so two empty ones leave out the whole
  // table. Other texts, such as the language, are written as "" when empty.
  const bool name = s.has_player_name && !s.player_name.empty();
  const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
  if (name || lobby) {
    w.table("[netplay]");
    if (name) w.text("player_name = ", s.player_name);
    if (lobby) w.text("lobby_url = ", s.lobby_url);
  }
  // The header comes before the path is checked, so a path that is not UTF-8 leaves an empty
  // [bios] table.
  if (s.has_bios_path) {
    w.table("[bios]");
    w.path("path = ", s.bios_path);
  }
  if (s.has_disc_path || s.has_disc_selected) {
    w.table("[disc]");
    if (s.has_disc_path) w.path("path = ", s.disc_path);
    if (s.has_disc_selected) w.integer("selected = ", s.disc_selected);
  }
  if (s.has_memcard_dir || s.has_memcard_card1 || s.has_memcard_card2 || s.has_memcard_enable1 ||
      s.has_memcard_enable2) {
    w.table("[memcard]");
    if (s.has_memcard_dir) w.path("dir     = ", s.memcard_dir);
    if (s.has_memcard_card1) w.path("card1   = ", s.memcard_card1);
    if (s.has_memcard_card2) w.path("card2   = ", s.memcard_card2);
    if (s.has_memcard_enable1) w.boolean("enable1 = ", s.memcard_enable1);
    if (s.has_memcard_enable2) w.boolean("enable2 = ", s.memcard_enable2);
  }
  write_controller(w, s);
  if (s.has_language) {
    w.table("[localization]");
    w.text("language = ", s.language);
  }
  if (s.has_tessaly_mode || s.has_tessaly_extra_early || s.has_tessaly_extra_late) {
    w.table("[tessaly_timing]");
    if (s.has_tessaly_mode) w.text("mode = ", s.tessaly_mode);
    if (s.has_tessaly_extra_early) w.integer("extra_early = ", s.tessaly_extra_early);
    if (s.has_tessaly_extra_late) w.integer("extra_late = ", s.tessaly_extra_late);
  }
  return w.take();
}

// The text is built before the write starts, so left_out is filled even when the write fails and
// false is returned.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings,
                        std::vector<std::string>* left_out, std::string* error) {
  // A bare file name has no parent, and there is no directory to create.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows at the write
  }
  // A file the player made read-only keeps its comments and pinned values.
  return platform::write_file_atomic(path.string(), user_settings_text(settings, left_out), error,
                                     platform::kWriteRefuseUnwritable);
}

}  // namespace PSXBrenmarkV4
