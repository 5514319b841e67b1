// The launcher model's start from the configuration and settings records,
// its hand-back on PLAY, navigation, and the small file readers of its start
// (password, memory cards, Transfer Pak summaries).
#include "launcher/launcher_model.h"

#include <initializer_list>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model_internal.h"
#include "platform/fileio.h"

namespace lm {

// Cuts src to cap - 1 bytes and always terminates: with cap 4, "abcdef" becomes "abc". The cut
// counts bytes, so it can split a multi-byte UTF-8 character. A null src gives an empty text, and
// memmove allows src to lie inside dst.
void copy_text(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return;
  size_t n = src ? strnlen(src, cap - 1) : 0;
  if (n) memmove(dst, src, n);
  dst[n] = 0;
}

// Returns a pointer into path, valid as long as path is. "/games/a.bin" gives "a.bin", a name
// without a slash comes back whole, and a trailing slash gives an empty text.
const char* file_part(const char* path) {
  if (!path) return "";
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Asked every frame for each disc of a set: two system calls, and nothing is
// opened (a FIFO is never touched).
bool file_opens(const char* path) {
  if (!path || !path[0]) return false;
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes, while a directory or a
  // dangling link does not.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

// Bounds the button loops of the label arrays. Without a profile it is 12, the length of
// kDefaultKeyNames; a profile may ask for up to 24.
int button_limit(const LauncherModel* m) {
  if (!m || !m->profile) return 12;
  return clamp_int(m->profile->button_count, 0, 24);
}

}  // namespace lm

namespace {

using lm::clamp_int;

const char* const kDefaultKeyNames[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                          "S",  "A",    "D",    "C",     "Enter", "RShift"};

bool one_of(int v, std::initializer_list<int> values) {
  for (int x : values) {
    if (x == v) return true;
  }
  return false;
}

// A value outside the list falls back to the default and not to its nearest neighbour: depth 120
// becomes 50, interval 10 becomes 15.
void normalize_rewind(BrenmarkLauncherCSettings& s) {
  if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
  if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15, 30})) s.rewind_interval = 15;
}

inline bool bit01(int v) { return v != 0; }

