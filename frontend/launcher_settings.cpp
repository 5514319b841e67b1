/*
 * Carries the player's settings between the values in force, the launcher's flat record and the
 * files beside the executable. Filling goes from globals and start values into the exchange's
 * shadow, adds the BIOS, and copies the shadow into the record. Writing back goes the other way:
 * record to shadow, shadow to globals and start values, then to bios.cfg, disc.cfg and
 * settings.toml. The shadow also holds values the record does not carry, such as scanlines, so the
 * write-back needs the same exchange the fill prepared. A file that cannot be written does not
 * undo a choice; it is collected and reported at the end.
 */
#include "frontend/launcher_settings.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "config/game_toml_edit.h"
#include "frontend/bios_choice.h"
#include "frontend/disc_choice.h"
#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/launcher_callbacks.h"
#include "frontend/mod_settings.h"
#include "frontend/netplay_hooks.h"
#include "frontend/runtime_paths.h"
#include "frontend/settings_phase.h"
#include "frontend/user_report.h"
#include "platform/fileio.h"
#include "runtime/core/bios_registry.h"
#include "platform/psx_log.h"
#include "platform/hash.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gl_renderer.h"

namespace fs = std::filesystem;

namespace PSXBrenmarkV4 {

namespace {

// 512 KiB. Used as the limit handed to read_file and again as the exact size a dump must have; the
// CRC is computed only when the size fits.
constexpr uint64_t kRetailBiosBytes = 524288;
constexpr uint32_t kRetailBiosCrc = 0x37157331u;

// Tried in this order in each folder discover_retail_bios_near visits; the empty entry stands for
// the folder itself.
const char* const kSubdirs[] = {"bios", "", "system", "firmware", "psxbrenmark/bios", "psxbrenmark-v4/bios"};
// Spelled out in several cases because a case-sensitive file system treats them as different
// files.
const char* const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN",
                              "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};

// The resolved form of a BIOS request when it names something; empty when
// it does not resolve.
fs::path resolved_bios(const std::string& request, const char* argv0) {
  const fs::path r = resolve_bios_path(request, argv0);
  if (r.empty() || !path_status_exists(r)) return {};
  return launcher_weakly_canonical(r);
}

// A known retail image: a compiled-in backend with a user-supplied image,
// else (no registry) the validated dump by size and CRC-32.
bool accepted_retail_bios(const fs::path& candidate) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as no match instead of
  // throwing in the middle of the search.
  if (!fs::is_regular_file(candidate, ec)) return false;
  if (psx_bios_registry_count != 0) {
    const PsxBiosBackend* b = bios_backend_for_file(candidate, nullptr, nullptr);
    // A file matching a bundled image is turned down: the search is for a BIOS the user supplied.
    return b && b->image && !b->image->bundled;
  }
  std::vector<uint8_t> bytes;
  if (!platform::read_file(candidate.string(), &bytes, kRetailBiosBytes)) return false;
  return bytes.size() == kRetailBiosBytes && crc32_compute(bytes.data(), bytes.size()) == kRetailBiosCrc;
}

// The player's files a PLAY could not write: the choices still apply to
// this run. Each gets its stderr line, the player one toast in the game.
class UnsavedFiles {
 public:
  void add(const fs::path& file, const std::string& why) {
    // Looked up after the failed write, only to choose the wording.
    const bool read_only = platform::file_is_read_only(file.string());
    if (read_only) {
      psx_log_warning("%s is read-only, so it was not saved (the launcher's choices apply to this run)\n",
                      file.c_str());
    } else {
      psx_log_warning("%s was not saved (the launcher's choices apply to this run): %s\n", file.c_str(),
                      why.c_str());
    }
    // Only the first file's text is kept, because tell() names a file only when it is the single
    // one.
    if (count_++ == 0) first_ = file.filename().string() + (read_only ? " is read-only: not saved" : " was not saved");
  }
  // One failure names its file, three give "3 settings files were not saved", and none shows
  // nothing. Call it once, after the last add().
  void tell() const {
    if (count_ == 1) host_osd_push(first_.c_str(), kToastMs);
    if (count_ > 1) host_osd_push((std::to_string(count_) + " settings files were not saved").c_str(), kToastMs);
  }

