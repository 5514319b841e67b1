/*
 * Draws the footer strip and carries out what its buttons ask for. draw_footer lays out one row
 * per frame and picks it by the model's view: 3 gets the lobby-list actions, 7 the lobby room's,
 * and other views get PLAY. Presses change the model directly: they switch the view, raise dialog
 * flags, fill a status text or, from footer_play, set the result that ends the frame loop. Netplay
 * calls go through an optional callback table whose entries are tested before use. The two pad
 * masks are shared state, so footer_note_pad_buttons has to run once per frame before drawing.
 */
#include "launcher/ui/footer.h"

#include <SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/main_screen.h"
#include "launcher/lobby_client.h"
#include "launcher/ui/lobby_ops.h"
#include "launcher/ui/netplay_views.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/ui/widgets.h"

namespace {

/* Button masks of the pads, this frame and the last (right face 1, Start 6). */
unsigned s_pad_now = 0;
unsigned s_pad_before = 0;
constexpr unsigned kFocusButtons = (1u << SDL_CONTROLLER_BUTTON_B) | (1u << SDL_CONTROLLER_BUTTON_START);

const char* tr(const char* s) { return launcher_i18n_text(s); }

// True only in the frame where B or Start goes down, because a bit must be set now and clear in
// the previous mask. With Start as bit 6, before 0x00 and now 0x40 gives a press; the next frame
// has 0x40 in both and gives none, so holding the button does not keep pulling focus.
bool focus_press() {
  const bool pad = ((s_pad_now & ~s_pad_before) & kFocusButtons) != 0;
  return pad || lng_scancode_pressed(SDL_SCANCODE_BACKSPACE, false);
}

void set_status(LauncherModel* m, const char* text) { lng_copy_utf8(m->np.status, sizeof m->np.status, text); }

// Without callbacks this returns a zeroed static table, so callers test single entries and never
// the table pointer. ud() then yields null for the same reason.
const BrenmarkLauncherCNetplayCallbacks& table(const LauncherModel* m) {
  static const BrenmarkLauncherCNetplayCallbacks kNone = {};
  return m->netplay_callbacks ? *m->netplay_callbacks : kNone;
}

void* ud(const LauncherModel* m) { return table(m).user_data; }

// The checkbox edits a local copy. The setting itself changes through the model's request, and the
// box is filled from the setting again on the next frame.
void skip_checkbox(LauncherModel* m, float x, float y) {
  ImGui::SetCursorScreenPos(ImVec2(x, y + (46.0f - ImGui::GetFrameHeight()) * 0.5f));
  bool skip = m->settings.skip_launcher != 0;
  if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
}

// PLAY is 210 px wide against the right edge. NETPLAY sits 182 px further left, its own 170 px
// plus a 12 px gap. A focus press goes to NETPLAY when that button is shown and to PLAY otherwise.
void play_row(LauncherModel* m, const ImVec2& P, float Wd, float Y) {
  const bool focus = focus_press();
  const float X = P.x + Wd - 210.0f;
  if (m->netplay_available && m->view <= 2) {
    ImGui::SetCursorScreenPos(ImVec2(X - 182.0f, Y));
    if (ImGui::Button("NETPLAY", ImVec2(170.0f, 46.0f))) {
      m->np.list_requested = false;
      set_status(m, "Connecting to lobby server\xE2\x80\xA6");
      launcher_model_set_view(m, 3);
    }
    if (focus) lng_focus_last_item();
  }
  ImGui::SetCursorScreenPos(ImVec2(X, Y));
  // A BIOS block keeps the button enabled on purpose: the press has to reach footer_play, which
  // answers it with the BIOS prompt instead of a launch.
  const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  if (neon_cta("##play", "PLAY", ImVec2(210.0f, 46.0f), enabled)) footer_play(m);
  if (focus && !(m->netplay_available && m->view <= 2)) lng_focus_last_item();
  if (!enabled) {
    char buf[128];
    lng_item_tooltip(footer_play_tooltip(m, buf, sizeof buf));
  }
  // Refers to the last submitted item, so it has to follow the PLAY button to make it the default
  // for keyboard and pad navigation.
  ImGui::SetItemDefaultFocus();
}

// The wide row needs 500 px for the three left buttons with their gaps and 190 px for Join Direct
// at the right. At the 708 px limit that leaves 18 px between them; anything narrower gets the
// same four actions in a popup.
void netplay_actions(LauncherModel* m, const ImVec2& P, float Wd, float Y) {
  auto network = [&] {
    // The current server address is copied into the edit buffer before the dialog opens. A missing
    // callback or a null address gives an empty field.
    auto addr = table(m).lobby_server_address;
    const char* a = m->netplay_available && addr ? addr(ud(m)) : "";
    lng_copy_utf8(m->np.lobby_server, sizeof m->np.lobby_server, a ? a : "");
    m->np.network_dialog_open = true;
  };
  auto refresh = [&] {
    np_refresh_lobby_list(m);
  };
  const char* refresh_tip = "Reload server lobbies and rescan LAN/Direct IP";
  if (Wd < 708.0f) {
    ImGui::SetCursorScreenPos(ImVec2(P.x, Y));
    if (ImGui::Button("Actions##np_footer", ImVec2(160.0f, 46.0f))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      if (ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f), false,
                            ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
        if (ImGui::Selectable(tr("Host Lobby"))) footer_host_lobby(m);
        if (ImGui::Selectable(tr("Network Settings"))) network();
        if (ImGui::Selectable(tr("Refresh"))) refresh();
        lng_item_tooltip(refresh_tip);
        if (ImGui::Selectable(tr("Join Direct"))) m->np.direct_dialog_open = true;
      }
      // EndChild is due even when BeginChild returned false, while EndPopup belongs only to a
      // BeginPopup that returned true. Moving either across its brace unbalances ImGui's window
      // stack.
      ImGui::EndChild();
      ImGui::EndPopup();
    }
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(P.x, Y));
  if (ImGui::Button(tr("Host Lobby"), ImVec2(190.0f, 46.0f))) footer_host_lobby(m);
  ImGui::SetCursorScreenPos(ImVec2(P.x + 200.0f, Y));
  if (ImGui::Button(tr("Network Settings"), ImVec2(170.0f, 46.0f))) network();
  ImGui::SetCursorScreenPos(ImVec2(P.x + 380.0f, Y));
  if (ImGui::Button(tr("Refresh"), ImVec2(120.0f, 46.0f))) refresh();
  lng_item_tooltip(refresh_tip);
  ImGui::SetCursorScreenPos(ImVec2(P.x + Wd - 190.0f, Y));
  if (ImGui::Button(tr("Join Direct"), ImVec2(190.0f, 46.0f))) m->np.direct_dialog_open = true;
}

}  // namespace

