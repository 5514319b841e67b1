/*
 * Fills a RuntimeConfig from the tables of game.toml. One reader per table writes into a single
 * object, which parse_runtime_block creates, passes along in a fixed order and returns. Where both
 * a general and a more specific key feed the same field, the later read wins, so the order of the
 * calls and of the reads is part of the behaviour. Numbers with a range are checked as 64-bit
 * values before they are narrowed. A bad value ends the parse by exception, so a half-filled
 * object does not reach the caller.
 */
#include "config/runtime_block.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "config/config_values.h"
#include "config/pad_modes.h"
#include "config/toml_read.h"
#include "platform/psx_log.h"

namespace PSXBrenmarkV4 {
namespace {

using cfg::fail;
using cfg::read;

// "default" is read after "language" into the same field, so it wins where both are given. The
// [runtime] table is read later and can replace the result once more.
void read_localization(const toml::value& loc, RuntimeConfig& rc) {
  read(loc, "language", rc.language);
  read(loc, "default", rc.language);
  if (!loc.contains("languages")) return;
  const toml::value& list = toml::find(loc, "languages");
  if (!list.is_array()) return;  // tolerated: anything else is ignored
  for (const toml::value& entry : list.as_array()) {
    entry.as_table();  // entries must be tables
    std::string code;
    // An entry without a usable code is skipped and does not fail the file.
    if (!read(entry, "code", code) || code.empty()) continue;
    // The code doubles as the label for an entry that gives none.
    std::string label = code;
    read(entry, "label", label);
    rc.languages.push_back({std::move(code), std::move(label)});
  }
}

// Builds one route and compares it with those accepted so far. The route is returned, not
// appended, so the caller must push it before reading the next one or duplicates go unnoticed.
RuntimeConfig::WarmCdRoute read_route(const toml::value& route, const std::string& label,
                                      const std::vector<RuntimeConfig::WarmCdRoute>& existing) {
  // Called only for its type check: a value that is not a table raises the library's error here.
  route.as_table();
  if (!route.contains("arm_lba") || !route.contains("lbas"))
    fail("{} arm_lba and lbas are required", label);
  RuntimeConfig::WarmCdRoute r;
  const int64_t arm = toml::find<int64_t>(route, "arm_lba");
  // Tested while still 64 bits wide; the upper bound is the largest int32_t, so the cast below
  // keeps the value.
  if (arm < 0 || arm > 0x7FFFFFFF) fail("{} arm_lba out of range: {}", label, arm);
  r.arm_lba = static_cast<int32_t>(arm);
  const auto lbas = toml::find<std::vector<int64_t>>(route, "lbas");
  // The lower limit matters for the code below too: front() in the duplicate test needs at least
  // one LBA in each route.
  if (lbas.empty() || lbas.size() > 64) fail("{} lbas must contain 1..64 entries", label);
  for (int64_t lba : lbas) {
    if (lba < 0 || lba > 0x7FFFFFFF) fail("{} LBA out of range: {}", label, lba);
    r.lbas.push_back(static_cast<int32_t>(lba));
  }
  // 32 stands when the route does not name a budget.
  int64_t budget = 32;
  read(route, "instant_max_per_frame", budget);
  if (budget < 1 || budget > 4096)
    fail("{} instant_max_per_frame out of range (1..4096): {}", label, budget);
  r.instant_max_per_frame = static_cast<int32_t>(budget);
  // Routes clash only when arm LBA and first LBA both agree: arm 100 with lbas [200, 300] clashes
  // with arm 100 and [200], but not with arm 100 and [300].
  for (const auto& other : existing) {
    if (other.arm_lba == r.arm_lba && other.lbas.front() == r.lbas.front())
      fail("{} duplicates route arm {} / first LBA {}", label, r.arm_lba, r.lbas.front());
  }
  return r;
}

// Judges the text alone and does not look at the file system. Both slash kinds count as separators
// on any host, so a given game.toml gets the same verdict everywhere. An empty text passes.
void check_persist_dir(const std::string& dir) {
  static constexpr const char* kField = "runtime.overlay_capture_persist_dir";
  // C file calls stop at a NUL, so the path opened could differ from the one checked here.
  if (dir.find('\0') != std::string::npos) fail("{} must not contain a NUL byte", kField);
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  bool absolute = false;
  // A drive prefix counts as absolute even without a slash after it: "C:saves" is refused like
  // "C:/saves".
  if (dir.size() > 1 && dir[1] == ':') {
    const char c = dir[0];
    absolute = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || slash(c);
  } else {
    absolute = !dir.empty() && slash(dir[0]);
  }
  if (absolute) fail("{} must be project-relative", kField);
  size_t start = 0;
  // Runs one step past the last character so that the final component is tested too. "a/../b"
  // splits into "a", ".." and "b" and is refused, although it would stay inside the project;
  // "a..b" is a single component and passes.
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || slash(dir[i])) {
      if (dir.compare(start, i - start, "..") == 0 && i - start == 2)
        fail("{} must stay inside the project", kField);
      start = i + 1;
    }
  }
}