// Step 2: the configuration's texts, flags, callbacks and lists.
void copy_config(LauncherModel* m, const BrenmarkLauncherCConfig* c) {
  m->title = c->title ? c->title : "Unknown Game";
  m->region = c->region ? c->region : "";
  m->console_name = c->console_name;
  m->console_id = c->console_id;
  m->media_noun = c->media_noun ? c->media_noun : "ROM";
  m->boxart_path = c->boxart_path;
  m->icon_path = c->icon_path;
  m->credits_text = c->credits_text;
  m->assist_tools_text = c->assist_tools_text;
  m->identity_hint = c->identity_hint;
  m->config_ini_path = c->config_ini_path;
  m->keybinds_ini_path = c->keybinds_ini_path;
  m->lobby_text = c->lobby_text;
  m->msu1_text_a = c->msu1_text_a;
  m->msu1_patch_path = c->msu1_patch_path;
  m->sram_path = c->sram_path;
  m->password_text_path = c->password_text_path;
  m->password_save_path = c->password_save_path;
  m->password_aux_a = c->password_aux_a;
  m->password_aux_b = c->password_aux_b;
  m->password_save_size = c->password_save_size;
  m->password_offset = c->password_offset;
  m->rom_patch_filter = c->rom_patch_filter;
  m->rom_patch_cache_dir = c->rom_patch_cache_dir;
  m->rom_patch_sha1 = c->rom_patch_sha1;
  m->pgo_status_text = c->pgo_status_text;
  m->pgo_done_text = c->pgo_done_text;
  m->fmv_timing_status_text = c->fmv_timing_status_text;
  m->fmv_timing_done_text = c->fmv_timing_done_text;

  m->rom_crc32 = c->rom_crc32;
  m->rom_crc32_valid = bit01(c->rom_crc32_valid);
  m->rom_sha256 = c->rom_sha256;
  // A missing list forces its count to 0, so a loop over the count never reaches the null pointer.
  m->rom_sha256_count = c->rom_sha256 ? c->rom_sha256_count : 0;
  m->rom_sha1 = c->rom_sha1;
  m->rom_sha1_count = c->rom_sha1 ? c->rom_sha1_count : 0;

  m->widescreen_offered = bit01(c->widescreen_offered);
  m->msu1_offered = bit01(c->msu1_offered);
  m->pad_modes_offered = bit01(c->pad_modes_offered);
  m->per_player_pad_modes = bit01(c->per_player_pad_modes);
  m->controller_extra_offered = bit01(c->controller_extra_offered);
  m->window_size_offered = bit01(c->window_size_offered);
  m->renderer_offered = bit01(c->renderer_offered);
  m->supersampling_offered = bit01(c->supersampling_offered);
  m->antialiasing_offered = bit01(c->antialiasing_offered);
  m->texture_filter_offered = bit01(c->texture_filter_offered);
  m->screen_kind_offered = bit01(c->screen_kind_offered);
  m->interp_fps_offered = bit01(c->interp_fps_offered);
  m->audio_options_offered = bit01(c->audio_options_offered);
  m->skip_fmv_offered = bit01(c->skip_fmv_offered);
  m->bios_choice_offered = bit01(c->bios_choice_offered);
  m->deadzone_offered = bit01(c->deadzone_offered);
  m->controller_config_offered = bit01(c->controller_config_offered);
  m->mouse_offered = bit01(c->mouse_offered);
  m->integer_scale_offered = bit01(c->integer_scale_offered);
  m->hdpack_offered = bit01(c->hdpack_offered);
  m->zapper_offered = bit01(c->zapper_offered);
  m->solar_offered = bit01(c->solar_offered);
  m->adaptive_view_offered = bit01(c->adaptive_view_offered);
  m->gyro_offered = bit01(c->gyro_offered);
  m->sharp_fractional_offered = bit01(c->sharp_fractional_offered);
  m->affine_filter_offered = bit01(c->affine_filter_offered);
  m->bios_regen_offered = bit01(c->bios_regen_offered);
  m->perspective_offered = bit01(c->perspective_offered);
  m->rewind_offered = bit01(c->rewind_offered);
  m->vsync_offered = bit01(c->vsync_offered);
  m->assist_tools_offered = bit01(c->assist_tools_offered);
  m->host_shortcuts_offered = bit01(c->host_shortcuts_offered);
  m->identity_offered = bit01(c->identity_offered);
  m->shader_presets_offered = bit01(c->shader_presets_offered);
  m->fmv_filter_offered = bit01(c->fmv_filter_offered);
  m->rom_patch_offered = bit01(c->rom_patch_offered);
  m->virtual_stylus_offered = bit01(c->virtual_stylus_offered);
  m->frame_blend_offered = bit01(c->frame_blend_offered);
  m->battery_save_offered = c->sram_path && c->sram_path[0];
  m->netplay_enabled = bit01(c->netplay_enabled);
  m->netplay_available = c->netplay_enabled && c->netplay_callbacks;
  m->start_in_lobby = bit01(c->start_in_lobby);
  m->open_setup_at_start = bit01(c->open_setup_at_start);
  m->setup_host_present = bit01(c->setup_host_present);
  m->setup_required = bit01(c->setup_required);
  m->toolchain_step_offered = bit01(c->toolchain_step_offered);
  m->auto_rebuild = bit01(c->auto_rebuild);
  m->relaunch_after_build = bit01(c->relaunch_after_build);

  m->default_pad_mode = clamp_int(c->default_pad_mode, 0, 2);
  m->aspect_flags = c->aspect_flags;
  // 0 means not set and becomes 2. Other values are clamped: 12 becomes 8, -1 becomes 1.
  m->player_count = c->player_count == 0 ? 2 : clamp_int(c->player_count, 1, 8);
  m->tpak_slot_count = clamp_int(c->tpak_slot_count, 0, LNCH_TPAK_SLOTS);
  // The range is never empty or reversed. A minimum of 0 becomes 2, and a minimum of 4 with a
  // maximum of 3 gives 4 to 4.
  m->ff_speed_min = c->ff_speed_min > 0 ? c->ff_speed_min : 2;
  m->ff_speed_max = c->ff_speed_max > m->ff_speed_min ? c->ff_speed_max : m->ff_speed_min;

  m->disc_verify = c->disc_verify;
  m->memcard_inspect = c->memcard_inspect;
  m->bios_verify = c->bios_verify;
  m->tpak_inspect = c->tpak_inspect;
  m->persist_setup = c->persist_setup;
  m->persist_setup_discs = c->persist_setup_discs;
  m->host_user_data = c->host_user_data;
  m->pgo_optimize = c->pgo_optimize;
  m->fmv_timing_optimize = c->fmv_timing_optimize;
  // The settings' SYSTEM panel holds the BIOS choice and the FMV optimisation:
  // shown whenever the configuration offers either.
  m->system_panel_offered = m->bios_choice_offered || m->pgo_optimize;
  // Without a setup host these stay null from the clearing in launcher_model_init. The job starts
  // test the callbacks, so prepare, rebuild and the update check then do nothing.
  if (c->setup_host_present) {
    m->prepare_disc = c->prepare_disc;
    m->prepare_generate = c->prepare_generate;
    m->rebuild = c->rebuild;
    m->toolchain_is_ready = c->toolchain_is_ready;
    m->ensure_toolchain = c->ensure_toolchain;
    m->toolchain_update_available = c->toolchain_update_available;
    m->toolchain_repair_note = c->toolchain_repair_note;
    m->generate_label = c->generate_label;
    m->generate_help = c->generate_help;
    m->bios_regen_label = c->bios_regen_label;
    m->generate_status_text = c->generate_status_text;
    m->sources_ready_text = c->sources_ready_text;
    m->rebuild_status_text = c->rebuild_status_text;
    m->rebuild_done_text = c->rebuild_done_text;
  }
  m->prepare_is_generate = m->prepare_generate != nullptr;
  m->prepare_uses_selected_game = m->prepare_generate != nullptr || m->prepare_disc != nullptr;
  m->mod_provider = c->mod_provider;
  m->netplay_callbacks = c->netplay_callbacks;

  m->language_labels = c->language_labels;
  // A negative count and a missing label list both end as 0, which the normalising steps read as
  // no list.
  m->language_count = c->language_labels ? (c->language_count > 0 ? c->language_count : 0) : 0;
  m->view_mode_labels = c->view_mode_labels;
  m->view_mode_count = c->view_mode_labels ? (c->view_mode_count > 0 ? c->view_mode_count : 0) : 0;
  m->audio_device_labels = c->audio_device_labels;
  m->audio_device_count = c->audio_device_labels ? (c->audio_device_count > 0 ? c->audio_device_count : 0) : 0;
  m->renderer_labels = c->renderer_labels;
  m->renderer_count = c->renderer_labels ? (c->renderer_count > 0 ? c->renderer_count : 0) : 0;
  m->display_layout_labels = c->display_layout_labels;
  m->display_layout_count =
      c->display_layout_labels ? (c->display_layout_count > 0 ? c->display_layout_count : 0) : 0;
  m->hotkey_labels = c->hotkey_labels;
  // The limit matters beyond display: launcher_model_init uses this count to index the hotkey
  // arrays.
  m->hotkey_count = clamp_int(c->hotkey_count, 0, LNCH_MAX_SHORTCUTS);

  // The roster: its leading entries with a path, none when the first has none.
  int n = 0;
  if (c->disc_roster) {
    // Counting stops at the first entry without a path. With five entries and the third one empty,
    // the roster has two discs, and the fourth and fifth are ignored.
    int limit = clamp_int(c->disc_roster_count, 0, LNCH_MAX_DISCS);
    while (n < limit && c->disc_roster[n].path && c->disc_roster[n].path[0]) ++n;
  }
  m->disc_roster = n > 0 ? c->disc_roster : nullptr;
  m->disc_count = n;
}

