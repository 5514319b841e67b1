// Every video, audio and rewind row of the launcher: a cycle or toggle that
// edits the settings copy, and the label the row shows. A cycle replaces the
// value by its successor in a fixed order (the last wraps), and a value
// outside the order jumps to a fixed fallback.
#include <stdio.h>

#include "launcher/launcher_model_internal.h"

namespace {

using lm::clamp_index;
using lm::clamp_int;

// Steps the launcher's display, audio and rewind options and produces the text shown for them. A
// change goes straight into m->settings, often only when the model marks the option as offered,
// while the labels read the same field and show a substitute for an odd value without correcting
// it. Labels built from numbers live in a static buffer per function, so the next call of that
// function overwrites the text. The view rows depend on each other: the adaptive flag, the
// widescreen flag and aspect_index together form one choice, and simple_view tells which of the
// last two counts.
template <size_t N>
int index_of(const int (&order)[N], int v) {
  for (size_t i = 0; i < N; ++i) {
    if (order[i] == v) return static_cast<int>(i);
  }
  return -1;
}

// The successor of v in order, or the fallback for a value not in it.
template <size_t N>
int cycle(const int (&order)[N], int v, int fallback) {
  // With the window widths, 1920 wraps to 960, while 1000 is not in the list and gives the
  // fallback 1280.
  int i = index_of(order, v);
  return i < 0 ? fallback : order[(static_cast<size_t>(i) + 1) % N];
}

// Any value other than 0 counts as on, so a stored 2 goes to 0 as well.
inline void flip(int& v) { v = v ? 0 : 1; }

const int kWindowWidths[] = {960, 1280, 1600, 1920};
// Sorted by cycling order, not by size: 32040 follows 48000 and then wraps to 32000.
const int kRates[] = {32000, 44100, 48000, 32040};
const int kAaLevels[] = {0, 2, 4, 8};
// The closing 0 means the display's own refresh rate, as the label shows.
const int kInterpFps[] = {90, 120, 144, 165, 240, 0};
const int kRewindDepths[] = {50, 100, 150, 200};
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
const char* const kAspectNames[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
const char* const kFullscreenNames[] = {"Off", "Borderless", "Exclusive"};

bool has_view_modes(const LauncherModel* m) { return m->view_mode_labels && m->view_mode_count > 0; }
// With neither a label list nor aspect flags there are just two fixed views, kept in
// settings.widescreen instead of aspect_index.
bool simple_view(const LauncherModel* m) { return !has_view_modes(m) && m->aspect_flags == 0; }
// A stored adaptive setting has no effect unless the model offers it.
bool adaptive_on(const LauncherModel* m) { return m->adaptive_view_offered && m->settings.adaptive_view; }

const char* list_entry(const char* const* list, int count, int index) {
  // Needs a count of at least 1: with 0 the clamp could give -1. The callers test the count first.
  const char* s = list[clamp_index(index, count)];
  return s ? s : "";
}

// Next entry of a list of count entries, wrapping; a negative index goes to entry 1.
int next_entry(int index, int count) {
  // A negative index is shown as entry 0, so its successor is entry 1.
  int next = index < 0 ? 1 : index + 1;
  // Entry 3 of 4 goes back to 0, and a list with one entry stays at 0.
  return next >= count ? 0 : next;
}

}  // namespace

extern "C" {

void launcher_model_cycle_scale(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.window_scale;
  // Runs from 1 to 6 and wraps; a value outside that range restarts at 1.
  v = (v >= 1 && v <= 5) ? v + 1 : 1;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
  static char buf[16];
  int v = m ? m->settings.window_scale : 1;
  snprintf(buf, sizeof buf, "%dx", v < 2 ? 1 : v);
  return buf;
}

void launcher_model_cycle_window_size(LauncherModel* m) {
  if (!m) return;
  // An unset width is shown as 960, so the fallback 1280 is the step the user expects next.
  m->settings.window_width = cycle(kWindowWidths, m->settings.window_width, 1280);
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
  static char buf[40];
  int w = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
  int aspect = m ? m->settings.aspect_index : 0;
  // The height follows from the width; multiplying before dividing keeps the precision. For 1280
  // this gives 960 at 4:3, 720 at 16:9 and 548 at 21:9.
  int h = aspect == 1 ? w * 9 / 16 : (aspect >= 2 ? w * 9 / 21 : w * 3 / 4);
  snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.fullscreen;
  // A negative value shows as "Off", so it moves on to 1 like 0 does.
  v = v < 0 ? 1 : (v >= 2 ? 0 : v + 1);
}

int launcher_model_toggle_fullscreen(LauncherModel* m) {
  if (!m) return 0;
  // Switches between off and borderless: exclusive (2) goes to off and is not restored by the next
  // toggle.
  flip(m->settings.fullscreen);
  return m->settings.fullscreen;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
  return kFullscreenNames[m ? clamp_int(m->settings.fullscreen, 0, 2) : 0];
}

void launcher_model_toggle_filter(LauncherModel* m) {
  if (!m) return;
  flip(m->settings.linear_filter);
  // Linear and sharp fractional exclude each other. Turning linear off leaves the sharp setting
  // alone.
  if (m->settings.linear_filter && m->sharp_fractional_offered) m->settings.sharp_fractional = 0;
}

// Three states are kept in two flags. The sharp flag is tested first, here and in the label, so it
// decides if both happen to be set.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
  if (!m || !m->sharp_fractional_offered) return;
  BrenmarkLauncherCSettings& s = m->settings;
  if (s.sharp_fractional) {  // sharp fractional -> nearest
    s.sharp_fractional = 0;
    s.linear_filter = 0;
  } else if (s.linear_filter) {  // linear -> sharp fractional
    s.linear_filter = 0;
    s.sharp_fractional = 1;
  } else {  // nearest -> linear
    s.linear_filter = 1;
  }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
  if (!m) return "Nearest";
  if (m->settings.sharp_fractional) return "Sharp fractional";
  return m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
  // An option that is not offered keeps its stored value. The frame blend, widescreen and adaptive
  // toggles follow the same rule.
  if (m && m->affine_filter_offered) flip(m->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
  if (m && m->frame_blend_offered) flip(m->settings.frame_blend);
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
  if (m && m->widescreen_offered) flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
  if (m && m->adaptive_view_offered) flip(m->settings.adaptive_view);
}

int launcher_model_aspect_offered(const LauncherModel* m, int kind) {
  // The native aspect needs no flag and is offered even without a model.
  if (kind == 0) return 1;
  if (!m || (kind != 1 && kind != 2)) return 0;
  // Bit 1 stands for 16:9 and bit 2 for 21:9: flags of 4 offer 21:9 alone.
  return (m->aspect_flags >> kind) & 1;
}

// Walks the fixed views first and then adaptive, if offered, before starting over. Which field is
// stepped depends on whether the model has a label list, aspect flags or neither.
void launcher_model_cycle_view_mode(LauncherModel* m) {
  if (!m) return;
  BrenmarkLauncherCSettings& s = m->settings;
  bool simple = simple_view(m);
  // Adaptive is the last stop, so leaving it puts the fixed view back to the first one.
  if (adaptive_on(m)) {
    s.adaptive_view = 0;
    if (simple) {
      s.widescreen = 0;
    } else {
      s.aspect_index = 0;
    }
    return;
  }
  // Goes from native to 16:9 to adaptive and back to native, leaving out what is not offered.
  if (simple) {
    if (m->widescreen_offered && !s.widescreen) {
      s.widescreen = 1;
      return;
    }
    s.widescreen = 0;
    if (m->adaptive_view_offered) s.adaptive_view = 1;
    return;
  }
  // Steps through the list up to its last entry; -1 moves to 0. From the last entry control goes
  // on to the steps below.
  if (has_view_modes(m) && s.aspect_index >= -1 && s.aspect_index + 1 < m->view_mode_count) {
    ++s.aspect_index;
    return;
  }
  if (m->aspect_flags && s.aspect_index < 2) {
    if (s.aspect_index < 0) {
      s.aspect_index = 0;
      return;
    }
    // Skips an aspect that is not offered: with flags of 4, 4:3 goes straight to 21:9.
    if (s.aspect_index == 0) {
      if (launcher_model_aspect_offered(m, 1)) {
        s.aspect_index = 1;
        return;
      }
      if (launcher_model_aspect_offered(m, 2)) {
        s.aspect_index = 2;
        return;
      }
    } else if (launcher_model_aspect_offered(m, 2)) {
      s.aspect_index = 2;
      return;
    }
  }
  // Reached when no further fixed view is left. Switching to adaptive keeps aspect_index, which is
  // reset when adaptive is left again.
  if (m->adaptive_view_offered) {
    s.adaptive_view = 1;
  } else {
    s.aspect_index = 0;
  }
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
  if (!m) return kAspectNames[0];
  // The model's own labels take the place of the built-in aspect names. Adaptive is not mentioned
  // here, unlike in launcher_model_view_mode_label.
  if (has_view_modes(m)) return list_entry(m->view_mode_labels, m->view_mode_count, m->settings.aspect_index);
  return kAspectNames[clamp_int(m->settings.aspect_index, 0, 2)];
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
  if (!m) return "Native";
  // Comes first because the adaptive view overrides whichever fixed view is stored.
  if (adaptive_on(m)) return "Adaptive";
  if (has_view_modes(m)) return list_entry(m->view_mode_labels, m->view_mode_count, m->settings.aspect_index);
  if (simple_view(m)) return m->settings.widescreen ? "16:9 fixed" : "Native";
  return launcher_model_aspect_label(m);
}

void launcher_model_cycle_aspect(LauncherModel* m) {
  if (!m) return;
  BrenmarkLauncherCSettings& s = m->settings;
  // In fullscreen with the adaptive view on, the aspect cannot be changed.
  if (adaptive_on(m) && s.fullscreen) return;
  if (has_view_modes(m)) {
    s.aspect_index = next_entry(s.aspect_index, m->view_mode_count);
    return;
  }
  if (!m->aspect_flags) return;
  int cur = clamp_int(s.aspect_index, 0, 2);
  // The third try comes back to the current aspect. Since 4:3 is always offered, the loop finds an
  // entry in every case.
  for (int k = 1; k <= 3; ++k) {
    int next = (cur + k) % 3;
    if (launcher_model_aspect_offered(m, next)) {
      s.aspect_index = next;
      return;
    }
  }
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
  if (!m || !m->display_layout_labels || m->display_layout_count <= 0) return;
  m->settings.display_layout = next_entry(m->settings.display_layout, m->display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
  if (!m || !m->display_layout_labels || m->display_layout_count <= 0) return "Default";
  return list_entry(m->display_layout_labels, m->display_layout_count, m->settings.display_layout);
}

int launcher_model_ws_cells_delta(LauncherModel* m, int delta) {
  if (!m) return 0;
  // 0 means the default of 8 cells, so a first step of +1 gives 9.
  int cur = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  if (!m->profile || !m->profile->ws_cells) return cur;
  int64_t sum = static_cast<int64_t>(cur) + delta;
  m->settings.ws_cells = lm::clamp_wide(sum, 1, 16);
  // The result is not held to 16 like the stored value: 15 plus 3 stores 16 and returns 18, which
  // shows the caller that the limit was passed.
  return lm::clamp_wide(sum, 1, INT32_MAX);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
  static char buf[24];
  int v = m ? m->settings.ws_cells : 0;
  snprintf(buf, sizeof buf, "%d cells", v == 0 ? 8 : clamp_int(v, 1, 16));
  return buf;
}

void launcher_model_cycle_freq(LauncherModel* m) {
  if (!m) return;
  m->settings.audio_rate = cycle(kRates, m->settings.audio_rate, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* m) {
  static char buf[16];
  snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.audio_rate : 0);
  return buf;
}

int launcher_model_volume_delta(LauncherModel* m, int delta) {
  if (!m) return 0;
  int64_t sum = static_cast<int64_t>(m->settings.volume) + delta;
  m->settings.volume = lm::clamp_wide(sum, 0, 100);
  // As with the cells, the result may exceed the limit: 95 plus 10 stores 100 and returns 105.
  // Below zero both are 0.
  return lm::clamp_wide(sum, 0, INT32_MAX);
}

void launcher_model_toggle_renderer(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.renderer_index;
  if (m->renderer_labels && m->renderer_count > 0) {
    // Clamped before the step, so a stored 9 in a list of three counts as the last entry and wraps
    // to 0.
    v = (clamp_index(v, m->renderer_count) + 1) % m->renderer_count;
  } else {
    flip(v);
  }
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
  int v = m ? m->settings.renderer_index : 0;
  if (m && m->renderer_labels && m->renderer_count > 0) return list_entry(m->renderer_labels, m->renderer_count, v);
  // A profile's renderer_names has to hold two entries, since any index other than 0 picks the
  // second.
  if (m && m->profile && m->profile->renderer_names) return m->profile->renderer_names[v ? 1 : 0];
  return v ? "OpenGL" : "Software";
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.supersampling;
  // Runs 1, 2, 3, 4 and wraps to 1. Values below 1 are shown as 1x and so go to 2 as well.
  v = v <= 1 ? 2 : (v < 4 ? v + 1 : 1);
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
  static char buf[16];
  snprintf(buf, sizeof buf, "%dx", m ? clamp_int(m->settings.supersampling, 1, 4) : 1);
  return buf;
}

void launcher_model_cycle_aa(LauncherModel* m) {
  if (!m) return;
  m->settings.antialiasing = cycle(kAaLevels, m->settings.antialiasing, 0);
}

const char* launcher_model_aa_label(const LauncherModel* m) {
  switch (m ? m->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // An unlisted level still reads as on; the next cycle takes it to 0, off.
    default: return "On";
  }
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
  if (m) flip(m->settings.texture_filter);
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
  return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
  if (!m || !m->fmv_filter_offered) return;
  int& v = m->settings.fmv_filter;
  // Runs from 1 to 4 and wraps. An unset 0 is labelled "Bicubic" just like 4, and both go on to 1.
  v = (v >= 1 && v <= 3) ? v + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
  switch (m ? m->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!m || !m->shader_presets_offered) return;
  lm::copy_text(m->settings.shader_path, path);
  // A preset also switches the output kind and picks renderer 1, "OpenGL" in the built-in names.
  // An empty path changes neither, and clearing the path later does not switch them back.
  if (m->settings.shader_path[0]) {
    m->settings.output_kind = 2;
    m->settings.renderer_index = 1;
  }
}

void launcher_model_clear_shader_path(LauncherModel* m) {
  if (m && m->shader_presets_offered) m->settings.shader_path[0] = 0;
}

int launcher_model_toggle_geometry_correction(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.geometry_correction);
  return m->settings.geometry_correction;
}

int launcher_model_geometry_correction_inert(const LauncherModel* m) {
  // Reports that the correction is switched on while supersampling is below 2.
  return m && m->settings.geometry_correction && m->settings.supersampling < 2;
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
  if (m) flip(m->settings.perspective_texturing);
}

int launcher_model_cycle_screen_kind(LauncherModel* m) {
  if (!m) return 0;
  bool listed = m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0;
  int count = listed ? m->profile->screen_kind_count : 4;
  int next = next_entry(m->settings.screen_kind, count);
  // Tells the caller that the list was run through: with four kinds, 3 goes to 0 and returns 1.
  // Coming from a negative value does not count as a wrap.
  bool wrapped = m->settings.screen_kind >= 0 && next == 0;
  m->settings.screen_kind = next;
  return wrapped ? 1 : 0;
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
  int v = m ? m->settings.screen_kind : 0;
  if (m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0) {
    return list_entry(m->profile->screen_kinds, m->profile->screen_kind_count, v);
  }
  return kScreenKindNames[clamp_int(v, 0, 3)];
}

int launcher_model_toggle_frame_interp(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.frame_interpolation);
  return m->settings.frame_interpolation;
}

int launcher_model_cycle_interp_fps(LauncherModel* m) {
  if (!m) return 0;
  // 240 goes to 0, the display's rate, and then to 90.
  m->settings.interp_fps = cycle(kInterpFps, m->settings.interp_fps, 90);
  return m->settings.interp_fps;
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
  static char buf[16];
  int v = m ? m->settings.interp_fps : 0;
  if (v == 0) return "Display refresh";
  snprintf(buf, sizeof buf, "%d fps", v);
  return buf;
}

int launcher_model_toggle_spu_hq(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.spu_hq);
  return m->settings.spu_hq;
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
  if (m && m->rewind_offered) flip(m->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
  // The label shows an unlisted depth as 50, so the fallback 100 is the next step from what the
  // user sees.
  if (m && m->rewind_offered) m->settings.rewind_depth = cycle(kRewindDepths, m->settings.rewind_depth, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
  static char buf[16];
  int v = m ? m->settings.rewind_depth : 0;
  snprintf(buf, sizeof buf, "%d", index_of(kRewindDepths, v) < 0 ? 50 : v);
  return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
  if (m && m->rewind_offered) {
    // Pairs with the label in the same way: an unlisted interval shows as 15, and 30 follows 15.
    m->settings.rewind_interval = cycle(kRewindIntervals, m->settings.rewind_interval, 30);
  }
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
  static char buf[16];
  int v = m ? m->settings.rewind_interval : 0;
  snprintf(buf, sizeof buf, "%d", index_of(kRewindIntervals, v) < 0 ? 15 : v);
  return buf;
}

// vsync_mode: 1 off, 2 on, 3 adaptive.
void launcher_model_cycle_vsync(LauncherModel* m) {
  if (!m || !m->vsync_offered) return;
  int& v = m->settings.vsync_mode;
  // 3 % 3 + 1 gives 1, closing the circle. An unknown mode is labelled "Off" and so goes to 2,
  // like 1.
  v = (v >= 1 && v <= 3) ? v % 3 + 1 : 2;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
  if (!m || !m->vsync_offered) return;
  // A two-way switch: adaptive goes to on, and this toggle cannot bring it back.
  m->settings.vsync_mode = m->settings.vsync_mode == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
  if (!m) return "On";
  switch (m->settings.vsync_mode) {
    case 2: return "On";
    case 3: return "Adaptive";
    default: return "Off";
  }
}

int launcher_model_toggle_skip_fmv(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.skip_fmv);
  return m->settings.skip_fmv;
}

int launcher_model_toggle_turbo_loads(LauncherModel* m) {
  if (!m) return 0;
  flip(m->settings.turbo_loads);
  return m->settings.turbo_loads;
}

void launcher_model_cycle_language(LauncherModel* m) {
  if (!m || !m->language_labels || m->language_count <= 0) return;
  int n = m->language_count;
  // The remainder of a negative number is negative in C++, so n is added before the second
  // modulus: with four languages, -1 becomes 3 and the step then wraps to 0.
  m->settings.language_index = ((m->settings.language_index % n + n) % n + 1) % n;
}

const char* launcher_model_language_label(const LauncherModel* m) {
  if (!m || !m->language_labels || m->language_count <= 0) return "";
  return list_entry(m->language_labels, m->language_count, m->settings.language_index);
}

// Dead zones step by 5 % up to 50 %; ports 1 and 2 share the row.
int launcher_model_cycle_deadzone_pct(LauncherModel* m) {
  if (!m) return 0;
  // Rounds down to a multiple of 5 before stepping: 23 becomes 20 and then 25. A value above 50
  // counts as 50 and wraps to 0.
  int v = clamp_int(m->settings.deadzone_pct[0], 0, 50) / 5 * 5;
  v = v >= 50 ? 0 : v + 5;
  m->settings.deadzone_pct[0] = v;
  m->settings.deadzone_pct[1] = v;
  return v;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
  static char buf[16];
  // Shows the first port's value without rounding, so 23 reads "23%" until the row is cycled, and
  // anything above 50 reads "50%".
  snprintf(buf, sizeof buf, "%d%%", m ? clamp_int(m->settings.deadzone_pct[0], 0, 50) : 0);
  return buf;
}

}  // extern "C"
