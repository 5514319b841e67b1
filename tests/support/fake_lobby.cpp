/*
 * Stands in for a lobby connection by filling a C callback table with lambdas that find their
 * object through the user pointer. Queries answer from public fields that a test sets beforehand.
 * Calls that act first add a line through log(), which may run the test's hook, and then return a
 * preset result. Some of them also change a field, so that creating a room, asking whether one is
 * in it and leaving it play out in sequence; others leave no trace but the line. The free
 * functions at the end build zeroed records for the lists behind the queries.
 */
#include "support/fake_lobby.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace psx_test {

namespace {

// The table holds plain C function pointers, so the lambdas cannot capture anything. Each gets the
// object back from u, which must be the table's user_data.
FakeLobbyClient* F(void* u) { return static_cast<FakeLobbyClient*>(u); }

// Text that does not fit is cut and still terminated: size 4 and "abcdef" leave "abc". Going
// through "%s" keeps percent signs in the text from being read as formats.
void put(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

template <typename R>
int get_at(const std::vector<R>& list, int i, R* out) {
  // An index outside the list, negative ones included, returns 0 and leaves *out untouched. The
  // bound is cast to int so that a negative i is not turned into a huge unsigned number.
  if (i < 0 || i >= static_cast<int>(list.size())) return 0;
  *out = list[static_cast<size_t>(i)];
  return 1;
}

}  // namespace

// Zeroing comes first, so a slot that gets no lambda below stays null. The table keeps a pointer
// to this object, so it must not be used after the object is gone.
FakeLobbyClient::FakeLobbyClient() {
  std::memset(&table, 0, sizeof table);
  BrenmarkLauncherCNetplayCallbacks& t = table;
  t.user_data = this;
  // The pointer leads into the field itself and holds only until a test changes or destroys that
  // string.
  t.lobby_server_address = [](void* u) { return F(u)->server_address.c_str(); };
  t.set_lobby_server_address = [](void* u, const char* a) { F(u)->log(std::string("server ") + a); };
  t.connect = [](void* u) {
    F(u)->log("connect");
    if (F(u)->connect_connects) F(u)->connected = true;
  };
  t.connected = [](void* u) { return F(u)->connected ? 1 : 0; };
  t.poll = [](void*) {};
  t.set_display_name = [](void* u, const char* n) { F(u)->log(std::string("name ") + n); };
  t.request_list = [](void* u) { F(u)->log("list"); };
  t.lobby_count = [](void* u) { return static_cast<int>(F(u)->lobbies.size()); };
  t.lobby_get = [](void* u, int i, BrenmarkLauncherCNetplayLobby* out) { return get_at(F(u)->lobbies, i, out); };
  // The text is copied out even when the result is 0, so a caller that ignores the result sees
  // whatever the test put in the field.
  t.local_address = [](void* u, char* out, int cap) {
    put(out, static_cast<size_t>(cap), F(u)->local_address);
    return F(u)->local_address_ok ? 1 : 0;
  };
  t.public_address = [](void* u, char* out, int cap) {
    F(u)->log("public address");
    put(out, static_cast<size_t>(cap), F(u)->public_address);
    return F(u)->public_address_ok ? 1 : 0;
  };
  // endpoint is both input and output. The line is logged before any rewrite and so shows what the
  // caller passed in.
  t.create_lobby = [](void* u, const char* name, char* endpoint, const char* pw, const BrenmarkLauncherCSettings*,
                      int lan_only, int max_players) {
    FakeLobbyClient* f = F(u);
    f->log(std::string("create ") + name + " " + endpoint + " pw=" + pw + " lan=" + std::to_string(lan_only) +
           " max=" + std::to_string(max_players));
    // Only a successful create writes back, and an empty create_rewrite leaves the caller's text
    // alone. The caller's buffer must hold 96 bytes.
    if (f->create_result == 0 && !f->create_rewrite.empty()) put(endpoint, 96, f->create_rewrite);
    if (f->create_result == 0) {
      f->is_host = true;
      f->in_room = true;
    }
    return f->create_result;
  };
  t.join = [](void* u, BrenmarkLauncherCNetplayLobby* lobby, const char* pw, const char* bind) {
    FakeLobbyClient* f = F(u);
    // The length is bounded because an address that fills all 96 bytes has no terminator.
    std::string address(lobby->address, strnlen(lobby->address, 96));
    f->log("join " + address + " pw=" + pw + " bind=" + bind);
    if (f->join_result == 0 && f->join_enters_room) f->in_room = true;
    return f->join_result;
  };
  // Only in_room is cleared; is_host keeps its value until the test sets it.
  t.leave = [](void* u) {
    F(u)->log("leave");
    F(u)->in_room = false;
  };
  t.in_lobby = [](void* u) { return F(u)->in_room ? 1 : 0; };
  // Queries leave no line in the log, so this one is counted in is_host_asked for tests that care
  // how often it is asked.
  t.is_host = [](void* u) {
    ++F(u)->is_host_asked;
    return F(u)->is_host ? 1 : 0;
  };
  t.member_count = [](void* u) { return static_cast<int>(F(u)->members.size()); };
  t.member_get = [](void* u, int i, BrenmarkLauncherCNetplayMember* out) { return get_at(F(u)->members, i, out); };
  // The member list is not reordered. A test that wants to see the move must change members
  // itself, for instance from on_call.
  t.move_member = [](void* u, int from, int to) {
    F(u)->log("move " + std::to_string(from) + " " + std::to_string(to));
    return F(u)->move_result;
  };
  t.set_ready = [](void* u, int r) { F(u)->log("ready " + std::to_string(r)); };
  t.request_start = [](void* u, const BrenmarkLauncherCSettings*) {
    F(u)->log("start");
    return F(u)->start_result;
  };
  t.launch_pending = [](void* u) { return F(u)->launch_pending ? 1 : 0; };
  t.clear_launch_pending = [](void* u) {
    F(u)->log("launch taken");
    F(u)->launch_pending = false;
  };
  // Taking the launch copies the record whatever take_result says and leaves launch_pending set;
  // clearing that is the separate call above.
  t.take_launch = [](void* u, BrenmarkLauncherCNetplayLaunch* out) {
    *out = F(u)->launch;
    return F(u)->take_result;
  };
  t.host_address_get = [](void* u, int i, BrenmarkLauncherCNetplayAddress* out) {
    return get_at(F(u)->host_addresses, i, out);
  };
  t.kick = [](void* u, int slot) { F(u)->log("kick " + std::to_string(slot)); };
  t.last_error = [](void* u) { return F(u)->last_error.c_str(); };
  t.clear_error = [](void* u) {
    F(u)->log("clear error");
    F(u)->last_error.clear();
  };
  t.input_delay = [](void* u) { return F(u)->input_delay; };
  // The value is logged but not stored, so input_delay keeps answering with the test's number. The
  // setters for rollback, prediction and multitap work the same way.
  t.set_input_delay = [](void* u, int d) { F(u)->log("delay " + std::to_string(d)); };
  t.max_players = [](void* u) { return F(u)->max_players; };
  t.rollback_enabled = [](void* u) { return F(u)->rollback; };
  t.set_rollback_enabled = [](void* u, int on) { F(u)->log("mode " + std::to_string(on)); };
  t.input_prediction = [](void* u) { return F(u)->input_prediction; };
  t.set_input_prediction = [](void* u, int w) { F(u)->log("window " + std::to_string(w)); };
  t.multitap_analog = [](void* u) { return F(u)->multitap_analog; };
  t.set_multitap_analog = [](void* u, int on) { F(u)->log("multitap analog " + std::to_string(on)); };
  t.connecting = [](void* u) { return F(u)->connecting ? 1 : 0; };
  t.mod_download_cancel = [](void* u) { F(u)->log("download cancel"); };
  t.mod_download_progress = [](void* u) { return F(u)->download_progress; };
  t.mod_transfer_error = [](void* u, char* out, int cap) {
    put(out, static_cast<size_t>(cap), F(u)->transfer_error);
    return F(u)->transfer_error.empty() ? 0 : 1;
  };
  t.psx_link_available = [](void* u) { return F(u)->psx_link; };
  t.lobby_kind = [](void* u) { return F(u)->lobby_kind; };
  // Unlike the delay setter, this one stores the value, so a following lobby_kind query returns k.
  t.set_lobby_kind = [](void* u, int k) {
    F(u)->log("kind " + std::to_string(k));
    F(u)->lobby_kind = k;
  };
  t.mods_changed = [](void* u) { F(u)->log("mods changed"); };
  t.mod_plan_count = [](void* u) { return static_cast<int>(F(u)->plan.size()); };
  t.mod_plan_get = [](void* u, int i, BrenmarkLauncherCNetplayModPlanEntry* out) { return get_at(F(u)->plan, i, out); };
  t.mod_missing_count = [](void* u) { return F(u)->missing; };
  t.mod_download_all = [](void* u) {
    F(u)->log("download all");
    return F(u)->download_result;
  };
  t.mod_download_supported = [](void* u) { return F(u)->download_supported; };
  t.mod_download = [](void* u, int i) {
    F(u)->log("download " + std::to_string(i));
    return F(u)->download_result;
  };
  t.mod_download_state = [](void*, int) { return -1; };
  t.seat_move_self = [](void* u, int slot) {
    F(u)->log("seat " + std::to_string(slot));
    return F(u)->seat_move_result;
  };
  t.seat_swap_request = [](void* u, int slot) {
    F(u)->log("swap ask " + std::to_string(slot));
    return F(u)->swap_result;
  };
  // Name and slot are written only while a request waits. With swap_incoming false the result is 0
  // and both outputs keep their old contents.
  t.seat_swap_incoming = [](void* u, char* name, int cap, int* from) {
    FakeLobbyClient* f = F(u);
    if (!f->swap_incoming) return 0;
    put(name, static_cast<size_t>(cap), f->swap_name);
    *from = f->swap_from;
    return 1;
  };
  // Either answer ends the request; accept shows only in the logged line, and no seats change.
  t.seat_swap_respond = [](void* u, int accept) {
    F(u)->log("swap answer " + std::to_string(accept));
    F(u)->swap_incoming = false;
  };
  t.seat_swap_outgoing = [](void* u) { return F(u)->swap_outgoing; };
  t.seat_swap_clear = [](void* u) {
    F(u)->log("swap clear");
    F(u)->swap_outgoing = 0;
  };
  t.allow_spectators_preference = [](void* u) { return F(u)->allow_spectators; };
  t.set_allow_spectators = [](void* u, int on) {
    F(u)->log("spectators " + std::to_string(on));
    F(u)->allow_spectators = on;
  };
  t.spectators_allowed = [](void* u) { return F(u)->spectators_allowed; };
  t.max_spectators = [](void* u) { return F(u)->max_spectators; };
  t.spectator_slot = [](void* u, int) { return F(u)->spectator_base; };
  // An offer of -1 leaves no line, so tests that count "memcard offer" lines do not see those
  // calls.
  t.set_memcard_offer = [](void* u, int has, int offer) {
    if (offer != -1) F(u)->log("memcard offer " + std::to_string(has) + " " + std::to_string(offer));
  };
  t.guest_memcards_allowed = [](void* u) { return F(u)->guest_memcards; };
  t.set_guest_memcards_allowed = [](void* u, int on) { F(u)->log("guest memcards " + std::to_string(on)); };
  t.chat_send = [](void* u, const char* text) {
    F(u)->log(std::string("chat ") + text);
    return F(u)->chat_result;
  };
  t.chat_count = [](void* u) { return static_cast<int>(F(u)->chat.size()); };
  t.chat_get = [](void* u, int i, BrenmarkLauncherCNetplayChatLine* out) { return get_at(F(u)->chat, i, out); };
  t.host_may_spectate = [](void* u) { return F(u)->host_may_spectate; };
  t.online_count = [](void* u) { return static_cast<int>(F(u)->online.size()); };
  t.online_get = [](void* u, int i, BrenmarkLauncherCNetplayOnlinePlayer* out) { return get_at(F(u)->online, i, out); };
  t.server_chat_send = [](void* u, const char* text) {
    F(u)->log(std::string("server chat ") + text);
    return F(u)->server_chat_result;
  };
  t.server_chat_count = [](void* u) { return static_cast<int>(F(u)->server_chat.size()); };
  t.server_chat_get = [](void* u, int i, BrenmarkLauncherCNetplayChatLine* out) {
    return get_at(F(u)->server_chat, i, out);
  };
  // The comparison is exact, including case and spaces: with "Bob" in refused_names, "bob" gets 0.
  t.name_refused = [](void* u, const char* text) {
    FakeLobbyClient* f = F(u);
    f->log(std::string("check name ") + text);
    return std::find(f->refused_names.begin(), f->refused_names.end(), text) != f->refused_names.end() ? 1 : 0;
  };
}

// The table is treated as a row of pointer-sized words, so k follows the order of the struct's
// members and works only while each has the size of a pointer. Out-of-range numbers, 0 included,
// change nothing. If the table grows, the limit of 96 must grow with it.
void FakeLobbyClient::drop(int k) {
  if (k < 1 || k > 96) return;
  void** words = reinterpret_cast<void**>(&table);
  words[k] = nullptr;
}

// Prefixes can overlap: "server " counts both address changes and "server chat" lines, and
// "download " also counts "download all" and "download cancel". An empty prefix counts every line.
int FakeLobbyClient::count(const std::string& prefix) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

// The whole line must match: after "kick 2", asking for "kick" gives false.
bool FakeLobbyClient::logged(const std::string& line) const {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// The line is stored before the hook runs, so the hook already finds it in calls. The callbacks
// log before they read their result fields, so a hook can still change the answer of the call in
// progress, such as start_result during "start".
void FakeLobbyClient::log(const std::string& line) {
  calls.push_back(line);
  if (on_call) on_call(line);
}

// Members without a parameter stay zero from the memset, and texts longer than their array are cut
// by put().
BrenmarkLauncherCNetplayLobby fake_lobby(const char* address, const char* name, int players, int max_players,
                                         int locked, int latency_ms, int kind, const char* country) {
  BrenmarkLauncherCNetplayLobby r;
  std::memset(&r, 0, sizeof r);
  put(r.address, sizeof r.address, address);
  put(r.name, sizeof r.name, name);
  put(r.country, sizeof r.country, country);
  r.players = players;
  r.max_players = max_players;
  r.locked = locked;
  r.latency_ms = latency_ms;
  r.kind = kind;
  return r;
}

BrenmarkLauncherCNetplayMember fake_member(int wire_slot, const char* name, bool is_local, bool is_host,
                                           bool is_spectator) {
  BrenmarkLauncherCNetplayMember r;
  std::memset(&r, 0, sizeof r);
  r.wire_slot = wire_slot;
  put(r.name, sizeof r.name, name);
  r.is_local = is_local;
  r.is_host = is_host;
  r.is_spectator = is_spectator;
  // Every member gets the same nonzero latency; a test that needs another value changes the
  // returned record.
  r.latency_ms = 40;
  return r;
}

BrenmarkLauncherCNetplayOnlinePlayer fake_online(const char* name, const char* country, bool is_local) {
  BrenmarkLauncherCNetplayOnlinePlayer r;
  std::memset(&r, 0, sizeof r);
  put(r.name, sizeof r.name, name);
  put(r.country, sizeof r.country, country);
  r.is_local = is_local;
  return r;
}

// The stamp is stored as given, so a test decides the order or age of its lines itself.
BrenmarkLauncherCNetplayChatLine fake_chat(const char* sender, const char* text, uint32_t stamp) {
  BrenmarkLauncherCNetplayChatLine r;
  std::memset(&r, 0, sizeof r);
  put(r.sender, sizeof r.sender, sender);
  put(r.text, sizeof r.text, text);
  r.stamp = stamp;
  return r;
}

}  // namespace psx_test
