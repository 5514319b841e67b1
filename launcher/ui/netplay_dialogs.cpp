// The five netplay dialogs of the main screen: "Player Name", "Network
// Settings", "Host Lobby", "Join Lobby" and "Join Direct".
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/lan_endpoints.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/lobby_ops.h"
#include "launcher/ui/netplay_views.h"
#include "launcher/ui/widgets.h"

namespace {

// Result line of the host dialog, written by port_message and create_lobby and drawn at the end of
// host_lobby. It is file state and not part of the model, so host_lobby has to clear it itself
// when the dialog is closed.
char s_host_create_status[160];

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Treats a null text as empty, so optional callback results can be passed straight in.
void set_text(char* out, size_t size, const char* text) { lng_copy_utf8(out, size, text ? text : ""); }

// The title doubles as the popup's id. The raise flag reopens the popup whenever it is set and the
// popup is closed, so a dialog must clear its flag and call CloseCurrentPopup together. EndPopup
// is due only when this returns true.
bool begin_modal(const char* title, bool raise, float width) {
  if (raise && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Centres the window by pivoting on its middle: in a 1280 by 720 viewport at the origin the
  // centre lands at 640, 360. The position is applied only as the dialog appears, so the user can
  // drag it afterwards.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
  // A width of zero lets the window size itself in both directions; otherwise the width is fixed
  // and the zero height above fits the content.
  return ImGui::BeginPopupModal(title, nullptr, width > 0.0f ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
}

void wrapped_colour(const float* colour, float width, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
  // ImGui measures the wrap position from the window's left side and not from the cursor, so the
  // cursor's x is added to get the wanted width.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// A port text of digits only whose value is 1..65535 (read saturating).
bool port_text_ok(const char* text) {
  if (!text[0]) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Stops adding digits once past 65535, so a long text cannot overflow, while the loop goes on
    // checking for non-digits. "70000" ends at 70000 and is refused; "0080" ends at 80 and passes.
    if (v <= 65535) v = v * 10 + (*p - '0');
  }
  return v >= 1 && v <= 65535;
}

// The name filter is optional: without a table or the callback no name is refused.
bool refused(const LauncherModel* m, const char* text) {
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  return cb && cb->name_refused && cb->name_refused(cb->user_data, text);
}

void player_name(LauncherModel* m, const LauncherTheme& t) {
  LauncherNetplayUi& np = m->np;
  if (!begin_modal("Player Name", np.name_dialog_open, 0.0f)) return;
  ImGui::SetNextItemWidth(320.0f);
  const bool enter = ImGui::InputText("##player_name", np.player_name, sizeof np.player_name,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  // An edit clears the old refusal at once; until then it stays below the field.
  if (ImGui::IsItemEdited()) {
    np.name_error[0] = '\0';
  } else if (np.name_error[0]) {
    wrapped_colour(t.warn, 320.0f, np.name_error);
  }
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    // Puts the saved name back into the field, so a cancelled edit is not there at the next
    // opening. If no name has ever been saved, the netplay view is left for view 0 and the prompt
    // counts as not yet shown.
    set_text(np.player_name, sizeof np.player_name, m->settings.player_name);
    np.name_dialog_open = false;
    np.name_error[0] = '\0';
    if (!m->settings.player_name[0]) {
      np.name_prompt_shown = false;
      launcher_model_set_view(m, 0);
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!np.player_name[0]);
  const bool save = ImGui::Button(tr("Save"), ImVec2(120.0f, 0.0f));
  ImGui::EndDisabled();
  // Enter in the text field gets past the disabled button, so the empty name is tested again here.
  if ((save || enter) && np.player_name[0]) {
    if (refused(m, np.player_name)) {
      set_text(np.name_error, sizeof np.name_error, "That name can't be used. Please pick another one.");
    } else {
      // Must run before the setting is overwritten, since it needs the old name. A lobby name that
      // is empty or still the old default follows the new name: with "Ann" changed to "Bo", "Ann's
      // Lobby" becomes "Bo's Lobby", while "Friday games" is kept.
      char old_default[96];
      std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
      const bool follow = !np.lobby_name[0] || std::strcmp(np.lobby_name, old_default) == 0;
      set_text(m->settings.player_name, sizeof m->settings.player_name, np.player_name);
      if (follow) std::snprintf(np.lobby_name, sizeof np.lobby_name, "%s's Lobby", m->settings.player_name);
      const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
      if (cb && cb->set_display_name) cb->set_display_name(cb->user_data, m->settings.player_name);
      np.name_dialog_open = false;
      np.name_error[0] = '\0';
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::EndPopup();
}

void network_settings(LauncherModel* m, const LauncherTheme& t) {
  LauncherNetplayUi& np = m->np;
  if (!begin_modal("Network Settings", np.network_dialog_open, 520.0f)) return;
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  ImGui::TextColored(lng_col(t.text_muted), "Lobby server URL");
  ImGui::SetNextItemWidth(440.0f);
  const bool enter = ImGui::InputText("##lobby_server_url", np.lobby_server, sizeof np.lobby_server,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    // Cancel throws the typed text away and takes the address from the provider again; without
    // that callback the field becomes empty.
    const char* a = cb && cb->lobby_server_address ? cb->lobby_server_address(cb->user_data) : nullptr;
    set_text(np.lobby_server, sizeof np.lobby_server, a);
    np.network_dialog_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!np.lobby_server[0]);
  const bool save = ImGui::Button(tr("Save"), ImVec2(120.0f, 0.0f));
  ImGui::EndDisabled();
  // As with the player name, Enter can arrive while Save is disabled, so the text is tested once
  // more.
  if ((save || enter) && np.lobby_server[0]) {
    // The provider gets the new address before np_connect_and_list runs, so the connection does
    // not start with the old one.
    if (cb && cb->set_lobby_server_address) cb->set_lobby_server_address(cb->user_data, np.lobby_server);
    np_save_network_settings(m);
    np_connect_and_list(m);
    np.network_dialog_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The two texts follow the two ways create_lobby picks a port: a LAN lobby insists on the typed
// one, an online lobby looks for a free one near it. An empty field is reported as 7777, the same
// default create_lobby uses.
void port_message(const LauncherModel* m, bool lan_only) {
  const char* port = m->np.port_text[0] ? m->np.port_text : "7777";
  if (lan_only) {
    std::snprintf(s_host_create_status, sizeof s_host_create_status,
                  "Port %s is already in use. Choose a different port for this LAN lobby.", port);
  } else {
    std::snprintf(s_host_create_status, sizeof s_host_create_status, "No free UDP port near %s. Try again.", port);
  }
}

// Runs inside the open host dialog. Each failed check leaves a message or simply returns with the
// dialog still open, so the user can correct the entry and press the button again; only a
// successful create closes it.
void create_lobby(LauncherModel* m) {
  LauncherNetplayUi& np = m->np;
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  // This refusal goes to host_error, shown under the lobby name field, while the other failures go
  // to the line at the foot of the dialog.
  if (refused(m, np.lobby_name)) {
    set_text(np.host_error, sizeof np.host_error, "That lobby name can't be used. Please rename the lobby.");
    return;
  }
  if (!launcher_model_netplay_disc_ok(m)) {
    set_text(s_host_create_status, sizeof s_host_create_status,
             m->netplay_disc_message[0] ? m->netplay_disc_message : "Disc TOC not valid for netplay.");
    return;
  }
  if (!cb || !cb->create_lobby) return;
  void* ud = cb->user_data;
  // Only an online lobby needs the lobby server, so a LAN lobby is created without contacting it.
  if (!np.lan_only) np_connect_and_list(m);
  char endpoint[96];
  std::snprintf(endpoint, sizeof endpoint, "%s:%s", np.host_address[0] ? np.host_address : "127.0.0.1",
                np.port_text[0] ? np.port_text : "7777");
  // The port is taken from the finished endpoint, so the default for an empty field is handled the
  // same way as a typed number.
  const int port = launcher_endpoint_port(endpoint);
  if (np.lan_only) {
    // The typed port is used as it is or not at all; no other port is tried for a LAN lobby.
    if (!launcher_udp_port_available(port)) {
      port_message(m, true);
      return;
    }
  } else {
    const int free_port = launcher_udp_find_free_port(port, LAUNCHER_PORT_SEARCH_SPAN);
    // A negative result means no free port was found. When the free port differs from the typed
    // one it is written into the endpoint: if 7777 is taken and 7779 comes back, the lobby is
    // created on 7779. A nonzero result from launcher_endpoint_set_port counts as a failure too.
    if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
      port_message(m, false);
      return;
    }
  }
  const int cap = np_player_cap(m);
  // std::clamp requires the upper bound not to be below the lower one, so np_player_cap has to
  // return at least 2.
  np.max_players = std::clamp(np.max_players, 2, cap);
  // The three play settings are each optional, and they are handed over before the lobby is
  // created.
  if (cb->set_rollback_enabled) cb->set_rollback_enabled(ud, np.lobby_mode ? 1 : 0);
  if (cb->set_input_prediction) cb->set_input_prediction(ud, np.rollback_window);
  if (cb->set_input_delay) cb->set_input_delay(ud, np.input_delay);
  const int r = cb->create_lobby(ud, np.lobby_name[0] ? np.lobby_name : "Netplay Lobby", endpoint, np.host_password,
                                 &m->settings, np.lan_only ? 1 : 0, np.max_players);
  np_end_text(endpoint, sizeof endpoint);
  // Result -4 gets the port message although the port was tested above, as another program can
  // take it between the test and the create. Every other nonzero result gets the general text.
  if (r == -4) {
    port_message(m, np.lan_only);
    return;
  }
  if (r != 0) {
    set_text(s_host_create_status, sizeof s_host_create_status, "Could not create lobby.");
    return;
  }
  // Takes the port from the endpoint and not from the typed text, so the field and the saved
  // settings hold the port really used.
  const char* colon = std::strrchr(endpoint, ':');
  set_text(np.port_text, sizeof np.port_text, colon ? colon + 1 : "");
  set_text(np.lan_endpoint, sizeof np.lan_endpoint, endpoint);
  set_text(np.preferred_address, sizeof np.preferred_address, np.host_address);
  np_save_network_settings(m);
  np.lobby_players = np.max_players;
  s_host_create_status[0] = '\0';
  // A LAN lobby is entered at once, and so is one whose provider has no connected callback or
  // reports no connection. With a live connection the flag is false when this function ends.
  np.in_lobby = np.lan_only || !(cb->connected && cb->connected(ud));
  np.host_dialog_open = false;
  ImGui::CloseCurrentPopup();
}

void host_lobby(LauncherModel* m, const LauncherTheme& t) {
  LauncherNetplayUi& np = m->np;
  // Runs in every frame in which the dialog is not requested, so the message of an earlier attempt
  // is gone when it opens again.
  if (!np.host_dialog_open) s_host_create_status[0] = '\0';
  if (!begin_modal("Host Lobby", np.host_dialog_open, 520.0f)) return;
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  void* ud = cb ? cb->user_data : nullptr;
  const float* muted = t.text_muted;
  ImGui::TextColored(lng_col(muted), "Lobby name");
  ImGui::SetNextItemWidth(430.0f);
  ImGui::InputText("##host_lobby_name", np.lobby_name, sizeof np.lobby_name);
  // Editing the name clears both errors that share the space under the field. When both are set,
  // host_error is the one shown.
  if (ImGui::IsItemEdited()) {
    np.host_error[0] = '\0';
    np.lobby_name_error[0] = '\0';
  } else if (np.host_error[0] || np.lobby_name_error[0]) {
    wrapped_colour(t.warn, 430.0f, np.host_error[0] ? np.host_error : np.lobby_name_error);
  }
  ImGui::Spacing();
  const int P = m->player_count;
  const int cap = np_player_cap(m);
  // The lobby type row needs the callback to exist and to report that the link is available. While
  // it is shown, it also decides the number of players further down.
  const bool kind_shown = cb && cb->psx_link_available && cb->psx_link_available(ud);
  const char* type_note = nullptr;
  if (kind_shown) {
    ImGui::TextColored(lng_col(muted), "Lobby Type");
    int kind = cb->lobby_kind ? cb->lobby_kind(ud) : 0;
    static const char* const kKinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                          "VUZ-Azev \xE2\x80\x94 2 consoles, 4 players"};
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind == 1 ? 1 : 0])) {
      for (int k = 0; k < 2; ++k) {
        if (ImGui::Selectable(kKinds[k], (kind == 1 ? 1 : 0) == k) && cb->set_lobby_kind) cb->set_lobby_kind(ud, k);
      }
      ImGui::EndCombo();
      // Read again after the combo, so a new choice affects the rest of this frame and the
      // provider's own answer is used, not the click.
      kind = cb->lobby_kind ? cb->lobby_kind(ud) : 0;
    }
    if (kind == 1) {
      ImGui::SameLine();
      ImGui::TextColored(lng_col(muted), "P1/P2 on console A, P3/P4 on console B");
      // Written each frame while the type row is visible, so it overrides a number chosen earlier.
      // The clamp below can still lower the 4 to a smaller cap.
      np.max_players = 4;
      type_note = "(set by lobby type)";
    } else {
      np.max_players = 2;
      type_note = "(one console seats 2)";
    }
    ImGui::Spacing();
  }
  ImGui::TextColored(lng_col(muted), "Max Players");
  np.max_players = std::clamp(np.max_players, 2, cap);
  // There is nothing to choose when the game has fewer than three players or the lobby type sets
  // the number. The note beside the box says which, with the lobby type first.
  const bool players_locked = P < 3 || kind_shown;
  ImGui::BeginDisabled(players_locked);
  char preview[16];
  std::snprintf(preview, sizeof preview, "%d", np.max_players);
  ImGui::SetNextItemWidth(140.0f);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int v = 2; v <= cap; ++v) {
      char item[16];
      std::snprintf(item, sizeof item, "%d", v);
      if (ImGui::Selectable(item, v == np.max_players)) np.max_players = v;
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  if (players_locked) {
    ImGui::SameLine();
    ImGui::TextColored(lng_col(muted), "%s", kind_shown ? type_note : "(this game is 2-player)");
  }
  // Spectators are offered only for online lobbies and only when the preference can be both read
  // and set. The checkbox shows the provider's value, so no copy is kept here.
  if (cb && cb->allow_spectators_preference && cb->set_allow_spectators && !np.lan_only) {
    ImGui::Spacing();
    bool allow = cb->allow_spectators_preference(ud) != 0;
    if (ImGui::Checkbox("Allow Spectators", &allow)) cb->set_allow_spectators(ud, allow ? 1 : 0);
    ImGui::SameLine();
    ImGui::TextColored(lng_col(muted), "up to %d, on top of the players", 4);
  }
  ImGui::Spacing();
  // Fires on a change in either direction, but looks for addresses only while none are known.
  if (ImGui::Checkbox("LAN/Direct IP Only", &np.lan_only) && np.address_count == 0) np_refresh_host_ip(m);
  if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(lng_col(muted), "Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    ImGui::TextColored(lng_col(muted), "Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::SetNextItemWidth(-1.0f);
    // With one address or none there is nothing to pick, so the field only displays the text.
    if (np.address_count < 2) {
      ImGui::InputText("##host_ip", np.host_address, sizeof np.host_address, ImGuiInputTextFlags_ReadOnly);
    } else {
      auto shown = [&](int i, char* out, size_t size) {
        const BrenmarkLauncherCNetplayAddress& a = np.addresses[i];
        if (a.label[0]) {
          std::snprintf(out, size, "%s (%s)", a.label, a.address);
        } else {
          std::snprintf(out, size, "%s", a.address);
        }
      };
      // Falls back to the first entry when the current address is not in the list. That affects
      // only what the combo shows; host_address changes when the user picks a row.
      int current = 0;
      for (int i = 0; i < np.address_count; ++i) {
        if (std::strcmp(np.addresses[i].address, np.host_address) == 0) {
          current = i;
          break;
        }
      }
      char label[144];
      shown(current, label, sizeof label);
      if (ImGui::BeginCombo("##host_ip", label)) {
        for (int i = 0; i < np.address_count; ++i) {
          shown(i, label, sizeof label);
          // Two adapters may produce the same label, so the row number serves as the id.
          ImGui::PushID(i);
          if (ImGui::Selectable(label, i == current)) {
            set_text(np.host_address, sizeof np.host_address, np.addresses[i].address);
            // The choice is stored twice: host_address is used for this lobby, and
            // preferred_address is what the user asked for, set just before the settings are
            // saved.
            set_text(np.preferred_address, sizeof np.preferred_address, np.addresses[i].address);
            np_save_network_settings(m);
          }
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##host_port", np.port_text, sizeof np.port_text, ImGuiInputTextFlags_CharsDecimal);
    // Saves once when the field is left after an edit, not at every key.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
  }
  ImGui::Spacing();
  ImGui::TextColored(lng_col(muted), "Password (optional)");
  ImGui::SetNextItemWidth(430.0f);
  ImGui::InputText("##host_password", np.host_password, sizeof np.host_password, ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    s_host_create_status[0] = '\0';
    np.host_dialog_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const bool disc_ok = launcher_model_netplay_disc_ok(m);
  // The address field can hold these two placeholder texts in place of an address, and neither can
  // be hosted on. The strings must match exactly those written into host_address.
  const bool ip_ok = np.host_address[0] && std::strcmp(np.host_address, "Unavailable") != 0 &&
                     std::strcmp(np.host_address, "Detecting...") != 0;
  // ImGui's decimal filter also lets signs and points through, so the port text is checked in full
  // here.
  const bool can_create = port_text_ok(np.port_text) && ip_ok && disc_ok;
  ImGui::BeginDisabled(!can_create);
  const bool create = ImGui::Button(tr("Create Lobby"), ImVec2(150.0f, 0.0f));
  ImGui::EndDisabled();
  // Asks about the button just drawn. Disabled items normally do not count as hovered, so the flag
  // is needed to explain why the button is grey.
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", m->netplay_disc_message[0] ? m->netplay_disc_message
                                                       : "Mount the supported .cue dump for netplay.");
  }
  // Called between begin and end of the popup, since the CloseCurrentPopup in create_lobby acts on
  // the popup being drawn.
  if (create && can_create) create_lobby(m);
  if (s_host_create_status[0]) ImGui::TextColored(lng_col(t.warn), "%s", s_host_create_status);
  ImGui::EndPopup();
}

// The join's result for "Join Lobby" (direct false) or "Join Direct".
bool joined(LauncherModel* m, int r, bool direct) {
  // Turns the join result into a status text: -3 means no answer, -2 a wrong password, any other
  // nonzero value a general failure. The direct form has longer texts because the user typed the
  // address. On 0 the status is left alone and the caller clears it.
  if (r == -3) {
    np_set_status(m, direct ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                              "forwarded, and the firewall allows the game port."
                            : "No LAN/Direct IP lobby at that address.");
  } else if (r == -2) {
    np_set_status(m, "Incorrect password.");
  } else if (r != 0) {
    np_set_status(m, direct ? "Could not join (lobby full, already started, or game/version mismatch)."
                            : "Could not join lobby.");
  }
  return r == 0;
}

void join_lobby(LauncherModel* m, const LauncherTheme& t) {
  LauncherNetplayUi& np = m->np;
  if (!begin_modal("Join Lobby", np.join_dialog_open, 0.0f)) return;
  ImGui::SetNextItemWidth(320.0f);
  ImGui::InputText("Password", np.join_password, sizeof np.join_password, ImGuiInputTextFlags_Password);
  // Shows the shared netplay status, so a failed join explains itself here while the dialog stays
  // open for another try.
  if (np.status[0]) ImGui::TextColored(lng_col(t.warn), "%s", np.status);
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    np.join_dialog_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  // The button comes first in the condition so that it is drawn even when the callbacks are
  // absent; a click then does nothing.
  if (ImGui::Button(tr("Join"), ImVec2(120.0f, 0.0f)) && cb && cb->lobby_get && cb->join) {
    BrenmarkLauncherCNetplayLobby rec;
    std::memset(&rec, 0, sizeof rec);
    // The row is read at the moment of the click and not when the dialog opened. If the provider
    // no longer has it, nothing is joined and the dialog stays open.
    if (cb->lobby_get(cb->user_data, np.selected_row, &rec)) {
      np_end_texts(&rec);
      char bind[64];
      // A guest needs a local UDP port of its own before it can join; without one the join is not
      // attempted.
      if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_set_status(m, "No free UDP port near 7778. Try again.");
      } else if (joined(m, cb->join(cb->user_data, &rec, np.join_password, bind), false)) {
        np_note_joined_address(m, rec.address);
        // A record with 0 or 1 as its maximum gives no usable size, so the game's own cap is used.
        np.lobby_players = rec.max_players > 1 ? rec.max_players : np_player_cap(m);
        np.join_dialog_open = false;
        np.status[0] = '\0';
        ImGui::CloseCurrentPopup();
      }
    }
  }
  ImGui::EndPopup();
}

void join_direct(LauncherModel* m, const LauncherTheme& t) {
  LauncherNetplayUi& np = m->np;
  if (!begin_modal("Join Direct", np.direct_dialog_open, 0.0f)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextUnformatted(
      "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
      "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room "
      "open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online "
      "(Qern) lobbies: join from the server list instead.");
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  ImGui::SetNextItemWidth(280.0f);
  ImGui::InputText("Host IP", np.direct_address, sizeof np.direct_address);
  ImGui::SetNextItemWidth(160.0f);
  ImGui::InputText("Port", np.direct_port, sizeof np.direct_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::SetNextItemWidth(280.0f);
  ImGui::InputText("Password (optional)", np.join_password, sizeof np.join_password, ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  if (np.status[0]) ImGui::TextColored(lng_col(t.warn), "%s", np.status);
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    np.direct_dialog_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // Tested again beside the click below, so the join needs a non-empty host and a port from 1 to
  // 65535.
  const bool ok = np.direct_address[0] && port_text_ok(np.direct_port);
  ImGui::BeginDisabled(!ok);
  const bool go = ImGui::Button(tr("Join Direct"), ImVec2(140.0f, 0.0f));
  ImGui::EndDisabled();
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  if (go && ok && cb && cb->join) {
    BrenmarkLauncherCNetplayLobby rec;
    std::memset(&rec, 0, sizeof rec);
    // The endpoint is the whole record the join needs; the address field
    // continues into the name field, so the text may be 95 bytes.
    char* endpoint = reinterpret_cast<char*>(&rec);
    std::snprintf(endpoint, 96, "lan:%s:%s", np.direct_address[0] ? np.direct_address : "127.0.0.1",
                  np.direct_port[0] ? np.direct_port : "7777");
    char bind[64];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
      np_set_status(m, "No free UDP port near 7778. Try again.");
    } else {
      char kept[96];
      // The join call receives a writable pointer to the record, so the typed endpoint is copied
      // first and the copy is what gets noted on success.
      set_text(kept, sizeof kept, endpoint);
      if (joined(m, cb->join(cb->user_data, &rec, np.join_password, bind), true)) {
        np_note_joined_address(m, kept);
        // There is no lobby record with a size here, unlike in join_lobby, so the cap is taken.
        np.lobby_players = np_player_cap(m);
        np.status[0] = '\0';
        np.direct_dialog_open = false;
        ImGui::CloseCurrentPopup();
      }
    }
  }
  ImGui::EndPopup();
}

}  // namespace

// Call once per frame, whether or not a dialog is open: ImGui popups live only as long as they are
// submitted, and host_lobby clears its old message while closed. A dialog that is not open returns
// right after begin_modal.
void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme& t) {
  if (!m) return;
  player_name(m, t);
  network_settings(m, t);
  host_lobby(m, t);
  join_lobby(m, t);
  join_direct(m, t);
}
