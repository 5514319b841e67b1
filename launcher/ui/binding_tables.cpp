/*
 * Draws the input bindings of the player being configured and starts a capture when a cell is
 * clicked. draw_binding_card picks the table: the PlayStation profile gets a gamepad or a keyboard
 * one, other profiles the generic one, whose shape is worked out anew each frame. Cells show
 * labels held by the model or its settings, and later frames draw the prompt from the model's
 * capture fields. The generic auto map is a small state machine in s_automap_i and
 * s_automap_player, moved on by automap_step once no capture is running. Save results live in two
 * static notices that expire on the UI clock.
 */
#include "launcher/ui/binding_tables.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/pad_labels.h"
#include "launcher/ui/widgets.h"

// Runs one ahead of the button being captured, because the step advances it as it starts a
// capture: 0 before the first, 3 while the third is awaited.
int s_automap_i = -1;
int s_automap_player = -1;

namespace {

constexpr double kSavedSeconds = 2.5;
constexpr const char* kMapAllSuffix = " \xE2\x80\x94 Map All";

// A profile save's notice: shown until `until` on the UI clock.
struct SaveNotice {
  // Zero is already past on the UI clock, so nothing shows before the first save.
  double until = 0.0;
  bool ok = true;
  char path[512] = {};
};
SaveNotice s_profile_saved;     // the gamepad table's
SaveNotice s_kb_profile_saved;  // the keyboard table's

// Limits the configured player to 0..7 so that it can index the per-player arrays: -1 gives 0 and
// 9 gives 7.
int player_of(const LauncherModel* m) { return m->config_player < 0 ? 0 : (m->config_player > 7 ? 7 : m->config_player); }

// Falls back to "?" for a missing profile or name list, an index out of range or a null entry, so
// callers can print the result unchecked.
const char* button_name(const LauncherModel* m, int b) {
  const LauncherSystemProfile* prof = m->profile;
  if (!prof || !prof->button_names || b < 0 || b >= prof->button_count) return "?";
  return prof->button_names[b] ? prof->button_names[b] : "?";
}

// Takes the widest of the first count names plus 20 pixels, but at least floor_px. With a floor of
// 90, a widest name of 64 gives 90 and one of 80 gives 100.
float label_width(const LauncherModel* m, int count, float floor_px) {
  float w = 0.0f;
  for (int b = 0; b < count; ++b) {
    const float tw = ImGui::CalcTextSize(button_name(m, b)).x;
    if (tw > w) w = tw;
  }
  return w + 20.0f > floor_px ? w + 20.0f : floor_px;
}

// Shortcut captures use the same capture_index, so they are ruled out here; otherwise a shortcut's
// index would light up the button cell of the same number.
bool pad_capture_of(const LauncherModel* m, int b) {
  return m->capture_active && m->capture_from_pad && !m->capture_shortcut && m->capture_index == b;
}
bool key_capture_of(const LauncherModel* m, int b) {
  return m->capture_active && !m->capture_from_pad && !m->capture_shortcut && m->capture_index == b;
}

// The player's pad is held (a stick off centre or a button down).
bool pad_held(const LauncherModel* m, int p) {
  const int id = m->pad_instance[p];
  // A negative id counts as no pad and so as not held, which keeps a wait for release from lasting
  // forever without a pad.
  return id >= 0 && !launcher_input_gamepad_at_rest(id);
}

// A cell's button: the face turns to the accent while its capture runs.
bool cell_button(const char* text, const char* id, float width, bool capturing, const LauncherTheme& t) {
  char label[96];
  // ImGui hides the part after ## but hashes it, so two key slots of one button that both read
  // "(unbound)" remain separate widgets.
  std::snprintf(label, sizeof label, "%s##%s", text, id);
  if (capturing) {
    // Hover and pressed colours are replaced too, so the cell looks the same under the mouse. The
    // three pushes must match the pop of three below.
    ImGui::PushStyleColor(ImGuiCol_Button, lng_col(t.accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, lng_col(t.accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, lng_col(t.accent));
  }
  const bool pressed = ImGui::Button(label, ImVec2(width, 0.0f));
  if (capturing) ImGui::PopStyleColor(3);
  return pressed;
}

// Writes the button's name and leaves the cursor label_w to the right of where it began, so the
// controls line up whatever the length of the name.
void cell_name(const LauncherModel* m, const LauncherTheme& t, int b, float label_w) {
  const float x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(lng_col(t.text_muted), "%s", button_name(m, b));
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorPosX(x + label_w);
}

void take_save(SaveNotice* notice, int saved, const char* path) {
  notice->until = ImGui::GetTime() + kSavedSeconds;
  notice->ok = saved != 0;
  // The path is copied because the notice is drawn in later frames, when the caller's text may
  // have changed; null becomes an empty text.
  std::snprintf(notice->path, sizeof notice->path, "%s", path ? path : "");
}

void show_notice(const SaveNotice& notice, const LauncherTheme& t) {
  if (ImGui::GetTime() >= notice.until) return;
  if (notice.ok) {
    ImGui::TextColored(lng_col(t.accent_alt), "%s", "Input Profile Saved!");
  } else {
    ImGui::TextColored(lng_col(t.warn), "Could not write %s", notice.path);
  }
}

const char* keybinds_file(const LauncherModel* m) {
  return m->keybinds_ini_path && m->keybinds_ini_path[0] ? m->keybinds_ini_path : "keybinds.ini";
}

// The layout of the PlayStation tables: 3 columns of 8, row r of column c
// holding entry c x 8 + r of the map-all order; where three columns do not
// fit, two of 12 or one of 24 in the same order, so every cell stays on
// screen.
template <class Cell>
void psx_grid(const char* id, float label_w, Cell cell) {
  // Label, 140 pixels of cell button and 16 of space; the callers' buttons must keep to that 140
  // or the column becomes too narrow.
  const float col_w = label_w + 140.0f + 16.0f;
  const float cell_w = col_w + 2.0f * ImGui::GetStyle().CellPadding.x;
  int cols = static_cast<int>(ImGui::GetContentRegionAvail().x / cell_w);
  cols = cols < 1 ? 1 : (cols > 3 ? 3 : cols);
  // Rounds up so that all 24 entries have a place: 3 columns give 8 rows, 2 give 12 and 1 gives
  // 24.
  const int rows = (24 + cols - 1) / cols;
  if (!ImGui::BeginTable(id, cols, ImGuiTableFlags_SizingFixedFit)) return;
  for (int c = 0; c < cols; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col_w);
  for (int r = 0; r < rows; ++r) {
    ImGui::TableNextRow();
    for (int c = 0; c < cols && c * rows + r < 24; ++c) {
      ImGui::TableSetColumnIndex(c);
      // The order runs down the columns while ImGui fills rows, hence c * rows + r: with 8 rows,
      // row 1 of column 2 shows entry 17.
      const int b = kPsxGamepadBindOrder[c * rows + r];
      ImGui::PushID(b);
      cell(b);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

void start_pad_wait(LauncherModel* m, int p) {
  // Must follow the call that begins the capture, since it acts only on a running one. A button
  // already down then has to be let go first, and the prompts ask for that.
  if (m->capture_active && pad_held(m, p)) m->map_all_wait_release = true;
}

void psx_gamepad_table(LauncherModel* m, const LauncherTheme& t, int p) {
  ImGui::TextColored(lng_col(t.accent_alt), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
  ImGui::Spacing();
  const float label_w = label_width(m, 24, 90.0f);
  psx_grid("psx_pad_binds", label_w, [&](int b) {
    cell_name(m, t, b, label_w);
    const bool capturing = pad_capture_of(m, b);
    const char* text = m->pad_label[p][b][0] ? m->pad_label[p][b] : "(unbound)";
    if (capturing) text = m->map_all_wait_release ? "[ release button... ]" : "[ press a button... ]";
    if (cell_button(text, "pad", 140.0f, capturing, t)) {
      // Clicking one cell ends a map-all run, so only this button is captured. The wait flag is
      // cleared before the capture begins because start_pad_wait may raise it again.
      m->map_all_active = false;
      m->map_all_wait_release = false;
      launcher_model_begin_pad_capture(m, b);
      start_pad_wait(m, p);
    }
  });
  if (ImGui::Button("Map All Bindings")) {
    launcher_model_begin_map_all(m);
    start_pad_wait(m, p);
  }
  same_line_if_fits(label_button_width("Reset to Defaults"));
  // The launcher_binds functions number players from 1, while p and the model's arrays count from
  // 0.
  if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
  // The save runs inside the argument list, so its result and the path go straight into the
  // notice, which the last line of the table draws in this same frame.
  if (right_edge_button("Save Profile", 120.0f)) {
    take_save(&s_profile_saved, launcher_binds_save_psx_gamepad(m, p + 1), psx_input_ini_path());
  }
  if (m->capture_active && m->capture_from_pad && !m->capture_shortcut) {
    const char* suffix = m->map_all_active ? kMapAllSuffix : "";
    if (m->map_all_wait_release) {
      ImGui::TextColored(lng_col(t.warn), "Release Button (Esc cancels)%s", suffix);
    } else {
      const int target = m->capture_index;
      ImGui::TextColored(lng_col(t.warn), "Map an input to %s (Esc cancels)%s",
                         target >= 0 && target < 24 ? button_name(m, target) : "?", suffix);
    }
  }
  show_notice(s_profile_saved, t);
}

void psx_keyboard_table(LauncherModel* m, const LauncherTheme& t, int p) {
  ImGui::TextColored(lng_col(t.accent_alt), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  const char* hint = "  (right-click a bind for an alternate)";
  same_line_if_fits(ImGui::CalcTextSize(hint).x);
  ImGui::TextColored(lng_col(t.text_muted), "%s", hint);
  ImGui::Spacing();
  const float label_w = label_width(m, 24, 90.0f);
  psx_grid("psx_key_binds", label_w, [&](int b) {
    cell_name(m, t, b, label_w);
    const bool capturing = key_capture_of(m, b);
    const char* alt = m->alt_key_label[p][b];
    // An alternate can be missing in two ways, as an empty label or as the literal "(unbound)";
    // both leave out the dot and change the tooltip.
    const bool has_alt = alt[0] && std::strcmp(alt, "(unbound)") != 0;
    const char* text = m->key_label[p][b][0] ? m->key_label[p][b] : "(unbound)";
    if (capturing) text = m->capture_slot == 1 ? "[ press an alt... ]" : "[ press a key... ]";
    if (cell_button(text, "key", 140.0f, capturing, t)) {
      m->map_all_active = false;
      launcher_model_begin_capture_slot(m, b, 0);
    }
    // Must come directly after the cell button, because ImGui's item queries refer to the last
    // item drawn. ImGui::Button answers the left mouse button only, so the right one is tested by
    // hand and starts a capture of slot 1.
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
      m->map_all_active = false;
      launcher_model_begin_capture_slot(m, b, 1);
    }
    if (!capturing && has_alt) {
      // The dot marking an alternate sits 6 pixels in from the button's top right corner. It goes
      // to the draw list, so it takes no layout space and leaves the button as the last item.
      const ImVec2 lo = ImGui::GetItemRectMin();
      const ImVec2 hi = ImGui::GetItemRectMax();
      ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(hi.x - 6.0f, lo.y + 6.0f), 2.5f, lng_col32(t.accent_alt));
    }
    if (hovered) {
      if (has_alt) {
        ImGui::SetTooltip("Alternate: %s\nRight-click to rebind it (key or mouse button)", alt);
      } else {
        ImGui::SetTooltip("%s", "No alternate bound\nRight-click to set one (key or mouse button)");
      }
    }
  });
  // Unlike the gamepad table this asks for no release first, since a held pad button plays no part
  // in a key capture.
  if (ImGui::Button("Map All Bindings")) launcher_model_begin_map_all(m);
  same_line_if_fits(label_button_width("Reset to Defaults"));
  if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
  if (right_edge_button("Save Profile", 120.0f)) {
    take_save(&s_kb_profile_saved, launcher_binds_save_psx_keyboard(m, p + 1), keybinds_file(m));
  }
  if (m->capture_active && !m->capture_from_pad && !m->capture_shortcut) {
    const int target = m->capture_index;
    ImGui::TextColored(lng_col(t.warn), "Map %s to %s (Esc cancels)%s",
                       m->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                       target >= 0 && target < 24 ? button_name(m, target) : "?",
                       m->map_all_active ? kMapAllSuffix : "");
  }
  show_notice(s_kb_profile_saved, t);
}

// The generic table's shape for this frame.
struct GenericShape {
  // settings_mode reads codes from the model's settings instead of its label arrays; pad_display
  // makes the cells show and capture pad buttons; wants_pad only changes the wording of prompts
  // and heading.
  bool settings_mode, pad_display, wants_pad;
  int key_slots;
  int entries;      // cells shown
  bool use_layout;  // the profile's layout table fits the active buttons
  int layout_cols, layout_rows;
};

// The button of entry i as the table draws it (row by row over columns).
int drawn_button(const LauncherModel* m, const GenericShape& s, int i) {
  if (!s.use_layout) return i;
  // The layout lists buttons column by column but the table is filled row by row. With 3 columns
  // of 4, entry 4 is row 1 of column 1, so it reads layout[1 + 1 * 4], the sixth button.
  return m->profile->layout[i / s.layout_cols + (i % s.layout_cols) * s.layout_rows];
}

// The button of auto-map entry k: the layout's own order when it is used.
int automap_button(const LauncherModel* m, const GenericShape& s, int k) { return s.use_layout ? m->profile->layout[k] : k; }

// Draws one of three forms: two or more key slots side by side, a pad cell, or a single key cell.
// The slot form is tested first and returns, so such a profile shows keys even when the player's
// source is a pad.
void generic_cell(LauncherModel* m, const LauncherTheme& t, const GenericShape& s, int p, int b, float label_w) {
  cell_name(m, t, b, label_w);
  if (s.key_slots >= 2) {
    for (int j = 0; j < s.key_slots; ++j) {
      if (j > 0) ImGui::SameLine(0.0f, 6.0f);
      const bool capturing = key_capture_of(m, b) && m->capture_slot == j;
      const char* text = j == 0 ? m->key_label[p][b] : m->alt_key_label[p][b];
      if (capturing) text = s.wants_pad ? "[ press a key / pad... ]" : "[ press a key... ]";
      char id[16];
      std::snprintf(id, sizeof id, "k%d", j);
      if (cell_button(text, id, 118.0f, capturing, t)) launcher_model_begin_capture_slot(m, b, j);
    }
    return;
  }
  if (s.pad_display) {
    const bool capturing = pad_capture_of(m, b);
    // Declared outside the branch that fills it, because text may point into it until the button
    // is drawn.
    char code_label[48];
    const char* text = m->pad_label[p][b][0] ? m->pad_label[p][b] : "(unbound)";
    if (s.settings_mode) {
      settings_pad_label(lnch_binding_get(&m->settings, LNCH_BIND_PADS, p, b), code_label, sizeof code_label);
      text = code_label;
    }
    if (capturing) text = "[ press a button... ]";
    if (cell_button(text, "pad", 160.0f, capturing, t)) launcher_model_begin_pad_capture(m, b);
    return;
  }
  const bool capturing = key_capture_of(m, b);
  const char* text = m->key_label[p][b];
  if (s.settings_mode) {
    const int code = lnch_binding_get(&m->settings, LNCH_BIND_KEYS, p, b);
    // Codes of zero or less, and scancodes for which SDL has an empty name, are shown as unbound.
    const char* name = code > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    text = name && name[0] ? name : "(unbound)";
  }
  if (capturing) text = "[ press a key... ]";
  if (cell_button(text, "key", 160.0f, capturing, t)) launcher_model_begin_capture(m, b);
}

// Runs once a frame while the player's auto map is active. Escape is tested before the running
// capture, so it ends the whole run and not just the current button.
void automap_step(LauncherModel* m, const GenericShape& s, int p) {
  if (lng_scancode_pressed(SDL_SCANCODE_ESCAPE, true)) {
    s_automap_i = -1;
    s_automap_player = -1;
    return;
  }
  if (m->capture_active) return;
  // Waits until the pad is at rest; otherwise the button that answered one entry could be taken
  // for the next as well.
  if (s.pad_display && pad_held(m, p)) return;
  // Reached only after the last capture has finished: with 12 entries the steps start entries 0 to
  // 11, and the run ends on finding 12.
  if (s_automap_i >= s.entries) {
    s_automap_i = -1;
    s_automap_player = -1;
    return;
  }
  const int b = automap_button(m, s, s_automap_i++);
  if (s.pad_display) {
    launcher_model_begin_pad_capture(m, b);
  } else {
    launcher_model_begin_capture(m, b);
  }
}

void generic_table(LauncherModel* m, const LauncherTheme& t, int p) {
  const LauncherSystemProfile* prof = m->profile;
  GenericShape s{};
  s.settings_mode = m->host_shortcuts_offered;
  s.key_slots = 1;
  if (!s.settings_mode && prof->key_slots >= 2) {
    s.key_slots = prof->key_slots;
    // Done every frame before any cell reads its label.
    launcher_binds_refresh(m);
  }
  const bool pad_table = s.settings_mode || prof->pad_bindings;
  s.pad_display = pad_table && m->settings.source_kind[p] == 2;
  s.wants_pad = launcher_binds_wants_pad_capture(m, p + 1) != 0;
  if (pad_table) {
    ImGui::TextColored(lng_col(t.accent_alt), "INPUT BINDINGS - PLAYER %d", p + 1);
  } else if (s.wants_pad) {
    ImGui::TextColored(lng_col(t.accent_alt), "%s", "CONTROLLER BINDINGS");
  } else {
    ImGui::TextColored(lng_col(t.accent_alt), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  }
  const int n = launcher_model_active_button_count(m, p);
  const float label_w = label_width(m, n, 70.0f);
  const float cell_w = s.key_slots >= 2 ? label_w + 118.0f + 6.0f + 118.0f + 16.0f : label_w + 160.0f + 16.0f;
  s.layout_cols = prof->layout_columns;
  s.layout_rows = prof->layout_per_column;
  // The layout is used only when it has exactly one place per active button. If 12 places meet a
  // mode of 8 buttons, the table falls back to index order and to as many columns as fit, from 1
  // to 4.
  s.use_layout = prof->layout && s.layout_cols > 0 && s.layout_rows > 0 && s.layout_cols * s.layout_rows == n;
  int columns = s.layout_cols;
  s.entries = n;
  if (!s.use_layout) {
    columns = static_cast<int>(ImGui::GetContentRegionAvail().x / cell_w);
    columns = columns < 1 ? 1 : (columns > 4 ? 4 : columns);
  }
  if (s.entries > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
    for (int i = 0; i < s.entries; ++i) {
      ImGui::TableNextColumn();
      const int b = drawn_button(m, s, i);
      ImGui::PushID(b);
      generic_cell(m, t, s, p, b, label_w);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // A run belongs to the player who started it; while another player is shown it is not stepped,
  // and the start button is offered instead.
  const bool active = s_automap_i >= 0 && s_automap_player == p;
  if (active) {
    automap_step(m, s, p);
    if (ImGui::Button("Cancel Auto Map")) {
      s_automap_i = -1;
      s_automap_player = -1;
    }
  } else if (ImGui::Button("Auto Map All")) {
    s_automap_i = 0;
    s_automap_player = p;
  }
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) {
    // The two resets count players differently: the model's takes p from 0, the binds one p + 1.
    if (s.settings_mode) {
      launcher_model_reset_player_bindings(m, p);
    } else {
      launcher_binds_reset_player(m, p + 1);
    }
  }
  if (active) {
    const int k = s_automap_i;
    // The index has already moved past the awaited entry, so the prompt steps back by one: at k =
    // 3 it reads 3 of the total and names entry 2. Values outside 1..entries use entry 0 to stay
    // within the layout.
    const int entry = k >= 1 && k <= s.entries ? k - 1 : 0;
    if (s.pad_display && !m->capture_active && pad_held(m, p)) {
      ImGui::TextColored(lng_col(t.warn), "%s", "Auto Map - release the controller to continue");
    } else {
      ImGui::TextColored(lng_col(t.accent), "Auto Map %d/%d - press %s%s", k, s.entries,
                         button_name(m, automap_button(m, s, entry)), s.pad_display ? " on the controller" : "");
    }
  } else if (m->capture_active) {
    ImGui::TextColored(lng_col(t.warn), "%s", "Listening... (Esc cancels)");
  }
}

bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

}  // namespace

void draw_binding_card(LauncherModel* m, const LauncherTheme& t) {
  if (!m || !m->profile) return;
  const int p = player_of(m);
  if (profile_is(m, "psx")) {
    // A pad source with no chosen device falls through to the keyboard table.
    if (m->settings.source_kind[p] == 2 && m->settings.device_guid[p][0]) {
      psx_gamepad_table(m, t, p);
    } else {
      psx_keyboard_table(m, t, p);
    }
    return;
  }
  generic_table(m, t, p);
}