// Step 13: each port's pad mode.
void normalize_pad_modes(LauncherModel* m) {
  BrenmarkLauncherCSettings& s = m->settings;
  const LauncherSystemProfile* p = m->profile;
  bool listed = p && p->pad_modes && p->pad_mode_count > 0;
  for (int port = 0; port < LNCH_MAX_PORTS; ++port) {
    int& mode = s.pad_mode[port];
    if (!m->per_player_pad_modes) {
      mode = m->default_pad_mode;
    } else if (listed) {
      bool known = false;
      for (int i = 0; i < p->pad_mode_count; ++i) known = known || p->pad_modes[i].id == mode;
      // An id the profile does not know falls back to the first mode listed, so the order of the
      // profile's list matters.
      if (!known) mode = p->pad_modes[0].id;
    } else {
      if (mode == 0) mode = 1;
      // Comes after the zero test and overrides it: a port with source kind 1 ends in mode 2
      // whatever was stored.
      if (s.source_kind[port] == 1) mode = 2;
    }
  }
}

// Step 15: the picture shape and the display layout.
void normalize_aspect(LauncherModel* m) {
  BrenmarkLauncherCSettings& s = m->settings;
  if (m->view_mode_count > 0) {
    s.aspect_index = lm::clamp_index(s.aspect_index, m->view_mode_count);
  } else if (m->aspect_flags) {
    int was = s.aspect_index;
    s.aspect_index = clamp_int(was, 0, 2);
    if (!launcher_model_aspect_offered(m, s.aspect_index)) {
      // The step down to 1 is tried just for a stored 2. With 2 not offered, a stored 2 becomes 1
      // if that is offered, else 0; a stored 7 is first clamped to 2 but then goes to 0, because
      // was still holds 7.
      s.aspect_index = (was == 2 && launcher_model_aspect_offered(m, 1)) ? 1 : 0;
    }
  }
  s.display_layout = m->display_layout_count > 0 ? lm::clamp_index(s.display_layout, m->display_layout_count) : 0;
}