 private:
  static constexpr int kToastMs = 8000;  // from before the game's window opens
  int count_ = 0;
  std::string first_;
};

// Used both when filling the record and when taking it back, so a code gets the same treatment and
// the same slot default in both directions.
int pad_hotkey(int code, int slot_default) { return host_pad_hotkey_code(code, slot_default); }

// Zero counts as unset, just like a negative value.
int positive_or(int v, int fallback) { return v > 0 ? v : fallback; }

// The launcher's vsync numbering: 1 immediate, 2 on, 3 adaptive.
int vsync_choice(int vsync) { return vsync == 0 ? 1 : vsync < 0 ? 3 : 2; }

// Player kind: 0 none, 1 keyboard, 2 a controller.
int device_kind(const std::string& device) {
  // Whatever is not empty, "none" or "keyboard" after normalising counts as a controller, so a
  // specific device's identity gives 2 as well.
  const std::string n = normalize_launcher_device(device);
  if (n.empty() || n == "none") return 0;
  return n == "keyboard" ? 1 : 2;
}

// Takes a snapshot of what is in force, whatever source it came from. Each has_ flag marks its
// value as present; optional texts such as the player name, the disc and the card paths are
// flagged only when they are not empty, so later steps can tell "not set" from a value.
void fill_shadow(LauncherExchange& x) {
  UserSettings& s = x.shadow;
  const HostStartValues& k = *x.kept;
  // Starts from a blank record so that flags and paths of an earlier fill cannot survive.
  s = UserSettings();
  s.has_renderer = true, s.renderer = g_video_renderer;
  s.has_supersampling = true, s.supersampling = g_video_scale;
  s.has_window_width = true, s.window_width = g_video_win_w;
  s.has_antialiasing = true, s.antialiasing = g_video_aa != 0;
  s.has_texture_filtering = true, s.texture_filtering = g_video_texfilter;
  s.has_fmv_filter = true, s.fmv_filter = g_video_fmv_filter;
  s.has_geometry_correction = true, s.geometry_correction = g_video_geometry_correction != 0;
  s.has_perspective_texturing = true, s.perspective_texturing = g_video_perspective_texturing != 0;
  s.has_crt_filter = true, s.crt_filter = g_video_screen;
  s.has_scanlines = true, s.scanlines = g_video_scanlines != 0;
  s.has_scanline_strength = true, s.scanline_strength = static_cast<double>(g_video_scanline_strength);
  // The effective values are taken, that is, the ones this run would really use.
  s.has_fast_boot = true, s.fast_boot = k.effective_fast_boot;
  s.has_bios_hle = true, s.bios_hle = k.effective_bios_hle;
  s.has_fullscreen = true, s.fullscreen = g_fullscreen;
  s.has_vsync = true, s.vsync = g_video_vsync;
  s.has_frame_interpolation = true, s.frame_interpolation = g_frame_interpolation != 0;
  s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = g_frame_interpolation_fps;
  s.has_aspect_ratio = true, s.aspect_num = g_video_aspect_num, s.aspect_den = g_video_aspect_den;
  s.has_frequency = true, s.frequency = g_audio_freq;
  s.has_spu_hq = true, s.spu_hq = g_audio_spu_hq != 0;
  s.has_rewind = true, s.rewind = g_rewind_enabled != 0;
  s.has_rewind_depth = true, s.rewind_depth = g_rewind_depth;
  s.has_rewind_interval = true, s.rewind_interval = g_rewind_interval;
  s.has_rewind_pad = true, s.rewind_pad = g_hotkey_pad_rewind;
  s.has_save_state_menu_pad = true, s.save_state_menu_pad = g_hotkey_pad_save_state_menu;
  s.has_fast_forward_pad = true, s.fast_forward_pad = g_hotkey_pad_fast_forward;
  s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = g_hotkey_pad_fast_forward_toggle;
  s.has_skip_launcher = true, s.skip_launcher = k.skip_launcher;
  if (k.has_player_name && !k.player_name.empty()) s.has_player_name = true, s.player_name = k.player_name;
  if (!g_lnch_lobby_url.empty()) s.has_lobby_url = true, s.lobby_url = g_lnch_lobby_url;
  if (!k.default_disc_path.empty()) s.has_disc_path = true, s.disc_path = k.default_disc_path;
  s.has_memcard_dir = true, s.memcard_dir = k.memcard_dir;
  s.has_memcard_enable1 = true, s.memcard_enable1 = k.card_enabled[0];
  s.has_memcard_enable2 = true, s.memcard_enable2 = k.card_enabled[1];
  s.has_multitap = true, s.multitap = k.multitap;
  s.has_multitap_analog = true, s.multitap_analog = k.multitap_analog;
  // An unset card path leaves its flag clear; fill_record then shows the default file in the card
  // folder.
  if (!k.card_path[0].empty()) s.has_memcard_card1 = true, s.memcard_card1 = k.card_path[0];
  if (!k.card_path[1].empty()) s.has_memcard_card2 = true, s.memcard_card2 = k.card_path[1];
  s.has_language = true, s.language = k.language;
  for (int p = 0; p < 2; ++p) {
    s.has_pad_device[p] = true, s.pad_device[p] = k.pad_device[p];
    s.has_pad_mode[p] = true, s.pad_mode[p] = k.effective_pad_mode[p];
    s.has_pad_deadzone[p] = true, s.pad_deadzone[p] = k.effective_pad_deadzone[p];
  }
  // The single deadzone value follows the first player's.
  s.has_deadzone = true, s.deadzone = k.effective_pad_deadzone[0];
  // Mod-owned: carried for the record, never written.
  s.auto_skip_fmv = g_auto_skip_fmv != 0;
  s.turbo_loads = g_turbo_loads_enabled != 0;
}

// The built-in BIOS boots in this build: what PLAY takes without a file.
bool built_in_bios_ready() {
  BrenmarkLauncherCBiosVerify v{};
  // If the check returns 0 it has left v untouched, and the answer is no.
  return ae_bios_verify("", &v) && v.ok;
}

// The remembered BIOS: the command line's, else bios.cfg's, in its resolved
// form when it resolves, else as written (the launcher then says why it
// cannot be used, and the choice stays until the player makes another) -
// except that a bios.cfg file that is gone gives way to a built-in BIOS that
// boots, with a word to the player; with neither and no bios.cfg at all, a
// retail image found near the executable is adopted.
void fill_bios(LauncherExchange& x) {
  // Without a choice of BIOS the shadow names none, and neither bios.cfg nor the disk is searched.
  if (!x.bios_selectable) return;
  UserSettings& s = x.shadow;
  std::string request;
  // A path counts as the command line's only when it was selected there and is not empty;
  // otherwise bios.cfg is asked.
  const bool named = x.opts->bios_selected && !x.opts->bios_path.empty();
  if (named) {
    request = x.opts->bios_path;
  } else {
    request = read_cached_path(x.argv0, "bios.cfg").string();
  }
  if (!request.empty()) {
    const fs::path r = resolved_bios(request, x.argv0);
    if (r.empty() && !named && built_in_bios_ready()) {
      report_gone_remembered_path("BIOS", "bios.cfg", request, "The built-in BIOS is used instead.");
      // Returns before the search below, so no retail image is adopted in place of the one that is
      // gone.
      return;
    }
    s.has_bios_path = true;
    s.bios_path = r.empty() ? fs::path(request) : r;
  }
  // An existing bios.cfg stops the adoption even when it names nothing; a retail image is looked
  // for only where no such file was ever left.
  if (s.has_bios_path || path_status_exists(sidecar_cfg_path(x.argv0, "bios.cfg"))) return;
  const fs::path hit = discover_retail_bios_near(x.argv0);
  if (hit.empty()) return;
  // Remembered at once, before the player has pressed PLAY, so the next start finds it in bios.cfg
  // without searching.
  write_cached_path(x.argv0, "bios.cfg", hit);
  std::fprintf(stderr, "psxbrenmark: setup adopted retail BIOS %s\n", hit.c_str());
  s.has_bios_path = true;
  s.bios_path = hit;
}

// Gives the index into the launcher's renderer labels. A number outside the offered range becomes
// OpenGL: 2 without Vulkan on offer gives 1.
int renderer_in(const LauncherExchange& x) {
  const int top = x.kept->offer_vulkan ? 2 : 1;
  const int r = x.shadow.renderer;
  if (r < 0 || r > top) return 1;
  // Software is shown only when settings.toml itself asked for it.
  if (r == 0 && !x.kept->renderer_set) return 1;
  return r;
}

// Whole multiples of 320, held between 1 and 4: 640 gives 2, 960 gives 3, 1279 still gives 3, and
// 1280 or more gives 4. Anything under 640 gives 1.
int window_scale_for(int width) {
  if (width >= 1280) return 4;
  return width / 320 >= 2 ? width / 320 : 1;
}

// The 21:9 test multiplies crosswise, so 7:3 passes too (7 * 9 = 63 = 3 * 21). The 16:9 test wants
// exactly these terms; other ratios show as index 0, which take_record turns into 4:3.
int aspect_choice(int num, int den) {
  if (num * 9 == den * 21) return 2;
  return (num == 16 && den == 9) ? 1 : 0;
}

void fill_player(const LauncherExchange& x, int p, BrenmarkLauncherCSettings* r) {
  const std::string& device = x.shadow.pad_device[p];
  // A generic name such as "auto" leaves device_guid empty. take_player reads that as "some
  // controller" and keeps the name it had.
  r->source_kind[p] = device_kind(device);
  // "Gamepad" passes: the exclusion is case-sensitive.
  if (r->source_kind[p] == 2 && !device.empty() && device != "auto" && device != "gamepad" &&
      device != "controller") {
    launcher_put_text(r->device_guid[p], sizeof r->device_guid[p], device);
  }
  r->pad_mode[p] = x.kept->effective_pad_mode[p];
  r->deadzone_pct[p] = launcher_deadzone_percent(x.shadow.pad_deadzone[p]);
}

void fill_record(const LauncherExchange& x, BrenmarkLauncherCSettings* r) {
  const UserSettings& s = x.shadow;
  const HostStartValues& k = *x.kept;
  // Clears the whole record first, so texts not written below read as empty and language_index and
  // the like start from 0.
  std::memset(r, 0, sizeof *r);
  r->output_kind = 2;
  r->reserved_0 = 0;
  r->reserved_1 = 1;
  r->msu1_enabled = 0;
  r->renderer_index = renderer_in(x);
  r->supersampling = s.supersampling;
  r->window_width = s.window_width;
  r->window_scale = window_scale_for(s.window_width);
  r->antialiasing = s.antialiasing ? 1 : 0;
  r->texture_filter = s.texture_filtering;
  r->linear_filter = s.texture_filtering != 0;
  // The record counts the movie filter from 1: stored 0 to 3 become 1 to 4, and a value out of
  // range shows as 1. take_record subtracts the 1 again.
  r->fmv_filter = (s.fmv_filter >= 0 && s.fmv_filter <= 3) ? s.fmv_filter + 1 : 1;
  r->geometry_correction = s.geometry_correction ? 1 : 0;
  r->perspective_texturing = s.perspective_texturing ? 1 : 0;
  r->screen_kind = s.crt_filter;
  r->fullscreen = s.fullscreen;
  r->vsync_mode = vsync_choice(s.vsync);
  r->frame_interpolation = s.frame_interpolation ? 1 : 0;
  r->interp_fps = s.frame_interpolation_fps;
  r->aspect_index = aspect_choice(s.aspect_num, s.aspect_den);
  // Set for 16:9 only; 21:9 is told by aspect_index alone.
  r->widescreen = r->widescreen_copy = (s.aspect_num == 16 && s.aspect_den == 9) ? 1 : 0;
  r->rewind_enabled = s.rewind ? 1 : 0;
  // 50 and 15 are the same fallbacks take_record and apply_effective use; change them together.
  r->rewind_depth = positive_or(s.rewind_depth, 50);
  r->rewind_interval = positive_or(s.rewind_interval, 15);
  r->hotkey_pad[0] = pad_hotkey(s.rewind_pad, HOST_HOTKEY_REWIND_DEFAULT);
  r->hotkey_pad[1] = pad_hotkey(s.save_state_menu_pad, HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT);
  r->hotkey_pad[2] = pad_hotkey(s.fast_forward_pad, HOST_HOTKEY_FAST_FORWARD_DEFAULT);
  r->hotkey_pad[3] = pad_hotkey(s.fast_forward_toggle_pad, HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT);
  r->audio_rate = s.frequency;
  r->spu_hq = s.spu_hq ? 1 : 0;
  // The volume bypasses the shadow: it is read from the host here and set there directly in
  // take_record.
  r->volume = host_volume_get();
  r->skip_fmv = s.auto_skip_fmv ? 1 : 0;
  r->turbo_loads = s.turbo_loads ? 1 : 0;
  r->skip_launcher = k.skip_launcher ? 1 : 0;
  // A name too long for the field is cut short, whereas the paths below go through
  // launcher_put_text, which empties the field instead.
  if (s.has_player_name) std::snprintf(r->player_name, sizeof r->player_name, "%s", s.player_name.c_str());
  if (s.has_bios_path) launcher_put_text(r->bios_path, sizeof r->bios_path, s.bios_path.string());
  r->selected_disc = k.disc_number;
  for (int c = 0; c < 2; ++c) {
    const bool has = c == 0 ? s.has_memcard_card1 : s.has_memcard_card2;
    // With no card path of its own, a slot shows card1.mcd or card2.mcd in the card folder.
    const fs::path card = has ? (c == 0 ? s.memcard_card1 : s.memcard_card2)
                              : fs::path(k.memcard_dir) / (c == 0 ? "card1.mcd" : "card2.mcd");
    launcher_put_text(r->memcard_path[c], sizeof r->memcard_path[c], card.string());
    // Disabled is written as -1, not 0. take_record tests for greater than 0, so both read back as
    // disabled.
    r->memcard_enabled[c] = (c == 0 ? s.memcard_enable1 : s.memcard_enable2) ? 1 : -1;
  }
  r->multitap = s.multitap ? 1 : 0;
  r->multitap_analog = s.multitap_analog ? 1 : 0;
  // Stays at the first language when none of the game's options has the stored code.
  r->language_index = 0;
  for (size_t i = 0; i < k.language_options.size(); ++i) {
    if (k.language_options[i].code == s.language) {
      r->language_index = static_cast<int>(i);
      break;
    }
  }
  for (int p = 0; p < 2; ++p) fill_player(x, p, r);
}

void take_player(LauncherExchange& x, int p, const BrenmarkLauncherCSettings& r) {
  UserSettings& s = x.shadow;
  HostStartValues& k = *x.kept;
  // Starts from the device in force, which survives when the player leaves the kind on controller
  // without naming one: "auto" stays "auto", while a former "keyboard" becomes "gamepad".
  std::string device = s.pad_device[p];
  const int kind = r.source_kind[p];
  const std::string identity(r.device_guid[p], strnlen(r.device_guid[p], sizeof r.device_guid[p]));
  if (kind == 0) {
    device = "none";
  } else if (kind == 1) {
    device = "keyboard";
  } else if (!identity.empty()) {
    device = identity;
  } else if (device_kind(device) != 2) {
    device = "gamepad";
  }
  s.has_pad_device[p] = true, s.pad_device[p] = device;
  // The game's lock outranks the player's pick, and a mod's override outranks both; a negative
  // override means there is none.
  int mode = k.lock_mode ? k.pad_mode[p] : r.pad_mode[p];
  if (g_mod_controller_mode_override[p] >= 0) mode = g_mod_controller_mode_override[p];
  s.has_pad_mode[p] = true, s.pad_mode[p] = mode;
  s.has_pad_deadzone[p] = true, s.pad_deadzone[p] = launcher_deadzone_units(r.deadzone_pct[p]);
}

// Moves the record into the shadow without touching the video or audio globals, which wait for
// apply_effective. The exceptions are the host volume and the disc number in the start values. The
// BIOS, the analog multitap and netplay have functions of their own.
void take_record(LauncherExchange& x, const BrenmarkLauncherCSettings& r, const char* chosen_disc) {
  UserSettings& s = x.shadow;
  HostStartValues& k = *x.kept;
  s.has_renderer = true, s.renderer = r.renderer_index;
  s.has_supersampling = true, s.supersampling = r.supersampling;
  s.has_window_width = true, s.window_width = r.window_width;
  s.has_antialiasing = true, s.antialiasing = r.antialiasing != 0;
  s.has_texture_filtering = true, s.texture_filtering = r.texture_filter != 0;
  // Undoes the shift of fill_record: 1 to 4 become 0 to 3, anything else 0.
  s.has_fmv_filter = true, s.fmv_filter = (r.fmv_filter >= 1 && r.fmv_filter <= 4) ? r.fmv_filter - 1 : 0;
  s.has_geometry_correction = true, s.geometry_correction = r.geometry_correction != 0;
  s.has_perspective_texturing = true, s.perspective_texturing = r.perspective_texturing != 0;
  s.has_crt_filter = true, s.crt_filter = r.screen_kind;
  s.has_fullscreen = true, s.fullscreen = r.fullscreen;
  // 1 immediate, 2 on, 3 adaptive; another value keeps what was in force.
  if (r.vsync_mode >= 1 && r.vsync_mode <= 3) s.vsync = r.vsync_mode == 1 ? 0 : r.vsync_mode == 2 ? 1 : -1;
  s.has_frame_interpolation = true, s.frame_interpolation = r.frame_interpolation != 0;
  s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = r.interp_fps;
  // The index carries only three ratios, so the stored pair is rewritten as 21:9, 16:9 or, for any
  // other index, 4:3.
  s.has_aspect_ratio = true;
  if (r.aspect_index == 2) {
    s.aspect_num = 21, s.aspect_den = 9;
  } else if (r.aspect_index == 1) {
    s.aspect_num = 16, s.aspect_den = 9;
  } else {
    s.aspect_num = 4, s.aspect_den = 3;
  }
  s.has_rewind = true, s.rewind = r.rewind_enabled != 0;
  s.has_rewind_depth = true, s.rewind_depth = positive_or(r.rewind_depth, 50);
  s.has_rewind_interval = true, s.rewind_interval = positive_or(r.rewind_interval, 15);
  s.has_rewind_pad = true, s.rewind_pad = pad_hotkey(r.hotkey_pad[0], HOST_HOTKEY_REWIND_DEFAULT);
  s.has_save_state_menu_pad = true;
  s.save_state_menu_pad = pad_hotkey(r.hotkey_pad[1], HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT);
  s.has_fast_forward_pad = true, s.fast_forward_pad = pad_hotkey(r.hotkey_pad[2], HOST_HOTKEY_FAST_FORWARD_DEFAULT);
  s.has_fast_forward_toggle_pad = true;
  s.fast_forward_toggle_pad = pad_hotkey(r.hotkey_pad[3], HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT);
  s.has_frequency = true, s.frequency = r.audio_rate;
  s.has_spu_hq = true, s.spu_hq = r.spu_hq != 0;
  host_volume_set(r.volume);
  s.auto_skip_fmv = r.skip_fmv != 0;
  s.turbo_loads = r.turbo_loads != 0;
  s.has_skip_launcher = true, s.skip_launcher = r.skip_launcher != 0;
  s.player_name.assign(r.player_name, strnlen(r.player_name, sizeof r.player_name));
  s.has_player_name = true;
  // With no disc chosen the shadow keeps the one the fill put there.
  if (chosen_disc && *chosen_disc) s.has_disc_path = true, s.disc_path = chosen_disc;
  // A disc number means something only in a set of at least two; 0 or less counts as no selection.
  if (k.disc_set.size() >= 2 && r.selected_disc > 0) {
    s.has_disc_selected = true, s.disc_selected = r.selected_disc;
    k.disc_number = r.selected_disc;
    k.disc_number_from_launcher = true;
  }
  for (int c = 0; c < 2; ++c) {
    const std::string card(r.memcard_path[c], strnlen(r.memcard_path[c], sizeof r.memcard_path[c]));
    // An emptied path field does not erase the card: the former path stays, and only the enable
    // flag follows the record.
    if (!card.empty()) {
      (c == 0 ? s.has_memcard_card1 : s.has_memcard_card2) = true;
      (c == 0 ? s.memcard_card1 : s.memcard_card2) = card;
    }
    (c == 0 ? s.has_memcard_enable1 : s.has_memcard_enable2) = true;
    (c == 0 ? s.memcard_enable1 : s.memcard_enable2) = r.memcard_enabled[c] > 0;
  }
  s.has_multitap = true, s.multitap = r.multitap != 0;
  const auto& langs = k.language_options;
  // The range is checked before indexing; an index outside the list keeps the language as it was.
  if (!langs.empty() && r.language_index >= 0 && r.language_index < static_cast<int>(langs.size())) {
    s.has_language = true, s.language = langs[static_cast<size_t>(r.language_index)].code;
  }
  for (int p = 0; p < 2; ++p) take_player(x, p, r);
  // Has to follow take_player, which sets the first player's deadzone.
  s.has_deadzone = true, s.deadzone = s.pad_deadzone[0];
}

// The BIOS the player chose, resolved when it resolves, else as typed.
void take_bios(LauncherExchange& x, const BrenmarkLauncherCSettings& r) {
  UserSettings& s = x.shadow;
  const std::string typed(r.bios_path, strnlen(r.bios_path, sizeof r.bios_path));
  // Cleared before anything else, so that an emptied field drops the remembered BIOS instead of
  // bringing it back from the fill.
  s.has_bios_path = false;
  s.bios_path.clear();
  if (typed.empty() || !x.bios_selectable) return;
  const fs::path resolved = resolved_bios(typed, x.argv0);
  s.has_bios_path = true;
  s.bios_path = resolved.empty() ? fs::path(typed) : resolved;
}

void take_multitap_analog(LauncherExchange& x, const BrenmarkLauncherCSettings& r, UnsavedFiles& unsaved) {
  const HostStartValues& k = *x.kept;
  const bool on = r.multitap_analog != 0;
  x.shadow.has_multitap_analog = true;
  // This run turns it on only if the game allows it, while the game's file below receives the
  // player's own choice.
  x.shadow.multitap_analog = on && k.multitap_analog_allowed;
  sio_set_multitap_analog(x.shadow.multitap_analog ? 1 : 0);
  // The file is written only when a game was given in the options, and not when its pads are
  // locked to digital.
  const std::string game = x.opts->game_given ? x.opts->game_path.value_or("") : "";
  std::string error;
  if (!game.empty() && !k.pads_locked_digital &&
      !upsert_game_toml_controller_bool(game, "multitap_analog", on, &error)) {
    unsaved.add(game, error);
  }
}

// The netplay request of the lobby views (inactive in this build: its switch
// stays clear).
void take_netplay(LauncherExchange& x, const BrenmarkLauncherCSettings& r) {
  // Mirrors the byte layout of netplay_request. The static_assert compares total size only, so
  // swapping two fields of equal size would compile and still read the wrong values.
  struct Request {
    int32_t request, slot, input_player;
    char bind[64], peer[64];
    uint32_t session;
    int32_t delay, prediction, second_count, first_count;
    uint32_t mask;
    int32_t turn_allowed, force_turn, rollback, unused, relay_enabled, relay_number, guest_memcard,
        host_spectates, identity_present;
    uint8_t identity[32];
    int32_t identity_number;
  } q;
  static_assert(sizeof(Request) == sizeof r.netplay_request, "netplay request layout");
  // Copied out instead of cast, which avoids alignment and aliasing trouble with the raw field.
  std::memcpy(&q, r.netplay_request, sizeof q);
  // No request clears the lobby flag and leaves the netplay options of the command line as they
  // are.
  if (q.request == 0) {
    g_netplay_from_lobby = 0;
    return;
  }
  PsxNetplayConfig& c = x.opts->netplay;
  c.enabled = 1;
  c.slot = q.slot;
  c.input_player = q.input_player;
  c.session_id = q.session;
  c.delay = q.delay;
  c.prediction = q.prediction;
  c.player_mask = q.mask;
  c.host_spectates = q.host_spectates != 0;
  c.force_turn = q.force_turn != 0;
  c.mode = q.rollback != 0;
  c.guest_memcard = q.guest_memcard != 0;
  c.relay_enabled = q.relay_enabled != 0;
  c.relay_number = q.relay_number;
  c.turn_allowed = q.turn_allowed != 0;
  // The precision from strnlen stops the read at the end of the field even without a terminator,
  // and snprintf terminates the result.
  std::snprintf(c.bind_addr, sizeof c.bind_addr, "%.*s", static_cast<int>(strnlen(q.bind, sizeof q.bind)), q.bind);
  std::snprintf(c.peer_addr, sizeof c.peer_addr, "%.*s", static_cast<int>(strnlen(q.peer, sizeof q.peer)), q.peer);
  const int players = x.kept->players;
  // The first count above 1 wins, then the second, then the game's own number of players if it is
  // 3 or more, else 2.
  const int requested = q.first_count > 1    ? q.first_count
                        : q.second_count > 1 ? q.second_count
                        : players >= 3       ? players
                                             : 2;
  // There must be room for the player's own slot, within the cap. With 2 requested and slot 2,
  // slots becomes 3; the cap then makes it 2, or leaves 3 when the host spectates.
  int slots = requested > q.slot + 1 ? requested : q.slot + 1;
  const int cap = q.host_spectates ? 3 : 2;
  if (slots > cap) slots = cap;
  c.slot_count = slots;
  c.player_count = q.first_count > 0 ? q.first_count : slots;
  if (q.identity_present) {
    c.identity_present = 1;
    std::memcpy(c.identity, q.identity, sizeof c.identity);
    c.identity_number = q.identity_number;
  } else {
    c.identity_present = 0;
    // Overwrites whatever identity was there before, so an old one cannot pass for this session's.
    std::memset(c.identity, 0xFF, sizeof c.identity);
    c.identity_number = -1;
  }
  g_netplay_from_lobby = 1;
  std::printf("psxbrenmark: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", c.slot,
              slots, c.player_mask, c.bind_addr, c.peer_addr, c.session_id);
  std::fflush(stdout);
}

// Puts the finished shadow into force, so it must run after all the take_ steps. Values guarded by
// a has_ flag either keep the current setting or fall back to a default when the flag is clear.
void apply_effective(LauncherExchange& x) {
  const UserSettings& s = x.shadow;
  HostStartValues& k = *x.kept;
  g_video_renderer = s.renderer;
  g_video_scale = s.supersampling;
  g_video_aa = s.antialiasing ? 1 : 0;
  g_video_texfilter = s.texture_filtering;
  g_video_fmv_filter = s.fmv_filter;
  g_video_geometry_correction = s.geometry_correction ? 1 : 0;
  g_video_perspective_texturing = s.perspective_texturing ? 1 : 0;
  g_video_screen = s.crt_filter;
  if (s.has_scanlines) g_video_scanlines = s.scanlines ? 1 : 0;
  if (s.has_scanline_strength) g_video_scanline_strength = static_cast<float>(s.scanline_strength);
  gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
  g_video_vsync = s.vsync;
  // Both belong to mods.
  g_auto_skip_fmv = 0;
  // Both are cleared whatever the record said about skipping movies or turbo loads.
  g_turbo_loads_enabled = 0;
  k.effective_fast_boot = s.fast_boot;
  k.effective_bios_hle = s.bios_hle;
  g_fullscreen = s.fullscreen;
  g_frame_interpolation = s.frame_interpolation ? 1 : 0;
  g_frame_interpolation_fps = s.frame_interpolation_fps;
  g_video_aspect_num = s.aspect_num;
  g_video_aspect_den = s.aspect_den;
  g_audio_freq = s.frequency;
  g_audio_spu_hq = s.spu_hq ? 1 : 0;
  g_rewind_enabled = s.has_rewind && s.rewind ? 1 : 0;
  g_rewind_depth = s.has_rewind_depth ? positive_or(s.rewind_depth, 50) : 50;
  g_rewind_interval = s.has_rewind_interval ? positive_or(s.rewind_interval, 15) : 15;
  g_hotkey_pad_rewind = s.has_rewind_pad ? s.rewind_pad : HOST_HOTKEY_REWIND_DEFAULT;
  g_hotkey_pad_save_state_menu = s.has_save_state_menu_pad ? s.save_state_menu_pad : HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT;
  g_hotkey_pad_fast_forward = s.has_fast_forward_pad ? s.fast_forward_pad : HOST_HOTKEY_FAST_FORWARD_DEFAULT;
  g_hotkey_pad_fast_forward_toggle =
      s.has_fast_forward_toggle_pad ? s.fast_forward_toggle_pad : HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT;
  // Held between 1 and 2: a game for 4 players gives 2, and a count of 0 gives 1.
  g_offline_pad_count = k.players < 1 ? 1 : k.players > 2 ? 2 : k.players;
  k.card_enabled[0] = s.memcard_enable1;
  k.card_enabled[1] = s.memcard_enable2;
  // A slot without a path of its own keeps the one in the start values.
  if (s.has_memcard_card1) k.card_path[0] = s.memcard_card1.string();
  if (s.has_memcard_card2) k.card_path[1] = s.memcard_card2.string();
  if (s.has_language) k.language = s.language;
  k.multitap = s.multitap;
  k.multitap_analog = s.multitap_analog;
  for (int p = 0; p < 2; ++p) {
    k.pad_device[p] = s.pad_device[p];
    k.effective_pad_mode[p] = s.pad_mode[p];
    k.effective_pad_deadzone[p] = s.pad_deadzone[p];
  }
  k.deadzone = s.deadzone;
  g_video_win_w = s.window_width;
}

}  // namespace

