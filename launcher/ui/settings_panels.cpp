/*
 * Draws the video, audio, input, system and hotkey cards of the settings view. Each panel function
 * opens a card, shows only the rows the model offers and sends clicks to launcher_model functions,
 * or to request_file_picker when a path is needed. The widgets keep no state here: values are read
 * from the model again on every draw. The small helpers at the top keep alignment, card height and
 * tooltips alike across the cards, and every card that is opened must be closed even when its
 * content is skipped.
 */
#include "launcher/ui/settings_panels.h"

#include <algorithm>
#include <cstring>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_consoles.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/display_settings.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/widgets.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

const char* const kBiosPatterns[2] = {"*.bin", "*.rom"};

const char kTipMultitap[] =
    "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
    "lobbies with 3 or more players always use multitap.";
const char kTipMultitapAnalog[] =
    "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved "
    "to game.toml / settings. Netplay hosts can enforce this for the lobby.";

// False without a profile or a profile id, so callers need no check of their own.
bool is_profile(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

void muted_text(const char* text, const LauncherTheme& t) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// A wrapped tooltip for the last item, after the normal hover delay.
void wrapped_tip_delayed(const char* text, float wrap) {
  if (!lng_item_hovered_delay_normal()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Moves the cursor, on the current line, to where an item of width w ends
// at the content's right edge.
void same_line_right(float w) {
  // The maximum keeps the item from moving back over what is already on the line. With the right
  // edge at 500 and w 96 it starts at 404, unless the line already reaches 430, in which case it
  // starts there.
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
}

// A card whose height follows its content, or, with nothing optional in
// it, the height the settings layout gives it.
bool begin_card(const char* id, bool auto_height) {
  // Must be paired with end_card given the same flag, since the two kinds of child end
  // differently. The card of fixed height has scrolling turned off, so content that outgrows it
  // would be cut off.
  if (auto_height) return lng_begin_child_auto_y(id, 0.0f, true);
  return ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), true,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_card(bool auto_height) {
  if (auto_height) {
    lng_end_child_auto_y();
  } else {
    ImGui::EndChild();
  }
}

// Decides whether the video card follows its content. A new optional display control belongs in
// this test too, or it may be drawn in a card that neither grows nor scrolls.
bool display_offers_any(const LauncherModel* m) {
  return display_full_layout(m) || m->vsync_offered || m->integer_scale_offered || m->sharp_fractional_offered ||
         m->affine_filter_offered || m->frame_blend_offered || m->shader_presets_offered || m->hdpack_offered ||
         m->display_layout_count > 0;
}

// An input switch: the click reaches the model only when it changes the
// model's state.
void input_switch(const char* label, int on, void (*toggle)(LauncherModel*), LauncherModel* m) {
  // The model's functions flip a state rather than set one, so a call without a real change would
  // turn the option the wrong way. Comparing through on != 0 lets any non-zero value count as on.
  bool v = on != 0;
  if (ImGui::Checkbox(tr(label), &v) && v != (on != 0)) toggle(m);
}

}  // namespace

// Bit i offers hotkey i. Without a profile the first eleven, bits 0 to 10, are offered, and solar
// support adds bits 11 to 13, giving 0x3FFF in all.
int settings_hotkey_mask(const LauncherModel* m) {
  int mask = (m && m->profile) ? m->profile->hotkey_mask : 0x7FF;
  if (m && m->solar_offered) mask |= 0x3800;
  return mask;
}

// One column for each full 280 of width, between 1 and 3: 700 / 280 is 2.5 and gives 2, while 200
// still gives 1.
int settings_hotkey_columns(float available_width) {
  const int n = static_cast<int>(available_width / 280.0f);
  return std::clamp(n, 1, 3);
}

void request_bios_picker(LauncherModel* model, const char* title, bool embedded) {
  request_file_picker(model, Bios, title, kBiosPatterns, 2, "BIOS image (.bin .rom)", embedded);
}

// Returning to OpenBIOS makes sense only when it is available and another BIOS file is now
// selected.
bool use_openbios_offered(const LauncherModel* m) { return m->openbios_available && m->settings.bios_path[0]; }

// Explains each state of the button: not available, able to switch, or already in use. The
// availability test comes first because an empty path alone does not mean OpenBIOS can be used.
const char* use_openbios_tip(const LauncherModel* m) {
  if (!m->openbios_available) return tr("This build has no OpenBIOS: browse for a BIOS file.");
  return tr(m->settings.bios_path[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* theme) {
  if (!m || !theme) return;
  // Worked out once, so that the card is opened and closed in the same way even if drawing the
  // controls changes the model.
  const bool auto_height = display_offers_any(m);
  if (begin_card("disp", auto_height)) draw_display_controls(m, *theme);
  end_card(auto_height);
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* theme) {
  if (!m || !theme) return;
  // Any of these adds rows beyond the basic ones, so the card must then grow with its content.
  const bool auto_height = m->audio_options_offered || m->language_count > 0 || m->audio_device_count > 0;
  if (begin_card("audio", auto_height)) draw_audio_controls(m, *theme);
  end_card(auto_height);
}

// Draws the card's rows in order: sample rate, volume, output device, SPU quality, MSU-1 and
// language. All but the volume depend on the profile or on what the model offers.
void draw_audio_controls(LauncherModel* m, const LauncherTheme& t) {
  eyebrow("AUDIO");
  // A count without a label array is treated as no devices, which guards the reads in the list
  // below.
  const bool devices = m->audio_device_count > 0 && m->audio_device_labels;
  // One column for every row's control: the widest label shown, so that no
  // label runs under its control.
  float column = ImGui::CalcTextSize(tr("Sample rate")).x;
  // Labels are measured after translation, so the column follows the chosen language. Optional
  // rows count only when shown: a widest label of 110 puts the controls at 128.
  column = std::max(column, ImGui::CalcTextSize(tr("Volume")).x);
  if (devices) column = std::max(column, ImGui::CalcTextSize(tr("Output device")).x);
  if (m->audio_options_offered) column = std::max(column, ImGui::CalcTextSize(tr("High-quality SPU")).x);
  column += 18.0f;

  if (!(m->profile && m->profile->fixed_sample_rate)) {
    row_label("Sample rate", t, column);
    if (ImGui::Button(tr(launcher_model_freq_label(m)), ImVec2(120.0f, 30.0f))) launcher_model_cycle_freq(m);
  }
  row_label("Volume", t, column);
  // The stepper reports a change rather than a new value, and the model applies it to the volume.
  int delta = 0;
  stepper("vol", m->settings.volume, &delta);
  if (delta != 0) launcher_model_volume_delta(m, delta);

  if (devices) {
    row_label("Output device", t, column);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##audiodev", tr(launcher_model_audio_device_label(m)))) {
      // The default is marked when no device name is stored, and choosing it passes null in place
      // of a name.
      if (ImGui::Selectable(tr("(system default)"), m->settings.audio_device[0] == '\0')) {
        launcher_model_set_audio_device(m, nullptr);
      }
      for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_device_labels[i];
        if (!name || !name[0]) continue;
        // The index goes into the ID because two devices may carry the same name, which ImGui
        // would otherwise take for one item. Entries without a name are skipped.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0)) {
          launcher_model_set_audio_device(m, name);
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }

  if (m->audio_options_offered) {
    row_label("High-quality SPU", t, column);
    // The checkbox has a local copy to write to, and a click makes the model flip its own setting.
    bool hq = m->settings.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &hq)) launcher_model_toggle_spu_hq(m);
  }

  if (m->msu1_offered) {
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    if (m->msu1_text_a && m->msu1_text_a[0]) {
      ImGui::SameLine(0.0f, 6.0f);
      ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.accent));
      ImGui::TextUnformatted("(?)");
      ImGui::PopStyleColor();
      if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360.0f);
        ImGui::TextUnformatted(m->msu1_text_a);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
    ImGui::SameLine(0.0f, 14.0f);
    const float browse_w = 78.0f;
    char shown[192];
    // The path is shortened to leave room for the Browse button and a gap, but is given at least
    // 50: with 300 left and space_sm 8, it gets 300 - 78 - 8 = 214.
    elide_left(m->settings.msu1_dir[0] ? m->settings.msu1_dir : tr("(not set)"),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - browse_w - t.space_sm), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    muted_text(shown, t);
    same_line_right(browse_w);
    if (ImGui::Button(tr("Browse"), ImVec2(browse_w, 30.0f))) {
      // A folder is being picked, so there are no file patterns to pass.
      request_file_picker(m, Msu1Folder, "Select MSU-1 music folder", nullptr, 0, nullptr, false);
    }
  }

  if (m->language_count > 0) {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    eyebrow("LOCALIZATION");
    ImGui::AlignTextToFramePadding();
    muted_text(tr("Language"), t);
    ImGui::SameLine(0.0f, t.space_md);
    // Each press steps to another language through the model; there is no list to open.
    if (ImGui::Button(tr(launcher_model_language_label(m)), ImVec2(140.0f, 30.0f))) launcher_model_cycle_language(m);
  }
}

