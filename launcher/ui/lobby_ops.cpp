/*
 * Carries out the lobby screens' operations by calling the netplay callback table and writing the
 * outcome into the model's np state, where dialog flags and the status text tell the screens what
 * to show. The usual path is to connect and ask for the list, join the selected row, then poll for
 * a launch record, which ends the launcher with the play result. Every callback is optional and is
 * tested before use, and each gets the table's user_data. Records are zeroed before a callback
 * fills them, and their texts go through np_end_texts before they are used.
 */
#include "launcher/ui/lobby_ops.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/lan_endpoints.h"
#include "launcher/launcher_model.h"
#include "launcher/support/emoji.h"
#include "launcher/support/emoji_text.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/widgets.h"

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Treats null as empty text and cuts to the buffer size, so callers can pass optional strings.
void set_text(char* out, size_t size, const char* text) { lng_copy_utf8(out, size, text ? text : ""); }

// Room seats from the game's player count: 2..8, 2 without one.
int seats_from_setting(const LauncherModel* m) { return m->player_count <= 0 ? 2 : clamp(m->player_count, 2, 8); }

struct ErrorText {
  const char* code;
  const char* status;
};

// Matched by exact code in np_ingest_last_error; a code without an entry is shown raw, so a new
// server code still reaches the player.
const ErrorText kErrors[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy brenmark-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

}  // namespace

// The gate for netplay: null for a null model, with netplay off or without a table. Callers return
// early on null and need no further test of the flag.
const BrenmarkLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
  return m && m->netplay_available ? m->netplay_callbacks : nullptr;
}

void np_set_status(LauncherModel* m, const char* text) { set_text(m->np.status, sizeof m->np.status, text); }

// Limits the count to 2..8: 0 and 1 give 2, 5 stays 5, and 12 gives 8.
int np_player_cap(const LauncherModel* m) { return m->player_count < 3 ? 2 : (m->player_count > 8 ? 8 : m->player_count); }

// The overloads let callers use one name for each record type. Every text is passed with the size
// of its own array, so a text field added to a record needs a line here as well.
void np_end_texts(BrenmarkLauncherCNetplayLobby* r) {
  np_end_text(r->address, sizeof r->address);
  np_end_text(r->name, sizeof r->name);
  np_end_text(r->country, sizeof r->country);
}
void np_end_texts(BrenmarkLauncherCNetplayMember* r) {
  np_end_text(r->name, sizeof r->name);
  np_end_text(r->country, sizeof r->country);
}
void np_end_texts(BrenmarkLauncherCNetplayOnlinePlayer* r) {
  np_end_text(r->name, sizeof r->name);
  np_end_text(r->country, sizeof r->country);
  np_end_text(r->lobby_name, sizeof r->lobby_name);
}
void np_end_texts(BrenmarkLauncherCNetplayChatLine* r) {
  np_end_text(r->sender, sizeof r->sender);
  np_end_text(r->text, sizeof r->text);
}
void np_end_texts(BrenmarkLauncherCNetplayAddress* r) {
  np_end_text(r->address, sizeof r->address);
  np_end_text(r->label, sizeof r->label);
}
void np_end_texts(BrenmarkLauncherCNetplayModPlanEntry* r) {
  np_end_text(r->key, sizeof r->key);
  np_end_text(r->version, sizeof r->version);
  np_end_text(r->name, sizeof r->name);
  np_end_text(r->state, sizeof r->state);
  np_end_text(r->host_note, sizeof r->host_note);
}

// The player name is set before connecting. A connection that is up or under way is not started
// again, but the list is requested in each case, even while still connecting.
void np_connect_and_list(LauncherModel* m) {
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  if (!cb) return;
  void* ud = cb->user_data;
  if (cb->set_display_name && m->settings.player_name[0]) cb->set_display_name(ud, m->settings.player_name);
  // A missing callback counts as "no", so a table without these two goes on to call connect each
  // time.
  const bool connected = cb->connected && cb->connected(ud);
  const bool connecting = cb->connecting && cb->connecting(ud);
  if (!connected && !connecting && cb->connect) cb->connect(ud);
  if (cb->request_list) cb->request_list(ud);
  m->np.list_requested = true;
  // Uses the state read before connect was called, so the call that starts the connection shows
  // this text too.
  if (!connected) np_set_status(m, "Connecting to lobby server\xE2\x80\xA6");
}

void np_refresh_lobby_list(LauncherModel* m) {
  if (!m) return;
  np_connect_and_list(m);
  // The selection is a row index, and after a refresh the same index may stand for another lobby.
  m->np.selected_row = -1;
}

