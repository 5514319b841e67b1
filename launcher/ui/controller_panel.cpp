/*
 * Draws the grid of player tiles and supplies the input source list that the tiles and the
 * configuration view share. panel_controller_draw works out the columns and has player_tile fill
 * each cell with art, mode buttons, source combo and status. The source list is gathered afresh on
 * each call from saved pads, the player's own pad and the polled pads, merged by GUID. A pick goes
 * to the model first and the matching binding profile is applied after it. The file keeps no state
 * between frames; a lookup of the local netplay seat supplies the first tile's title.
 */
#include "launcher/ui/controller_panel.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_model.h"
#include "launcher/lobby_client.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/ui/widgets.h"

namespace {

constexpr int kMaxCandidates = 32;

// Holds copies of the strings, since build_candidates reads saved pads into buffers that last for
// one loop pass. The GUID is the key, and connected means the pad is among the polled ones.
struct SourceCandidate {
  char guid[40];
  char label[64];
  int id;
  bool connected;
};

const char* tr(const char* s) { return launcher_i18n_text(s); }

// The next item starts px below the previous one.
void vgap(float px) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + px); }

bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Held to 1..8, so there is at least one tile and the column count derived from it cannot become
// 0.
int visible_players(const LauncherModel* m) {
  const int n = launcher_model_visible_player_count(m);
  return n < 1 ? 1 : (n > 8 ? 8 : n);
}

// Null means that no pad with this GUID is being polled, which callers treat as disconnected. With
// equal GUIDs the first pad is returned.
const LauncherPadState* polled_pad(const char* guid) {
  for (int i = 0; i < g_pad_count && i < 8; ++i) {
    if (std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  }
  return nullptr;
}

// "Gamepad" is treated like a missing name, so such a pad is listed as "Controller" unless a
// better name is found.
bool usable_name(const char* name) { return name && name[0] && std::strcmp(name, "Gamepad") != 0; }

// A fixed-size list with unique GUIDs. The first entry for a GUID wins, so the order of the add
// calls decides which name and id are shown.
class CandidateList {
 public:
  void add(const char* guid, const char* label, int id, bool connected) {
    // Pads without a GUID cannot be matched later and are skipped; once 32 entries are stored,
    // further ones are ignored.
    if (!guid || !guid[0] || count_ >= kMaxCandidates) return;
    for (int i = 0; i < count_; ++i) {
      if (std::strcmp(items_[i].guid, guid) == 0) return;
    }
    SourceCandidate& c = items_[count_++];
    std::snprintf(c.guid, sizeof c.guid, "%s", guid);
    lng_copy_utf8(c.label, sizeof c.label, usable_name(label) ? label : "Controller");
    c.id = id;
    c.connected = connected;
  }
  int count() const { return count_; }
  const SourceCandidate& at(int i) const { return items_[i]; }

 private:
  SourceCandidate items_[kMaxCandidates];
  int count_ = 0;
};

// Adds in order of priority: saved psx pads, the player's assigned pad, then the polled pads. A
// saved pad that is plugged in turns up in the first and last pass but is listed once, with the
// details from the first.
void build_candidates(const LauncherModel* m, int p, CandidateList* list) {
  if (profile_is(m, "psx")) {
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known; ++k) {
      char guid[40] = {};
      char name[64] = {};
      if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name) || !guid[0]) continue;
      const LauncherPadState* pad = polled_pad(guid);
      // A name chosen by the user stays. Otherwise the name the connected pad reports replaces the
      // saved one, provided it is usable.
      if (pad && !launcher_binds_psx_name_is_custom(guid) && usable_name(pad->name)) {
        std::snprintf(name, sizeof name, "%s", pad->name);
      }
      list->add(guid, name, pad ? pad->instance_id : -1, pad != nullptr);
    }
  }
  const char* own = m->settings.device_guid[p];
  if (m->settings.source_kind[p] == 2 && own[0]) {
    const LauncherPadState* pad = polled_pad(own);
    // Keeps the assigned pad in the list while it is unplugged, with the instance id the model
    // last stored for it, so the current choice does not vanish.
    list->add(own, m->pad_name[p], pad ? pad->instance_id : m->pad_instance[p], pad != nullptr);
  }
  for (int i = 0; i < g_pad_count && i < 8; ++i) list->add(g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
}

