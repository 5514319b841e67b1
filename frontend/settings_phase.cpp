/*
 * Settles the values a run starts with by laying sources over one another, the later ones winning.
 * host_settings_phase begins with the values already in HostStartValues and the host globals,
 * applies settings.toml, then the lock mode, then the resets of mod-owned options, then
 * environment variables. A key missing from settings.toml leaves the earlier value in place, and a
 * BIOS or disc chosen on the command line keeps the file's path out. After that the folder for
 * writable state is fixed, which the game option store needs, and the mods are started last.
 */
#include "frontend/settings_phase.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "config/bios_rom.h"
#include "config/game_options.h"
#include "runtime/state/game_options_store.h"
#include "config/user_settings.h"
#include "frontend/disc_choice.h"
#include "frontend/host_config.h"
#include "frontend/runtime_paths.h"
#include "frontend/user_report.h"
#include "mods/mod_runtime.h"
#include "platform/fileio.h"
#include "runtime/cdrom/disc_path.h"
#include "platform/psx_log.h"
#include "runtime/core/psx_switch.h"
#include "runtime/devices/sio.h"

namespace PSXBrenmarkV4 {
namespace fs = std::filesystem;

namespace {

// Reduces a disc path to the one to mount, so default_disc_path receives a mount path from both
// apply_paths and choose_disc.
std::string mount_path_of(const fs::path& disc) { return resolve_disc_path(disc).mount_path.string(); }

// A full path that names nothing: a relative one is left to the search.
bool gone(const fs::path& path) { return path.is_absolute() && !path_status_exists(path); }

// The unreadable file moves to the first free "settings.toml.bad", ".bad.2",
// ... name: an earlier set-aside copy is never replaced, and no later start
// removes one.
void set_aside_broken_settings(const fs::path& settings, const std::string& reason) {
  // Stays empty when no move succeeded; the note below then says the file was left in place.
  std::string kept;
  // If "settings.toml.bad" is taken, the move fails and the next try is "settings.toml.bad.2".
  // After 1000 taken names the file stays where it is.
  for (int n = 1; n <= 1000; ++n) {
    const std::string bad = settings.string() + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
    if (platform::rename_noreplace(settings.string(), bad)) {
      kept = bad;
      break;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as a taken name. When
    // the name is free and the move failed anyway, other names would not help and the search
    // stops.
    if (!fs::exists(fs::symlink_status(bad, ec))) break;  // not a taken name: the move itself fails
  }
  const std::string note = kept.empty() ? "The file was left at:\n" + settings.string()
                                        : "The file was kept as:\n" + kept;
  const std::string text = "settings.toml could not be read, so ALL settings in it were ignored this run (renderer, "
                           "BIOS/disc paths, memory cards, everything).\n\nReason: " +
                           reason + "\n\n" + note +
                           "\n\nFix the file and restore it, or set your options again from the launcher (a fresh "
                           "settings.toml will be written).";
  launcher_warning("Settings file ignored", text.c_str());
}

void apply_video(const UserSettings& s, HostStartValues& kept) {
  if (s.has_renderer) {
    // Renderer 2 is Vulkan and 1 is OpenGL. The fallback still counts as a renderer choice, since
    // renderer_set becomes true either way.
    if (s.renderer == 2 && !kept.offer_vulkan) {
      g_video_renderer = 1;
      psx_log("settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n");
    } else {
      g_video_renderer = s.renderer;
    }
    kept.renderer_set = true;
  }
  if (s.has_supersampling) g_video_scale = s.supersampling;
  if (s.has_window_width) {
    // A width of 0 or less is stored but does not mark the width as explicitly chosen.
    g_video_win_w = s.window_width;
    if (s.window_width > 0) g_video_win_w_explicit = 1;
  }
  if (s.has_antialiasing) g_video_aa = s.antialiasing;
  if (s.has_texture_filtering) g_video_texfilter = s.texture_filtering;
  if (s.has_fmv_filter) g_video_fmv_filter = s.fmv_filter;
  if (s.has_geometry_correction) g_video_geometry_correction = s.geometry_correction;
  if (s.has_perspective_texturing) g_video_perspective_texturing = s.perspective_texturing;
  if (s.has_crt_filter) g_video_screen = s.crt_filter;
  if (s.has_scanlines) g_video_scanlines = s.scanlines;
  if (s.has_scanline_strength) g_video_scanline_strength = static_cast<float>(s.scanline_strength);
  if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv;
  // The value is not applied anywhere; a true one just logs the notice.
  if (s.has_turbo_loads && s.turbo_loads)
    psx_log("settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast Loading "
            "(host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
  // The file's value goes into the effective field and leaves kept.fast_boot itself unchanged; the
  // same holds for bios_hle.
  kept.effective_fast_boot = s.has_fast_boot ? s.fast_boot : kept.fast_boot;
  kept.effective_bios_hle = s.has_bios_hle ? s.bios_hle : kept.bios_hle;
  if (s.has_fullscreen) g_fullscreen = s.fullscreen;
  if (s.has_aspect_ratio) {
    g_video_aspect_num = s.aspect_num;
    g_video_aspect_den = s.aspect_den;
  }
  if (s.has_low_latency_input) g_low_latency_input = s.low_latency_input;
  if (s.has_vsync) g_video_vsync = s.vsync;
  if (s.has_frame_interpolation) g_frame_interpolation = s.frame_interpolation;
  if (s.has_frame_interpolation_fps) g_frame_interpolation_fps = s.frame_interpolation_fps;
}

void apply_audio_and_hotkeys(const UserSettings& s) {
  if (s.has_frequency) g_audio_freq = s.frequency;
  if (s.has_spu_hq) g_audio_spu_hq = s.spu_hq;
  if (s.has_rewind) g_rewind_enabled = s.rewind;
  if (s.has_rewind_depth) g_rewind_depth = s.rewind_depth;
  if (s.has_rewind_interval) g_rewind_interval = s.rewind_interval;
  // A code that host_pad_hotkey_code does not accept becomes the default binding of that hotkey.
  if (s.has_rewind_pad) g_hotkey_pad_rewind = host_pad_hotkey_code(s.rewind_pad, HOST_HOTKEY_REWIND_DEFAULT);
  if (s.has_save_state_menu_pad)
    g_hotkey_pad_save_state_menu =
        host_pad_hotkey_code(s.save_state_menu_pad, HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT);
  if (s.has_fast_forward_pad)
    g_hotkey_pad_fast_forward = host_pad_hotkey_code(s.fast_forward_pad, HOST_HOTKEY_FAST_FORWARD_DEFAULT);
  if (s.has_fast_forward_toggle_pad)
    g_hotkey_pad_fast_forward_toggle =
        host_pad_hotkey_code(s.fast_forward_toggle_pad, HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT);
}

void apply_paths(const UserSettings& s, const HostSettingsArgs& args, HostStartValues& kept) {
  if (s.has_skip_launcher) kept.skip_launcher = s.skip_launcher;
  // An empty name or lobby address in the file counts as not set and keeps the earlier value.
  if (s.has_player_name && !s.player_name.empty()) {
    kept.has_player_name = true;
    kept.player_name = s.player_name;
  }
  if (s.has_lobby_url && !s.lobby_url.empty()) g_lnch_lobby_url = s.lobby_url;
  // Relative paths are the install's own: beside the executable, wherever
  // the folder has moved (a BIOS or disc only when it is there; else the
  // usual search takes the path as written).
  const fs::path exe_dir(args.exe_dir);
  // A BIOS selected on the command line wins, so the file's path is not even checked or reported.
  if (s.has_bios_path && !args.bios_selected && !s.bios_path.empty()) {
    const fs::path bios = remembered_path_in_dir(s.bios_path, exe_dir);
    // A missing file is reported only when resolve_bios_rom returns the same path. If it returns
    // another one, the remembered path is kept as it is for later use.
    if (gone(bios) && resolve_bios_rom(bios) == bios) {
      report_gone_remembered_path("BIOS", "settings.toml ([bios] path)", bios.string(),
                                  "The one bios.cfg remembers, else the built-in one, is used instead.");
    } else {
      kept.settings_bios_path = bios.string();
    }
  }
  if (s.has_disc_path && !args.disc_given) {
    const fs::path disc = remembered_path_in_dir(s.disc_path, exe_dir);
    // A relative path is not "gone" even when nothing was found beside the executable; it passes
    // on to mount_path_of as written.
    if (gone(disc)) {
      report_gone_remembered_path("disc", "settings.toml ([disc] path)", disc.string(),
                                  kept.default_disc_path.empty() ? "Choose a disc in the launcher."
                                                                 : "The game's own disc is used instead.");
    } else {
      kept.default_disc_path = mount_path_of(disc);
    }
  }
  // Unlike the BIOS and disc, relative memory card paths go under the executable's folder without
  // a check that they exist, so they may name something not created yet.
  if (s.has_memcard_dir) kept.memcard_dir = path_in_dir(s.memcard_dir, exe_dir).string();
  if (s.has_memcard_card1) kept.card_path[0] = path_in_dir(s.memcard_card1, exe_dir).string();
  if (s.has_memcard_card2) kept.card_path[1] = path_in_dir(s.memcard_card2, exe_dir).string();
  if (s.has_memcard_enable1) kept.card_enabled[0] = s.memcard_enable1;
  if (s.has_memcard_enable2) kept.card_enabled[1] = s.memcard_enable2;
  if (s.has_language) kept.language = s.language;
}

void apply_controller(const UserSettings& s, HostStartValues& kept) {
  if (s.has_multitap) kept.multitap = s.multitap;
  if (s.has_multitap_analog) {
    kept.multitap_analog = s.multitap_analog;
    // The serial device is told at once as well; apply_lock_mode may take this back later.
    sio_set_multitap_analog(s.multitap_analog);
  }
  for (int p = 0; p < 2; ++p) {
    if (s.has_pad_device[p]) kept.pad_device[p] = s.pad_device[p];
    // pad_mode stays untouched beside the effective mode, which lets apply_lock_mode return to it.
    kept.effective_pad_mode[p] = s.has_pad_mode[p] ? s.pad_mode[p] : kept.pad_mode[p];
    kept.effective_pad_deadzone[p] = s.has_pad_deadzone[p] ? s.pad_deadzone[p] : kept.pad_deadzone_default;
  }
  if (s.has_deadzone) kept.deadzone = s.deadzone;
}

// The disc number within the game's set, and the set's disc to mount.
void choose_disc(const UserSettings& s, const HostSettingsArgs& args, HostStartValues& kept) {
  // Disc numbers count from 1, while the set is indexed from 0.
  const std::vector<std::string>& set = kept.disc_set;
  kept.disc_number = 1;
  const bool selected = !set.empty() && s.has_disc_selected;
  // Out-of-range selections are pulled into the set: in a set of 3, a stored 5 becomes 3 and a
  // stored 0 becomes 1.
  if (selected)
    kept.disc_number = std::min(std::max(s.disc_selected, 1), static_cast<int32_t>(set.size()));
  // With a disc given on the command line or fewer than two discs, the path stays as it is; only
  // the number has been settled.
  if (args.disc_given || set.size() < 2) return;
  if (selected) {
    // The configured path stands for the selected disc only when it is that
    // disc (perhaps a copy elsewhere); else the set's entry is mounted.
    const std::string& entry = set[static_cast<size_t>(kept.disc_number - 1)];
    // The 0 passed here cannot equal a disc number, which is at least 1. With disc 2 selected and
    // a path that is disc 1, the set's second entry is mounted.
    const bool same = disc_number_in_set(set, kept.default_disc_path, 0) == kept.disc_number;
    const std::string candidate = same ? kept.default_disc_path : entry;
    if (!candidate.empty()) kept.default_disc_path = mount_path_of(candidate);
  } else if (!kept.default_disc_path.empty()) {
    // With nothing selected the path decides the number instead, and 1 is passed as the fallback.
    kept.disc_number = disc_number_in_set(set, kept.default_disc_path, 1);
  }
}

void apply_lock_mode(HostStartValues& kept) {
  // Both flags are set before the early return, so games without a lock mode get defined values
  // too.
  kept.multitap_analog_allowed = true;
  kept.pads_locked_digital = false;
  if (!kept.lock_mode) return;
  // Drops the pad modes from settings.toml in favour of the ones held before it was read, so this
  // has to run after apply_controller.
  kept.effective_pad_mode[0] = kept.pad_mode[0];
  kept.effective_pad_mode[1] = kept.pad_mode[1];
  // Only when both pads are in mode 2 is multitap analog refused. It is switched off in the serial
  // device as well, because apply_controller may just have switched it on.
  if (kept.pad_mode[0] == 2 && kept.pad_mode[1] == 2) {
    kept.multitap_analog_allowed = false;
    sio_set_multitap_analog(0);
    kept.pads_locked_digital = true;
    kept.multitap_analog = false;
  }
}

void clear_mod_owned_settings() {
  // Runs after the settings and before the environment, so PSX_FRAME_INTERPOLATION can still turn
  // interpolation on. Each message appears only when a value really has to be reset.
  if (g_auto_skip_fmv) {
    psx_log("Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    g_auto_skip_fmv = 0;
  }
  if (g_turbo_loads_enabled) {
    psx_log("Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    g_turbo_loads_enabled = 0;
  }
  // Either value alone is enough to reset both.
  if (g_frame_interpolation || g_frame_interpolation_fps) {
    psx_log("Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    g_frame_interpolation = 0;
    g_frame_interpolation_fps = 0;
  }
  if (g_video_aspect_num != 4 || g_video_aspect_den != 3) {
    psx_log("widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", g_video_aspect_num,
            g_video_aspect_den);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
  }
}

// atoi of a variable that is present at all (an empty value reads 0).
struct EnvNumber {
  const char* name;
  int present = -1;
  PsxSwitchNum value = PSX_SWITCH_NUM_INIT;
  bool read(int* out) {
    // An absent variable returns false and leaves *out alone, so the caller keeps its current
    // setting.
    if (!psx_switch(&present, PSX_SW_PRESENT, name)) return false;
    // The 64-bit number is clamped before narrowing: 5000000000 becomes 2147483647 instead of
    // wrapping to 705032704.
    const int64_t v = psx_switch_decimal(&value, name, 0);
    *out = static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
    return true;
  }
};

void apply_environment() {
  static EnvNumber s_low_latency{"PSX_LOW_LATENCY_INPUT"};
  static EnvNumber s_vsync{"PSX_VSYNC"};
  static EnvNumber s_smooth{"PSX_SMOOTH_60FPS"};
  static EnvNumber s_interp{"PSX_FRAME_INTERPOLATION"};
  static EnvNumber s_interp_fps{"PSX_FRAME_INTERPOLATION_FPS"};
  // Shared by all the reads below; each one uses it only after its own read returned true.
  int v = 0;
  if (s_low_latency.read(&v)) g_low_latency_input = v != 0;
  // Keeps the number itself, while the on/off switches around it are reduced to 0 or 1.
  if (s_vsync.read(&v)) g_video_vsync = v;
  if (s_smooth.read(&v)) g_smooth_60fps = v != 0;
  if (s_interp.read(&v)) g_frame_interpolation = v != 0;
  // Interpolated presents below 90 Hz judder: such rates are refused.
  if (s_interp_fps.read(&v) && (v == 0 || v >= 90)) g_frame_interpolation_fps = v;
}

// False after the failure line.
bool settle_memcard_folder(const HostSettingsArgs& args, HostStartValues& kept) {
  if (args.memcard_dir) {
    fs::path folder(*args.memcard_dir);
    // On POSIX an absolute path has no root name and enters this branch too, but joining an
    // absolute path replaces the left side, so "/saves" stays "/saves". A plain "saves" lands
    // beside the executable.
    if (!folder.has_root_name() || !folder.has_root_directory()) folder = fs::path(args.exe_dir) / folder;
    folder = folder.lexically_normal();
    kept.memcard_dir = folder.string();
    // Card paths from settings.toml are dropped, so they cannot point outside the folder given on
    // the command line.
    kept.card_path[0].clear();
    kept.card_path[1].clear();
    std::error_code ec;
    // A folder that already exists is no error here; a real failure makes host_settings_phase
    // return 1.
    fs::create_directories(folder, ec);
    if (ec) {
      psx_log_err("cannot create --memcard-dir %s: %s\n", kept.memcard_dir.c_str(), ec.message().c_str());
      return false;
    }
    psx_log("CLI writable-state directory = %s\n", kept.memcard_dir.c_str());
  }
  // The last resort after the command line and the settings. From here on memcard_dir is filled
  // in, and arm_game_options builds its path from it.
  if (kept.memcard_dir.empty()) kept.memcard_dir = args.exe_dir;
  return true;
}

// "<id>.options"; an id that could name another folder gives "game.options".
std::string value_file_name(const std::string& id) {
  // "abc" gives "abc.options"; an empty id, "a/b" or "../x" gives the fixed name.
  if (id.empty() || id.find_first_of("/\\") != std::string::npos || id.find("..") != std::string::npos)
    return "game.options";
  return id + ".options";
}

int32_t clamp_to_int32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void arm_game_options(const HostStartValues& kept) {
  try {
    // Errors from here on, including the one thrown below for a long path, end in the catch: the
    // options are skipped with a log line and the start goes on.
    const GameOptions loaded =
        load_game_options(fs::path(kept.game_path).parent_path() / "game_options.toml");
    if (loaded.options.empty()) return;
    const std::string value_file = (fs::path(kept.memcard_dir) / value_file_name(kept.game_id)).string();
    if (value_file.size() > GAME_OPTIONS_PATH_MAX)
      throw std::runtime_error("the value file path is longer than " + std::to_string(GAME_OPTIONS_PATH_MAX) +
                               " characters: " + value_file);
    // Parallel arrays: the same index in all five describes one option, so every pass of the loop
    // must push to each of them.
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxs;
    for (const GameOption& o : loaded.options) {
      addrs.push_back(o.addr);
      sizes.push_back(static_cast<uint8_t>(o.size));
      // Points into the strings of loaded, which must stay alive and unchanged until
      // game_options_configure has been called.
      names.push_back(o.name.c_str());
      // An option without a range gets the full 32-bit range, so no value falls outside it.
      mins.push_back(o.has_range ? clamp_to_int32(o.min) : INT32_MIN);
      maxs.push_back(o.has_range ? clamp_to_int32(o.max) : INT32_MAX);
    }
    const int32_t count = static_cast<int32_t>(addrs.size());
    game_options_configure(value_file.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(),
                           maxs.data(), count);
    psx_log("game options persistence armed (%d field(s)) -> %s\n", count, value_file.c_str());
  } catch (const std::exception& e) {
    psx_log_err("game_options.toml ignored: %s\n", e.what());
  }
}

}  // namespace

int host_pad_hotkey_code(int code, int fallback) {
  // Accepts 0, 1 to 21, 100 to 111 and everything above 1000. So -1, 22, 99, 112 and 1000 itself
  // give the fallback.
  if (code == 0 || (code >= 1 && code <= 21) || (code >= 100 && code <= 111) || code > 1000) return code;
  return fallback;
}

int host_settings_phase(const HostSettingsArgs& args, HostStartValues& kept) {
  const fs::path settings_path = fs::path(args.exe_dir) / "settings.toml";
  g_lnch_settings_path = settings_path.string();
  // The effective values start from the built-in ones, so they are defined whatever the file
  // holds.
  kept.effective_fast_boot = kept.fast_boot;
  kept.effective_bios_hle = kept.bios_hle;
  kept.effective_pad_mode[0] = kept.pad_mode[0];
  kept.effective_pad_mode[1] = kept.pad_mode[1];
  kept.effective_pad_deadzone[0] = kept.effective_pad_deadzone[1] = kept.pad_deadzone_default;
  {
    std::string reason;
    const UserSettings s = load_user_settings(settings_path, &reason);
    // The run goes on after a failed parse; the file is moved aside first so that a later save
    // cannot overwrite it.
    if (s.parse_failed) set_aside_broken_settings(settings_path, reason);
    apply_video(s, kept);
    apply_audio_and_hotkeys(s);
    apply_paths(s, args, kept);
    apply_controller(s, kept);
    // Limited to 1 or 2: a game for 4 players gives 2, and a count of 0 gives 1.
    g_offline_pad_count = std::clamp(kept.players, 1, 2);
    choose_disc(s, args, kept);
  }
  apply_lock_mode(kept);
  clear_mod_owned_settings();
  apply_environment();
  // Must come before arm_game_options, which puts its value file into this folder. Its failure is
  // the one case where this function returns 1.
  if (!settle_memcard_folder(args, kept)) return 1;
  if (kept.game_loaded) arm_game_options(kept);

  std::string error;
  // A failure here is logged and the game starts without stopping for it.
  if (!mod_runtime_initialize(fs::path(args.exe_dir) / "mods", kept.game_id, kept.entry_address, kept.exe_path,
                              &error))
    psx_log_err("mods unavailable: %s\n", error.c_str());
  return 0;
}

}  // namespace PSXBrenmarkV4