// Rebuilds the list of own addresses, then keeps the preferred one if it is still there. If the
// callback yields A, an empty text, A and B, the list becomes A, B.
void np_refresh_host_ip(LauncherModel* m) {
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  if (!cb) return;
  LauncherNetplayUi& np = m->np;
  np.address_count = 0;
  if (cb->host_address_get) {
    for (int i = 0; i < 8; ++i) {
      BrenmarkLauncherCNetplayAddress a;
      std::memset(&a, 0, sizeof a);
      // The first index refused ends the list, while an empty address is only passed over. The
      // loop stores at most eight entries.
      if (!cb->host_address_get(cb->user_data, i, &a)) break;
      np_end_texts(&a);
      if (!a.address[0]) continue;
      bool seen = false;
      for (int j = 0; j < np.address_count; ++j) seen = seen || std::strcmp(np.addresses[j].address, a.address) == 0;
      if (!seen) np.addresses[np.address_count++] = a;
    }
  }
  if (np.address_count == 0 && cb->local_address) {
    char one[64] = {};
    // The comma expression ends the text before its first byte is tested, and it runs only if the
    // callback succeeded.
    if (cb->local_address(cb->user_data, one, static_cast<int>(sizeof one)) && (np_end_text(one, sizeof one), one[0])) {
      BrenmarkLauncherCNetplayAddress& a = np.addresses[np.address_count++];
      std::memset(&a, 0, sizeof a);
      set_text(a.address, sizeof a.address, one);
      set_text(a.label, sizeof a.label, "Local network");
    }
  }
  if (np.address_count == 0) {
    // The preferred address is left alone here, so the choice comes back once addresses are found
    // again.
    set_text(np.host_address, sizeof np.host_address, "Unavailable");
    return;
  }
  // Without a preference the address shown last is looked for. If neither is in the list, pick
  // stays 0, and the first address also becomes the new preference below.
  const char* want = np.preferred_address[0] ? np.preferred_address : np.host_address;
  int pick = 0;
  for (int i = 0; i < np.address_count; ++i) {
    if (std::strcmp(np.addresses[i].address, want) == 0) {
      pick = i;
      break;
    }
  }
  set_text(np.host_address, sizeof np.host_address, np.addresses[pick].address);
  set_text(np.preferred_address, sizeof np.preferred_address, np.addresses[pick].address);
}

// Here in_lobby is set only for an address that starts with "lan:". The endpoint is what follows
// those four characters, so "lan:host:7778" is stored as "host:7778"; any other address clears it.
void np_note_joined_address(LauncherModel* m, const char* address) {
  LauncherNetplayUi& np = m->np;
  if (std::strncmp(address, "lan:", 4) == 0) {
    np.in_lobby = true;
    set_text(np.lan_endpoint, sizeof np.lan_endpoint, address + 4);
  } else {
    np.in_lobby = false;
    np.lan_endpoint[0] = '\0';
  }
}

void np_join_selected(LauncherModel* m) {
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  if (!cb) return;
  LauncherNetplayUi& np = m->np;
  if (np.selected_row < 0) {
    np_set_status(m, "Select a lobby from the server list.");
    return;
  }
  BrenmarkLauncherCNetplayLobby rec;
  std::memset(&rec, 0, sizeof rec);
  // The record is fetched at the moment of joining, because the row may have vanished from the
  // list since it was selected.
  if (!cb->lobby_get || !cb->lobby_get(cb->user_data, np.selected_row, &rec)) {
    np_set_status(m, "Selected lobby is no longer available.");
    return;
  }
  np_end_texts(&rec);
  // A locked lobby is not joined here: the old password is wiped and the dialog opened, before a
  // port is looked for.
  if (rec.locked) {
    np.join_password[0] = '\0';
    np.join_dialog_open = true;
    return;
  }
  if (!cb->join) return;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    np_set_status(m, "No free UDP port near 7778. Try again.");
    return;
  }
  const int r = cb->join(cb->user_data, &rec, "", bind);
  // -3 has a message of its own; any other value except 0 is a general failure. In both cases the
  // joined address and the seat count stay as they were.
  if (r == -3) {
    np_set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    return;
  }
  if (r != 0) {
    np_set_status(m, "Could not join lobby.");
    return;
  }
  np_note_joined_address(m, rec.address);
  // A maximum of 0 or 1 is not taken as a seat count. The setting is used instead: no player count
  // gives 2 seats, and 12 gives 8.
  np.room_seats = rec.max_players > 1 ? rec.max_players : seats_from_setting(m);
}

