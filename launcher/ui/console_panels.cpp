/*
 * Draws the panels for the online player name, the Transfer Pak ports and the solar sensor, and
 * the dialog that manages one port's cartridge. A tile only records its port in g_tpak_open_req;
 * draw_tpak_modal takes that request, keeps the port in g_tpak_modal_slot and opens the popup.
 * File picks from the dialog go to the shared picker, with the port left in g_tpak_slot_target.
 * The solar and cartridge controls change the model through its setters, while the player name is
 * edited in place in the settings.
 */
#include "launcher/ui/console_panels.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_consoles.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/ui/widgets.h"

// The port whose dialog should open, or -1 for none. ImGui ties a popup to the ID stack where it
// is opened, so tiles inside child windows leave a request instead of opening it themselves.
int g_tpak_open_req = -1;
int g_tpak_modal_slot = 0;

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Serves as the popup's ID in both the open and the begin call, so the two must match; the window
// has no title bar to show it.
constexpr const char* kTpakTitle = "Transfer Pak";
const char* const kGbPatterns[] = {"*.gb", "*.gbc", nullptr};
const char* const kSavPatterns[] = {"*.sav", "*.srm", nullptr};

// Whether a row is being edited and its draft text must outlive the frame, so they are kept here,
// one pair per row.
bool s_zip_editing = false;
char s_zip_buf[16];
bool s_cc_editing = false;
char s_cc_buf[8];
// Whether the last frame showed the browser in the dialog, which tells when the width has to be
// set back.
bool s_tpak_browser_shown = false;

// ImGui adds its item spacing after the dummy, so that is taken off first: a gap of 10 with a
// spacing of 8 makes a dummy of 2.
void gap(float px) { ImGui::Dummy(ImVec2(0.0f, px - ImGui::GetStyle().ItemSpacing.y)); }

// Accepts both kinds of slash, so "a/b\c.gb" gives "c.gb". A path without one is returned whole,
// and one that ends in a slash gives an empty text. The result points into path.
const char* file_part(const char* path) {
  const char* r = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') r = p + 1;
  }
  return r;
}

bool slot_ok(const LauncherModel* m, int slot) { return m && slot >= 0 && slot < m->tpak_slot_count && slot < 4; }

bool has_cart(const LauncherModel* m, int slot) { return m->settings.tpak_rom[slot][0] != '\0'; }

/* The cartridge picture: the identified type's colour, else the empty one. */
const LauncherTexture& cart_art(const LauncherModel* m, int slot) {
  const int type = m->tpak_identity[slot].cart_type;
  // The type must lie in 1..4 before it is used as an index; anything else shows picture 0.
  const bool coloured = has_cart(m, slot) && m->tpak_identified[slot] && type >= 1 && type <= 4;
  return g_cart[coloured ? type : 0];
}

/* The cartridge's name: its title when identified, else the ROM's file name. */
const char* cart_name(const LauncherModel* m, int slot) {
  if (m->tpak_identified[slot] && m->tpak_identity[slot].title[0]) return m->tpak_identity[slot].title;
  return file_part(m->settings.tpak_rom[slot]);
}

