// A lobby client for tests: every slot of the callback table answers from
// the fields below, and every call that asks the client to act (not the
// per-frame queries) is logged as one line, e.g. "join lan:10.0.0.2:7777
// pw=abc bind=0.0.0.0:7778". Slots can be emptied one by one.
#ifndef PSX_TESTS_SUPPORT_FAKE_LOBBY_H
#define PSX_TESTS_SUPPORT_FAKE_LOBBY_H

#include <functional>
#include <string>
#include <vector>

#include "launcher/lobby_client.h"

namespace psx_test {

class FakeLobbyClient {
 public:
  FakeLobbyClient();
  FakeLobbyClient(const FakeLobbyClient&) = delete;
  FakeLobbyClient& operator=(const FakeLobbyClient&) = delete;

  // Empties slot k (1..96) of the table.
  void drop(int k);
  // Lines logged so far that start with prefix.
  int count(const std::string& prefix) const;
  bool logged(const std::string& line) const;
  void log(const std::string& line);

  BrenmarkLauncherCNetplayCallbacks table;
  std::vector<std::string> calls;
  std::function<void(const std::string&)> on_call;  // also told each line

  // Server and list.
  std::string server_address;
  bool connected = false;
  bool connecting = false;
  bool connect_connects = false;  // connect() sets connected
  std::vector<BrenmarkLauncherCNetplayLobby> lobbies;
  std::vector<BrenmarkLauncherCNetplayOnlinePlayer> online;
  std::vector<BrenmarkLauncherCNetplayChatLine> server_chat;
  int server_chat_result = 0;
  std::vector<BrenmarkLauncherCNetplayAddress> host_addresses;
  bool local_address_ok = false;
  std::string local_address;
  bool public_address_ok = false;
  std::string public_address;
  std::vector<std::string> refused_names;
  std::string last_error;  // cleared by clear_error

  // Hosting and joining.
  int create_result = 0;
  std::string create_rewrite;  // endpoint text the client writes back on success
  int join_result = 0;
  bool join_enters_room = true;
  int psx_link = 0;
  int lobby_kind = 0;
  int allow_spectators = 0;

  // The room.
  bool in_room = false;
  bool is_host = false;
  int is_host_asked = 0;
  int max_players = 0;
  std::vector<BrenmarkLauncherCNetplayMember> members;
  int spectators_allowed = 0;
  int max_spectators = 0;
  int spectator_base = 0;
  int host_may_spectate = 0;
  int move_result = 0;
  int seat_move_result = 0;
  int swap_result = 0;
  int swap_outgoing = 0;
  bool swap_incoming = false;
  std::string swap_name;
  int swap_from = -1;
  int guest_memcards = 1;
  std::vector<BrenmarkLauncherCNetplayChatLine> chat;
  int chat_result = 0;
  int input_delay = 4;
  int input_prediction = 8;
  int rollback = 1;
  int multitap_analog = 0;
  int start_result = 0;

  // Mods of the room.
  std::vector<BrenmarkLauncherCNetplayModPlanEntry> plan;
  int missing = 0;
  int download_progress = -1;
  int download_supported = 1;
  int download_result = 0;
  std::string transfer_error;

  // A started match.
  bool launch_pending = false;
  int take_result = 1;
  BrenmarkLauncherCNetplayLaunch launch{};
};

// Records with their texts set.
BrenmarkLauncherCNetplayLobby fake_lobby(const char* address, const char* name, int players, int max_players,
                                         int locked = 0, int latency_ms = 20, int kind = 0, const char* country = "");
BrenmarkLauncherCNetplayMember fake_member(int wire_slot, const char* name, bool is_local = false,
                                           bool is_host = false, bool is_spectator = false);
BrenmarkLauncherCNetplayOnlinePlayer fake_online(const char* name, const char* country = "", bool is_local = false);
BrenmarkLauncherCNetplayChatLine fake_chat(const char* sender, const char* text, uint32_t stamp);

}  // namespace psx_test

#endif