// Shows up to three switches, each only when the model reports it available. avail_input tests the
// same three, so a switch added here needs its condition there.
void panel_input_draw(LauncherModel* m, const LauncherTheme* theme) {
  if (!m || !theme) return;
  if (lng_begin_child_auto_y("input", 0.0f, true)) {
    eyebrow("INPUT");
    bool shown = false;
    // Called before each switch: the first call only sets the flag, later ones add the space. The
    // first visible switch therefore has no gap above it, whichever one that is.
    auto gap = [&] {
      if (shown) ImGui::Dummy(ImVec2(0.0f, theme->space_sm));
      shown = true;
    };
    if (launcher_model_multitap_available(m)) {
      gap();
      input_switch("Multitap", launcher_model_multitap_enabled(m), launcher_model_toggle_multitap, m);
      // Must directly follow its switch, because the tooltip belongs to the last item drawn.
      wrapped_tip_delayed(tr(kTipMultitap), 320.0f);
    }
    if (launcher_model_multitap_analog_available(m)) {
      gap();
      input_switch("Multitap analog (hack)", launcher_model_multitap_analog_enabled(m),
                   launcher_model_toggle_multitap_analog, m);
      wrapped_tip_delayed(tr(kTipMultitapAnalog), 320.0f);
    }
    if (launcher_model_virtual_stylus_available(m)) {
      gap();
      input_switch("Virtual Stylus", launcher_model_virtual_stylus_enabled(m), launcher_model_toggle_virtual_stylus,
                   m);
    }
  }
  lng_end_child_auto_y();
}