void centred(const float* colour, const char* text, float width) {
  const float w = ImGui::CalcTextSize(text).x;
  // Text wider than the space stays at the left edge instead of being moved out of it. A text of
  // 80 in a width of 200 moves by 60.
  if (w < width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - w) * 0.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Translates the text itself, so callers pass it untranslated, and leaves the cursor on the same
// line for the control that follows.
void solar_label(const LauncherTheme& t, const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  ImGui::TextUnformatted(tr(text));
  ImGui::PopStyleColor();
  ImGui::SameLine(0.0f, t.space_md);
}

/* Places the next control of width w so that it ends at the line's right edge. */
void right_align(float w) {
  const float x = ImGui::GetWindowContentRegionMax().x - w;
  // Only ever moves to the right: on a narrow line the control follows the label instead of
  // covering it.
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

/* One text row of the solar panel that switches between showing and
 * editing: a field with Save and Cancel, or the value with Edit. */
struct EditRow {
  const char* label;
  const char* field_id;
  const char* save;
  const char* cancel;
  const char* edit;
  const char* empty;
  float min_field_w;
  // Points at lasting state, since the row description itself is rebuilt for each call.
  bool* editing;
  // The draft; the stored value stays as it is until store is called.
  char* buf;
  size_t buf_size;
  const char* value;
  void (*store)(LauncherModel*, const char*);
};

void edit_row(LauncherModel* m, const LauncherTheme& t, const EditRow& r) {
  const float m1 = t.space_sm;
  solar_label(t, r.label);
  if (*r.editing) {
    // Leaves room for two buttons of 78 pixels and the two gaps between, but never goes below the
    // row's minimum.
    ImGui::SetNextItemWidth(std::max(r.min_field_w, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * m1));
    // With this flag the field reports true only on Enter, not on each keystroke, so typing alone
    // stores nothing.
    const bool entered = ImGui::InputText(r.field_id, r.buf, r.buf_size, ImGuiInputTextFlags_EnterReturnsTrue);
    if (entered) {
      r.store(m, r.buf);
      *r.editing = false;
    } else {
      ImGui::SameLine(0.0f, m1);
      if (ImGui::Button(tr(r.save), ImVec2(78.0f, 28.0f))) {
        r.store(m, r.buf);
        *r.editing = false;
      }
    }
    ImGui::SameLine(0.0f, m1);
    // Cancel only leaves the editing state. The draft needs no clearing because Edit fills it
    // again from the stored value.
    if (ImGui::Button(tr(r.cancel), ImVec2(78.0f, 28.0f))) *r.editing = false;
    return;
  }
  const bool set = r.value[0] != '\0';
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(set ? t.text : t.text_muted));
  ImGui::TextUnformatted(set ? r.value : tr(r.empty));
  ImGui::PopStyleColor();
  ImGui::SameLine();
  right_align(78.0f);
  if (ImGui::Button(tr(r.edit), ImVec2(78.0f, 28.0f))) {
    lng_copy_utf8(r.buf, r.buf_size, r.value);
    *r.editing = true;
  }
}

/* The dialog's body for its port. */
void tpak_body(LauncherModel* m, const LauncherTheme& t, int slot) {
  char text[160];
  // Slots count from 0 but ports are shown from 1.
  std::snprintf(text, sizeof text, tr("TRANSFER PAK  \xC2\xB7  PORT %d"), slot + 1);
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.accent_alt));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::Separator();
  gap(6.0f);
  const float W = ImGui::GetContentRegionAvail().x;
  const bool has = has_cart(m, slot);
  image_fit_centered(cart_art(m, slot), 132.0f, 138.0f, W);
  gap(6.0f);
  if (has) {
    centred(t.text, cart_name(m, slot), W);
    const BrenmarkLauncherCTpakIdentity& id = m->tpak_identity[slot];
    char line[80];
    // The trainer line needs an identified cartridge with a trainer name; the ID is added only
    // when there is one.
    if (m->tpak_identified[slot] && id.trainer_name[0]) {
      if (id.trainer_id[0]) {
        std::snprintf(line, sizeof line, tr("Trainer %s  \xC2\xB7  ID %s"), id.trainer_name, id.trainer_id);
      } else {
        std::snprintf(line, sizeof line, tr("Trainer %s"), id.trainer_name);
      }
    } else {
      std::snprintf(line, sizeof line, "%s", tr("No save data"));
    }
    centred(t.text_muted, line, W);
  } else {
    centred(t.text_muted, tr("No cartridge inserted"), W);
  }

  gap(10.0f);
  if (ImGui::Button(has ? tr("Change cartridge...") : tr("Insert cartridge..."), ImVec2(W, 32.0f))) {
    // The picker request carries the kind of file but no port, so the port has to be noted beside
    // it, here and for the battery save.
    g_tpak_slot_target = slot;
    request_file_picker(m, TpakCartridge, "Select Game Boy cartridge", kGbPatterns, 2, "Game Boy cartridge (.gb .gbc)",
                        true);
  }
  if (has) {
    if (ImGui::Button(tr("Remove cartridge"), ImVec2(W, 28.0f))) launcher_model_clear_tpak(m, slot);
  }
  // Asked again instead of using has, because the remove button just above may have emptied the
  // port in this very frame.
  if (has_cart(m, slot)) {
    gap(8.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
    ImGui::TextUnformatted(tr("Battery save"));
    ImGui::PopStyleColor();
    const char* save = m->settings.tpak_save[slot];
    char elided[128];
    elide_left(save[0] ? file_part(save) : tr("Default (runtime chooses)"), ImGui::GetContentRegionAvail().x, elided,
               sizeof elided);
    ImGui::TextUnformatted(elided);
    const float m1 = t.space_sm;
    const float half = (W - m1) * 0.5f;
    if (ImGui::Button(tr("Browse save..."), ImVec2(half, 26.0f))) {
      g_tpak_slot_target = slot;
      request_file_picker(m, TpakSave, "Select battery save", kSavPatterns, 2, "Battery save (.sav)", true);
    }
    ImGui::SameLine(0.0f, m1);
    // An empty path stands for the default, shown above as the runtime's choice.
    if (ImGui::Button(tr("Use default"), ImVec2(half, 26.0f))) launcher_model_set_tpak_save(m, slot, "");
  }
  gap(10.0f);
  ImGui::Separator();
  gap(4.0f);
  if (ImGui::Button(tr("Done"), ImVec2(W, 30.0f))) ImGui::CloseCurrentPopup();
}