// Adding 16383, half of 32767, rounds to the nearest percent: 8191 units give 25. The 64-bit
// product keeps a large value from overflowing.
int launcher_deadzone_percent(int units) { return static_cast<int>((static_cast<int64_t>(units) * 100 + 16383) / 32767); }

// Rounds down: 25 percent gives 8191 units, which launcher_deadzone_percent turns back into 25.
// Units that are no whole percent shift on a round trip: 8000 shows as 24 and comes back as 7864.
int launcher_deadzone_units(int percent) { return static_cast<int>(static_cast<int64_t>(percent) * 32767 / 100); }

// Works for a path whose last parts do not exist. If it cannot be made canonical the absolute form
// is used, and if that fails too, the path as given.
fs::path launcher_weakly_canonical(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (!ec) return out;
  out = fs::absolute(p, ec);
  return ec ? p : out;
}

// All or nothing: a text that does not fit empties the field, since a path cut short would name a
// different file. The size includes the terminator, so 4 bytes hold 3 characters. An embedded null
// is refused because a reader would stop there.
bool launcher_put_text(char* field, size_t size, const std::string& text) {
  if (size == 0) return false;
  if (text.size() >= size || text.find('\0') != std::string::npos) {
    field[0] = '\0';
    return false;
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// Walks from the executable's folder up to the root and returns the first accepted file, so the
// nearest folder wins. Each level tries up to 36 candidates, six subfolders by six names, and the
// accepting check reads or matches only files that exist.
fs::path discover_retail_bios_near(const char* argv0) {
  fs::path dir = exe_dir_from_argv(argv0);
  if (dir.empty()) return {};
  for (;;) {
    for (const char* sub : kSubdirs) {
      const fs::path folder = *sub ? dir / sub : dir;
      for (const char* name : kNames) {
        const fs::path candidate = folder / name;
        if (accepted_retail_bios(candidate)) return launcher_weakly_canonical(candidate);
      }
    }
    const fs::path parent = dir.parent_path();
    // The root's parent is empty or the root itself; without this test the loop would never end.
    if (parent.empty() || parent == dir) return {};
    dir = parent;
  }
}

// The order matters: fill_shadow resets the shadow and would wipe out a BIOS found earlier, and
// fill_record copies whatever the first two left.
void launcher_settings_fill(LauncherExchange& x, BrenmarkLauncherCSettings* record) {
  fill_shadow(x);
  fill_bios(x);
  fill_record(x, record);
}

// Takes the choices and puts them into force before any of the three files beside the executable
// is written, so a failed write costs only the saving.
void launcher_settings_write_back(LauncherExchange& x, const BrenmarkLauncherCSettings& record,
                                  const char* chosen_disc) {
  UnsavedFiles unsaved;
  take_record(x, record, chosen_disc);
  take_bios(x, record);
  take_multitap_analog(x, record, unsaved);
  take_netplay(x, record);
  apply_effective(x);
  // The player's BIOS and disc win over the command line and settings.toml.
  HostLaunchOptions& o = *x.opts;
  // Dropped so that the BIOS path from settings.toml cannot compete with the choice just made.
  x.kept->settings_bios_path.reset();
  std::string error;
  if (x.shadow.has_bios_path) {
    o.bios_path = x.shadow.bios_path.string();
    o.bios_explicit = true;
  } else {
    // With no BIOS chosen the options go back to this path, marked as not explicitly asked for.
    o.bios_path = "bios/openbios.bin";
    o.bios_explicit = false;
  }
  const fs::path exe_dir = exe_dir_from_argv(x.argv0);
  // Written even without a BIOS, with an empty path, so that an earlier choice is not remembered.
  if (!write_cached_path(x.argv0, "bios.cfg", x.shadow.has_bios_path ? x.shadow.bios_path : fs::path(), &error))
    unsaved.add(exe_dir / "bios.cfg", error);
  if (x.shadow.has_disc_path) {
    const fs::path disc = normalize_disc_path_for_launch(x.shadow.disc_path);
    // The normalised path goes to the shadow, the start values and disc.cfg alike, so the run and
    // the next start agree on the disc.
    x.shadow.disc_path = disc;
    x.kept->default_disc_path = disc.string();
    // Cleared because a disc from the command line would otherwise still be in the options beside
    // the player's pick.
    o.disc_path.reset();
    if (!write_cached_path(x.argv0, "disc.cfg", disc, &error)) unsaved.add(exe_dir / "disc.cfg", error);
  }
  // Paths inside the install are stored relative to it, so that moving the
  // folder keeps them.
  UserSettings saved = x.shadow;
  // Works on a copy: the shadow keeps its full paths, and only what is saved becomes relative.
  for (fs::path* p : {&saved.bios_path, &saved.disc_path, &saved.memcard_dir, &saved.memcard_card1,
                      &saved.memcard_card2}) {
    *p = path_relative_to_dir(*p, exe_dir);
  }
  std::vector<std::string> left_out;
  if (!save_user_settings(exe_dir / "settings.toml", saved, &left_out, &error))
    unsaved.add(exe_dir / "settings.toml", error);
  // A key left out does not make the whole save fail; it gets a log line only and is not counted
  // in the toast.
  for (const std::string& key : left_out)
    psx_log_warning("settings.toml: %s is not UTF-8 text, so it is not saved (the other settings are)\n",
                    key.c_str());
  // Last, after every write has been tried, so the player sees one message that covers them all.
  unsaved.tell();
}

}  // namespace PSXBrenmarkV4