// Takes the address either as a hex string or as a TOML integer and puts both through the same
// physical range check.
void read_overlay_region_floor(const toml::value& rt, RuntimeConfig& rc) {
  static constexpr const char* kRange =
      "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 "
      "prefix allowed): ";
  const toml::value& v = toml::find(rt, "overlay_region_floor");
  uint32_t floor = 0;
  if (v.is_string()) {
    floor = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
  } else {
    const int64_t i = toml::get<int64_t>(v);  // any other type: the library's integer error
    // The cast turns a negative integer into a huge unsigned one, so this single comparison
    // refuses negatives as well as values beyond 32 bits.
    if (static_cast<uint64_t>(i) > 0xFFFFFFFFull) fail("{}{}", kRange, i);
    floor = static_cast<uint32_t>(i);
  }
  // Drops the segment bits for the range check: 0x80098000 and 0xA0098000 both give 0x98000, which
  // is in range.
  const uint32_t phys = floor & 0x1FFFFFFFu;
  if (phys < 0x10000u || phys > 0x1FFFFFu) fail("{}0x{:08X}", kRange, floor);
  // Stored as written, with any segment prefix; users of the field must mask it themselves if they
  // need the physical address.
  rc.overlay_region_floor = floor;
  rc.has_overlay_region_floor = true;
}