// The kind is checked as well, so a built-in browser opened for some other file does not take over
// this dialog.
bool tpak_browser_open() {
  return g_rom_picker.open && g_rom_picker.embedded &&
         (g_rom_picker.kind == TpakCartridge || g_rom_picker.kind == TpakSave);
}

}  // namespace

void panel_identity_draw(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& t = *theme;
  lng_begin_child_auto_y("identity", 0.0f, true);
  eyebrow("ONLINE");
  ImGui::TextUnformatted(tr("Player name"));
  // A tiny negative width makes ImGui stretch the field to the right edge.
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.identity_name,
                           sizeof m->settings.identity_name);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s",
                      tr("The name other players see online (the console nickname). Leave empty for the default."));
  }
  if (m->identity_hint && m->identity_hint[0]) {
    gap(4.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->identity_hint);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  lng_end_child_auto_y();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* theme) {
  const int n = std::min(m->tpak_slot_count, 4);
  if (n < 1) return;
  const float G = theme->space_sm;
  // Shares the line equally after taking off the gaps: 630 pixels, 4 ports and a gap of 10 give
  // tiles of 150.
  const float W = (ImGui::GetContentRegionAvail().x - static_cast<float>(n - 1) * G) / static_cast<float>(n);
  for (int k = 0; k < n; ++k) {
    if (k > 0) ImGui::SameLine(0.0f, G);
    char outer[16];
    char inner[16];
    std::snprintf(outer, sizeof outer, "tpc%d", k);
    std::snprintf(inner, sizeof inner, "tpp%d", k);
    // The outer child only sets the tile's width, so it is made transparent. The colour is popped
    // before the inner child begins, which therefore keeps the normal panel background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    const bool outer_shown = lng_begin_child_auto_y(outer, W, false);
    ImGui::PopStyleColor();
    if (outer_shown) {
      if (lng_begin_child_auto_y(inner, 0.0f, true)) draw_tpak_tile(m, *theme, k);
      lng_end_child_auto_y();
    }
    // Stands outside the test because the end call is made even when the begin call returned
    // false.
    lng_end_child_auto_y();
  }
}

