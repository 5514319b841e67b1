// View 7, the lobby room: the room snapshot, the seats panel with its
// drag-and-drop seat tables and move rules, the P2 memory-card switch, the
// notices, and the chat panel the lobby browser shares.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/support/emoji_text.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/lobby_ops.h"
#include "launcher/ui/lobby_room_dialogs.h"
#include "launcher/ui/netplay_views.h"
#include "launcher/ui/widgets.h"

// Time on the ImGui::GetTime clock, in seconds, until which seat requests are declined. The code
// below only reads it, for the countdown in draw_lobby_seats. It sits outside the anonymous
// namespace and is not static, so it has external linkage and its name must stay unique in the
// program.
double s_swap_decline_until = 0.0;

namespace {

// One seat table seen as rows. The pointers borrow the arrays of a LobbySnapshot, so a group must
// not outlive the snapshot it was built from.
struct SeatGroup {
  const BrenmarkLauncherCNetplayMember* members;
  const bool* occupied;
  int count;
  // Wire slot of row 0; row r has wire slot slot_base + r. Players start at 0, spectators at the
  // base the client reports.
  int slot_base;
  bool is_spectator;
  const char* prefix;
};

// A model without a profile, or a profile without an id, counts as not PSX.
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// A client's wire slot plus a row, without signed overflow.
long long wire(int base, int row) { return static_cast<long long>(base) + row; }

void muted(const LauncherTheme& t, const char* text) { ImGui::TextColored(lng_col(t.text_muted), "%s", text); }

// TextWrapped takes no colour, so the text colour is pushed around it. Passing the text through
// "%s" keeps any percent sign in it literal.
void wrapped(const float* colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// Returns how many groups were filled. Players are group 0 and spectators group 1; without
// spectator places out[1] is left unset, so callers must compare an index with the result before
// reading it.
int groups_of(const LobbySnapshot& s, SeatGroup out[2]) {
  out[0] = {s.seats, s.seat_occupied, s.seat_count, 0, false, "P"};
  if (s.spectator_places <= 0) return 1;
  out[1] = {s.spectators, s.spectator_occupied, s.spectator_places, s.spectator_slot_base, true, "S"};
  return 2;
}

// The four conditions are independent: the client supports cards, a card is present, its owner
// offered it, and the host lets guests bring one. Icon, tooltip and the line below the seats all
// use this test, so they agree.
bool memcard_in(const BrenmarkLauncherCNetplayMember& p2, bool allowed) {
  return p2.memcard_capable && p2.has_memcard && p2.memcard_offered && allowed;
}

// The local player has a card to bring: slot 1 enabled, unless a card path
// is set, inspected and did not read as formatted.
bool local_has_card(const LauncherModel* m) {
  if (!m->settings.memcard_enabled[0]) return false;
  return !(m->settings.memcard_path[0][0] && m->memcard_inspected[0] && !m->memcard_formatted[0]);
}

// Draws P2's card icon after the name and handles its click. P2's own click toggles the offer, the
// host's click toggles the permission for guest cards, and everybody else only sees the state and
// its tooltip.
void memcard_switch(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb,
                    const LobbySnapshot& s, const BrenmarkLauncherCNetplayMember& M) {
  void* ud = cb->user_data;
  // A client without this callback has no host veto, so guest cards count as allowed.
  const bool allowed = !cb->guest_memcards_allowed || cb->guest_memcards_allowed(ud);
  const bool capable = M.memcard_capable != 0;
  const bool has = M.has_memcard != 0;
  const bool in = memcard_in(M, allowed);
  // The host can turn off a card that is in, or lift the ban, but cannot offer a card for P2. With
  // cards allowed and none offered, the switch is therefore dead for the host.
  const bool clickable = M.is_local ? (capable && has) : (s.local_is_host && (!allowed || in));
  ImGui::SameLine(0.0f, 10.0f);
  const float h = 18.0f;
  const float w = 26.0f;
  // Centres the 18 px icon on the text line: a 16 px line moves the cursor up by 1 px.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ImGui::GetTextLineHeight() - h) * 0.5f);
  const bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float r = 0.18f * h;
  ImU32 ink;
  if (in) {
    ink = lng_col32(t.accent);
    dl->AddRectFilled(a, b, lng_col32(t.accent, hovered ? 0.55f : 0.35f), r);
  } else if (capable && (has || !allowed)) {
    ink = lng_col32(hovered && clickable ? t.text : t.text_muted);
  } else {
    ink = lng_col32(t.border);
  }
  dl->AddRect(a, b, ink, r, 0, 1.5f);
  dl->AddRectFilled(ImVec2(a.x + 0.16f * w, a.y + 0.24f * h), ImVec2(b.x - 0.16f * w, a.y + 0.5f * h), ink, r * 0.5f);
  dl->AddRectFilled(ImVec2(a.x + 0.16f * w, b.y - 0.22f * h), ImVec2(a.x + 0.16f * w + 0.42f * w, b.y - 1.5f), ink);
  if (clicked && clickable) {
    if (M.is_local) {
      // The third argument is the new offer, the opposite of the present one. The second reports
      // again whether a card is there, as draw_lobby does each frame.
      if (cb->set_memcard_offer) cb->set_memcard_offer(ud, local_has_card(m) ? 1 : 0, M.memcard_offered ? 0 : 1);
    } else if (cb->set_guest_memcards_allowed) {
      // For the host, clickable means the card is in or guest cards are banned. So "in" alone
      // picks the value: a card that is in gets banned, otherwise the ban is lifted.
      cb->set_guest_memcards_allowed(ud, in ? 0 : 1);
    }
  }
  // The tooltip cases below are tested in order and the first match wins. By the time "has" is
  // tested, the client is capable and the host allows cards, so only the owner's offer can be
  // lacking.
  if (!hovered) return;
  if (in) {
    ImGui::SetTooltip(
        "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
        "host's slot-2 card is not used.%s",
        M.name, clickable ? "\nClick to turn it off." : "");
  } else if (capable && !allowed) {
    ImGui::SetTooltip(
        "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices only.%s",
        s.local_is_host ? "\nClick to allow P2's card." : "");
  } else if (!capable) {
    ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", M.name);
  } else if (has) {
    if (M.is_local) {
      ImGui::SetTooltip(
          "Click to bring your slot-1 memory card to this match.\nIt becomes slot 2 for everyone, for games in which "
          "each\nplayer plays from their own card.");
    } else {
      ImGui::SetTooltip("%s has a memory card but has not offered it. Only %s can turn\nthat on.", M.name, M.name);
    }
  } else if (M.is_local) {
    ImGui::SetTooltip("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  } else {
    ImGui::SetTooltip("%s has no slot-1 memory card to bring.", M.name);
  }
}

// Three 14 px lines, 4 px apart, centred in the handle's rectangle.
void drag_grip(ImDrawList* dl, const ImVec2& a, const ImVec2& b, ImU32 ink) {
  const float cx = (a.x + b.x) * 0.5f;
  const float cy = (a.y + b.y) * 0.5f;
  for (float dy : {-4.0f, 0.0f, 4.0f}) dl->AddLine(ImVec2(cx - 7.0f, cy + dy), ImVec2(cx + 7.0f, cy + dy), ink, 1.5f);
}

// Draws a working button only for the host, on an occupied row that is not the host's own. Other
// rows get a box of the same size whose tooltip gives the reason. T is the wire slot handed to
// kick.
void kick_cell(const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb, const LobbySnapshot& s,
               const SeatGroup& g, const BrenmarkLauncherCNetplayMember& M, bool O, int T, float row_top) {
  const bool live = s.local_is_host && O && !M.is_host && cb->kick;
  const float cell_w = ImGui::GetContentRegionAvail().x;
  // Centres the 34 px button: a 56 px wide cell puts it 11 px in, and 4 px from the top centres it
  // in the 42 px row. The max keeps it from starting left of a narrower cell.
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (cell_w - 34.0f) * 0.5f), row_top + 4.0f));
  char glyph[32];
  emoji_display("\xF0\x9F\xA5\xBE", glyph, sizeof glyph);
  const ImVec2 gs = ImGui::CalcTextSize(glyph);
  if (live) {
    // The "##" label shows no text, so the glyph is painted over the button afterwards. The ID is
    // distinct per row because draw_seat_table pushes the row number.
    if (ImGui::Button("##kick", ImVec2(34.0f, 34.0f))) cb->kick(cb->user_data, T);
    const ImVec2 a = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + (34.0f - gs.x) * 0.5f, a.y + (34.0f - gs.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), glyph);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
    return;
  }
  ImGui::Dummy(ImVec2(34.0f, 34.0f));
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding, 0, 1.0f);
  dl->AddText(ImVec2(a.x + (34.0f - gs.x) * 0.5f, a.y + (34.0f - gs.y) * 0.5f),
              ImGui::GetColorU32(ImGuiCol_TextDisabled), glyph);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    // Order matters: the occupied test comes before M.is_host, since an empty row has no member to
    // judge. The last text is reached only when the kick callback is missing.
    const char* why = !s.local_is_host ? "Only the host can kick"
                      : !O             ? (g.is_spectator ? "Open seat" : "Open slot")
                      : M.is_host      ? "Cannot kick the host"
                                       : "Kick unavailable";
    ImGui::SetTooltip("%s", why);
  }
  (void)t;
}

