/*
 * Draws the lobby browser in immediate mode: each frame it polls the lobby client through the
 * callback table, settles the status line, then lays out the lobby table, the online players and
 * the server chat. Data is fetched from the client afresh while drawing, and what must outlast a
 * frame, such as the selected row, status text and chat draft, lives in the model. A click writes
 * the selected row into the model first and then calls the join helper, which gets nothing but the
 * model. Polling must come before the drawing so that the tables show the state of this frame.
 */
#include "launcher/ui/netplay_views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/lan_endpoints.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/support/emoji_text.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/lobby_ops.h"
#include "launcher/ui/widgets.h"

namespace {

// Kept per process, not per model, so a second model in the same process would not trigger another
// read.
bool s_network_settings_loaded = false;

// The flag is set before the work, so the load is attempted once and not repeated each frame
// whatever its outcome. A stored server address is handed to the client here, and draw_netplay
// calls this before it requests the lobby list so that the request comes after the address is set.
// An empty address leaves the client's own one untouched.
void load_network_settings_once(LauncherModel* m, const BrenmarkLauncherCNetplayCallbacks* cb) {
  if (s_network_settings_loaded) return;
  s_network_settings_loaded = true;
  np_load_network_settings(m);
  if (m->np.lobby_server[0] && cb->set_lobby_server_address) {
    cb->set_lobby_server_address(cb->user_data, m->np.lobby_server);
  }
  np_refresh_host_ip(m);
}

// Moves the cursor down by half the spare height: with a 32-pixel row and 16-pixel text it adds 8.
// It is relative to the current cursor, so call it once per cell, before the cell's first item.
void centred_text_offset(float row_h) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_h - ImGui::GetTextLineHeight()) * 0.5f);
}