void draw_tpak_tile(LauncherModel* m, const LauncherTheme& t, int k) {
  if (!slot_ok(m, k)) return;
  char caption[32];
  std::snprintf(caption, sizeof caption, "TRANSFER PAK %d", k + 1);
  eyebrow(caption);
  const bool has = has_cart(m, k);
  ImGui::PushID(k);
  const ImVec2 S = ImGui::GetCursorScreenPos();
  const float Aw = ImGui::GetContentRegionAvail().x;
  image_fit_centered(cart_art(m, k), 60.0f, 66.0f, Aw);
  const ImVec2 below = ImGui::GetCursorScreenPos();
  // Goes back to the picture's top left to lay an invisible button over it, so that a click on the
  // picture opens the dialog as the button below does.
  ImGui::SetCursorScreenPos(S);
  if (ImGui::InvisibleButton("cart_hit", ImVec2(Aw, 66.0f))) g_tpak_open_req = k;
  // Continues below whichever reaches lower, the picture or its click area, so the name does not
  // overlap either.
  if (below.y > ImGui::GetCursorScreenPos().y) ImGui::SetCursorScreenPos(below);
  centred(has ? t.text : t.text_muted, has ? cart_name(m, k) : tr("Empty"), Aw);
  gap(4.0f);
  if (ImGui::Button(has ? tr("Configure") : tr("Insert..."), ImVec2(Aw, 28.0f))) g_tpak_open_req = k;
  ImGui::PopID();
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* theme) {
  lng_begin_child_auto_y("solar", 0.0f, true);
  eyebrow("SOLAR SENSOR");
  draw_solar_controls(m, *theme);
  lng_end_child_auto_y();
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme& t) {
  const float m1 = t.space_sm;
  BrenmarkLauncherCSettings& s = m->settings;
  solar_label(t, "Light source");
  right_align(96.0f * 2.0f + m1);
  // Read once before the buttons, so a click changes the rows below from the next frame on.
  const bool live = s.solar_source == 0;
  if (ImGui::Button(live ? tr("Live \xE2\x9C\x93") : tr("Live"), ImVec2(96.0f, 28.0f))) {
    launcher_model_set_solar_source(m, 0);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Read the current sunlight where you are."));
  ImGui::SameLine(0.0f, m1);
  if (ImGui::Button(!live ? tr("Fixed \xE2\x9C\x93") : tr("Fixed"), ImVec2(96.0f, 28.0f))) {
    launcher_model_set_solar_source(m, 1);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Hold a chosen level. Makes no network request."));

  if (!live) {
    gap(4.0f);
    solar_label(t, "Level");
    right_align(200.0f);
    ImGui::SetNextItemWidth(200.0f);
    // The slider works on a copy, and the model hears of a change only through its setter.
    int step = s.solar_manual_step;
    if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
    // A fixed level needs no place or full-sun value, so the remaining rows belong to the live
    // source only.
    return;
  }

  gap(4.0f);
  edit_row(m, t,
           {"Postal code", "##solarzip", "Save", "Cancel", "Edit", "(not set \xE2\x80\x94 sensor stays dark)", 80.0f,
            &s_zip_editing, s_zip_buf, sizeof s_zip_buf, s.solar_zip, launcher_model_set_solar_zip});
  gap(4.0f);
  // The ##cc endings keep these buttons apart from those of the postal code row, which share their
  // captions and window.
  edit_row(m, t,
           {"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", "us", 60.0f, &s_cc_editing, s_cc_buf,
            sizeof s_cc_buf, s.solar_country, launcher_model_set_solar_country});
  gap(4.0f);
  solar_label(t, "Full sun");
  right_align(200.0f);
  ImGui::SetNextItemWidth(200.0f);
  // A value below 1 counts as not set and is shown as 900; it is not written back unless the
  // slider is moved.
  int sun = s.solar_full_sun < 1 ? 900 : s.solar_full_sun;
  if (ImGui::SliderInt("##solarfullsun", &sun, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, sun);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", tr("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
  }
}

void draw_tpak_modal(LauncherModel* m, const LauncherTheme& t) {
  if (!m || m->tpak_slot_count <= 0) return;
  if (g_tpak_open_req >= 0) {
    // The request is cleared as it is taken, so the popup opens once, while the port stays known
    // for as long as the dialog is up.
    g_tpak_modal_slot = g_tpak_open_req;
    g_tpak_open_req = -1;
    ImGui::OpenPopup(kTpakTitle);
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // The built-in browser, when a pick falls back to it, shows in place of
  // the dialog's body and needs the wider window.
  const bool browser = tpak_browser_open();
  if (browser) {
    ImGui::SetNextWindowSize(ImVec2(fit_modal_width(720.0f), 0.0f), ImGuiCond_Always);
  } else if (s_tpak_browser_shown) {
    // The size below applies only when the window appears, so the first frame after the browser
    // goes must force the width back to 440.
    ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), ImGuiCond_Always);
  } else {
    ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), ImGuiCond_Appearing);
  }
  s_tpak_browser_shown = browser;
  if (!ImGui::BeginPopupModal(kTpakTitle, nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_AlwaysAutoResize)) {
    // ImGui wants EndPopup only after a begin that returned true, so a closed dialog leaves here.
    return;
  }
  const int slot = g_tpak_modal_slot;
  // The number of ports is checked on each frame, and the dialog closes itself if its port no
  // longer exists.
  if (!slot_ok(m, slot)) {
    ImGui::CloseCurrentPopup();
  } else if (browser) {
    draw_builtin_rom_picker_contents(m, t, false);
  } else {
    tpak_body(m, t, slot);
  }
  ImGui::EndPopup();
}