// Looks at visible players only, so a pad still stored for a player beyond the visible count does
// not block its use.
bool taken_by_other(const LauncherModel* m, int p, const char* guid) {
  const int n = visible_players(m);
  for (int j = 0; j < n; ++j) {
    if (j != p && m->settings.source_kind[j] == 2 && std::strcmp(m->settings.device_guid[j], guid) == 0) return true;
  }
  return false;
}

void after_keyboard_or_none(LauncherModel* m) {
  if (profile_is(m, "psx")) launcher_binds_refresh(m);
}

// Picks one of three pictures: the general one for a profile without an analog image, the digital
// one for mode 2 or for a keyboard without a mode table, and the analog one otherwise.
void pad_art(const LauncherModel* m, int i, float avail) {
  const LauncherSystemProfile* prof = m->profile;
  const LauncherTexture* art = &g_pad_analog;
  if (!prof || !prof->pad_image_analog) {
    art = &g_pad_picture;
  } else if (m->settings.source_kind[i] == 1 && (!prof->pad_modes || prof->pad_mode_count < 1)) {
    art = &g_pad_digital;
  } else if (m->settings.pad_mode[i] == 2) {
    art = &g_pad_digital;
  }
  image_fit_centered(*art, 120.0f, 78.0f, avail);
}

// Uses the profile's mode table, up to 8 entries, or falls back to Analog (1) and D-Pad (2) when
// it has none.
void mode_buttons(LauncherModel* m, const LauncherTheme& t, int i, float avail) {
  static const LauncherPadMode kDefaults[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
  const LauncherSystemProfile* prof = m->profile;
  const bool table = prof && prof->pad_modes && prof->pad_mode_count > 0;
  const LauncherPadMode* modes = table ? prof->pad_modes : kDefaults;
  const int count = table ? (prof->pad_mode_count > 8 ? 8 : prof->pad_mode_count) : 2;
  // With the fallback modes a keyboard player cannot choose Analog, in line with pad_art, which
  // shows the digital pad in that case.
  const bool keyboard_limited = m->settings.source_kind[i] == 1 && !table;
  // The 4 px gaps are taken off before dividing: 300 px and two modes give (300 - 4) / 2 = 148 px
  // each.
  const float w = (avail - 4.0f * static_cast<float>(count - 1)) / static_cast<float>(count);
  for (int k = 0; k < count; ++k) {
    if (k > 0) ImGui::SameLine(0.0f, 4.0f);
    ImGui::PushID(k);
    const LauncherPadMode& mode = modes[k];
    const char* label = mode.label ? mode.label : "";
    if (mode.id == 1 && keyboard_limited) {
      ImGui::PushStyleColor(ImGuiCol_Button, lng_col(t.field));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, lng_col(t.field));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, lng_col(t.field));
      ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
      ImGui::BeginDisabled();
      ImGui::Button(label, ImVec2(w, 28.0f));
      ImGui::EndDisabled();
      ImGui::PopStyleColor(4);
    } else {
      // Compares the mode's id, not its position, because a profile's table may number its modes
      // freely.
      const bool current = mode.id == m->settings.pad_mode[i];
      ImGui::PushStyleColor(ImGuiCol_Button, lng_col(current ? t.accent : t.field));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, lng_col(current ? t.accent : t.field_hover));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, lng_col(t.accent));
      ImGui::PushStyleColor(ImGuiCol_Text, lng_col(current ? t.on_accent : t.text));
      if (ImGui::Button(label, ImVec2(w, 28.0f))) launcher_model_set_pad_mode(m, i, mode.id);
      ImGui::PopStyleColor(4);
    }
    ImGui::PopID();
  }
}