void read_runtime(const toml::value& rt, const std::filesystem::path& project_root,
                  RuntimeConfig& rc) {
  read(rt, "language", rc.language);
  // Shared by the integer keys below; each value is checked in 64 bits and only then narrowed into
  // its field.
  int64_t n = 0;
  if (read(rt, "debug_port", n)) {
    if (n < 0 || n > 65535) fail("[runtime] debug_port out of range (0..65535): {}", n);
    rc.debug_port = static_cast<uint16_t>(n);
    rc.has_debug_port = true;
  }
  if (read(rt, "window_title", rc.window_title)) rc.has_window_title = true;
  if (read(rt, "controller", rc.controller)) {
    // Lower-cased before the comparison, so "DualShock" is accepted, and the stored name is in
    // lower case.
    rc.controller = ascii_lower(rc.controller);
    if (rc.controller != "digital" && rc.controller != "dualshock")
      fail("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller);
    rc.has_controller = true;
  }
  std::string text;
  if (read(rt, "memcard_dir", text)) {
    // A relative directory is placed under the project root; an absolute one replaces the root, as
    // joining paths with "/" does.
    rc.memcard_dir = cfg::resolve(project_root, text);
    rc.has_memcard_dir = true;
  }
  if (read(rt, "disc_speed", rc.disc_speed)) rc.has_disc_speed = true;
  if (read(rt, "instant_max_per_frame", n)) {
    if (n < 1 || n > 4096) fail("[runtime] instant_max_per_frame out of range (1..4096): {}", n);
    rc.instant_max_per_frame = static_cast<int32_t>(n);
    rc.has_instant_max_per_frame = true;
  }
  if (rt.contains("warm_cd_route")) {
    std::fprintf(stderr, PSX_LOG_PREFIX
                 "warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    // The single table goes in before the list, so a list entry that repeats it is refused as a
    // duplicate.
    rc.warm_cd_routes.push_back(
        read_route(toml::find(rt, "warm_cd_route"), "[runtime.warm_cd_route]", rc.warm_cd_routes));
  }
  if (rt.contains("warm_cd_routes")) {
    const toml::value& routes = toml::find(rt, "warm_cd_routes");
    if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > 16)
      fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    const auto& list = routes.as_array();
    // The index in the messages counts from 0, so "entry 1" is the second table in the file.
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
      rc.warm_cd_routes.push_back(read_route(
          list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i), rc.warm_cd_routes));
    }
  }
  read(rt, "fast_boot", rc.fast_boot);
  read(rt, "openbios", rc.openbios);
  read(rt, "bios_hle", rc.bios_hle);
  read(rt, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
  read(rt, "hle_scheduler", rc.hle_scheduler);
  read(rt, "overlay_cache", rc.overlay_cache);
  read(rt, "overlay_capture_history", rc.overlay_capture_history);
  // The field is already set when the check runs, but a refusal throws and the whole object is
  // dropped.
  if (read(rt, "overlay_capture_persist_dir", rc.overlay_capture_persist_dir))
    check_persist_dir(rc.overlay_capture_persist_dir);
  if (read(rt, "turbo_loads", rc.turbo_loads)) rc.has_turbo_loads = true;
  if (read(rt, "offer_turbo_loads", rc.offer_turbo_loads)) rc.has_offer_turbo_loads = true;
  read(rt, "turbo_audio_sink", rc.turbo_audio_sink);
  read(rt, "idle_skip", rc.idle_skip);
  // An empty command counts as not configured: the flag follows the text and not the mere presence
  // of the key. The tcc variant below works the same way.
  if (read(rt, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd))
    rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
  if (read(rt, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc))
    rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
  read(rt, "overlay_backend", rc.overlay_backend);
  if (rt.contains("overlay_region_floor")) read_overlay_region_floor(rt, rc);
  cfg::read_hex_list(rt, "overlay_native_block", "runtime.overlay_native_block",
                     rc.overlay_native_block);
}

void read_tessaly_timing(const toml::value& t, RuntimeConfig& rc) {
  // The flag records that the table exists, so even an empty [tessaly_timing] sets it.
  rc.has_tessaly_timing = true;
  // Only lower-cased; the name is not compared with a list of known modes here.
  if (read(t, "mode", rc.tessaly_mode)) rc.tessaly_mode = ascii_lower(rc.tessaly_mode);
  // Each key is paired with a pointer to its field, so both go through one range check.
  for (auto [key, field] : {std::pair{"extra_early", &rc.tessaly_extra_early},
                            std::pair{"extra_late", &rc.tessaly_extra_late}}) {
    int64_t n = 0;
    if (!read(t, key, n)) continue;
    if (n < 0 || n > 60) fail("[tessaly_timing] {} out of range (0..60): {}", key, n);
    *field = static_cast<int32_t>(n);
  }
}

// Index of `text` among `names`, or -1.
int name_index(const std::string& text, std::initializer_list<const char*> names) {
  // The position becomes the stored setting, so the order of names in each call is part of the
  // meaning: in {"software", "opengl", "vulkan"}, "vulkan" gives 2. Inserting a name in front
  // would renumber the rest. The comparison is case-sensitive.
  int i = 0;
  for (const char* name : names) {
    if (text == name) return i;
    ++i;
  }
  return -1;
}