// Draws rows first up to, but not including, end of one group. Labels and wire slots come from the
// row index in the group, so a linked lobby can split the players into 0-2 and 2-4 and the second
// table still starts at P3.
void draw_seat_table(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb,
                     const LobbySnapshot& s, const char* id, const char* heading, int group, int first, int end) {
  SeatGroup groups[2];
  const int ngroups = groups_of(s, groups);
  if (group >= ngroups) return;
  const SeatGroup& g = groups[group];
  if (heading) muted(t, heading);
  const ImGuiTableFlags flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  // EndTable may only be called when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable(id, 6, flags)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
  ImGui::TableSetupColumn(g.is_spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
  ImGui::TableHeadersRow();
  const float H = 42.0f;
  const float off = (H - ImGui::GetTextLineHeight()) * 0.5f;
  void* ud = cb->user_data;
  for (int r = first; r < end && r < g.count; ++r) {
    const BrenmarkLauncherCNetplayMember& M = g.members[r];
    const bool O = g.occupied[r];
    const long long T64 = wire(g.slot_base, r);
    // Clamped to the int range for the payload and the kick call. With a slot base of 8, spectator
    // row 1 is labelled S2 and has wire slot 9.
    const int T = T64 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(T64);
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", g.prefix, r + 1);
    ImGui::PushID(r);
    ImGui::TableNextRow(0, H);
    ImGui::TableSetColumnIndex(0);
    // Saved before any widget moves the cursor; each later cell sets its height from it, so that
    // text stays centred in the row.
    const float row_top = ImGui::GetCursorPosY();
    const ImVec2 row_start = ImGui::GetCursorPos();
    // An invisible item as large as the row makes the whole row a drop target, empty seats
    // included. AllowItemOverlap lets the drag handle and kick button placed over it still get the
    // mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0.0f, H));
    if (ImGui::BeginDragDropTarget()) {
      if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
        // The payload is raw bytes, so its size is checked and the value copied out instead of
        // being read through a cast pointer.
        if (p->DataSize == static_cast<int>(sizeof(int))) {
          int from = 0;
          std::memcpy(&from, p->Data, sizeof from);
          np_seat_drop(m, cb, s, from, group, r);
        }
      }
      ImGui::EndDragDropTarget();
    }
    // Goes back to the row's start so that the handle lies over the selectable and not below it.
    ImGui::SetCursorPos(row_start);
    const bool self_move = M.is_local && (cb->seat_move_self || cb->seat_swap_request);
    // The host may drag any occupied row if the client has move_member; otherwise, and for guests,
    // only the local player's own row moves, by a direct move or a swap request.
    const bool draggable = O && (s.local_is_host ? (cb->move_member || self_move) : self_move);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, H));
    drag_grip(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
              lng_col32(draggable ? t.text_muted : t.border));
    if (draggable) {
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        // ImGui copies the payload, so the address of a loop local is fine. It carries the wire
        // slot and not the row, which lets np_seat_drop tell which of the two tables the drag came
        // from.
        ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &T, sizeof T);
        ImGui::TextUnformatted(label);
        ImGui::SameLine(0.0f, 28.0f);
        ImGui::TextUnformatted(M.name);
        ImGui::SameLine(0.0f, 28.0f);
        ImGui::TextColored(lng_col(t.ok), "%s", M.is_host ? "Host" : (g.is_spectator ? "Watching" : "Connected"));
        ImGui::EndDragDropSource();
      }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetCursorPosY(row_top + off);
    ImGui::TextUnformatted(label);
    ImGui::TableSetColumnIndex(2);
    ImGui::SetCursorPosY(row_top + off);
    if (O) {
      np_draw_country_flag(t, M.country);
      char name[128];
      emoji_display(M.name, name, sizeof name);
      ImGui::TextUnformatted(name);
      // Wire slot 1 in the players group is P2, the only seat with a card switch.
      if (!g.is_spectator && T64 == 1 && cb->set_memcard_offer && is_psx(m)) memcard_switch(m, t, cb, s, M);
    } else {
      muted(t, g.is_spectator ? "Open seat" : "Open slot");
    }
    ImGui::TableSetColumnIndex(3);
    ImGui::SetCursorPosY(row_top + off);
    if (O) {
      if (M.is_host) {
        ImGui::TextColored(lng_col(t.ok), "Host");
      } else if (g.is_spectator) {
        muted(t, "Watching");
      } else {
        ImGui::TextColored(lng_col(t.ok), "Connected");
      }
      // Refers to the status text drawn just above, whichever branch drew it, so nothing may be
      // drawn in between.
      if (ImGui::IsItemHovered()) {
        if (g.is_spectator) {
          ImGui::SetTooltip("Runs the match in sync. Its controllers do not reach the game.");
        } else if (M.bios_known) {
          ImGui::SetTooltip("BIOS: %s%s", M.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                            M.has_retail_bios ? "" : " (no SCPH dump)");
        }
      }
    } else {
      muted(t, "Waiting");
    }
    ImGui::TableSetColumnIndex(4);
    ImGui::SetCursorPosY(row_top + off);
    // A negative latency means there is no figure to show; it gets a dash, as do the local player
    // and empty seats.
    if (O && !M.is_local && M.latency_ms >= 0) {
      ImGui::Text("%d ms", M.latency_ms);
    } else {
      muted(t, "\xE2\x80\x94");
    }
    ImGui::TableSetColumnIndex(5);
    kick_cell(t, cb, s, g, M, O, T, row_top);
    ImGui::PopID();
  }
  ImGui::EndTable();
  (void)ud;
}

