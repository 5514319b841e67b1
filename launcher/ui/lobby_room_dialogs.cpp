/*
 * Draws the lobby room's modal popups through ImGui, working from the launcher model, the theme, a
 * netplay callback table and a lobby snapshot. draw_lobby_dialogs() submits settings, seat swap
 * and mods in that order, and each one opens its popup when its flag or a pending request asks for
 * it. State that outlives a frame sits in the model, in g_lobby_settings_synced and in
 * s_swap_decline_until. The host edits settings and mods; a guest sees the settings greyed out and
 * gets a download plan instead of the mod list. Callback slots are optional and tested before use,
 * but the table itself must exist.
 */
#include "launcher/ui/lobby_room_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_cards.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/lobby_ops.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/mod_options.h"
#include "launcher/ui/netplay_views.h"
#include "launcher/ui/widgets.h"

namespace {

// A null text becomes an empty string before the copy, so optional strings can be passed straight
// in.
void set_text(char* out, size_t size, const char* text) { lng_copy_utf8(out, size, text ? text : ""); }

// Text goes through "%s", so a percent sign in it is printed rather than read as a format.
void muted(const LauncherTheme& t, const char* text) { ImGui::TextColored(lng_col(t.text_muted), "%s", text); }

// Tests the item submitted last, so it has to be called directly after the widget it explains,
// before anything else is drawn.
void tooltip(const char* text) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The id doubles as the visible label: only the part before "##" is shown, so several "?" buttons
// can share a window. The click result is dropped because the button exists only to be hovered.
void help_button(const char* id, const char* text) {
  const float f = ImGui::GetFrameHeight();
  ImGui::Button(id, ImVec2(f, f));
  tooltip(text);
}

// Shows the room's address and the match settings. Controls edit the copies in m->np and pass
// changes on through the setter callbacks; the snapshot decides whether the local player may edit
// at all.
void lobby_settings(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb,
                    const LobbySnapshot& s) {
  LauncherNetplayUi& np = m->np;
  // room_settings_open is the request and the popup follows it. The IsPopupOpen test keeps
  // OpenPopup from being repeated in each frame the dialog is up.
  if (np.room_settings_open && !ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
  ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
  // Passing the flag gives the title bar a close box that clears it, so the popup does not reopen
  // next frame. EndPopup may only be called when this returns true, hence the early return.
  if (!ImGui::BeginPopupModal("Lobby Settings", &np.room_settings_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  void* ud = cb->user_data;
  ImGui::TextColored(lng_col(t.accent_alt), "ROOM");
  ImGui::Spacing();
  // A room flagged in np.in_lobby shows LAN and public addresses to hand out; otherwise only the
  // lobby server is shown.
  if (np.in_lobby) {
    char address[64];
    char port[16] = "7777";
    set_text(address, sizeof address, np.lan_endpoint);
    // Splits the endpoint at its last colon. For "host:9000" the colon is at offset 4, so port
    // becomes "9000" and address is cut to "host". With no colon the whole text stays in address
    // and port keeps its default.
    if (const char* colon = np.lan_endpoint[0] ? std::strrchr(np.lan_endpoint, ':') : nullptr) {
      set_text(port, sizeof port, colon + 1);
      // The clamp keeps the terminator inside address when the host part is longer than the 63
      // characters that fit.
      const size_t n = std::min(static_cast<size_t>(colon - np.lan_endpoint), sizeof address - 1);
      address[n] = '\0';
    }
    // The flag is set before the lookup, so a failed lookup is not retried on every frame; its
    // "Unavailable" text simply stays.
    if (!np.public_address_fetched) {
      np.public_address_fetched = true;
      char pub[64] = {};
      // A missing callback, a zero result and an empty text all count as failure. The comma
      // expression passes the buffer through np_end_text before its first character is read.
      if (!cb->public_address || !cb->public_address(ud, pub, static_cast<int>(sizeof pub)) ||
          (np_end_text(pub, sizeof pub), !pub[0])) {
        set_text(np.public_address, sizeof np.public_address, "Unavailable");
      } else {
        set_text(np.public_address, sizeof np.public_address, pub);
      }
    }
    // The row is split into address, an 8 pixel gap and a 96 pixel port field. With W = 504 the
    // address gets 400, and 400 + 8 + 96 fills the row.
    const float W = ImGui::GetContentRegionAvail().x;
    const float x0 = ImGui::GetCursorPosX();
    muted(t, "LAN IP Address");
    // SameLine measures from the window's left edge, so x0 is added to put this label exactly
    // above the port field, which starts at x0 + W - 96.
    ImGui::SameLine(x0 + W - 96.0f);
    muted(t, "Port");
    ImGui::SetNextItemWidth(W - 96.0f - 8.0f);
    np_copyable_readonly_input("##lobby_ip", address, static_cast<int>(sizeof address), t);
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::SetNextItemWidth(96.0f);
    np_copyable_readonly_input("##lobby_port", port, static_cast<int>(sizeof port), t);
    ImGui::Spacing();
    muted(t, "Public IP Address");
    const float f = ImGui::GetFrameHeight();
    // Leaves room for the gap and the square help button, whose side is also the frame height.
    ImGui::SetNextItemWidth(W - f - 8.0f);
    np_copyable_readonly_input("##lobby_public_ip", np.public_address, static_cast<int>(sizeof np.public_address), t);
    ImGui::SameLine(0.0f, 8.0f);
    help_button("?", "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
                     "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. "
                     "Remote friends Join Direct with your Public IP and that Port.\n3. Players on your local network "
                     "can keep using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or "
                     "NAT). Leave the lobby open while they connect.");
  } else {
    const char* a = cb->lobby_server_address ? cb->lobby_server_address(ud) : nullptr;
    char server[256];
    // Falls back in order: the callback's address, then the stored lobby_server, then a plain
    // placeholder, so the field is not left blank.
    set_text(server, sizeof server, a && a[0] ? a : (np.lobby_server[0] ? np.lobby_server : "lobby server"));
    muted(t, "Lobby Server");
    ImGui::SetNextItemWidth(-1.0f);
    np_copyable_readonly_input("##lobby_server", server, static_cast<int>(sizeof server), t);
  }
  ImGui::Dummy(ImVec2(0.0f, 14.0f));
  ImGui::TextColored(lng_col(t.accent_alt), "MATCH SETTINGS");
  if (!s.local_is_host) {
    ImGui::SameLine();
    muted(t, " (set by the host)");
  }
  ImGui::Spacing();
  // A guest re-reads the values in every frame the dialog is drawn, so changes made by the host
  // show up. The host reads them once after the flag was cleared; reading again each frame could
  // overwrite an edit in progress.
  if (!s.local_is_host || !g_lobby_settings_synced) {
    if (cb->input_delay) np.input_delay = cb->input_delay(ud);
    // The clamp also covers a missing callback, when the value already held in np is used. Delay
    // stays within 2 to 20 frames and prediction within 2 to 16.
    np.input_delay = std::clamp(np.input_delay, 2, 20);
    if (cb->input_prediction) np.rollback_window = cb->input_prediction(ud);
    np.rollback_window = std::clamp(np.rollback_window, 2, 16);
    if (cb->rollback_enabled) np.rollback_enabled = cb->rollback_enabled(ud) != 0;
    g_lobby_settings_synced = true;
  }
  // Opens the host-only scope, which runs down to the last EndDisabled before the Close button.
  // Disabled scopes nest, so an inner one can only restrict further and cannot re-enable a control
  // for a guest.
  ImGui::BeginDisabled(!s.local_is_host);
  muted(t, "Manual Input Delay");
  ImGui::SameLine();
  muted(t, "(frames)");
  // Ticking this only changes np.input_delay_manual; no callback is called here. It also unlocks
  // the number field beside it.
  ImGui::Checkbox("##manual_input_delay", &np.input_delay_manual);
  tooltip("Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\n"
          "On: use the frame value to the right for every player.");
  ImGui::SameLine();
  ImGui::BeginDisabled(!np.input_delay_manual);
  ImGui::SetNextItemWidth(140.0f);
  // The value is clamped before it is sent, so the callback does not see an out-of-range number:
  // typing 50 sends 20, typing 0 sends 2.
  if (ImGui::InputInt("##lobby_input_delay", &np.input_delay, 1)) {
    np.input_delay = std::clamp(np.input_delay, 2, 20);
    if (cb->set_input_delay) cb->set_input_delay(ud, np.input_delay);
  }
  // Sends the final value once more when the field loses focus after an edit. The setter can
  // therefore receive the same number twice and must tolerate that.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    np.input_delay = std::clamp(np.input_delay, 2, 20);
    if (cb->set_input_delay) cb->set_input_delay(ud, np.input_delay);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  // The literals are split after the hex escapes because such an escape swallows all hex digits
  // that follow; unsplit, the "59" after the section sign would become part of the escape.
  help_button("?##input_delay_help",
              "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
              "peer RTT (\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 3, 50\xE2\x80\x93"
              "80 \xE2\x86\x92 4, 80\xE2\x80\x93" "120 \xE2\x86\x92 6,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 7, then "
              "steps up (floor 3).\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith "
              "delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = "
              "ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds "
              "input lag for everyone.");
  ImGui::Spacing();
  muted(t, "Manual Input Prediction");
  ImGui::SameLine();
  muted(t, "(frames)");
  // Prediction has no role without rollback, so both its checkbox and its number lock. The number
  // is editable only for a host with rollback enabled and the manual box ticked, which is three
  // nested scopes, each closed by its own EndDisabled.
  ImGui::BeginDisabled(!np.rollback_enabled);
  ImGui::Checkbox("##manual_input_prediction", &np.rollback_manual);
  tooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value "
          "to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
  ImGui::SameLine();
  ImGui::BeginDisabled(!np.rollback_manual);
  ImGui::SetNextItemWidth(140.0f);
  // Same pattern as the delay field with the narrower 2 to 16 range: 40 is sent as 16.
  if (ImGui::InputInt("##lobby_input_prediction", &np.rollback_window, 1)) {
    np.rollback_window = std::clamp(np.rollback_window, 2, 16);
    if (cb->set_input_prediction) cb->set_input_prediction(ud, np.rollback_window);
  }
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    np.rollback_window = std::clamp(np.rollback_window, 2, 16);
    if (cb->set_input_prediction) cb->set_input_prediction(ud, np.rollback_window);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  help_button("?##input_prediction_help",
              "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
              "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep "
              "the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer "
              "freezes until the buffer refills; sustained freezes raise delay.");
  ImGui::EndDisabled();
  ImGui::Spacing();
  if (launcher_model_multitap_analog_available(m)) {
    // The callback's value wins over the saved setting when the slot exists, so a guest sees what
    // the callback reports and not a local preference.
    bool on = cb->multitap_analog ? cb->multitap_analog(ud) != 0 : m->settings.multitap_analog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
      // A change is stored in the settings as well as sent, so the choice is kept even when there
      // is no setter.
      m->settings.multitap_analog = on ? 1 : 0;
      if (cb->set_multitap_analog) cb->set_multitap_analog(ud, on ? 1 : 0);
    }
    tooltip("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
            "faithful digital taps. Peers apply the host setting at launch.");
    ImGui::Spacing();
  }
  // Ends the host-only scope before Close is drawn; a guest could not press the button otherwise.
  ImGui::EndDisabled();
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(120.0f, 0.0f))) {
    // The flag has to be cleared together with closing the popup, or the check at the top would
    // open it again on the next frame.
    np.room_settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Polls for an incoming swap request on each call and asks the local player about it. The answer
// goes back through seat_swap_respond, with 1 to accept and 0 to refuse.
void swap_seats(const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb, const LobbySnapshot& s) {
  if (!cb->seat_swap_incoming) return;
  void* ud = cb->user_data;
  char name[64] = {};
  int from = -1;
  if (cb->seat_swap_incoming(ud, name, static_cast<int>(sizeof name), &from)) {
    np_end_text(name, sizeof name);
    // Within the quiet period after a refusal, new requests are answered with 0 before any popup
    // opens. After a refusal at time 100 the limit is 130: a request at 115 is declined silently,
    // one at 130 is shown.
    if (ImGui::GetTime() < s_swap_decline_until) {
      if (cb->seat_swap_respond) cb->seat_swap_respond(ud, 0);
      return;
    }
    if (!ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
  }
  if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
  if (from >= 0) {
    char line[160];
    // Seats from spectator_slot_base upward are spectator seats, counted from 1: with base 4, seat
    // 5 reads as S2. A base below 1 means no such range, and the seat is shown as a player, so
    // seat 0 reads as P1. Widening to long long keeps the +1 from overflowing.
    if (s.spectator_slot_base >= 1 && from >= s.spectator_slot_base) {
      std::snprintf(line, sizeof line, "They are watching from S%lld; you would move there and they would take your seat.",
                    static_cast<long long>(from) - s.spectator_slot_base + 1);
    } else {
      std::snprintf(line, sizeof line, "They are in P%lld; you would move there.", static_cast<long long>(from) + 1);
    }
    muted(t, line);
  }
  ImGui::Spacing();
  if (ImGui::Button("Swap", ImVec2(120.0f, 0.0f))) {
    if (cb->seat_swap_respond) cb->seat_swap_respond(ud, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Keep my seat", ImVec2(140.0f, 0.0f))) {
    if (cb->seat_swap_respond) cb->seat_swap_respond(ud, 0);
    // GetTime counts in seconds, so refusing by hand starts a 30 second quiet period. Accepting
    // does not touch it.
    s_swap_decline_until = ImGui::GetTime() + 30.0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Lists the provider's features with a checkbox each, plus the options of those switched on. It
// dereferences m->mod_provider untested and relies on lobby_mods() having returned early when
// there is none.
void host_mod_list(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb, int count) {
  const BrenmarkLauncherCModProvider* mp = m->mod_provider;
  if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), true)) {
    int shown = 0;
    for (int i = 0; i < count && mp->feature_get; ++i) {
      BrenmarkLauncherCModFeature f;
      // Zeroing first means fields the provider leaves alone read as off, zero or empty text.
      std::memset(&f, 0, sizeof f);
      if (!mp->feature_get(mp->user_data, i, &f)) continue;
      // A hidden feature still appears while it is enabled, so the host can see it and switch it
      // off; after that it drops out of the list.
      if (f.hidden && !f.enabled) continue;
      ++shown;
      // Both ids are pushed because the "##en" checkboxes share a label and two packages may use
      // the same feature id.
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.id);
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##en", &on) && mp->feature_enable) {
        // A non-zero result means the change was taken, and only then is the netplay side told.
        // The checkbox is refilled from the provider on the next frame, so a refused change shows
        // the provider's state again.
        if (mp->feature_enable(mp->user_data, f.package_id, f.id, on ? 1 : 0)) {
          if (cb->mods_changed) cb->mods_changed(cb->user_data);
        } else {
          mod_note_error(m);
        }
      }
      if (f.has_diagnostic) {
        ImGui::SameLine();
        ImGui::TextColored(lng_col(t.warn), "!");
        if (f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
      }
      ImGui::SameLine();
      ImGui::TextUnformatted(f.name);
      if (f.package_version[0] || f.package_name[0]) {
        ImGui::SameLine();
        ImGui::TextColored(lng_col(t.text_muted), "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                           f.package_version);
      }
      // Tests the local on rather than f.enabled, so the options appear or vanish in the same
      // frame as the click.
      if (on && f.option_count > 0 && mp->feature_option_get) {
        ImGui::Indent(24.0f);
        for (int j = 0; j < f.option_count; ++j) {
          BrenmarkLauncherCModOption o;
          std::memset(&o, 0, sizeof o);
          if (!mp->feature_option_get(mp->user_data, f.package_id, f.id, j, &o)) continue;
          draw_mod_feature_option(m, f, o);
        }
        ImGui::Unindent(24.0f);
      }
      ImGui::Separator();
      ImGui::PopID();
      ImGui::PopID();
    }
    // An exact count of 0 means nothing is installed. A list that ends up empty for another
    // reason, such as three features all hidden and disabled, gets the vanilla text.
    if (count <= 0 || shown == 0) muted(t, count == 0 ? "No mod features installed." : "No mods enabled \xE2\x80\x94 vanilla match.");
  }
  // Unlike EndPopup, EndChild must be called whatever BeginChild returned.
  ImGui::EndChild();
}

// Paints a down arrow over a tray into the rectangle of the last submitted item, so it must follow
// that item directly. All sizes scale with G: for G = 20 the line is 1.8 thick, the arrow tip sits
// 3.72 below the centre and the tray floor 4.8 below.
void download_arrow(const LauncherTheme& t, float G, bool downloadable, bool hovered) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 c(a.x + G * 0.5f, a.y + G * 0.5f);
  const float s = 0.3f * G;
  const float th = std::max(0.09f * G, 1.0f);
  ImU32 ink = lng_col32(t.text);
  // Availability is tested before hover, so a row that cannot be downloaded stays faded and gets
  // no highlight under the mouse.
  if (!downloadable) {
    ink = lng_col32(t.text_muted, 0.45f);
  } else if (hovered) {
    ink = lng_col32(t.accent);
    dl->AddRectFilled(a, ImVec2(a.x + G, a.y + G), lng_col32(t.accent, 0.14f), 0.2f * G);
  }
  dl->AddLine(ImVec2(c.x, c.y - s), ImVec2(c.x, c.y + 0.35f * s), ink, th);
  dl->AddTriangleFilled(ImVec2(c.x - 0.24f * G, c.y + 0.05f * s), ImVec2(c.x + 0.24f * G, c.y + 0.05f * s),
                        ImVec2(c.x, c.y + 0.62f * s), ink);
  const float x0 = c.x - 0.324f * G;
  const float x1 = c.x + 0.324f * G;
  const float y0 = c.y + 0.126f * G;
  const float y1 = c.y + 0.24f * G;
  dl->AddLine(ImVec2(x0, y0), ImVec2(x0, y1), ink, th);
  dl->AddLine(ImVec2(x0, y1), ImVec2(x1, y1), ink, th);
  dl->AddLine(ImVec2(x1, y1), ImVec2(x1, y0), ink, th);
}

// Shows a guest which mods the match needs, which are present, and how to fetch the rest. Counts
// and progress are polled from the callbacks on each call; only the status message is kept in the
// model.
void guest_plan(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb) {
  void* ud = cb->user_data;
  const int plan = cb->mod_plan_count ? cb->mod_plan_count(ud) : 0;
  const int missing = cb->mod_missing_count ? cb->mod_missing_count(ud) : 0;
  const int all_progress = cb->mod_download_progress ? cb->mod_download_progress(ud) : -1;
  // A missing slot counts as supported; only a callback that returns false turns downloading off.
  const bool downloadable = !cb->mod_download_supported || cb->mod_download_supported(ud);
  bool other_image = false;
  if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), true)) {
    if (plan == 0) muted(t, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    const float G = ImGui::GetTextLineHeight() + 4.0f;
    for (int i = 0; i < plan && cb->mod_plan_get; ++i) {
      BrenmarkLauncherCNetplayModPlanEntry e;
      std::memset(&e, 0, sizeof e);
      if (!cb->mod_plan_get(ud, i, &e)) continue;
      // The entry's texts go through np_end_texts before strstr and the format calls below read
      // them as C strings.
      np_end_texts(&e);
      // A missing mod whose state text mentions "image" is remembered for the warning below the
      // list, since fetching it would not help.
      if (!e.have && std::strstr(e.state, "image")) other_image = true;
      // 0 to 99 is a running download in percent and -2 a failed one. Other values, including the
      // -1 used without a callback, leave the row with its arrow.
      const int state = cb->mod_download_state ? cb->mod_download_state(ud, i) : -1;
      ImGui::PushID(i);
      if (e.have) {
        ImGui::TextColored(lng_col(t.ok), "OK");
      } else {
        ImGui::TextColored(lng_col(t.warn), "--");
      }
      ImGui::SameLine();
      ImGui::TextUnformatted(e.name);
      // Failure takes priority, then the entry's own state text. Without either, a present mod
      // shows nothing and an absent one "not installed".
      const char* third = state == -2 ? "download failed" : (e.state[0] ? e.state : (e.have ? "" : "not installed"));
      ImGui::SameLine();
      ImGui::TextColored(lng_col(t.text_muted), "%s%s%s%s", e.version, third[0] ? "  \xE2\x80\x94 " : "", third,
                         e.builtin ? "  [built-in]" : "");
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - G);
      if (state >= 0 && state <= 99) {
        ImGui::ProgressBar(static_cast<float>(state) / 100.0f, ImVec2(G, G), "");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", state);
      } else {
        bool clicked = false;
        // Both branches occupy the same G by G square, so the layout does not shift and the hover
        // test works either way; only the real button can report a click.
        if (downloadable) {
          clicked = ImGui::InvisibleButton("##get", ImVec2(G, G));
        } else {
          ImGui::Dummy(ImVec2(G, G));
        }
        const bool hovered = ImGui::IsItemHovered();
        download_arrow(t, G, downloadable, hovered);
        if (hovered) {
          if (!downloadable) {
            ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build", e.name, e.version);
          } else if (e.have) {
            ImGui::SetTooltip("Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not "
                              "working)",
                              e.name, e.version);
          } else {
            ImGui::SetTooltip("Download %s %s from the host", e.name, e.version);
          }
        }
        if (clicked) {
          // 0 means started and clears the old message, -2 means another download is running, and
          // other values, including a missing callback, are reported as a failure.
          const int r = cb->mod_download ? cb->mod_download(ud, i) : -1;
          if (r == 0) {
            m->mod_status[0] = '\0';
          } else if (r == -2) {
            std::snprintf(m->mod_status, sizeof m->mod_status, "Already downloading \xE2\x80\x94 let it finish, then get %s.",
                          e.name);
          } else {
            std::snprintf(m->mod_status, sizeof m->mod_status, "Could not start the download for %s.", e.name);
          }
        }
      }
      if (e.host_note[0]) {
        ImGui::Indent(24.0f);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
        // Prints one "host runs:" line per line of the note, without copying: "a=1\nb=2" gives two
        // lines of length 3. The loop stops on an empty remainder, so a trailing newline adds no
        // blank line.
        for (const char* p = e.host_note; *p;) {
          const char* nl = std::strchr(p, '\n');
          const int n = static_cast<int>(nl ? nl - p : static_cast<long>(std::strlen(p)));
          ImGui::TextColored(lng_col(t.text_muted), "host runs: %.*s", n, p);
          if (!nl) break;
          p = nl + 1;
        }
        ImGui::PopTextWrapPos();
        ImGui::Unindent(24.0f);
      }
      ImGui::Separator();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  // With nothing missing, the download controls and the transfer error below are skipped. The
  // green line needs a non-empty plan, since an empty one was already described as vanilla.
  if (missing <= 0) {
    if (plan > 0) {
      ImGui::Spacing();
      ImGui::TextColored(lng_col(t.ok), "You have every mod this lobby needs.");
    }
    return;
  }
  ImGui::Spacing();
  ImGui::TextColored(lng_col(t.warn), "%d mod(s) unavailable. The match cannot start until they are.", missing);
  if (other_image) {
    ImGui::TextColored(lng_col(t.warn), "One or more mods target a different dump of this game than yours. Downloading "
                                        "will not help \xE2\x80\x94 the host and you need the same disc image.");
  }
  if (downloadable) {
    ImGui::TextColored(lng_col(t.text_muted),
                       "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                       "just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods "
                       "from a host you trust.",
                       missing);
    // While the combined download runs at 0 to 99 percent, the bar and Cancel take the place of
    // the start button, so a second one cannot be started from here.
    if (all_progress >= 0 && all_progress <= 99) {
      ImGui::ProgressBar(static_cast<float>(all_progress) / 100.0f, ImVec2(320.0f, 0.0f));
      ImGui::SameLine();
      if (ImGui::Button("Cancel", ImVec2(100.0f, 0.0f)) && cb->mod_download_cancel) cb->mod_download_cancel(ud);
    } else if (ImGui::Button(missing == 1 ? "Download" : "Download All", ImVec2(200.0f, 0.0f))) {
      // Only a result of 0 counts as started; a missing callback gives the same message as a
      // refusal.
      if (cb->mod_download_all && cb->mod_download_all(ud) == 0) {
        m->mod_status[0] = '\0';
      } else {
        set_text(m->mod_status, sizeof m->mod_status,
                 "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
      }
    }
  } else {
    muted(t, "This build cannot download mods from the host yet. Install them yourself to play. You can stay in the "
             "lobby \xE2\x80\x94 the match simply will not start until every player has them.");
  }
  char err[256] = {};
  if (cb->mod_transfer_error && cb->mod_transfer_error(ud, err, static_cast<int>(sizeof err)) &&
      (np_end_text(err, sizeof err), err[0])) {
    ImGui::TextColored(lng_col(t.warn), "Transfer failed: %s", err);
  }
}

// Frames the mods popup and hands the middle to host_mod_list() or guest_plan(). Without a mod
// provider it returns first, so the open flag has no effect.
void lobby_mods(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb,
                const LobbySnapshot& s) {
  const BrenmarkLauncherCModProvider* mp = m->mod_provider;
  if (!mp) return;
  LauncherNetplayUi& np = m->np;
  if (np.room_mods_open && !ImGui::IsPopupOpen("Lobby Mods")) ImGui::OpenPopup("Lobby Mods");
  if (!ImGui::BeginPopupModal("Lobby Mods", &np.room_mods_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
  const int count = mp->feature_count ? mp->feature_count(mp->user_data) : 0;
  muted(t, s.local_is_host ? "Everyone in this lobby runs the mods you pick here."
                           : "The host picks this lobby's mods. You will run this set when the match starts.");
  ImGui::Spacing();
  if (s.local_is_host) {
    host_mod_list(m, t, cb, count);
  } else {
    guest_plan(m, t, cb);
  }
  // Drawn after either list, so a message set by a click in guest_plan() appears in the same
  // frame.
  if (m->mod_status[0]) ImGui::TextColored(lng_col(t.warn), "%s", m->mod_status);
  ImGui::Spacing();
  if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) {
    np.room_mods_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndPopup();
}

}  // namespace

// The frame colour is the theme's field colour at 65 percent brightness with its alpha kept. Idle,
// hovered and active share it, so the field does not light up like an editable one. The final pop
// count must match the four pushes.
void np_copyable_readonly_input(const char* id, char* buffer, int capacity, const LauncherTheme& t) {
  const ImVec4 f(t.field[0] * 0.65f, t.field[1] * 0.65f, t.field[2] * 0.65f, t.field[3]);
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, f);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, f);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, f);
  ImGui::InputText(id, buffer, static_cast<size_t>(capacity), ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

// Has to run in every frame a dialog should be visible, because ImGui shows a popup only in frames
// that submit it. Both m and cb must be non-null.
void draw_lobby_dialogs(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb,
                        const LobbySnapshot& s) {
  lobby_settings(m, t, cb, s);
  swap_seats(t, cb, s);
  lobby_mods(m, t, cb, s);
}