// Sends the match settings before the start request, so the request is made with them in place.
// Missing setting callbacks are skipped, but a missing request_start counts as a failed start. A
// failure leaves the settings already sent as they are.
void footer_start_match(LauncherModel* m) {
  const BrenmarkLauncherCNetplayCallbacks& cb = table(m);
  if (cb.set_rollback_enabled) cb.set_rollback_enabled(ud(m), m->np.lobby_mode ? 1 : 0);
  int ping = 0;
  auto count = cb.member_count;
  auto get = cb.member_get;
  if (count && get) {
    // Finds the slowest remote member. Records that cannot be read and the local player are left
    // out, and with nobody else the ping stays 0.
    const int n = count(ud(m));
    for (int i = 0; i < n; ++i) {
      BrenmarkLauncherCNetplayMember rec;
      std::memset(&rec, 0, sizeof rec);
      if (get(ud(m), i, &rec) && !rec.is_local) ping = std::max(ping, rec.latency_ms);
    }
  }
  auto set_delay = cb.set_input_delay;
  // A manual delay is kept and not sent from here. The rollback window below is derived from
  // whichever delay now stands, so this step must come first: in lobby mode a ping of 100 gives
  // delay 6 and then window 10.
  if (!m->np.input_delay_manual && set_delay) {
    m->np.input_delay = footer_input_delay(ping, m->np.lobby_mode);
    set_delay(ud(m), m->np.input_delay);
  }
  auto set_window = cb.set_input_prediction;
  if (m->np.lobby_mode && !m->np.rollback_manual && set_window) {
    m->np.rollback_window = footer_rollback_window(m->np.input_delay);
    set_window(ud(m), m->np.rollback_window);
  }
  // The host reports itself ready only when no mods are missing; without a counting callback it is
  // taken as ready.
  if (auto ready = cb.set_ready) {
    auto missing = cb.mod_missing_count;
    ready(ud(m), missing && missing(ud(m)) != 0 ? 0 : 1);
  }
  auto request = cb.request_start;
  if (!request || request(ud(m), &m->settings) != 0) {
    set_status(m, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  m->np.status[0] = '\0';
  auto pending = cb.launch_pending;
  // When the launch is already pending it is tried at once; otherwise the status text stands while
  // the match starts.
  if (pending && pending(ud(m))) {
    np_try_launch(m);
  } else {
    set_status(m, "Starting match\xE2\x80\xA6");
  }
}

namespace {

// Works from one snapshot taken at the start of the frame, so the host and guest choices agree
// across the whole row. After Leave Lobby the rest of the row is still drawn from that snapshot
// for this frame.
void lobby_room_actions(LauncherModel* m, const ImVec2& P, float Wd, float Y, const LauncherTheme& t) {
  if (!m->netplay_available || !m->netplay_callbacks) return;
  LobbySnapshot snap;
  np_lobby_snapshot(m, m->netplay_callbacks, &snap);
  ImGui::SetCursorScreenPos(ImVec2(P.x, Y));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
  const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150.0f, 46.0f));
  // Pops all four pushed colours before the press is handled, so the red style stays on this one
  // button.
  ImGui::PopStyleColor(4);
  if (leave) {
    m->np.in_lobby = false;
    m->np.room_settings_open = false;
    m->np.room_mods_open = false;
    m->np.lobby_players = 0;
    if (auto f = table(m).leave) f(ud(m));
    launcher_model_set_view(m, 3);
    m->np.list_requested = false;
  }
  ImGui::SetCursorScreenPos(ImVec2(P.x + 160.0f, Y));
  if (ImGui::Button(tr(snap.local_is_host ? "Settings" : "Room Info"), ImVec2(130.0f, 46.0f))) {
    g_lobby_settings_synced = false;
    m->np.room_settings_open = true;
  }
  lng_item_tooltip(snap.local_is_host ? "Room address, match settings, and the mod plan"
                                : "Room address and the settings the host chose");
  if (m->mod_provider) {
    ImGui::SetCursorScreenPos(ImVec2(P.x + 300.0f, Y));
    if (ImGui::Button(tr(snap.local_is_host ? "Mods" : "View Mods"), ImVec2(130.0f, 46.0f))) m->np.room_mods_open = true;
    lng_item_tooltip(snap.local_is_host ? "Pick the mods everyone in this lobby will run"
                                  : "See the mods the host has enabled for this lobby");
  }
  const float X = P.x + Wd - 210.0f;
  if (snap.local_is_host) {
    ImGui::SetCursorScreenPos(ImVec2(X, Y));
    // The start needs two seated players and nobody unready. When both conditions fail, the
    // tooltip names the missing player first.
    const bool ok = snap.seated_count >= 2 && snap.not_ready_count == 0;
    if (neon_cta("##lobby_play", "PLAY", ImVec2(210.0f, 46.0f), ok)) footer_start_match(m);
    if (!ok) {
      lng_item_tooltip(snap.seated_count < 2 ? "Waiting for another player to join"
                                             : "Waiting for every player to install this lobby's mods");
    }
  } else {
    const char* text = tr("Waiting for the host to start\xE2\x80\xA6");
    ImGui::SetCursorScreenPos(ImVec2(X, Y + (46.0f - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextColored(lng_col(t.text_muted), "%s", text);
  }
}

}  // namespace

// Shifts the current mask into the previous one. A second call within a frame would make both
// masks equal and swallow the press.
void footer_note_pad_buttons(unsigned mask) {
  s_pad_before = s_pad_now;
  s_pad_now = mask;
}

// Lobby mode takes the first bound strictly above the ping: 49 gives 3, 50 gives 4, and 260 or
// more gives 10. Otherwise the ping is rounded up to steps of 33 ms, capped at 17 steps, and 3 is
// added: 100 gives 4 + 3 = 7, and the largest result is 20. An unknown or zero ping gives 4.
int footer_input_delay(int ping, bool lobby_mode) {
  if (lobby_mode) {
    const int bounds[6] = {50, 80, 120, 160, 200, 260};
    const int delays[6] = {3, 4, 6, 7, 8, 9};
    for (int i = 0; i < 6; ++i) {
      if (ping < bounds[i]) return delays[i];
    }
    return 10;
  }
  if (ping <= 0) return 4;
  return std::min((ping + 32) / 33, 17) + 3;
}

// The window is the delay plus 4, held between 6 and 16: delay 3 gives 7, delay 0 gives 6 and
// delay 20 gives 16.
int footer_rollback_window(int delay) { return std::min(std::max(delay, 2) + 4, 16); }

// Uses the same two conditions as play_row's enabled flag; keep them in step, or a disabled button
// could lose its text. The result points into the caller's buffer and lasts only as long as it
// does. The cast is there because the model queries take a non-const pointer.
const char* footer_play_tooltip(const LauncherModel* m, char* buf, size_t size) {
  LauncherModel* mm = const_cast<LauncherModel*>(m);
  if (launcher_model_can_launch(mm) || launcher_model_bios_blocks_play(mm)) return nullptr;
  const char* noun = m->media_noun ? m->media_noun : "";
  const bool disc = m->profile && m->profile->disc_media;
  if (m->bios_choice_offered && !m->bios_ok) {
    std::snprintf(buf, size, "%s", "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  } else if (!m->game_selected || std::strcmp(m->disc_serial, "--") == 0) {
    std::snprintf(buf, size, "Select a valid %s first", noun);
  } else if (disc && (m->disc_verdict == 0 || m->disc_verdict == 3)) {
    std::snprintf(buf, size, "Select a verified %s first", noun);
  } else if (m->job_running) {
    std::snprintf(buf, size, "%s", "Wait for the current setup job to finish");
  } else {
    std::snprintf(buf, size, "Select a valid %s first", noun);
  }
  return buf;
}

// Result 1 is set only after every gate has passed; the other paths return with the result
// untouched and the launcher stays open. The ROM patch is prepared before the mod commit, because
// the commit is given the effective ROM path.
void footer_play(LauncherModel* m) {
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  if (!launcher_model_prepare_rom_patch(m)) {
    if (m->rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, 4);
    return;
  }
  const BrenmarkLauncherCModProvider* mp = m->mod_provider;
  if (!mp || !mp->commit) {
    m->result = 1;
    return;
  }
  if (mp->commit(mp->user_data, launcher_model_effective_rom_path(m))) {
    m->result = 1;
    return;
  }
  const char* err = mp->error ? mp->error(mp->user_data) : nullptr;
  lng_copy_utf8(m->mod_status, sizeof m->mod_status, err && err[0] ? err : "The mod operation failed.");
  // The status line lives in the Mods view: shown there, as a failed ROM
  // patch is.
  launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
}

// The disc and player name checks come before any connection is made, and each returns early. A
// lobby name already entered is kept, while the password is cleared on every opening so an earlier
// one is not carried over.
void footer_host_lobby(LauncherModel* m) {
  if (!launcher_model_netplay_disc_ok(m)) {
    set_status(m, m->netplay_disc_message[0] ? m->netplay_disc_message : "Mount the supported .cue dump before hosting.");
    return;
  }
  if (!m->settings.player_name[0]) {
    m->np.name_dialog_open = true;
    return;
  }
  np_connect_and_list(m);
  m->np.lan_only = false;
  np_refresh_host_ip(m);
  if (!m->np.lobby_name[0]) {
    std::snprintf(m->np.lobby_name, sizeof m->np.lobby_name, "%s's Lobby", m->settings.player_name);
  }
  m->np.host_password[0] = '\0';
  m->np.host_dialog_open = true;
}

// An invisible button takes the input and the draw list paints everything over its rectangle. The
// caller sets the cursor first, and g_th must already point to a theme.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled) {
  const LauncherTheme& T = *g_th;
  const float r = T.radius_sm;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool hovered = enabled && ImGui::IsItemHovered();
  const bool focused = enabled && lng_item_nav_focused();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (enabled) {
    const float g = hovered ? 0.16f : 0.10f;
    // Six overlapping rectangles shrink from a 12 px margin to 2 px while their alpha grows from
    // g/6 to g, so the glow thickens towards the button. The corner radius grows with the margin
    // to keep the outlines parallel.
    for (int k = 1; k <= 6; ++k) {
      const float margin = 14.0f - 2.0f * static_cast<float>(k);  // 12, 10, ... 2
      dl->AddRectFilled(ImVec2(pos.x - margin, pos.y - margin), ImVec2(max.x + margin, max.y + margin),
                        lng_col32(T.accent, static_cast<float>(k) * g / 6.0f), r + margin);
    }
    dl->AddRectFilled(pos, max, lng_col32(T.accent_deep), r);
    dl->PushClipRect(pos, max, true);
    dl->AddRectFilledMultiColor(pos, max, lng_col32(T.accent), lng_col32(T.accent), lng_col32(T.accent_deep),
                                lng_col32(T.accent_deep));
    dl->PopClipRect();
    dl->AddRect(pos, max, lng_col32(T.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
  } else {
    // Disabled: a plain field with no glow, so it never reads as the call
    // to action.
    dl->AddRectFilled(pos, max, lng_col32(T.field), r);
    dl->AddRect(pos, max, lng_col32(T.border), r, 0, 1.0f);
  }
  if (focused) {
    dl->AddRect(ImVec2(pos.x - 2.0f, pos.y - 2.0f), ImVec2(max.x + 2.0f, max.y + 2.0f), lng_col32(T.focus), r + 2.0f, 0,
                T.focus_width);
  }
  const ImU32 ink = lng_col32(enabled ? T.on_accent : T.text_muted);
  const ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
  // The 21 px are the 11 px triangle and a 10 px gap. A 39 px label makes a 60 px block, which
  // starts 75 px into a 210 px button.
  const float block = ts.x + 21.0f;
  const float x0 = pos.x + (size.x - block) * 0.5f;
  const float cy = pos.y + size.y * 0.5f;
  dl->AddTriangleFilled(ImVec2(x0, cy - 6.05f), ImVec2(x0 + 11.0f, cy), ImVec2(x0, cy + 6.05f), ink);
  dl->AddText(ImVec2(x0 + 21.0f, cy - ts.y * 0.5f), ink, label, ImGui::FindRenderedTextEnd(label));
  ImGui::EndDisabled();
  return clicked && enabled;
}

void draw_footer(LauncherModel* m, const LauncherTheme& t) {
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const float Wd = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 left = lng_col32(t.border, 0.2f);
  const ImU32 right = lng_col32(t.accent_alt, 0.7f);
  dl->AddRectFilledMultiColor(P, ImVec2(P.x + Wd, P.y + 1.5f), left, right, right, left);
  // Centres a 46 px button in the 92 px strip below the 1.5 px line: (92 - 1.5 - 46) / 2 = 22.25.
  // The 34 px Restore Defaults button adds 6 px to share that centre.
  const float Y = P.y + 1.5f + 22.25f;
  switch (m->view) {
    case 0:
      skip_checkbox(m, P.x, Y);
      break;
    case 1:
      if (launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(P.x, Y + 6.0f));
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150.0f, 34.0f))) launcher_model_request_restore_defaults(m);
      }
      break;
    default:
      break;
  }
  if (m->view == 3) {
    netplay_actions(m, P, Wd, Y);
  } else if (m->view == 7) {
    lobby_room_actions(m, P, Wd, Y, t);
  } else {
    play_row(m, P, Wd, Y);
  }
}