// Draws the seats panel from the snapshot, then the notices below it. The swap state and card
// permission are asked from the client again, and the status line comes from the model.
void draw_lobby_seats(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCNetplayCallbacks* cb,
                      const LobbySnapshot& s) {
  void* ud = cb->user_data;
  ImGui::TextColored(lng_col(t.accent_alt), "PLAYERS");
  ImGui::SameLine();
  ImGui::TextColored(lng_col(t.text_muted), "  %d / %d seated", s.seated_count, s.seat_count);
  if (m->np.status[0]) wrapped(t.warn, m->np.status);
  ImGui::Spacing();
  const bool spectators = s.spectator_places > 0;
  if (s.psx_link) {
    ImGui::TextColored(lng_col(t.accent), "VUZ-Azev lobby");
    ImGui::SameLine(0.0f, 0.0f);
    muted(t, " \xE2\x80\x94 two linked consoles, 2 players each");
    draw_seat_table(m, t, cb, s, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", 0, 0, 2);
    ImGui::Spacing();
    draw_seat_table(m, t, cb, s, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", 0, 2,
                    std::min(s.seat_count, 4));
    // Seats 2 and 3 are P3 and P4. The seat count is tested first so that only seats of this room
    // are looked at; one taken seat, say P4 alone, is enough to make Console B not empty.
    const bool b_empty = s.seat_count < 3 || (s.seat_count == 3 && !s.seat_occupied[2]) ||
                         (s.seat_count >= 4 && !s.seat_occupied[2] && !s.seat_occupied[3]);
    if (b_empty) muted(t, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
  } else {
    draw_seat_table(m, t, cb, s, "lobby_players", spectators ? "Players" : nullptr, 0, 0, s.seat_count);
  }
  const bool psx = is_psx(m);
  if (s.seat_count >= 2 && s.seat_occupied[1] && cb->set_memcard_offer && psx) {
    const BrenmarkLauncherCNetplayMember& p2 = s.seats[1];
    const bool allowed = !cb->guest_memcards_allowed || cb->guest_memcards_allowed(ud);
    if (memcard_in(p2, allowed)) {
      ImGui::TextColored(lng_col(t.text_muted),
                         "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.", p2.name);
    }
  }
  if (spectators) {
    ImGui::Spacing();
    draw_seat_table(m, t, cb, s, "lobby_spectators", "Spectators", 1, 0, s.spectator_places);
    bool host_watching = false;
    for (int i = 0; i < s.spectator_places; ++i) host_watching = host_watching || (s.spectator_occupied[i] && s.spectators[i].is_host);
    if (host_watching) {
      wrapped(t.text_muted, s.local_is_host ? "You are hosting from the spectator table: you keep save states and the "
                                              "host controls; your controller is not in the game."
                                            : "The host is spectating and still runs the match.");
    }
  }
  if (psx) {
    // Tallies the occupied player seats only; spectators do not affect the BIOS note. A single
    // member with an unknown BIOS or no retail dump clears all_retail.
    int occupied = 0;
    bool host_seated = false;
    bool host_open = false;
    bool all_retail = true;
    for (int i = 0; i < s.seat_count; ++i) {
      if (!s.seat_occupied[i]) continue;
      const BrenmarkLauncherCNetplayMember& M = s.seats[i];
      ++occupied;
      if (M.is_host) {
        host_seated = true;
        // A host whose BIOS is not known is treated as using OpenBIOS.
        host_open = !M.bios_known || M.uses_openbios;
      }
      all_retail = all_retail && M.bios_known && M.has_retail_bios;
    }
    // The host's own choice decides first, then whether everybody has the retail BIOS. Without the
    // host in a player seat there is no note at all.
    if (occupied > 0 && host_seated) {
      ImGui::Spacing();
      const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
      char text[256];
      if (host_open) {
        std::snprintf(text, sizeof text, "Host has selected OpenBIOS for this session.%s", note);
        wrapped(t.ok, text);
      } else if (all_retail) {
        std::snprintf(text, sizeof text, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", note);
        wrapped(t.ok, text);
      } else {
        std::snprintf(text, sizeof text,
                      "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", note);
        wrapped(t.warn, text);
      }
    }
  }
  if (cb->seat_swap_outgoing) {
    // State -1 stays on screen until the player presses OK, state 2 is cleared at once without a
    // message, and state 1 shows the waiting line. Other values show nothing.
    const int state = cb->seat_swap_outgoing(ud);
    if (state == -1) {
      ImGui::TextColored(lng_col(t.warn), "That player kept their seat.");
      ImGui::SameLine();
      if (ImGui::SmallButton("OK##swapres") && cb->seat_swap_clear) cb->seat_swap_clear(ud);
    } else if (state == 2) {
      if (cb->seat_swap_clear) cb->seat_swap_clear(ud);
    } else if (state == 1) {
      muted(t, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    }
  }
  const double now = ImGui::GetTime();
  if (now < s_swap_decline_until) {
    // The cast drops the fraction and the 1 makes up for it: 4.2 s left reads as 5, and the count
    // never shows 0.
    ImGui::TextColored(lng_col(t.text_muted), "Declining seat requests for another %d s.",
                       static_cast<int>(s_swap_decline_until - now) + 1);
  }
  if (s.local_is_host && (cb->move_member || cb->kick)) {
    ImGui::Spacing();
    muted(t, spectators ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                        : "Drag a row to move a player to another seat.");
  }
}

}  // namespace

// Rebuilds the whole snapshot from the client's callbacks. It is zeroed first, so a null model or
// table yields an empty room, and a missing callback falls back to a default.
void np_lobby_snapshot(LauncherModel* m, const BrenmarkLauncherCNetplayCallbacks* cb, LobbySnapshot* s) {
  if (!s) return;
  std::memset(s, 0, sizeof *s);
  if (!m || !cb) return;
  void* ud = cb->user_data;
  s->local_is_host = cb->is_host && cb->is_host(ud);
  const int members = cb->member_count ? cb->member_count(ud) : 0;
  int seats = 0;
  // The client's count is used when above 1 and is remembered in room_seats, which serves later
  // calls where the client gives none. After that come the game's player count and finally 2. A
  // reported 12 is remembered as 12 but shown as 8 seats.
  const int said = cb->max_players ? cb->max_players(ud) : 0;
  if (said > 1) {
    seats = said;
    m->np.room_seats = said;
  } else if (m->np.room_seats >= 1) {
    seats = m->np.room_seats;
  } else if (m->player_count >= 1) {
    seats = std::clamp(m->player_count, 2, 8);
  } else {
    seats = 2;
  }
  s->seat_count = std::clamp(seats, 2, 8);
  if (cb->spectators_allowed && cb->spectators_allowed(ud)) {
    s->spectator_places = cb->max_spectators ? std::clamp(cb->max_spectators(ud), 0, 4) : 0;
    s->spectator_slot_base = cb->spectator_slot ? cb->spectator_slot(ud, 0) : 0;
    // Player slots start at 0, so a spectator base below 1 would overlap them; the spectator table
    // is dropped instead.
    if (s->spectator_slot_base < 1) s->spectator_places = 0;
  }
  for (int i = 0; i < members && cb->member_get; ++i) {
    BrenmarkLauncherCNetplayMember rec;
    std::memset(&rec, 0, sizeof rec);
    if (!cb->member_get(ud, i, &rec)) continue;
    // The texts must be terminated before the name is tested, copied or measured below.
    np_end_texts(&rec);
    if (rec.is_spectator) {
      // Turns the wire slot into a row: slot 9 with base 8 is place 1. The subtraction is done in
      // 64 bits, and members outside the table are skipped.
      const long long place = static_cast<long long>(rec.wire_slot) - s->spectator_slot_base;
      if (place < 0 || place >= s->spectator_places) continue;
      s->spectators[place] = rec;
      s->spectator_occupied[place] = rec.name[0] != '\0';
    } else {
      // Bounded by the eight wire slots 0 to 7 and not by seat_count. A member in slot 5 of a
      // four-seat room is stored, but the count below stops at seat_count.
      if (rec.wire_slot < 0 || rec.wire_slot > 7) continue;
      s->seats[rec.wire_slot] = rec;
      // A record with an empty name leaves the seat open.
      s->seat_occupied[rec.wire_slot] = rec.name[0] != '\0';
    }
  }
  for (int i = 0; i < s->seat_count; ++i) {
    if (!s->seat_occupied[i]) continue;
    ++s->seated_count;
    const BrenmarkLauncherCNetplayMember& M = s->seats[i];
    // The host never counts as not ready.
    if (M.ready || M.is_host) continue;
    ++s->not_ready_count;
    const size_t used = std::strlen(s->not_ready_names);
    // Appends behind the names already there, starting from the zeroed buffer. When it is full,
    // one byte remains for the NUL, so further names are cut off without overflow.
    std::snprintf(s->not_ready_names + used, sizeof s->not_ready_names - used, "%s%s", used ? ", " : "", M.name);
  }
  // Linking two consoles needs four seats. Lobby kind 1 settles it; otherwise the client is asked
  // whether a link is available. Smaller rooms keep the false from the memset.
  if (s->seat_count >= 4) {
    if (cb->lobby_kind && cb->lobby_kind(ud) == 1) {
      s->psx_link = true;
    } else {
      s->psx_link = cb->psx_link_available && cb->psx_link_available(ud);
    }
  }
}

// Carries out a drop of wire slot S on row r of a group. The host's direct move is tried first,
// then the local player's own move to an open seat, then a swap request for a taken one. Callbacks
// return 0 for success; failures go to the status line.
void np_seat_drop(LauncherModel* m, const BrenmarkLauncherCNetplayCallbacks* cb, const LobbySnapshot& s, int S,
                  int group, int r) {
  SeatGroup groups[2];
  const int ngroups = groups_of(s, groups);
  if (!m || !cb || group < 0 || group >= ngroups || r < 0 || r >= groups[group].count) return;
  const SeatGroup& G = groups[group];
  const SeatGroup* src = nullptr;
  // Finds the table that S lies in. The room may have changed since the drag began, so a slot that
  // fits neither table ends the drop.
  for (int i = 0; i < ngroups; ++i) {
    const long long off = static_cast<long long>(S) - groups[i].slot_base;
    if (off >= 0 && off < groups[i].count) src = &groups[i];
  }
  if (!src || !src->members) return;
  const BrenmarkLauncherCNetplayMember& source = src->members[static_cast<long long>(S) - src->slot_base];
  const long long T64 = wire(G.slot_base, r);
  if (T64 > 0x7FFFFFFF) return;
  const int T = static_cast<int>(T64);
  void* ud = cb->user_data;
  const bool spectators = src->is_spectator || G.is_spectator;
  const bool local = source.is_local != 0;
  const bool host = s.local_is_host;
  const bool taken = G.occupied[r];
  char msg[160];
  bool may_spectate = false;
  if (host && local && spectators) may_spectate = cb->host_may_spectate && cb->host_may_spectate(ud);
  if (S == T) return;
  // The host moves others directly, but their own row only into or out of the spectator table, and
  // only if the client permits it. A host dragging themselves from P1 to P3 falls through to
  // seat_move_self with slot 2.
  if (host && cb->move_member && (!local || may_spectate)) {
    if (cb->move_member(ud, S, T) != 0) {
      std::snprintf(msg, sizeof msg, "Could not move %s to %s%d.", source.name, G.prefix, r + 1);
      np_set_status(m, msg);
    }
    return;
  }
  if (!local) return;
  if (spectators) {
    // Both cases would put the host among the spectators: the host dropping their own row there,
    // or a spectator asking to swap with the seated host.
    const bool needs = (host && G.is_spectator) ||
                       (!host && src->is_spectator && !G.is_spectator && taken && G.members[r].is_host);
    if (needs && !(cb->host_may_spectate && cb->host_may_spectate(ud))) {
      np_set_status(m, "This room cannot run the match with the host in the spectator table.");
      return;
    }
  }
  if (!taken) {
    // A client without seat_move_self gives the same message as a refused move.
    if (!cb->seat_move_self || cb->seat_move_self(ud, T) != 0) {
      std::snprintf(msg, sizeof msg, "Could not move to %s%d (seat refused by the host).", G.prefix, r + 1);
      np_set_status(m, msg);
    }
    return;
  }
  if (!cb->seat_swap_request) {
    if (spectators) {
      std::snprintf(msg, sizeof msg, "%s%d is taken.", G.prefix, r + 1);
      np_set_status(m, msg);
    }
    return;
  }
  // Success means only that the question was sent. The answer shows up later through
  // seat_swap_outgoing, which draw_lobby_seats reads.
  if (cb->seat_swap_request(ud, T) != 0) {
    std::snprintf(msg, sizeof msg, "Could not ask %s to swap seats.", G.members[r].name);
    np_set_status(m, msg);
  }
}

// Draws the log, the edit line and the Send button. The caller owns buffer, last_stamp and refocus
// and must keep them between frames, since the panel holds no state of its own.
void draw_chat_panel(LauncherModel* m, const LauncherTheme& t, const ChatPanelIo& io, const char* id,
                     const char* heading, const char* empty_text, const char* hint, const char* failure_text,
                     char* buffer, int buffer_size, uint32_t* last_stamp, bool* refocus) {
  ImGui::PushID(id);
  ImGui::TextColored(lng_col(t.accent_alt), "%s", heading);
  ImGui::Spacing();
  const int n = io.count ? io.count(io.user_data) : 0;
  // Leaves room for the edit line: 400 px available with a 20 px frame gives a 370 px log. It
  // never goes below 80 px.
  const float log_h = std::max(ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f), 80.0f);
  if (ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_h), true)) {
    ImGui::PushTextWrapPos(0.0f);
    uint32_t stamp = 0;  // of the last line read
    if (n <= 0) {
      muted(t, empty_text);
    } else {
      for (int i = 0; i < n && io.get; ++i) {
        BrenmarkLauncherCNetplayChatLine line;
        std::memset(&line, 0, sizeof line);
        if (!io.get(io.user_data, i, &line)) continue;
        np_end_texts(&line);
        stamp = line.stamp;
        char text[640];
        emoji_display(line.text, text, sizeof text);
        if (line.system) {
          ImGui::TextColored(lng_col(t.text_muted), "%s", text);
          continue;
        }
        char sender[128];
        emoji_display(line.sender[0] ? line.sender : "?", sender, sizeof sender);
        ImGui::TextColored(lng_col(line.highlight ? t.ok : t.accent), "%s", sender);
        ImGui::SameLine(0.0f, 6.0f);
        ImGui::TextUnformatted(text);
      }
    }
    // Scrolls only when the last line's stamp changes. Scrolling every frame would pull a user who
    // is reading older lines back to the bottom.
    if (stamp != *last_stamp) {
      ImGui::SetScrollHereY(1.0f);
      *last_stamp = stamp;
    }
    ImGui::PopTextWrapPos();
  }
  // Unlike EndTable, EndChild must be called whatever BeginChild returned.
  ImGui::EndChild();
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72.0f - 8.0f);
  // Focus goes to the next widget submitted, so this must stay directly before the input. Enter
  // takes the focus from the field, and the flag set after it restores it on the next frame.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = false;
  }
  const bool enter = ImGui::InputTextWithHint(
      "##chat_edit", hint, buffer, static_cast<size_t>(buffer_size),
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways,
      emoji_input_callback);
  if (enter) *refocus = true;
  ImGui::SameLine(0.0f, 8.0f);
  const bool send = ImGui::Button(launcher_i18n_text("Send"), ImVec2(72.0f, 0.0f));
  if ((enter || send) && io.send) {
    // Trims spaces at both ends: "  hi  " gives start 2 and end 4. A blank line is not sent. The
    // second loop cannot pass start, because the character there is not a space.
    size_t end = std::strlen(buffer);
    size_t start = 0;
    while (start < end && buffer[start] == ' ') ++start;
    if (start < end) {
      while (end > 0 && buffer[end - 1] == ' ') --end;
      buffer[end] = '\0';
      char restored[1024];
      emoji_restore(buffer + start, restored);
      // The buffer is cleared only on success, so a failed message stays in the edit line for
      // another try.
      if (io.send(io.user_data, restored) != 0) {
        np_set_status(m, failure_text);
      } else {
        buffer[0] = '\0';
      }
    }
  }
  ImGui::PopID();
}