// Draws the BIOS row, the button that drops the chosen BIOS, the reason a BIOS cannot be used yet
// and, for the psx profile, the FMV optimization. The profile id selects the wording and the
// buttons.
void panel_system_draw(LauncherModel* m, const LauncherTheme* theme) {
  if (!m || !theme) return;
  const LauncherTheme& t = *theme;
  if (lng_begin_child_auto_y("system", 0.0f, true)) {
    eyebrow("SYSTEM");
    // Popped at the end of this same block, so nothing in between may return early.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    const bool psx = is_profile(m, "psx");
    const bool gba = is_profile(m, "gba");
    const bool has = m->settings.bios_path[0] != '\0';

    const float x0 = ImGui::GetCursorPosX();
    // The x position of the value after the "BIOS" label, kept so that the button and the message
    // below line up under it.
    const float value_x = x0 + ImGui::CalcTextSize(tr("BIOS")).x + t.space_md;
    ImGui::AlignTextToFramePadding();
    muted_text(tr("BIOS"), t);
    ImGui::SameLine(0.0f, t.space_md);
    // A chosen file wins. Without one, the gba profile asks for its BIOS, and other profiles fall
    // through to the test below.
    const char* value = has ? m->settings.bios_path : gba ? tr("Retail GBA BIOS required") : nullptr;
    // The open BIOS counts as a choice only where this build can boot it.
    if (!value) value = m->openbios_available ? "OpenBIOS" : tr("No BIOS selected");
    char shown[192];
    // Leaves room for the 96 wide Browse button and a gap.
    elide_left(value, std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - t.space_sm), shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(has ? t.text : t.text_muted));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    same_line_right(96.0f);
    if (ImGui::Button(tr("Browse"), ImVec2(96.0f, 34.0f))) {
      request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    }

    // The psx button stays visible, greyed out when it has nothing to do, while other profiles get
    // Clear only once a file is chosen.
    if (has || psx) {
      ImGui::SetCursorPosX(value_x);
      if (psx) {
        const bool offered = use_openbios_offered(m);
        ImGui::BeginDisabled(!offered);
        // A disabled button never acts (1.86 still serves a navigation
        // activation on it).
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0.0f, 34.0f)) && offered) launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        // Placed after EndDisabled and offered in both states, since the text is what explains a
        // greyed-out button.
        lng_item_tooltip(use_openbios_tip(m));
      } else {
        if (ImGui::Button(tr("Clear"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
        lng_item_tooltip(tr(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                : "Stop using this BIOS and go back to the one included with this build."));
      }
    }
    // What keeps PLAY from starting on this BIOS, shown before PLAY is
    // pressed (under the button, which keeps its place).
    if (m->bios_choice_offered && (!m->bios_ok || m->bios_needs_rebuild) && m->bios_message[0]) {
      ImGui::SetCursorPosX(value_x);
      ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.warn));
      // A wrap position of 0 means the content's right edge in ImGui, so the message wraps inside
      // the card.
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(m->bios_message);
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }

    if (psx && m->pgo_optimize) {
      ImGui::Dummy(ImVec2(0.0f, 14.0f));
      ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
      ImGui::TextWrapped("%s", tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                  "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
      // Needs a selected game with a disc path and a size text other than "--", and no job already
      // running.
      const bool ready = m->game_selected && m->rom_path[0] && std::strcmp(m->rom_size_text, "--") != 0 &&
                         !m->job_running;
      ImGui::BeginDisabled(!ready);
      if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0.0f, 34.0f)) && ready) {
        launcher_model_request_pgo_optimize(m);
      }
      ImGui::EndDisabled();
      if (ready) {
        lng_item_tooltip(tr("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                            "existing generated C (no setup wizard)."));
      } else {
        // A running job is named first, as selecting a disc would not help until it ends.
        lng_item_tooltip(tr(m->job_running ? "A build job is already running." : "Select a disc image first."));
      }
    }
    ImGui::PopStyleVar();
  }
  lng_end_child_auto_y();
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme) {
  if (!m || !theme) return;
  const LauncherTheme& t = *theme;
  if (lng_begin_child_auto_y("hotkeys", 0.0f, true)) {
    eyebrow("HOTKEYS");
    const int mask = settings_hotkey_mask(m);
    float name_w = 0.0f;
    // A first pass over the offered hotkeys finds the widest translated name, so the buttons line
    // up within every column. It uses the same mask test as the drawing pass.
    for (int i = 0; i < 16; ++i) {
      if (mask & (1 << i)) name_w = std::max(name_w, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
    }
    const int columns = settings_hotkey_columns(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginTable("hk", columns, ImGuiTableFlags_None)) {
      for (int i = 0; i < 16; ++i) {
        if (!(mask & (1 << i))) continue;
        ImGui::TableNextColumn();
        // Several buttons can show the same text, such as "(unbound)", so the index keeps their
        // IDs apart.
        ImGui::PushID(i);
        const float x = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        muted_text(tr(launcher_hotkey_name(i)), t);
        ImGui::SameLine(0.0f, 0.0f);
        // Offsets count from the cell's own left edge, which differs for each column: a widest
        // name of 120 puts the button 136 to the right of it.
        ImGui::SetCursorPosX(x + name_w + 16.0f);
        // Read once before the button: the click below may start a capture in the model, and the
        // pop must still match what was pushed.
        const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == i;
        // While waiting for a key the prompt replaces the binding, and the accent colour marks
        // which row is listening. An empty label in the model reads as unbound.
        const char* label = capturing               ? tr("[ press... ]")
                            : m->hotkey_label[i][0] ? m->hotkey_label[i]
                                                    : tr("(unbound)");
        if (capturing) {
          ImGui::PushStyleColor(ImGuiCol_Button, lng_col(t.accent));
          ImGui::PushStyleColor(ImGuiCol_ButtonHovered, lng_col(t.accent));
        }
        if (ImGui::Button(label, ImVec2(130.0f, 0.0f))) launcher_model_begin_hk_capture(m, i);
        if (capturing) ImGui::PopStyleColor(2);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
  }
  lng_end_child_auto_y();
}