void lobby_table(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb) {
  void* ud = cb->user_data;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
  const ImGuiTableFlags flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64.0f);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64.0f);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableHeadersRow();
    const float H = 32.0f;
    const int n = cb->lobby_count ? cb->lobby_count(ud) : 0;
    if (n <= 0) {
      ImGui::TableNextRow(0, H);
      ImGui::TableSetColumnIndex(0);
      centred_text_offset(H);
      ImGui::TextUnformatted("No lobbies yet - host one.");
    }
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    // Only the rows in view are fetched and drawn; an index the client
    // does not fill keeps an empty row.
    ImGuiListClipper clipper;
    // lobby_get may be null. A count of 0 makes the clipper yield no rows, so the loop below never
    // calls it in that case.
    clipper.Begin(cb->lobby_get && n > 0 ? n : 0);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        BrenmarkLauncherCNetplayLobby rec;
        // Zeroed first, so a field the client leaves alone reads as 0 or an empty text.
        std::memset(&rec, 0, sizeof rec);
        if (!cb->lobby_get(ud, i, &rec)) {
          // The clipper works out positions from equal row heights, so an unfilled index still has
          // to take up one row. This path leaves before PushID and therefore needs no PopID.
          ImGui::TableNextRow(0, H);
          continue;
        }
        np_end_texts(&rec);
        // Every row uses the same labels, so the index is what keeps the ids of its selectable and
        // Join button distinct.
        ImGui::PushID(i);
        ImGui::TableNextRow(0, H);
        ImGui::TableSetColumnIndex(0);
        const float row_top = ImGui::GetCursorPosY();
        const bool selected = m->np.selected_row == i;
        // The selectable covers the whole row, including the Join cell. Allowing overlap lets the
        // button drawn on top of it later still receive its own clicks.
        if (ImGui::Selectable("##lobby_row", selected,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                  ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(0.0f, H))) {
          m->np.selected_row = i;
          // Cleared before joining, so a message set by the join itself stays visible.
          m->np.status[0] = '\0';
          if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
        }
        ImGui::SameLine();
        // The selectable has already moved the cursor, so the height is counted from the saved row
        // top and not from the current position.
        ImGui::SetCursorPosY(row_top + (H - ImGui::GetTextLineHeight()) * 0.5f);
        np_draw_country_flag(t, rec.country);
        const char* suffix = rec.kind == 1 ? (rec.locked ? "  [VUZ-Azev] [locked]" : "  [VUZ-Azev]")
                                           : (rec.locked ? "  [locked]" : "");
        char name[96];
        // Cut to 96 bytes like every lobby text the list shows.
        if (std::snprintf(name, sizeof name, "%s%s", rec.name[0] ? rec.name : "Unnamed lobby", suffix) < 0) name[0] = 0;
        ImGui::TextUnformatted(name);
        ImGui::TableSetColumnIndex(1);
        centred_text_offset(H);
        ImGui::Text("%d/%d", rec.players, rec.max_players);
        ImGui::TableSetColumnIndex(2);
        centred_text_offset(H);
        // A lobby that allows spectators but has 0 places for them also shows "No".
        if (rec.spectators_allowed && rec.max_spectators > 0) {
          ImGui::Text("%d/%d", rec.spectators, rec.max_spectators);
        } else {
          ImGui::TextColored(lng_col(t.text_muted), "No");
        }
        ImGui::TableSetColumnIndex(3);
        centred_text_offset(H);
        // A negative latency means there is no value to show and gives a dash; 0 is a real value
        // and prints "0 ms".
        if (rec.latency_ms < 0) {
          ImGui::TextColored(lng_col(t.text_muted), "\xE2\x80\x94");
        } else {
          ImGui::Text("%d ms", rec.latency_ms);
        }
        ImGui::TableSetColumnIndex(4);
        const float cell_w = ImGui::GetContentRegionAvail().x;
        // Centres the 64 by 24 button: an 80-wide cell gives (80 - 64) / 2 = 8 to the left, and
        // the 32-high row gives (32 - 24) / 2 = 4 above. The max keeps a narrower cell from
        // pushing it left of its edge.
        ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (cell_w - 64.0f) * 0.5f), row_top + 4.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(ImGui::GetStyle().FramePadding.x, (24.0f - ImGui::GetTextLineHeight()) * 0.5f));
        ImGui::BeginDisabled(!disc_ok);
        if (ImGui::Button("Join", ImVec2(64.0f, 24.0f))) {
          m->np.selected_row = i;
          m->np.status[0] = '\0';
          if (!launcher_model_netplay_disc_ok(m)) {
            np_set_status(m, m->netplay_disc_message[0] ? m->netplay_disc_message
                                                        : "Mount the supported .cue dump before joining.");
          } else {
            np_join_selected(m);
          }
        }
        ImGui::EndDisabled();
        ImGui::PopStyleVar();
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// Calls online_count and online_get without testing them; draw_netplay enters here only when both
// are set.
void online_column(const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb) {
  void* ud = cb->user_data;
  ImGui::TextColored(lng_col(t.accent_alt), "PLAYERS ONLINE");
  const int n = cb->online_count(ud);
  ImGui::SameLine();
  ImGui::TextColored(lng_col(t.text_muted), "%d", n);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Players on the lobby server for this game.");
  ImGui::Spacing();
  // Returns before the style push, so there is nothing to pop on this path.
  if (n < 1) {
    ImGui::TextColored(lng_col(t.text_muted), "Nobody else is online for this game.");
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    const float H = 26.0f;
    ImGuiListClipper clipper;
    clipper.Begin(n);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        BrenmarkLauncherCNetplayOnlinePlayer p;
        std::memset(&p, 0, sizeof p);
        if (!cb->online_get(ud, i, &p)) {
          ImGui::TableNextRow(0, H);
          continue;
        }
        np_end_texts(&p);
        ImGui::PushID(i);
        ImGui::TableNextRow(0, H);
        ImGui::TableSetColumnIndex(0);
        centred_text_offset(H);
        np_draw_country_flag(t, p.country);
        char name[96];
        emoji_display(p.name[0] ? p.name : "Player", name, sizeof name);
        if (p.is_local) {
          ImGui::TextColored(lng_col(t.accent_alt), "%s", name);
          ImGui::SameLine();
          ImGui::TextColored(lng_col(t.text_muted), "(you)");
        } else {
          ImGui::TextUnformatted(name);
        }
        ImGui::TableSetColumnIndex(1);
        centred_text_offset(H);
        if (p.in_lobby) {
          if (p.hosting) {
            ImGui::TextColored(lng_col(t.ok), "Hosting");
          } else {
            ImGui::TextColored(lng_col(t.text), "In lobby");
          }
          // The hover test refers to the item drawn last, here the "Hosting" or "In lobby" text,
          // so it must stay directly after those branches.
          if (p.lobby_name[0] && ImGui::IsItemHovered()) {
            char lobby[96];
            emoji_display(p.lobby_name, lobby, sizeof lobby);
            ImGui::SetTooltip("%s", lobby);
          }
        } else {
          ImGui::TextColored(lng_col(t.text_muted), "Browsing");
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

void netplay_views_reset_for_tests() { s_network_settings_loaded = false; }

void draw_netplay(LauncherModel* m, const LauncherTheme& t) {
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  if (!cb) return;
  void* ud = cb->user_data;
  LauncherNetplayUi& np = m->np;
  load_network_settings_once(m, cb);
  // Asks for a name once: name_prompt_shown stays set after the dialog closes, so dismissing it
  // without a name does not bring it back on the next frame.
  if (!m->settings.player_name[0] && !np.name_dialog_open && !np.name_prompt_shown) {
    np.player_name[0] = '\0';
    np.name_dialog_open = true;
    np.name_prompt_shown = true;
  }
  if (!np.list_requested) np_refresh_lobby_list(m);
  if (cb->poll) cb->poll(ud);
  np_ingest_last_error(m, cb);
  if (cb->launch_pending && cb->launch_pending(ud)) np_try_launch(m);
  // A launch can end the launcher's running state, and then the rest of the frame is skipped.
  if (m->result != LAUNCHER_RESULT_RUNNING) return;

  const bool connected = cb->connected && cb->connected(ud);
  const bool connecting = cb->connecting && cb->connecting(ud);
  if (connected) {
    // Compares the first 10 characters, the length of "Connecting", so any text with that start is
    // cleared while other messages survive the connection.
    if (std::strncmp(np.status, "Connecting", 10) == 0) np.status[0] = '\0';
  } else if (!connecting && np.list_requested && std::strncmp(np.status, "Connecting", 10) == 0) {
    np_set_status(m, "Could not reach lobby server.");
  }

  const ImVec2 A = ImGui::GetContentRegionAvail();
  const bool two_columns = cb->online_count && cb->online_get && A.x >= 880.0f;
  const bool chat = cb->server_chat_send && cb->server_chat_count && cb->server_chat_get && connected;
  const float G = std::max(10.0f, 2.0f * ImGui::GetStyle().ItemSpacing.y);
  // With the chat shown and more than 430 of height, the columns give up the chat's 230, the gap
  // and 2 more: 700 high with a gap of 16 leaves 452. In a lower window they keep the full height
  // and the chat follows below them.
  const float column_h = A.y > 430.0f && chat ? A.y - 230.0f - G - 2.0f : A.y;
  // The 320 is the 20 gap plus the 300-wide player column, so a width of 1000 leaves 680 for the
  // lobbies.
  const float lobby_w = two_columns ? A.x - 320.0f : A.x;

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  if (ImGui::BeginChild("netplay_lobbies", ImVec2(lobby_w, column_h), false)) {
    ImGui::TextColored(lng_col(t.accent_alt), "LOBBIES");
    if (np.status[0]) ImGui::TextColored(lng_col(t.warn), "%s", np.status);
    ImGui::Spacing();
    lobby_table(m, t, cb);
  }
  // ImGui requires EndChild even when BeginChild returned false, unlike EndTable, which is called
  // only after a successful BeginTable.
  ImGui::EndChild();
  if (two_columns) {
    ImGui::SameLine(0.0f, 20.0f);
    if (ImGui::BeginChild("netplay_online", ImVec2(300.0f, column_h), false)) online_column(t, cb);
    ImGui::EndChild();
  }
  // Popped before the chat, so the transparent background applies to the two columns only.
  ImGui::PopStyleColor();
  if (chat) {
    ImGui::Dummy(ImVec2(0.0f, G - ImGui::GetStyle().ItemSpacing.y));
    if (ImGui::BeginChild("netplay_server_chat", ImVec2(0.0f, 230.0f), false)) {
      const ChatPanelIo io = {ud, cb->server_chat_send, cb->server_chat_count, cb->server_chat_get};
      draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                      "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
                      "are here.",
                      "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                      np.server_chat, static_cast<int>(sizeof np.server_chat), &np.server_chat_stamp,
                      &np.server_chat_refocus);
    }
    ImGui::EndChild();
  }
}