// Does nothing until the callback delivers a record marked valid. The lobby's mods are then
// committed first, and if that fails the function returns without storing the request or setting a
// result.
void np_try_launch(LauncherModel* m) {
  const BrenmarkLauncherCNetplayCallbacks* cb = np_table(m);
  if (!cb || !cb->take_launch) return;
  BrenmarkLauncherCNetplayLaunch launch;
  std::memset(&launch, 0, sizeof launch);
  if (!cb->take_launch(cb->user_data, &launch) || launch.valid == 0) return;
  const BrenmarkLauncherCModProvider* mp = m->mod_provider;
  if (mp && mp->commit_netplay && !mp->commit_netplay(mp->user_data, launcher_model_rom_path(m))) {
    // The provider's own message is preferred, but it may be null or empty, so both status texts
    // have a fallback.
    const char* err = mp->error ? mp->error(mp->user_data) : nullptr;
    set_text(m->mod_status, sizeof m->mod_status, err && err[0] ? err : "The mod operation failed.");
    char status[160];
    std::snprintf(status, sizeof status, "Cannot start: %s",
                  err && err[0] ? err : "this lobby's mods could not be applied on this machine.");
    np_set_status(m, status);
    return;
  }
  m->np.launch = launch;
  static_assert(sizeof launch == sizeof m->settings.netplay_request, "launch record is the netplay request");
  // A raw byte copy into the settings; the assertion above stops the build if the two sizes ever
  // differ.
  std::memcpy(m->settings.netplay_request, &launch, sizeof launch);
  if (cb->clear_launch_pending) cb->clear_launch_pending(cb->user_data);
  // Set last, once the request is complete, because a result makes the main loop end.
  m->result = LAUNCHER_RESULT_PLAY;
}

// Turns a pending error code into something visible. Rejected names reopen the dialog where they
// were typed, with the message beside the field; other codes go to the status text.
void np_ingest_last_error(LauncherModel* m, const BrenmarkLauncherCNetplayCallbacks* cb) {
  if (!m || !cb || !cb->last_error) return;
  const char* code = cb->last_error(cb->user_data);
  if (!code || !code[0]) return;
  LauncherNetplayUi& np = m->np;
  if (std::strcmp(code, "name_rejected") == 0) {
    set_text(np.name_error, sizeof np.name_error, "That name can't be used. Please pick another one.");
    // Emptying the name also keeps np_connect_and_list from sending the refused one again.
    m->settings.player_name[0] = '\0';
    np.name_dialog_open = true;
    np.name_prompt_shown = true;
  } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
    set_text(np.lobby_name_error, sizeof np.lobby_name_error,
             "That lobby name can't be used. Please rename the lobby.");
    np.host_dialog_open = true;
  } else {
    const char* text = nullptr;
    for (const ErrorText& e : kErrors) {
      if (std::strcmp(code, e.code) == 0) text = e.status;
    }
    if (text) {
      np_set_status(m, text);
    } else {
      char status[160];
      std::snprintf(status, sizeof status, "Lobby error: %s", code);
      np_set_status(m, status);
    }
  }
  // Clearing comes last because code is still read above. Without it the same error would be taken
  // up again on the next call, reopening the dialog.
  if (cb->clear_error) cb->clear_error(cb->user_data);
}

// Draws a flag or, failing that, the letters in brackets, and stays on the line so that the next
// item follows. Only the first two characters count, in either case; if they are not both letters
// A to Z, nothing is drawn and the cursor does not move.
void np_draw_country_flag(const LauncherTheme& t, const char* code) {
  if (!code || !code[0] || !code[1]) return;
  const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
  const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])));
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  const char* backend = brenmark_emoji_backend_name();
  const bool colour = brenmark_emoji_backend_available() && backend && std::strcmp(backend, "directwrite") != 0;
  // For "de" the last bytes of the two symbols are A6 + 3 = A9 and A6 + 4 = AA. Z gives BF, the
  // highest valid UTF-8 continuation byte, so the letter check above keeps the sequence well
  // formed.
  if (brenmark_emoji_flags_has(a, b) || colour) {
    // Regional indicators U+1F1E6 + letter: F0 9F 87 A6..BF.
    const char seq[9] = {'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (a - 'A')),
                         '\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (b - 'A')), '\0'};
    char shown[32];
    emoji_display(seq, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::TextColored(lng_col(t.text_muted), "[%c%c]", a, b);
  }
  ImGui::SameLine(0.0f, 6.0f);
}