// Keeps the bit pattern instead of checking the range, so a value written as unsigned fits:
// 0x80010000 becomes the negative int32_t with the same bits, and 0xFFFFFFFF becomes -1.
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The scratch variables n and s serve many keys and can still hold an earlier key's value, so they
// may be used only after their own read has succeeded.
void read_video(const toml::value& v, RuntimeConfig& rc) {
  int64_t n = 0;
  std::string s;
  if (read(v, "supersampling", n)) {
    if (n < 1 || n > 4) fail("[video] supersampling out of range (1..4): {}", n);
    rc.supersampling = static_cast<int32_t>(n);
  }
  if (read(v, "window_width", n)) {
    if (n < 640 || n > 7680) fail("[video] window_width out of range (640..7680): {}", n);
    rc.window_width = static_cast<int32_t>(n);
  }
  read(v, "antialiasing", rc.antialiasing);
  if (read(v, "texture_filtering", s)) {
    // The index is stored before it is tested; fail then throws, so the -1 for an unknown name
    // does not get out. The other name lists in this function follow the same pattern.
    rc.texture_filtering = name_index(s, {"nearest", "bilinear"});
    if (rc.texture_filtering < 0)
      fail("[video] texture_filtering must be \"nearest\" or \"bilinear\": {}", s);
  }
  if (read(v, "fmv_filter", s)) {
    rc.fmv_filter = name_index(s, {"nearest", "bilinear", "sharp", "bicubic"});
    if (rc.fmv_filter < 0)
      fail("[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}", s);
  }
  if (read(v, "renderer", s)) {
    rc.renderer = name_index(s, {"software", "opengl", "vulkan"});
    if (rc.renderer < 0)
      fail("[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", s);
  }
  read(v, "offer_vulkan", rc.offer_vulkan);
  read(v, "geometry_correction", rc.geometry_correction);
  read(v, "perspective_texturing", rc.perspective_texturing);
  read(v, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
  read(v, "pgxp_tolerance", rc.pgxp_tolerance);
  if (read(v, "crt_filter", s)) {
    rc.crt_filter = name_index(s, {"raw", "crt", "composite", "trinitron"});
    if (rc.crt_filter < 0)
      fail("[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}", s);
  }
  read(v, "scanlines", rc.scanlines);
  if (read(v, "scanline_strength", rc.scanline_strength)) {
    // A NaN would pass any clamp; it counts as 0.0.
    rc.scanline_strength = std::isnan(rc.scanline_strength) ? 0.0 : std::clamp(rc.scanline_strength, 0.0, 1.0);
  }
  read(v, "auto_skip_fmv", rc.auto_skip_fmv);
  read(v, "offer_skip_fmv", rc.offer_skip_fmv);
  if (read(v, "fmv_skip_total_table", n)) rc.fmv_skip_total_table = low32(n);
  if (read(v, "fmv_skip_movie_id", n)) rc.fmv_skip_movie_id = low32(n);
  if (read(v, "fmv_skip_end_total", n)) rc.fmv_skip_end_total = low32(n);
  read(v, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
  // Range-checked numbers are checked whole: beyond 32 bits they fail here
  // rather than pass as their low 32 bits.
  if (read(v, "fmv_skip_no_xa_hold", n)) {
    if (n < 4 || n > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    rc.fmv_skip_no_xa_hold = static_cast<int32_t>(n);
  }
  read(v, "low_latency_input", rc.low_latency_input);
  if (read(v, "vsync", s)) {
    // On and off have two spellings each. Adaptive is stored as -1, so the field has three states
    // and must not be tested as a plain flag.
    if (s == "on" || s == "vsync") rc.vsync = 1;
    else if (s == "off" || s == "immediate") rc.vsync = 0;
    else if (s == "adaptive") rc.vsync = -1;
    else fail("[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}", s);
  }
  read(v, "frame_interpolation", rc.frame_interpolation);
  if (read(v, "frame_interpolation_fps", n)) {
    // 0 passes, 1 to 89 are refused, and the upper bound keeps the cast below from changing the
    // value.
    if (n != 0 && (n < 90 || n > INT32_MAX)) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
    rc.frame_interpolation_fps = static_cast<int32_t>(n);
  }
  read(v, "offer_frame_interpolation", rc.offer_frame_interpolation);
  // The && keeps the parser from running on a leftover text when the key is absent.
  if (read(v, "aspect_ratio", s) && !parse_aspect_ratio(s, &rc.aspect_num, &rc.aspect_den))
    fail("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 "
         "(e.g. \"4:3\", \"16:9\"): {}",
         s);
}

void read_audio(const toml::value& a, RuntimeConfig& rc) {
  int64_t n = 0;
  if (read(a, "buffer_ms", n)) {
    if (n < 30 || n > 500) fail("[audio] buffer_ms out of range (30..500): {}", n);
    rc.audio_buffer_ms = static_cast<int32_t>(n);
  }
  read(a, "spu_hq", rc.spu_hq);
}

// Reads from general to specific and from the boolean keys to the mode names, each overwriting
// what came before. default_analog = false with p1_mode = "analog" gives pad 1 analog and pad 2
// digital. default_mode also comes after p1_analog and overrides it. Moving a read changes which
// key wins.
void read_controller(const toml::value& c, RuntimeConfig& rc) {
  bool flag = false;
  std::string s;
  auto analog_mode = [](bool analog) { return analog ? kPadModeAnalog : kPadModeDigital; };
  if (read(c, "default_analog", flag)) {
    rc.p1_pad_mode = rc.p2_pad_mode = analog_mode(flag);
    rc.has_pad_modes = true;
  }
  if (read(c, "p1_analog", flag)) {
    rc.p1_pad_mode = analog_mode(flag);
    rc.has_pad_modes = true;
  }
  if (read(c, "p2_analog", flag)) {
    rc.p2_pad_mode = analog_mode(flag);
    rc.has_pad_modes = true;
  }
  if (read(c, "default_mode", s)) {
    // An unknown name becomes analog without an error, while "hybrid" throws.
    rc.p1_pad_mode = rc.p2_pad_mode = pad_mode_from_string(s, kPadModeAnalog);
    rc.has_pad_modes = true;
  }
  if (read(c, "p1_mode", s)) {
    rc.p1_pad_mode = pad_mode_from_string(s, kPadModeAnalog);
    rc.has_pad_modes = true;
  }
  if (read(c, "p2_mode", s)) {
    rc.p2_pad_mode = pad_mode_from_string(s, kPadModeAnalog);
    rc.has_pad_modes = true;
  }
  // An empty device name counts as not set, though the field is still written.
  if (read(c, "p1_device", rc.p1_device)) rc.has_p1_device = !rc.p1_device.empty();
  if (read(c, "p2_device", rc.p2_device)) rc.has_p2_device = !rc.p2_device.empty();
  read(c, "lock_mode", rc.lock_mode);
  read(c, "lock_device", rc.lock_device);
  int64_t n = 0;
  if (read(c, "deadzone", n)) {
    if (n < 0 || n > 32767) fail("[controller] deadzone out of range (0..32767): {}", n);
    rc.deadzone = static_cast<int32_t>(n);
    rc.has_deadzone = true;
  }
  if (read(c, "multitap_port", n)) {
    if (n != 1 && n != 2) fail("[controller] multitap_port must be 1 or 2, got {}", n);
    rc.multitap_port = static_cast<int32_t>(n);
    rc.has_multitap_port = true;
  }
  if (read(c, "multitap_analog", rc.multitap_analog)) rc.has_multitap_analog = true;
  read(c, "legacy_pad_config", rc.legacy_pad_config);
  if (read(c, "anti_deadzone", n)) {
    if (n < 0 || n > 32767) fail("[controller] anti_deadzone out of range (0..32767): {}", n);
    rc.anti_deadzone = static_cast<int32_t>(n);
    rc.has_anti_deadzone = true;
  }
}

}  // namespace

// A table that is absent leaves its fields as RuntimeConfig initialises them. [localization] has
// to come before [runtime], since both write the language and the latter is meant to have the last
// word.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
  RuntimeConfig rc;
  if (root.contains("localization")) read_localization(toml::find(root, "localization"), rc);
  if (root.contains("runtime")) read_runtime(toml::find(root, "runtime"), project_root, rc);
  if (root.contains("tessaly_timing")) {
    const toml::value& t = toml::find(root, "tessaly_timing");
    // Called for its type error, so the presence flag is not set from a value that is no table.
    t.as_table();
    read_tessaly_timing(t, rc);
  }
  if (root.contains("video")) read_video(toml::find(root, "video"), rc);
  if (root.contains("audio")) read_audio(toml::find(root, "audio"), rc);
  if (root.contains("controller")) read_controller(toml::find(root, "controller"), rc);
  return rc;
}

}  // namespace PSXBrenmarkV4
