/*
 * Draws the display settings, with rows that depend on what the model offers, in one of two
 * layouts: a full one when an offered option has a row only there, else a compact one with aligned
 * labels. Rows read the model's settings and pass a click to a launcher_model function, so no
 * setting is written directly here. Rows that depend on another are drawn after it and read its
 * setting again. The shader row serves both layouts, and its Browse button, like the one for the
 * HD pack folder, goes through the file picker.
 */
#include "launcher/ui/display_settings.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/launcher_consoles.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/link_open.h"
#include "launcher/ui/shader_presets.h"
#include "launcher/ui/widgets.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

constexpr float kButtonH = 30.0f;

const char kTipSupersampling[] =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
const char kTipFrameBlend[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
const char kTipPerspective[] =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
    "left alone.";
const char kTipVsync[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
// The compact layout shows VSync as a checkbox, which has no separate state for Adaptive, so this
// text leaves that mode out.
const char kTipVsyncCompact[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
const char kTipRewind[] =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
const char kTipRewindDepth[] =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
const char kTipRewindInterval[] =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";
const char kTipFmvNearest[] = "Antialiasing is off, so video is presented with hard pixels.";

void tip_delayed(const char* text) {
  // The tooltip belongs to the item drawn just before, so this call must directly follow its
  // control. The "%s" keeps a percent sign in the text from being read as a format.
  if (lng_item_hovered_delay_normal()) ImGui::SetTooltip("%s", text);
}

// A value button: the model's label (translated) under a stable ID.
bool value_button(const char* value, const char* id, float width) {
  // The button's text is its value, so two rows can show the same word; the pushed id keeps their
  // ImGui IDs apart.
  ImGui::PushID(id);
  const bool pressed = ImGui::Button(tr(value), ImVec2(width, kButtonH));
  ImGui::PopID();
  return pressed;
}

// A value button that may be disabled; a disabled one never reports a
// press (1.86 still serves a navigation activation on it).
bool disabled_button(bool disabled, const char* value, const char* id, float width) {
  ImGui::BeginDisabled(disabled);
  const bool pressed = value_button(value, id, width);
  ImGui::EndDisabled();
  return pressed && !disabled;
}

// A checkbox over an int setting; the click goes to the model's toggle.
bool setting_checkbox(const char* id, int value) {
  // Checkbox flips only this copy. The caller must run the model's toggle on a true result, or the
  // tick falls back on the next frame.
  bool on = value != 0;
  return ImGui::Checkbox(id, &on);
}

// Full layout: label in colour 12, control after a metric-2 gap.
void row(const char* label, const LauncherTheme& t) { row_label(label, t, 0.0f); }

void draw_full(LauncherModel* m, const LauncherTheme& t) {
  const BrenmarkLauncherCSettings& s = m->settings;
  if (m->window_size_offered) {
    row("Window size", t);
    if (value_button(launcher_model_window_size_label(m), "window_size", 150.0f)) launcher_model_cycle_window_size(m);
  } else {
    row("Window scale", t);
    if (value_button(launcher_model_scale_label(m), "window_scale", 120.0f)) launcher_model_cycle_scale(m);
  }
  if (m->integer_scale_offered) {
    row("Integer scaling", t);
    if (setting_checkbox("##intscale", s.integer_scale)) launcher_model_toggle_integer_scale(m);
  }
  if (m->renderer_offered) {
    row("Renderer", t);
    if (value_button(launcher_model_renderer_label(m), "renderer", 220.0f)) launcher_model_toggle_renderer(m);
  }
  if (m->supersampling_offered) {
    row("Supersampling", t);
    if (value_button(launcher_model_supersampling_label(m), "supersampling", 120.0f)) {
      launcher_model_cycle_supersampling(m);
    }
    tip_delayed(kTipSupersampling);
  }
  row("Fullscreen", t);
  if (value_button(launcher_model_fullscreen_label(m), "fullscreen", 120.0f)) launcher_model_cycle_fullscreen(m);
  if (m->display_layout_count > 0) {
    row("Screen layout", t);
    if (value_button(launcher_model_display_layout_label(m), "screen_layout", 180.0f)) {
      launcher_model_cycle_display_layout(m);
    }
  }
  // One filter row is drawn, chosen in this order: scaling filter, texture filter, then the plain
  // linear checkbox. A model that offers both of the first two shows only the scaling filter.
  if (m->sharp_fractional_offered) {
    row("Scaling filter", t);
    if (value_button(launcher_model_scaling_filter_label(m), "scaling_filter", 180.0f)) {
      launcher_model_cycle_scaling_filter(m);
    }
  } else if (m->texture_filter_offered) {
    row("Texture filtering", t);
    if (value_button(launcher_model_texture_filter_label(m), "texture_filter", 120.0f)) {
      launcher_model_toggle_texture_filter(m);
    }
  } else {
    row("Linear filtering", t);
    if (setting_checkbox("##filter", s.linear_filter)) launcher_model_toggle_filter(m);
  }
  if (m->frame_blend_offered) {
    row("Frame blending", t);
    if (setting_checkbox("##frame_blend", s.frame_blend)) launcher_model_toggle_frame_blend(m);
    tip_delayed(kTipFrameBlend);
  }
  if (m->antialiasing_offered) {
    row("Antialiasing", t);
    if (value_button(launcher_model_aa_label(m), "antialiasing", 90.0f)) launcher_model_cycle_aa(m);
  }
  if (m->fmv_filter_offered) {
    // Without antialiasing the movie is shown with hard pixels whatever the
    // filter says.
    const bool hard = m->antialiasing_offered && s.antialiasing == 0;
    row("FMV filtering", t);
    // While hard is set the button reads Nearest and reports no press, so the stored filter is
    // kept and its label returns when antialiasing is turned on. If antialiasing is not offered, a
    // value of 0 does not lock this row.
    if (disabled_button(hard, hard ? "Nearest" : launcher_model_fmv_filter_label(m), "fmv_filter", 120.0f)) {
      launcher_model_cycle_fmv_filter(m);
    }
    if (hard) lng_item_tooltip(tr(kTipFmvNearest));
  }
  if (m->affine_filter_offered) {
    row("Affine background smoothing", t);
    if (setting_checkbox("##affine_filter", s.affine_filter)) launcher_model_toggle_affine_filter(m);
  }
  if (m->shader_presets_offered) draw_shader_row(m, t, 0.0f);
  if (m->perspective_offered) {
    row("Perspective textures", t);
    if (setting_checkbox("##persptex", s.perspective_texturing)) launcher_model_toggle_perspective_texturing(m);
    lng_item_tooltip(kTipPerspective);
  }
  if (m->screen_kind_offered) {
    row("Screen model", t);
    if (value_button(launcher_model_screen_kind_label(m), "screen_model", 220.0f)) launcher_model_cycle_screen_kind(m);
  }
  // Being offered is not enough: with renderer_index 0 both interpolation rows vanish, while
  // frame_interpolation keeps its stored value.
  if (m->interp_fps_offered && s.renderer_index != 0) {
    row("Frame interpolation", t);
    if (setting_checkbox("##fi", s.frame_interpolation)) launcher_model_toggle_frame_interp(m);
    // Read after the checkbox has been handled, so ticking it can bring up the target row in the
    // same frame.
    if (m->settings.frame_interpolation) {
      row("Presentation target", t);
      if (value_button(launcher_model_interp_fps_label(m), "interp_fps", 150.0f)) launcher_model_cycle_interp_fps(m);
    }
  }
  if (m->vsync_offered) {
    row("VSync", t);
    if (value_button(launcher_model_vsync_label(m), "vsync", 120.0f)) launcher_model_cycle_vsync(m);
    tip_delayed(kTipVsync);
  }
  if (m->skip_fmv_offered) {
    row("Skip FMVs", t);
    if (setting_checkbox("##skipfmv", s.skip_fmv)) launcher_model_toggle_skip_fmv(m);
  }
  if (m->rewind_offered) {
    row("Rewind", t);
    if (setting_checkbox("##rewind_enabled", s.rewind_enabled)) launcher_model_toggle_rewind_enabled(m);
    tip_delayed(kTipRewind);
    // Taken after the checkbox has been handled, so the two buttons below can follow a click at
    // once. With rewind off they are disabled but still drawn, so the player can see the depth and
    // interval.
    const bool off = m->settings.rewind_enabled == 0;
    row("Rewind buffer", t);
    if (disabled_button(off, launcher_model_rewind_depth_label(m), "rewind_depth", 100.0f)) {
      launcher_model_cycle_rewind_depth(m);
    }
    tip_delayed(kTipRewindDepth);
    row("Rewind interval", t);
    if (disabled_button(off, launcher_model_rewind_interval_label(m), "rewind_interval", 100.0f)) {
      launcher_model_cycle_rewind_interval(m);
    }
    tip_delayed(kTipRewindInterval);
  }
  if (m->hdpack_offered) {
    if (setting_checkbox(tr("HD textures"), s.hdpack_enabled)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    const bool set = m->settings.hdpack_dir[0] != '\0';
    char shown[192];
    // Only the last folder name is passed on, with the width left beside the checkbox. The tooltip
    // below gives the full path, and is held back when no folder is set.
    elide_left(set ? display_folder_tail(m->settings.hdpack_dir) : tr("(none selected)"),
               ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    if (set && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.hdpack_dir);
  }
}

float text_w(const char* s) { return ImGui::CalcTextSize(tr(s)).x; }

void draw_compact(LauncherModel* m, const LauncherTheme& t) {
  // The label column is the widest label measured here plus 18. An optional label is measured only
  // if its row is offered, so a hidden one does not push the controls right: if the affine label
  // is 180 wide and the others at most 100, the column is 198 with that row and 118 without it.
  float x = text_w("Linear filtering");
  if (m->sharp_fractional_offered) x = std::max(x, text_w("Scaling filter"));
  if (m->affine_filter_offered) x = std::max(x, text_w("Affine background smoothing"));
  if (m->frame_blend_offered) x = std::max(x, text_w("Frame blending"));
  if (m->shader_presets_offered) x = std::max(x, text_w("Shader"));
  if (m->integer_scale_offered) x = std::max(x, text_w("Integer scaling"));
  x += 18.0f;
  const BrenmarkLauncherCSettings& s = m->settings;
  row_label("Window scale", t, x);
  if (value_button(launcher_model_scale_label(m), "window_scale", 120.0f)) launcher_model_cycle_scale(m);
  row_label("Fullscreen", t, x);
  if (value_button(launcher_model_fullscreen_label(m), "fullscreen", 120.0f)) launcher_model_cycle_fullscreen(m);
  if (m->display_layout_count > 0) {
    row_label("Screen layout", t, x);
    if (value_button(launcher_model_display_layout_label(m), "screen_layout", 180.0f)) {
      launcher_model_cycle_display_layout(m);
    }
  }
  if (m->integer_scale_offered) {
    row_label("Integer scaling", t, x);
    if (setting_checkbox("##intscale", s.integer_scale)) launcher_model_toggle_integer_scale(m);
  }
  if (m->sharp_fractional_offered) {
    row_label("Scaling filter", t, x);
    if (value_button(launcher_model_scaling_filter_label(m), "scaling_filter", 180.0f)) {
      launcher_model_cycle_scaling_filter(m);
    }
  } else {
    row_label("Linear filtering", t, x);
    if (setting_checkbox("##filter", s.linear_filter)) launcher_model_toggle_filter(m);
  }
  if (m->affine_filter_offered) {
    row_label("Affine background smoothing", t, x);
    if (setting_checkbox("##affine_filter", s.affine_filter)) launcher_model_toggle_affine_filter(m);
  }
  if (m->frame_blend_offered) {
    row_label("Frame blending", t, x);
    if (setting_checkbox("##frame_blend", s.frame_blend)) launcher_model_toggle_frame_blend(m);
    tip_delayed(kTipFrameBlend);
  }
  if (m->vsync_offered) {
    // Ticked for On and Adaptive; mode 1 is Off.
    row_label("VSync", t, x);
    if (setting_checkbox("##vsync", s.vsync_mode != 1)) launcher_model_toggle_vsync(m);
    tip_delayed(kTipVsyncCompact);
  }
  // Needs no test around it, because draw_shader_row returns by itself when presets are not
  // offered.
  draw_shader_row(m, t, x);
  if (m->hdpack_offered) {
    if (setting_checkbox(tr("HD texture pack"), s.hdpack_enabled)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    const float browse_w = 78.0f;
    char shown[192];
    const bool set = m->settings.hdpack_dir[0] != '\0';
    // The path gets what the Browse button and one gap leave over, but at least 50. With 400
    // available and a space_sm of 8 that is 400 - 78 - 8 = 314; with 100 available, 14 is raised
    // to 50.
    elide_left(set ? m->settings.hdpack_dir : tr("(not set)"),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - browse_w - t.space_sm), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // Moves the button to the right edge of the content area. The max keeps it from sliding back
    // over the path when the row is too narrow.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - browse_w));
    if (ImGui::Button(tr("Browse"), ImVec2(browse_w, kButtonH))) {
      request_file_picker(m, HdPackFolder, "Select HD pack folder (contains hires.txt)", nullptr, 0, nullptr, false);
    }
  }
}

// "assets/shaders" below the working folder, made with its parents and
// shown in the desktop's file browser.
void open_shader_folder() {
  // The error_code overloads report failure here instead of throwing. Without an absolute path
  // there is nothing to open, so the function returns; a folder that already exists is no error
  // for create_directories.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(kShaderRoot, ec);
  if (ec) return;
  std::filesystem::create_directories(folder, ec);
  launcher_open_folder(folder.lexically_normal().generic_string().c_str());
}

}  // namespace

// Returns a pointer into folder, so the result lives only as long as the argument; null gives an
// empty string. A separator counts only if something follows it: "packs/hd/" gives "hd/" and "/"
// stays "/", so a path with text never gives an empty name.
const char* display_folder_tail(const char* folder) {
  if (!folder) return "";
  const char* tail = folder;
  for (const char* p = folder; *p; ++p) {
    if ((*p == '/' || *p == '\\') && p[1] != '\0') tail = p + 1;
  }
  return tail;
}

// The flags tested are those whose rows draw_compact lacks, and one of them is enough for the full
// layout. An option added to draw_full alone must be added here too, or a model offering only that
// option would get the compact layout without it. Options drawn in both, such as VSync or frame
// blending, do not belong here.
bool display_full_layout(const LauncherModel* m) {
  return m->window_size_offered || m->renderer_offered || m->supersampling_offered || m->antialiasing_offered ||
         m->texture_filter_offered || m->screen_kind_offered || m->fmv_filter_offered || m->interp_fps_offered ||
         m->skip_fmv_offered || m->perspective_offered || m->rewind_offered;
}

// The heading comes before the null test, so the section keeps its title when there is no model.
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme) {
  eyebrow("DISPLAY");
  if (!model) return;
  if (display_full_layout(model)) {
    draw_full(model, theme);
  } else {
    draw_compact(model, theme);
  }
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& t, float label_column) {
  if (!m || !m->shader_presets_offered) return;
  row_label("Shader", t, label_column);
  const float g = t.space_sm;
  refresh_shader_presets();
  const char* path = m->settings.shader_path;
  const bool has_path = path[0] != '\0';
  // preview can come to point into an entry of g_shader_presets. It must be used only before the
  // second refresh further down, which may replace the entries.
  const char* preview = has_path ? tr("Custom") : tr("None");
  // Stays true only if a path is set and no preset has exactly that path. The comparison is plain
  // text, so another spelling of the same file counts as custom.
  bool custom = has_path;
  for (const ShaderPresetEntry& e : g_shader_presets) {
    if (e.path == path) {
      preview = e.label.c_str();
      custom = false;
      break;
    }
  }
  // Leaves room for the three buttons and the gaps before them, so these widths must match the
  // buttons drawn below. With 500 available and g at 8 the combo gets 500 - 214 - 24 = 262; with
  // 300 it would get 62 and is held at 120.
  ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * g));
  const bool open = ImGui::BeginCombo("##shader_preset", preview);
  if (!open && has_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  if (open) {
    refresh_shader_presets();
    if (ImGui::Selectable(tr("None"), !has_path)) launcher_model_clear_shader_path(m);
    int index = 0;
    for (const ShaderPresetEntry& e : g_shader_presets) {
      ImGui::PushID(index++);
      if (ImGui::Selectable(e.label.c_str(), e.path == m->settings.shader_path)) {
        launcher_model_set_shader_path(m, e.path.c_str());
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path.c_str());
      ImGui::PopID();
    }
    // A path outside the preset list gets a ticked but disabled entry: the open list then still
    // shows what is in use, and there is no preset behind it to pick.
    if (custom) {
      ImGui::BeginDisabled();
      ImGui::Selectable(tr("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine(0.0f, g);
  if (ImGui::Button(tr("Browse"), ImVec2(78.0f, kButtonH))) {
    request_file_picker(m, ShaderFile, "Select GLSL shader", kShaderPatterns, kShaderPatternCount,
                        "GLSL shader (.glsl .glslp)", false);
  }
  ImGui::SameLine(0.0f, g);
  if (ImGui::Button(tr("Folder"), ImVec2(72.0f, kButtonH))) open_shader_folder();
  tip_delayed("Open assets/shaders to add presets.");
  ImGui::SameLine(0.0f, g);
  // has_path was read at the top of the row, so a path chosen or cleared in this frame changes
  // this button only on the next one.
  ImGui::BeginDisabled(!has_path);
  if (ImGui::Button(tr("Clear"), ImVec2(64.0f, kButtonH)) && has_path) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}
