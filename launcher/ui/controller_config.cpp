/*
 * Draws the settings of one player as a vertical stack of cards, rebuilt from the model on each
 * frame. draw_controller_config_view picks the player, decides which cards apply and passes card()
 * a lambda that fills each one. The card functions read the model's fields, let widgets edit local
 * copies, and hand a change to a launcher_model_ or launcher_binds_ call, so the new value shows
 * up when the model is next read. The state kept here between frames is the text and open flag of
 * the two rename dialogs; capture progress is read back from the model.
 */
#include "launcher/ui/controller_config.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_consoles.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/binding_tables.h"
#include "launcher/ui/console_panels.h"
#include "launcher/ui/controller_panel.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/pad_labels.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/ui/widgets.h"

namespace {

// Static because a dialog stays open over many frames and edits the same text. Pressing the rename
// button overwrites the buffer with the current pad name, so text left behind by Cancel does not
// come back.
char s_rename_buf[64];
char s_snes_rename_buf[64];
// Set by the rename buttons and cleared by Cancel, by a confirmed name or by the dialog's close
// box, which ImGui reports through the pointer it is given.
bool s_rename_open = false;
bool s_snes_rename_open = false;

// The index is shared: row i also picks kPadDefaults[i], the model's camera_label[i] and the
// number passed to launcher_model_begin_camera_capture. Reordering one list alone would put labels
// next to the wrong bindings.
const char* const kActionLabels[12] = {"Look up",   "Look down",       "Look left",      "Look right",
                                       "Roll left", "Roll right",      "Zoom in",        "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

constexpr float kRowControlWidth = 200.0f;

const char* tr(const char* s) { return launcher_i18n_text(s); }

// False without a profile or id, so callers need no null check of their own.
bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// The result indexes the per-player arrays, so it is held to 0..7: -1 gives player 0 and 9 gives
// player 7.
int config_player(const LauncherModel* m) { return m->config_player < 0 ? 0 : (m->config_player > 7 ? 7 : m->config_player); }

// Source kind 2 is a gamepad (0 is none, 1 the keyboard). One with an empty GUID does not count,
// which leaves the profile buttons disabled.
bool has_pad_guid(const LauncherModel* m, int p) {
  return m->settings.source_kind[p] == 2 && m->settings.device_guid[p][0] != '\0';
}

// A bordered card whose height follows its content.
template <class Body>
void card(const char* id, Body body) {
  // The end call runs whatever begin returned, as ImGui child windows require; only the body is
  // skipped for a card that is not visible.
  if (lng_begin_child_auto_y(id, 0.0f, true)) body();
  lng_end_child_auto_y();
}

// Shared by both profile button rows and called on each frame they are drawn. It does nothing
// until *open is set, then edits buf in place and calls rename once with a name that is not empty.
void rename_dialog(const char* title, const char* prompt, const char* field, char* buf, size_t size, bool* open,
                   LauncherModel* m, void (*rename)(LauncherModel*, int, const char*)) {
  if (!*open) return;
  // Repeated while the flag is set; ImGui keeps a popup that is already open. The title is also
  // the popup's ID, so this call and BeginPopupModal must get the same string.
  ImGui::OpenPopup(title);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // A false result means there is no popup to end, so returning here without EndPopup is required.
  if (!ImGui::BeginPopupModal(title, open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(prompt);
  ImGui::SetNextItemWidth(320.0f);
  const bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
  // Enter on an empty field is ignored, the same rule the disabled OK button applies below.
  bool confirm = enter && buf[0];
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    *open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(buf[0] == '\0');
  if (ImGui::Button("OK", ImVec2(120.0f, 0.0f))) confirm = true;
  ImGui::EndDisabled();
  // Cancel clears *open a few lines up, so testing it again lets Cancel win over a confirmation in
  // the same frame.
  if (confirm && *open) {
    // The rename callbacks count players from 1, hence the + 1 on the zero-based index.
    rename(m, config_player(m) + 1, buf);
    *open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Draws the buttons beside the source combo. They act on the gamepad assigned to player p and are
// greyed out when has_pad_guid finds none.
void psx_profile_buttons(LauncherModel* m, int p) {
  const bool enabled = has_pad_guid(m, p);
  same_line_if_fits(label_button_width(tr("Rename Gamepad")));
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button(tr("Rename Gamepad"))) {
    lng_copy_utf8(s_rename_buf, sizeof s_rename_buf, m->pad_name[p]);
    s_rename_open = true;
  }
  if (right_edge_button(tr("Delete Gamepad"), 130.0f)) launcher_binds_delete_psx_gamepad(m, p + 1);
  ImGui::EndDisabled();
  // Stays outside the disabled block and runs each frame, not just on the button press, because an
  // open modal has to be submitted again every frame.
  rename_dialog(tr("Rename Gamepad"), tr("Display name for this gamepad:"), "##rename_pad", s_rename_buf,
                sizeof s_rename_buf, &s_rename_open, m, launcher_binds_rename_psx_gamepad);
}

// Same pattern as the psx row with its own buffer and flag, plus an explicit save of the mapping.
// Tooltips are added only while the buttons can be used.
void snes_profile_buttons(LauncherModel* m, int p) {
  const bool enabled = has_pad_guid(m, p);
  same_line_if_fits(label_button_width("Save Profile"));
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button("Save Profile")) launcher_binds_save_snes_gamepad(m, p + 1);
  if (enabled) lng_item_tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
  same_line_if_fits(label_button_width("Rename"));
  if (ImGui::Button("Rename")) {
    lng_copy_utf8(s_snes_rename_buf, sizeof s_snes_rename_buf, m->pad_name[p]);
    s_snes_rename_open = true;
  }
  if (right_edge_button("Delete Profile", 130.0f)) launcher_binds_delete_snes_gamepad(m, p + 1);
  if (enabled) lng_item_tooltip("Forget this controller's saved profile. The mapping in use is not changed.");
  ImGui::EndDisabled();
  rename_dialog("Rename Controller", "Display name for this controller:", "##snes_rename_pad", s_snes_rename_buf,
                sizeof s_snes_rename_buf, &s_snes_rename_open, m, launcher_binds_rename_snes_gamepad);
}

// The source and dead zone rows are drawn for all profiles; the gamepad profile buttons between
// them exist for "snes" and "psx" only.
void source_card(LauncherModel* m, const LauncherTheme& t, int p) {
  ImGui::TextColored(lng_col(t.accent_alt), "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
  ImGui::Spacing();
  row_label("Input source", t, 0.0f);
  ImGui::SetNextItemWidth(kRowControlWidth);
  if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  if (profile_is(m, "snes")) snes_profile_buttons(m, p);
  if (profile_is(m, "psx")) psx_profile_buttons(m, p);
  row_label("Deadzone", t, 0.0f);
  // The stepper reports a change through delta. It stays 0 on frames without one, and the model is
  // then left alone.
  int delta = 0;
  stepper("dz", m->settings.deadzone_pct[p], &delta);
  if (delta != 0) launcher_model_deadzone_delta(m, p, delta);
}

// A labelled slider row over a copy of the value: true when it moved.
bool slider_row(const LauncherTheme& t, const char* label, const char* id, float* value, float lo, float hi,
                const char* format) {
  row_label(label, t, 0.0f);
  ImGui::SetNextItemWidth(kRowControlWidth);
  return ImGui::SliderFloat(id, value, lo, hi, format);
}

// The checkboxes flip local copies that serve only for drawing; the toggle calls change the
// setting itself. A click binding is an index into the profile's button names, with -1 for none.
void mouse_card(LauncherModel* m, const LauncherTheme& t) {
  eyebrow("MOUSE");
  float sens = m->settings.mouse_sensitivity;
  if (slider_row(t, "Sensitivity", "##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  bool inv_x = m->settings.mouse_invert_x != 0;
  if (ImGui::Checkbox("Invert X", &inv_x)) launcher_model_toggle_mouse_invert_x(m);
  bool inv_y = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox("Invert Y", &inv_y)) launcher_model_toggle_mouse_invert_y(m);
  static const char* const kSlots[3] = {"Left click", "Right click", "Middle click"};
  const int n = m->profile ? m->profile->button_count : 0;
  const char* const* names = m->profile ? m->profile->button_names : nullptr;
  for (int slot = 0; slot < 3; ++slot) {
    ImGui::PushID(slot);
    row_label(kSlots[slot], t, 0.0f);
    const int bind = m->settings.mouse_bind[slot];
    // An index the current profile does not have is shown as "None" instead of reading past the
    // names: with 8 buttons, a stored 9 fails the bind < n test.
    const char* preview = names && bind >= 0 && bind < n ? names[bind] : "None";
    ImGui::SetNextItemWidth(kRowControlWidth);
    if (ImGui::BeginCombo("##mbtn", preview)) {
      if (ImGui::Selectable("None", bind < 0)) launcher_model_set_mouse_bind(m, slot, -1);
      for (int b = 0; names && b < n; ++b) {
        // The index as ID keeps entries with equal or missing names apart.
        ImGui::PushID(b);
        if (ImGui::Selectable(names[b] ? names[b] : "", bind == b)) launcher_model_set_mouse_bind(m, slot, b);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
}

// The polled pad that is player 1's; null without one.
const LauncherPadState* player_one_pad(const LauncherModel* m) {
  if (m->settings.source_kind[0] != 2) return nullptr;
  const int id = m->pad_instance[0];
  const char* guid = m->settings.device_guid[0];
  for (int i = 0; i < g_pad_count && i < 8; ++i) {
    // A negative instance id never matches, so the pad is then found by its GUID on the next line.
    // Both GUIDs must be non-empty there, or two blank ones would compare equal.
    if (id >= 0 && g_pads[i].instance_id == id) return &g_pads[i];
    if (guid[0] && g_pads[i].guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  }
  return nullptr;
}

// Draws a bar with its zero in the middle. fraction runs from -1 (left end) to 1 (right end), and
// live picks the needle's colour.
void gyro_meter(const LauncherTheme& t, float fraction, bool live) {
  const float avail = ImGui::GetContentRegionAvail().x;
  const float w = avail < 360.0f ? avail : 360.0f;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // Draw list shapes take no room in the layout, so this invisible item reserves it. ImGui does
  // not accept a zero size here, hence the minimum width of 1.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(w > 1.0f ? w : 1.0f, 26.0f));
  const ImVec2 b(a.x + w, a.y + 26.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, lng_col32(t.field), t.radius_sm);
  dl->AddRect(a, b, lng_col32(t.border), t.radius_sm, 0, 1.0f);
  const float c = (a.x + b.x) * 0.5f;
  for (int k = -2; k <= 2; ++k) {
    // Ticks stand 0.2 of the width apart. As half the width is a full deflection, they mark
    // fractions -0.8, -0.4, 0, 0.4 and 0.8.
    const float x = c + static_cast<float>(k) * 0.2f * w;
    dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f), lng_col32(k == 0 ? t.text_muted : t.border),
                k == 0 ? 2.0f : 1.0f);
  }
  const float needle = c + w * fraction * 0.5f;
  if (fraction != 0.0f) {
    // The rectangle needs its left corner first, so the needle and the centre swap places when the
    // fraction is negative.
    dl->AddRectFilled(ImVec2(fraction < 0 ? needle : c, a.y + 9.0f), ImVec2(fraction < 0 ? c : needle, b.y - 9.0f),
                      lng_col32(t.accent), 3.0f);
  }
  dl->AddLine(ImVec2(needle, a.y + 3.0f), ImVec2(needle, b.y - 3.0f), lng_col32(live ? t.ok : t.warn), 3.0f);
}

void motion_card(LauncherModel* m, const LauncherTheme& t) {
  eyebrow("MOTION");
  float sens = m->settings.gyro_sensitivity;
  if (slider_row(t, "Gyro sensitivity", "##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) {
    launcher_model_set_gyro_sensitivity(m, sens);
  }
  const LauncherPadState* pad = player_one_pad(m);
  const bool live = pad && pad->gyro_valid;
  // Without a working sensor the rate is 0, which puts the needle in the centre and prints a zero
  // readout.
  const float rate = live ? pad->gyro_z : 0.0f;
  const float output = controller_config_gyro_output(rate, m->settings.gyro_sensitivity);
  if (!pad) {
    ImGui::TextUnformatted("No gyro controller detected");
  } else if (!pad->gyro_valid) {
    ImGui::TextUnformatted("Selected controller has no gyro sensor");
  } else {
    ImGui::TextUnformatted(pad->name);
  }
  // 1536 is also the clamp in controller_config_gyro_output, so the fraction cannot leave -1..1. A
  // rate of 1 rad/s at sensitivity 2 gives -256, or about -0.17, which is 30 px left of centre on
  // a 360 px meter.
  gyro_meter(t, output / 1536.0f, live);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", static_cast<double>(output), static_cast<double>(rate));
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  ImGui::TextWrapped("%s", "A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback.");
  ImGui::PopStyleColor();
}

// Asks the mod provider for its features one by one and stops at the first that has both enabled
// and reserved set. A missing provider or callback counts as no, which hides the camera card.
bool camera_feature_enabled(const LauncherModel* m) {
  const BrenmarkLauncherCModProvider* mp = m->mod_provider;
  if (!mp || !mp->feature_count || !mp->feature_get) return false;
  const int n = mp->feature_count(mp->user_data);
  for (int i = 0; i < n; ++i) {
    BrenmarkLauncherCModFeature f;
    // Cleared for each feature, so fields the callback does not fill read as 0 and not as stack
    // contents.
    std::memset(&f, 0, sizeof f);
    if (mp->feature_get(mp->user_data, i, &f) && f.enabled && f.reserved) return true;
  }
  return false;
}

void camera_card(LauncherModel* m, const LauncherTheme& t) {
  eyebrow("3D CAMERA");
  ImGui::TextColored(lng_col(t.text_muted), "%s",
                     "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard "
                     "actions use the numpad.");
  ImGui::Spacing();
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < 12; ++i) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(kActionLabels[i]);
      ImGui::TableSetColumnIndex(1);
      // Fixed before the button is drawn. A press starts a capture in the middle of the row, and
      // reading the model again at the pop could then unbalance the three pushed colours.
      const bool capturing = m->camera_capture_active && m->camera_capture_index == i;
      if (capturing) {
        ImGui::PushStyleColor(ImGuiCol_Button, lng_col(t.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, lng_col(t.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, lng_col(t.accent));
      }
      char label[64];
      // ImGui hides what follows ## but hashes the whole label into the ID. Two rows bound to the
      // same key still differ through PushID(i).
      std::snprintf(label, sizeof label, "%s##cam", capturing ? "[ press a key... ]" : m->camera_label[i]);
      if (ImGui::Button(label, ImVec2(-1.0f, 0.0f))) launcher_model_begin_camera_capture(m, i);
      if (capturing) ImGui::PopStyleColor(3);
      ImGui::TableSetColumnIndex(2);
      ImGui::TextColored(lng_col(t.text_muted), "%s", kPadDefaults[i]);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
  if (m->camera_capture_active) ImGui::TextColored(lng_col(t.warn), "%s", "Listening... (Esc cancels)");
}

void zapper_card(LauncherModel* m, const LauncherTheme& t) {
  ImGui::TextColored(lng_col(t.accent), "%s", "ZAPPER (LIGHT GUN)");
  ImGui::Spacing();
  ImGui::TextColored(lng_col(t.text_muted), "%s", "The mouse is the Zapper: move to aim, left-click to fire.");
  // Takes back the style's item spacing and adds 4 px, so the first checkbox sits 4 px below the
  // text whatever the theme's spacing is.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 4.0f);
  // A local copy for the checkbox; the toggle call flips the model's own flag.
  bool mouse = m->zapper_mouse;
  if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) launcher_model_toggle_zapper_mouse(m);
  bool crosshair = m->zapper_crosshair;
  if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair)) launcher_model_toggle_zapper_crosshair(m);
}

void shortcut_card(LauncherModel* m, const LauncherTheme& t) {
  const bool assist = m->assist_tools_offered;
  ImGui::TextColored(lng_col(t.accent_alt), "%s", assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
  ImGui::SameLine();
  ImGui::TextColored(lng_col(t.text_muted), "%s", assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
  // At most 8 shortcuts are listed, however many the host declares.
  const int n = m->hotkey_count < 8 ? m->hotkey_count : 8;
  if (ImGui::BeginTable("controller_assist_binds", 3, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < n; ++i) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(m->hotkey_labels[i] ? m->hotkey_labels[i] : "");
      // capture_shortcut is tested too, so a capture of another kind that happens to use the same
      // index does not mark this row.
      const bool mine = m->capture_active && m->capture_shortcut && m->capture_index == i;
      ImGui::TableSetColumnIndex(1);
      const int sc = m->settings.hotkey_key[i];
      // Scancodes of 0 or less mean no key. SDL returns an empty string for a code without a name,
      // and both cases end up as "(unbound)".
      const char* name = sc > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(sc)) : "";
      char label[80];
      // The ##key and ##pad suffixes keep the row's two buttons distinct for ImGui even when they
      // show the same text. The last argument of the capture call tells them apart for the model:
      // 0 for a key, 1 for a pad button.
      std::snprintf(label, sizeof label, "%s##key",
                    mine && !m->capture_from_pad ? "[ key... ]" : (name && name[0] ? name : "(unbound)"));
      if (ImGui::Button(label, ImVec2(-1.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 0);
      ImGui::TableSetColumnIndex(2);
      char pad[48];
      settings_pad_label(m->settings.hotkey_pad[i], pad, sizeof pad);
      std::snprintf(label, sizeof label, "%s##pad", mine && m->capture_from_pad ? "[ button... ]" : pad);
      if (ImGui::Button(label, ImVec2(-1.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 1);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (m->capture_active && m->capture_shortcut) ImGui::TextColored(lng_col(t.warn), "%s", tr("Listening... (Esc cancels)"));
}

}  // namespace

float controller_config_gyro_output(float rate, float sensitivity) {
  // At sensitivity 1 a rate of 2 gives -256, and the limit is reached at 12 rad/s; at sensitivity
  // 4 it is reached at 3 rad/s. A rate of 0 times the negative factor gives -0.0, which compares
  // equal to 0 and so is caught by the next test.
  const float out = rate * -128.0f * sensitivity;
  if (out == 0.0f) return 0.0f;  // no "-0" in the readout
  return out < -1536.0f ? -1536.0f : (out > 1536.0f ? 1536.0f : out);
}

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& t) {
  if (!m) return;
  const int p = config_player(m);
  // A psx gamepad known by GUID but still without a name has the names loaded first, because the
  // source card below prefills its rename field from pad_name.
  if (profile_is(m, "psx") && m->settings.source_kind[p] == 2 && m->settings.device_guid[p][0] && !m->pad_name[p][0]) {
    launcher_binds_hydrate_psx_pad_names(m);
  }
  card("cfg_src", [&] { source_card(m, t, p); });
  // Slots and players share an index: with 4 slots, players 0 to 3 get the tile and later ones do
  // not.
  if (p < m->tpak_slot_count) card("cfg_tpak", [&] { draw_tpak_tile(m, t, p); });
  if (m->mouse_offered && m->settings.source_kind[p] == 1) card("cfg_mouse", [&] { mouse_card(m, t); });
  // Motion and camera are tied to the first player; motion_card reads its pad through
  // player_one_pad, whichever player is configured.
  if (p == 0 && m->gyro_offered) card("cfg_motion", [&] { motion_card(m, t); });
  if (p == 0 && camera_feature_enabled(m)) {
    // Comes before the card, which prints the model's camera labels.
    launcher_binds_refresh_camera(m);
    card("cfg_camera", [&] { camera_card(m, t); });
  }
  // Ends the whole view, so hidden bindings also drop the light gun and shortcut cards below,
  // while the cards above stay.
  if (m->bindings_hidden) return;
  card("cfg_binds", [&] { draw_binding_card(m, t); });
  if (m->zapper_offered) card("cfg_zapper", [&] { zapper_card(m, t); });
  // The label array is checked here because shortcut_card indexes it without a test of its own.
  if (m->hotkey_count > 0 && m->hotkey_labels) card("cfg_assist_binds", [&] { shortcut_card(m, t); });
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme) {
  if (m && theme) draw_controller_config_view(m, *theme);
}