// Goes by the source kind alone: a player with a keyboard or gamepad source gets the filled dot,
// one with no source the hollow one.
void status_line(const LauncherModel* m, const LauncherTheme& t, int i, float configure_w) {
  const bool connected = m->settings.source_kind[i] != 0;
  const char* text = tr(connected ? "connected" : "not assigned");
  const float line = ImGui::GetTextLineHeight();
  ImVec2 c = ImGui::GetCursorPos();
  // Centres dot and text in a field as wide as the Configure button and 32 px high. With 150 px
  // and a 52 px text, the 70 px group starts 40 px in.
  c.x += (configure_w - (ImGui::CalcTextSize(text).x + 18.0f)) * 0.5f;
  c.y += (32.0f - line) * 0.5f;
  ImGui::SetCursorPos(c);
  const ImVec2 s = ImGui::GetCursorScreenPos();
  const ImVec2 centre(s.x + 5.0f, s.y + line * 0.5f);
  const float* colour = connected ? t.ok : t.text_muted;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (connected) {
    dl->AddCircleFilled(centre, 5.0f, lng_col32(colour));
  } else {
    dl->AddCircle(centre, 5.0f, lng_col32(colour), 0, 1.5f);
  }
  // The dot's 10 px, 8 px, then the text, all on the dot's own line (the
  // row's button would otherwise push a text item down to its baseline).
  dl->AddText(ImVec2(s.x + 18.0f, s.y), lng_col32(colour), text);
  // Text and dot come from the draw list, which does not move the cursor, so this item gives the
  // line its size in the layout.
  ImGui::Dummy(ImVec2(18.0f + ImGui::CalcTextSize(text).x, line));
}

void player_tile(LauncherModel* m, const LauncherTheme& t, int i) {
  char title[40];
  if (i == 0 && m->netplay_enabled) {
    // The seat counts from 0 and the title from 1, so seat 2 reads as player 3. Only the first
    // tile, the local player's, is renamed this way.
    std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), controller_panel_netplay_seat(m) + 1, tr("NETPLAY"));
  } else {
    std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), i + 1);
  }
  ImGui::PushID(i);
  eyebrow(title);
  const float avail = ImGui::GetContentRegionAvail().x;
  pad_art(m, i, avail);
  vgap(6.0f);
  if (m->pad_modes_offered && m->per_player_pad_modes) {
    mode_buttons(m, t, i, avail);
    vgap(6.0f);
  }
  ImGui::SetNextItemWidth(avail);
  if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, i)))) {
    draw_source_selectables(m, i);
    ImGui::EndCombo();
  }
  vgap(4.0f);
  // The button and the status line share the row equally: 300 px with an 8 px gap gives 146 px
  // each.
  const float configure_w = (avail - t.space_sm) * 0.5f;
  if (ImGui::Button(tr("Configure"), ImVec2(configure_w, 32.0f))) launcher_model_open_config(m, i);
  ImGui::SameLine(0.0f, t.space_sm);
  status_line(m, t, i, configure_w);
  ImGui::PopID();
}

}  // namespace

// Returns a zero-based seat. A valid launch decides first, then the member whose name equals the
// player's own; without either, or without callbacks or their user data, the result is 0.
int controller_panel_netplay_seat(const LauncherModel* m) {
  const BrenmarkLauncherCNetplayCallbacks* cb = m ? m->netplay_callbacks : nullptr;
  if (!cb || !cb->user_data) return 0;
  void* ud = cb->user_data;
  if (auto take = cb->take_launch) {
    BrenmarkLauncherCNetplayLaunch launch;
    std::memset(&launch, 0, sizeof launch);
    if (take(ud, &launch) && launch.valid && launch.seat >= 0) return launch.seat;
  }
  const char* name = m->settings.player_name;
  auto count_fn = cb->member_count;
  auto member_fn = cb->member_get;
  if (count_fn && member_fn && name[0]) {
    const int n = count_fn(ud);
    for (int k = 0; k < n; ++k) {
      BrenmarkLauncherCNetplayMember member;
      std::memset(&member, 0, sizeof member);
      if (!member_fn(ud, k, &member)) continue;
      // The name was filled in by a callback, so it is terminated here before strcmp reads it.
      member.name[sizeof member.name - 1] = '\0';
      // A negative wire_slot means none was given and the list position stands in: the member at
      // position 1 yields 3 with wire_slot 3, but 1 with wire_slot -1.
      if (std::strcmp(member.name, name) == 0) return member.wire_slot >= 0 ? member.wire_slot : k;
    }
  }
  if (auto is_host = cb->is_host) is_host(ud);
  return 0;
}