// Runs one frame of the room. The client is polled first so that errors, a pending launch and the
// snapshot reflect its newest state; then the panels and dialogs all draw from that one snapshot.
void draw_lobby(LauncherModel* m, const LauncherTheme& t) {
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  if (!cb) return;
  void* ud = cb->user_data;
  if (cb->poll) cb->poll(ud);
  np_ingest_last_error(m, cb);
  // Reports each frame whether there is a card, so a change in the settings reaches the client.
  // The -1 stands where the switch passes 0 or 1.
  if (cb->set_memcard_offer && is_psx(m)) cb->set_memcard_offer(ud, local_has_card(m) ? 1 : 0, -1);
  if (cb->launch_pending && cb->launch_pending(ud)) np_try_launch(m);
  // Without the callback, the model's own flag decides.
  const bool in_room = cb->in_lobby ? cb->in_lobby(ud) != 0 : m->np.in_lobby;
  if (!in_room) {
    muted(t, "Leaving lobby\xE2\x80\xA6");
    return;
  }
  LobbySnapshot snap;
  np_lobby_snapshot(m, cb, &snap);
  const float W = ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  // The wide layout fits exactly at 920 px: 520 for the seats, a 20 px gap and 380 for the chat.
  // Below that, the chat goes under the seats at a fixed height of 320 px.
  const bool side_by_side = W >= 920.0f;
  if (side_by_side) {
    if (ImGui::BeginChild("lobby_seats", ImVec2(W - 400.0f, 0.0f), false)) draw_lobby_seats(m, t, cb, snap);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, 20.0f);
    ImGui::BeginChild("lobby_side", ImVec2(380.0f, 0.0f), false);
  } else {
    lng_begin_child_auto_y("lobby_seats", W, false);
    draw_lobby_seats(m, t, cb, snap);
    lng_end_child_auto_y();
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    ImGui::BeginChild("lobby_side", ImVec2(W, 320.0f), false);
  }
  // The panel needs all three callbacks; with any of them missing, a notice takes its place.
  if (cb->chat_send && cb->chat_count && cb->chat_get) {
    const ChatPanelIo io = {ud, cb->chat_send, cb->chat_count, cb->chat_get};
    draw_chat_panel(m, t, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                    "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", m->np.room_chat,
                    static_cast<int>(sizeof m->np.room_chat), &m->np.room_chat_stamp, &m->np.room_chat_refocus);
  } else {
    ImGui::TextColored(lng_col(t.accent_alt), "CHAT");
    ImGui::Spacing();
    wrapped(t.text_muted, "This build does not have lobby chat.");
  }
  // Closes "lobby_side", which both layouts leave open for the chat.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // Drawn after the children are closed and the style is popped, so the dialogs do not inherit the
  // transparent child background.
  draw_lobby_dialogs(m, t, cb, snap);
}