// Step 16: the offered display and audio choices.
void normalize_offered(LauncherModel* m) {
  BrenmarkLauncherCSettings& s = m->settings;
  if (m->window_size_offered && !one_of(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
  // 0 stands for no choice and becomes 1; 9 becomes 4.
  if (m->supersampling_offered) s.supersampling = clamp_int(s.supersampling == 0 ? 1 : s.supersampling, 1, 4);
  if (m->screen_kind_offered) {
    const LauncherSystemProfile* p = m->profile;
    // Four kinds are assumed when the profile has no list of its own. The count is at least 1, so
    // the upper bound below is never negative.
    int count = (p && p->screen_kinds && p->screen_kind_count > 0) ? p->screen_kind_count : 4;
    s.screen_kind = clamp_int(s.screen_kind, 0, count - 1);
  }
  if (m->texture_filter_offered) s.texture_filter = bit01(s.texture_filter);
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  if (m->renderer_offered) {
    if (m->renderer_count > 0) {
      // An index past the end may come from a longer list of renderers. It moves to the first
      // label containing "OpenGL", or to 0 if there is none, while a negative index goes straight
      // to 0.
      if (s.renderer_index >= m->renderer_count) {
        s.renderer_index = 0;
        for (int i = 0; i < m->renderer_count; ++i) {
          if (m->renderer_labels[i] && strstr(m->renderer_labels[i], "OpenGL")) {
            s.renderer_index = i;
            break;
          }
        }
      } else if (s.renderer_index < 0) {
        s.renderer_index = 0;
      }
    } else {
      // Without labels the setting is a plain two-way choice, so any non-zero value becomes 1.
      s.renderer_index = bit01(s.renderer_index);
    }
  }
  if (m->interp_fps_offered && !one_of(s.interp_fps, {0, 90, 120, 144, 165, 240})) s.interp_fps = 0;
  if (m->vsync_offered && (s.vsync_mode < 1 || s.vsync_mode > 3)) s.vsync_mode = 1;
}

// Steps 18-20: dead zone, mouse, motion sensor, widescreen cells.
void normalize_input(LauncherModel* m) {
  BrenmarkLauncherCSettings& s = m->settings;
  if (m->deadzone_offered) {
    // Clamps first, then rounds down to a multiple of 5 by integer division: 23 becomes 20, 60
    // becomes 50, -4 becomes 0. The first entry decides, and its result is written to both.
    int dz = clamp_int(s.deadzone_pct[0], 0, 50) / 5 * 5;
    s.deadzone_pct[0] = dz;
    s.deadzone_pct[1] = dz;
  }
  if (m->mouse_offered) {
    // Written as a negated test so that NaN is caught together with 0 and negative values. Any of
    // these counts as mouse settings never made, and the whole group is set at once, including the
    // first port's source and the three bindings.
    if (!(s.mouse_sensitivity > 0.0f)) {
      s.source_kind[0] = 1;
      s.keyboard_mouse = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else {
      // A sensitivity already set keeps its other mouse settings and is just held within 0.01 to
      // 0.5.
      s.mouse_sensitivity = s.mouse_sensitivity > 0.5f ? 0.5f : (s.mouse_sensitivity < 0.01f ? 0.01f : s.mouse_sensitivity);
    }
  }
  if (m->gyro_offered) {
    float& g = s.gyro_sensitivity;
    // NaN, 0 and negative values become 1; others are clamped, so 0.1 becomes 0.25 and 9 becomes
    // 4.
    g = !(g > 0.0f) ? 1.0f : (g < 0.25f ? 0.25f : (g > 4.0f ? 4.0f : g));
  }
  // 0 means not set and becomes 8; other values are held within 1 to 16, so 20 becomes 16.
  if (m->profile && m->profile->ws_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clamp_int(s.ws_cells, 1, 16);
}

// Step 9: the netplay screens' starting values.
void init_netplay_ui(LauncherModel* m) {
  LauncherNetplayUi& np = m->np;
  // The stored settings may carry a request from an earlier session; cleared here, it cannot be
  // handed back by launcher_model_commit as a new one.
  memset(m->settings.netplay_request, 0, sizeof m->settings.netplay_request);
  lm::copy_text(np.player_name, m->settings.player_name);
  // Without a player name the lobby name stays empty.
  if (np.player_name[0]) snprintf(np.lobby_name, sizeof np.lobby_name, "%s's Lobby", np.player_name);
  lm::copy_text(np.port_text, "7777");
  lm::copy_text(np.host_address, "127.0.0.1");
  lm::copy_text(np.public_address, "Detecting...");
  np.room_seats = 6;
  // A game for one player still gets 2 here, while 3 or more are taken over as they are.
  np.max_players = m->player_count >= 3 ? m->player_count : 2;
  np.selected_row = -1;
  np.rollback_enabled = true;
  np.input_delay = 4;
  np.rollback_window = 8;
}

// Step 25: the setup dialog and the build-tools step.
void open_setup(LauncherModel* m) {
  m->setup_open = m->open_setup_at_start || !m->game_selected || !lm::file_opens(m->rom_path) ||
                  (m->bios_choice_offered && !m->bios_ok && !m->bios_needs_rebuild);
  // Without a build-tools step the tools count as ready, and the dialog starts at step 1.
  if (!m->toolchain_step_offered) {
    m->tc_ready = true;
    m->setup_step = 1;
    return;
  }
  // A missing callback counts as not ready, so the dialog, if open, stays at step 0.
  m->tc_ready = m->toolchain_is_ready && m->toolchain_is_ready() != 0;
  if (m->setup_open) m->setup_step = 0;
  if (!m->tc_ready) {
    const char* note = m->toolchain_repair_note ? m->toolchain_repair_note() : nullptr;
    if (note) lm::copy_text(m->status_text, note);
    return;
  }
  // The update check runs on the worker: the window never waits for it. An
  // open dialog shows the build-tools step until it reports.
  if (!m->toolchain_update_available || !launcher_model_start_update_check(m)) {
    // A check that cannot start is reported as no update, which also moves an open dialog from
    // step 0 to step 1.
    lm_take_update_check(m, 0, "", "");
  }
}

// Step 26: the binding labels before the binding files are read.
void init_labels(LauncherModel* m) {
  int n = lm::button_limit(m);
  for (int port = 0; port < LNCH_MAX_PORTS; ++port) {
    for (int i = 0; i < n; ++i) {
      lm::copy_text(m->key_label[port][i], i < 12 ? kDefaultKeyNames[i] : "(unbound)");
      lm::copy_text(m->alt_key_label[port][i], "(unbound)");
      lm::copy_text(m->pad_label[port][i], "(unbound)");
    }
  }
  for (int i = 0; i < n && i < 12; ++i) lm::copy_text(m->camera_label[i], "(unbound)");
  memset(m->hotkey_label, 0, sizeof m->hotkey_label);
}

}  // namespace

extern "C" {

// The order carries the logic: the configuration comes first because its flags and counts steer
// the corrections of the settings, and the profile comes before the pad, picture and input steps
// that read it. The game and the BIOS status come before open_setup, which tests them. A null
// settings pointer starts from zeroed settings, and a null config from a few fixed defaults with
// no setup dialog.
LauncherModel* launcher_model_init(LauncherModel* m, const BrenmarkLauncherCSettings* settings,
                                   const BrenmarkLauncherCConfig* config, const char* initial_game) {
  if (!m) return m;
  memset(m, 0, sizeof *m);
  for (int& id : m->pad_instance) id = -1;  // SDL numbers the first controller 0
  if (config) {
    copy_config(m, config);
  } else {
    m->title = "Unknown Game";
    m->region = "";
    m->player_count = 2;
    m->media_noun = "ROM";
    m->ff_speed_min = 2;
    m->ff_speed_max = 2;
  }
  BrenmarkLauncherCSettings& s = m->settings;
  if (settings) memcpy(&s, settings, sizeof s);

  // Settings count discs from 1, the model from 0. With two discs, a stored 0 or 1 selects index 0
  // and a stored 5 selects index 1. Without a roster the index is -1.
  m->disc_selected = m->disc_count > 0 ? clamp_int(s.selected_disc, 1, m->disc_count) - 1 : -1;
  normalize_rewind(s);

  if (m->rom_patch_offered) {
    // Enabled without a path would mean nothing to apply, so it is switched off. When patches are
    // not offered the path is dropped as well.
    if (!s.rom_patch_path[0]) s.rom_patch_enabled = 0;
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
  }
  // An unset speed starts at the minimum, and the clamp then brings a stored one into the
  // configured range.
  s.ff_speed = clamp_int(s.ff_speed > 0 ? s.ff_speed : m->ff_speed_min, m->ff_speed_min, m->ff_speed_max);
  // These three start empty whatever the stored settings hold, so values from an earlier run are
  // not carried into this one.
  s.patch_source_path[0] = 0;
  s.patched_sha1[0] = 0;
  s.patched_crc32[0] = 0;

  if (config && config->default_hotkey_keys && config->default_hotkey_pads) {
    // The configuration points at whole arrays, and the full size is copied, not just hotkey_count
    // entries.
    memcpy(m->default_hotkey_keys, *config->default_hotkey_keys, sizeof m->default_hotkey_keys);
    memcpy(m->default_hotkey_pads, *config->default_hotkey_pads, sizeof m->default_hotkey_pads);
    for (int i = 0; i < m->hotkey_count; ++i) {
      // 0 counts as unset and takes the default, so a stored 0 does not survive the start. Any
      // other value, negative ones included, is kept.
      if (s.hotkey_key[i] == 0) s.hotkey_key[i] = m->default_hotkey_keys[i];
      if (s.hotkey_pad[i] == 0) s.hotkey_pad[i] = m->default_hotkey_pads[i];
    }
  } else {
    // Without both default tables the stored bindings themselves become the defaults.
    memcpy(m->default_hotkey_keys, s.hotkey_key, sizeof m->default_hotkey_keys);
    memcpy(m->default_hotkey_pads, s.hotkey_pad, sizeof m->default_hotkey_pads);
  }

  if (m->sharp_fractional_offered) {
    s.linear_filter = bit01(s.linear_filter);
    // The linear filter wins: with both switched on, sharp_fractional is cleared.
    s.sharp_fractional = !s.linear_filter && s.sharp_fractional ? 1 : 0;
  }
  if (m->frame_blend_offered) s.frame_blend = bit01(s.frame_blend);

  init_netplay_ui(m);

  if (config && config->defaults) {
    memcpy(&m->defaults, config->defaults, sizeof m->defaults);
    m->has_defaults = true;
  }

  s.adaptive_view = m->adaptive_view_offered ? bit01(s.adaptive_view) : 0;
  // 0 counts as enabled and only a negative value as disabled, so zeroed settings start with the
  // cards on. Afterwards the fields hold plain 1 or 0.
  for (int& on : s.memcard_enabled) on = on >= 0 ? 1 : 0;

  m->profile = launcher_profile_select(config);
  // Can only lower the count, which is already at least 1. A profile with max_players 0 sets no
  // limit.
  if (m->profile->max_players > 0) m->player_count = clamp_int(m->player_count, 1, m->profile->max_players);
  m->platform_label = m->console_name && m->console_name[0] ? m->console_name : m->profile->display_name;

  if (m->pad_modes_offered) normalize_pad_modes(m);
  for (int slot = 0; slot < m->tpak_slot_count; ++slot) {
    if (s.tpak_rom[slot][0]) lm_tpak_identify(m, slot);
  }
  normalize_aspect(m);
  normalize_offered(m);
  if (m->language_count > 0) s.language_index = lm::clamp_index(s.language_index, m->language_count);
  normalize_input(m);

  launcher_model_set_rom(m, initial_game);
  launcher_model_password_reload(m);
  lm_inspect_memcard(m, 0);
  lm_inspect_memcard(m, 1);

  m->view = LAUNCHER_VIEW_DASHBOARD;
  m->result = LAUNCHER_RESULT_RUNNING;
  m->config_player = 0;
  m->setup_open = false;
  m->setup_step = 1;
  m->tc_auto_download = true;
  m->job_running = false;
  m->job_spinner = 0.0f;
  m->job_progress = -1.0f;
  // Cleared after the game and card steps, so a text left by them does not show; open_setup runs
  // later, and its repair note stays.
  m->status_text[0] = 0;
  m->error_text[0] = 0;
  m->generate_done = false;

  if (!config) {
    m->toolchain_step_offered = false;
    launcher_model_refresh_bios_status(m);
  } else {
    if (!m->toolchain_step_offered) {
      // Dropping the callbacks keeps the tools from being probed or updated later:
      // launcher_model_start_update_check, for one, returns 0 without its callback.
      m->toolchain_is_ready = nullptr;
      m->ensure_toolchain = nullptr;
      m->toolchain_update_available = nullptr;
      m->toolchain_repair_note = nullptr;
    }
    launcher_model_refresh_bios_status(m);
    // No lobby client offers a lobby start or a default name: the lobby view
    // is never opened at start.
    if (m->setup_host_present) open_setup(m);
  }
  init_labels(m);
  return m;
}

void launcher_model_commit(const LauncherModel* m, BrenmarkLauncherCSettings* out) {
  if (m && out) memcpy(out, &m->settings, sizeof *out);  // padding included: byte for byte
}

void launcher_model_set_view(LauncherModel* m, int view) {
  if (!m || view < 0 || view > 7) return;
  // Leaving the browser clears the mark, while setting the same view again keeps it.
  if (m->view == LAUNCHER_VIEW_LOBBY_BROWSER && view != LAUNCHER_VIEW_LOBBY_BROWSER) m->np.list_requested = false;
  m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int player) {
  if (!m) return;
  m->config_player = lm::clamp_port(player);
  m->view = LAUNCHER_VIEW_CONTROLLER;
}

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults ? 1 : 0; }

void launcher_model_request_restore_defaults(LauncherModel* m) {
  if (m && m->has_defaults) m->restore_confirm = true;
}

void launcher_model_restore_defaults(LauncherModel* m) {
  if (!m || !m->has_defaults) return;
  // Replaces the settings as a whole, paths and bindings included. Fields outside them, such as
  // rom_path and the derived labels, are not touched here.
  memcpy(&m->settings, &m->defaults, sizeof m->settings);
  normalize_rewind(m->settings);
  m->restore_confirm = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
  if (m) m->restore_confirm = false;
}

// The result points into the model and is writable for a real model. For null it is a string
// literal, which must not be written to.
char* launcher_model_rom_path(LauncherModel* m) { return m ? m->rom_path : const_cast<char*>(""); }

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  // The prepared path wins once there is one; otherwise this is the path the user selected.
  return m->prepared_rom_path[0] ? m->prepared_rom_path : m->rom_path;
}

// A configured save path takes precedence, and the text file is not tried when reading the save
// fails. The text is emptied first, so each early return leaves no password and no stale one.
void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  m->password_text[0] = 0;
  if (m->password_save_path && m->password_save_path[0]) {
    int fd = platform::open_regular_file(m->password_save_path);
    if (fd < 0) return;
    // 22 bytes: eight of signature, one that must be 1, twelve digits and a check byte at index
    // 21.
    unsigned char rec[22];
    off_t at = m->password_offset > 0 ? m->password_offset : 0;
    ssize_t got = pread(fd, rec, sizeof rec, at);
    close(fd);
    // A short read, as from a file that ends early, is rejected before any byte of rec is looked
    // at.
    if (got != static_cast<ssize_t>(sizeof rec)) return;
    // Eight bytes are compared though seven letters are visible: the literal's terminating zero is
    // part of the signature.
    if (memcmp(rec, "KZPPASS", 8) != 0 || rec[8] != 1) return;
    const unsigned char* d = rec + 9;
    for (int i = 0; i < 12; ++i) {
      if (d[i] < 1 || d[i] > 8) return;
    }
    if (rec[21] != lm_password_check_byte(d)) return;
    // Prints the digits in groups of four: 1 to 8 followed by 1 to 4 gives "1234-5678-1234".
    snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
             d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (!m->password_text_path || !m->password_text_path[0]) return;
  int fd = platform::open_regular_file(m->password_text_path);
  if (fd < 0) return;
  char line[128];
  // One read of at most 127 bytes, which leaves room for the terminator. A longer first line is
  // cut there.
  ssize_t got = read(fd, line, sizeof line - 1);
  close(fd);
  if (got <= 0) return;
  line[got] = 0;
  // Keeps the first line; the loop below then removes a carriage return, so "AB\r\n" ends as "AB".
  line[strcspn(line, "\n")] = 0;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
  lm::copy_text(m->password_text, line);
}

void lm_inspect_memcard(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  // Both flags are cleared before anything can fail, so a card that cannot be read is not shown
  // with its former state. The block mask is not cleared, so read it only while memcard_inspected
  // is set.
  m->memcard_formatted[slot] = false;
  m->memcard_inspected[slot] = false;
  launcher_model_check_memcards(m);
  const char* path = m->settings.memcard_path[slot];
  if (!m->memcard_inspect || !path[0]) return;
  BrenmarkLauncherCMemcard card{};
  if (!m->memcard_inspect(path, &card)) return;
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i) {
    // Bit i stands for entry i of block_used: with entries 0 and 2 in use the mask is 1 + 4 = 5.
    if (card.block_used[i]) mask = static_cast<uint16_t>(mask | (1u << i));
  }
  m->memcard_block_mask[slot] = mask;
  m->memcard_formatted[slot] = card.formatted != 0;
  m->memcard_inspected[slot] = true;
}

void lm_tpak_identify(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot >= m->tpak_slot_count) return;
  memset(&m->tpak_identity[slot], 0, sizeof m->tpak_identity[slot]);
  m->tpak_identified[slot] = false;
  const char* rom = m->settings.tpak_rom[slot];
  if (!m->tpak_inspect || !rom[0]) return;
  const char* save = m->settings.tpak_save[slot];
  // Filled in a local record, so an inspection that fails after writing part of it leaves the
  // model's identity zeroed.
  BrenmarkLauncherCTpakIdentity info{};
  if (m->tpak_inspect(rom, save[0] ? save : nullptr, &info)) {
    m->tpak_identity[slot] = info;
    m->tpak_identified[slot] = true;
  }
}

// Called from the job poll with a finished check, and from open_setup with 0 and empty texts when
// none could start. Empty version texts keep what the model already shows.
void lm_take_update_check(LauncherModel* m, int result, const char* current, const char* latest) {
  if (!m) return;
  m->tc_update_available = result != 0;
  if (current && current[0]) lm::copy_text(m->tc_current_version, current);
  if (latest && latest[0]) lm::copy_text(m->tc_latest_version, latest);
  m->tc_update_checked = true;
  // Leaves the build-tools step only if nothing remains to be done there: no update is offered or
  // it was skipped, no job runs and the tools are ready. An update still on offer keeps the dialog
  // at step 0, and a dialog already past it is not moved.
  if ((!m->tc_update_available || m->tc_update_skipped) && m->setup_step == 0 && !m->job_running && m->tc_ready) {
    m->setup_step = 1;
  }
}

}  // extern "C"