void draw_source_selectables(LauncherModel* m, int p) {
  if (!m) return;
  p = p < 0 ? 0 : (p > 7 ? 7 : p);
  const int kind = m->settings.source_kind[p];
  if (ImGui::Selectable(tr("None"), kind == 0)) {
    launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
    after_keyboard_or_none(m);
  }
  // Only the first player can use the mouse, and only when it is offered. That player then gets
  // two keyboard entries, told apart by keyboard_mouse; everyone else gets a single one.
  if (p > 0 || !m->mouse_offered) {
    if (ImGui::Selectable(tr("Keyboard"), kind == 1)) {
      launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
      after_keyboard_or_none(m);
    }
  } else {
    const bool with_mouse = m->settings.keyboard_mouse != 0;
    if (ImGui::Selectable(tr("Keyboard + Mouse"), kind == 1 && with_mouse)) launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(tr("Keyboard"), kind == 1 && !with_mouse)) launcher_model_set_mouse_source(m, 0);
  }
  CandidateList list;
  build_candidates(m, p, &list);
  if (list.count() == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable(tr("(no gamepad connected)"), false);
    ImGui::EndDisabled();
    return;
  }
  for (int k = 0; k < list.count(); ++k) {
    const SourceCandidate& c = list.at(k);
    char text[96];
    if (c.connected) {
      std::snprintf(text, sizeof text, "%s", c.label);
    } else {
      std::snprintf(text, sizeof text, "%s %s", c.label, tr("(disconnected)"));
    }
    const bool selected = kind == 2 && std::strcmp(m->settings.device_guid[p], c.guid) == 0;
    // A pad another visible player holds is shown greyed out, so one GUID is not handed to two
    // players from this list.
    const bool taken = taken_by_other(m, p, c.guid);
    // Labels may repeat, for instance two pads both called "Controller", so the list index serves
    // as the ID.
    ImGui::PushID(k);
    if (taken) ImGui::BeginDisabled();
    const bool chosen = ImGui::Selectable(text, selected);
    if (taken) ImGui::EndDisabled();
    ImGui::PopID();
    if (!chosen || taken) continue;
    // Must come before the profile calls, which are given only the player and not the chosen pad.
    launcher_model_set_source(m, p, 2, c.id, c.label, c.guid);
    if (profile_is(m, "psx")) launcher_binds_apply_psx_pad_profile(m, p);
    if (profile_is(m, "snes")) launcher_binds_apply_snes_pad_profile(m, p + 1);
    if (profile_is(m, "psx") || profile_is(m, "snes")) launcher_binds_refresh(m);
  }
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* theme) {
  if (!m || !theme || m->controller_panel_hidden) return;
  const LauncherTheme& t = *theme;
  const int count = visible_players(m);
  const float gap = t.space_md;
  const float avail = ImGui::GetContentRegionAvail().x;
  // One gap is added to the width because n tiles have n - 1 gaps between them. 940 px with a 12
  // px gap gives 952 / 312, so 3 columns; with two players this drops to 2 columns of (940 - 12) /
  // 2 = 464 px.
  int columns = static_cast<int>((avail + gap) / (300.0f + gap));
  columns = columns < 1 ? 1 : (columns > count ? count : columns);
  float tile = (avail - static_cast<float>(columns - 1) * gap) / static_cast<float>(columns);
  // If the gaps use up the width, the tile falls back to the full width, so that no zero or
  // negative size is passed on.
  if (tile < 1.0f) tile = avail;
  for (int i = 0; i < count; ++i) {
    // Tiles after the first in a row stay on the same line; the first tile of a later row gets the
    // same gap above it as between columns.
    if (i % columns != 0) {
      ImGui::SameLine(0.0f, gap);
    } else if (i > 0) {
      vgap(gap);
    }
    char outer[24];
    char inner[24];
    std::snprintf(outer, sizeof outer, "pc%d", i);
    std::snprintf(inner, sizeof inner, "player%d", i);
    // Stays pushed for both nested children, so neither paints a background of its own; it is
    // popped once both have ended.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    lng_begin_child_auto_y(outer, tile, false);
    if (lng_begin_child_auto_y(inner, tile, true)) player_tile(m, t, i);
    lng_end_child_auto_y();
    lng_end_child_auto_y();
    ImGui::PopStyleColor();
  }
}
