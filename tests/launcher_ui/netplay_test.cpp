// The netplay screens in headless frames over the shared fake lobby client:
// the lobby operations, the room snapshot and move rules (also dragged with
// the mouse), the lobby browser's layout and texts, the chat panel and the
// "Host Lobby" dialog's port paths against UDP ports this test holds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <imgui_internal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/footer.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/lobby_ops.h"
#include "launcher/ui/lobby_room_dialogs.h"
#include "launcher/ui/netplay_views.h"
#include "launcher/ui/ui_assets.h"
#include "mods/mod_provider.h"
#include "support/fake_lobby.h"
#include "support/test_support.h"

namespace {

using psx_test::fake_chat;
using psx_test::fake_lobby;
using psx_test::fake_member;
using psx_test::fake_online;

// Occupies a range of UDP ports on the loopback address by keeping one bound socket open for each.
// The ports stay taken for as long as the object lives, so a test can make a port search meet
// ports in use and go on to the next one or give up.
class HeldPorts {
 public:
  // Closing the sockets frees the ports at the end of the scope, which lets the next case of a
  // table start with them free again.
  ~HeldPorts() {
    for (int fd : fds_) close(fd);
  }
  // Both ends of the range are included. It stops at the first port it cannot bind and returns
  // false; ports bound before that stay held until destruction. Calls add up, so JoinSelected can
  // hold 7778 to 7779 first and 7780 to 7809 later on the same object.
  bool hold(int first, int last) {
    for (int p = first; p <= last; ++p) {
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a;
      std::memset(&a, 0, sizeof a);
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(p));
      // The descriptor is tested first so that bind never gets a negative one. A socket that fails
      // to bind is not in the list yet, so it must be closed here or it would leak.
      if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return false;
      }
      fds_.push_back(fd);
    }
    return true;
  }

 private:
  std::vector<int> fds_;
};

// Fixture shared by the tests below: a headless ImGui context, the fake lobby client, and a
// launcher model over them. A test first changes config, settings or the fake, then calls init(),
// then calls the lobby operations or draws a screen, and checks the model, the fake's log of calls
// or the drawn text.
struct Netplay : ::testing::Test {
  Netplay() : ui(1100.0f, 880.0f) {
    // Both are plain C structs, so whatever the tests do not set reads as zero or null.
    std::memset(&config, 0, sizeof config);
    std::memset(&settings, 0, sizeof settings);
    config.title = "Demo";
    config.console_name = "PLAYSTATION";
    config.console_id = "psx";
    config.media_noun = "Disc";
    config.netplay_enabled = 1;
    // The model reaches the fake through this pointer, so a field changed in lobby during a test
    // shows up at the next call, with no new init().
    config.netplay_callbacks = &lobby.table;
    config.player_count = 2;
    std::snprintf(settings.player_name, sizeof settings.player_name, "%s", "Ann");
    g_th = launcher_theme_for_console("psx");
    launcher_build_style(*g_th);
    // The views and the swap window keep state outside the model that would outlive a fixture.
    // Without these resets the outcome of a test would depend on which one ran before it; a
    // decline time left in the future, for instance, would refuse another test's swap request.
    netplay_views_reset_for_tests();
    s_swap_decline_until = 0.0;
    // The screens read and write the network settings under the working
    // folder.
    if (getcwd(old_cwd, sizeof old_cwd) == nullptr || chdir(work.path().c_str()) != 0) ADD_FAILURE() << "no cwd";
  }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time work goes away.
  ~Netplay() override {
    if (chdir(old_cwd) != 0) ADD_FAILURE() << "cwd not restored";
  }
  // Kept apart from the constructor so that a test can still alter what the model starts from: one
  // turns netplay off first, another empties the player name.
  void init() {
    launcher_model_init(&model, &settings, &config, nullptr);
    // A disc fit for netplay.
    model.game_selected = true;
    model.disc_verdict = 1;
    model.disc_tracks_ok = true;
    std::snprintf(model.disc_identity, sizeof model.disc_identity, "%s", "id");
  }
  // Draws one frame and returns its text. ImGui logs the frame to the clipboard, and the clipboard
  // function is replaced by one that appends to a string. That string is static because a lambda
  // passed as a plain function pointer cannot capture; it is cleared on entry, so only the latest
  // frame is returned.
  std::string shown(const std::function<void()>& body) {
    static std::string text;
    text.clear();
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* t) { text += t; };
    ui.frame([&] {
      ImGui::LogToClipboard();
      body();
      // Finishing the log is what hands the collected text to the clipboard function, so it has to
      // happen before the result is read.
      if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    });
    return text;
  }
  // Returns the first window whose name contains the part. ImGui builds a child window's name from
  // its parent's name, its own and an ID, so a piece such as "/lobby_seats_" is enough to find it.
  // Windows stay in this list after they stop being drawn, so a match does not prove that the
  // window is visible now.
  static ImGuiWindow* window_named(const char* part) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (std::strstr(w->Name, part)) return w;
    }
    return nullptr;
  }
  // Presses the button `label` of the window whose name holds `window`,
  // under the given string ID scopes.
  void press(const char* window, std::initializer_list<const char*> scopes, const char* label,
             const std::function<void()>& body) {
    // The window must have been drawn once before its ID can be looked up.
    ui.frame(body);
    ImGuiWindow* w = window_named(window);
    ASSERT_NE(w, nullptr) << window;
    // Rebuilds the button's ID the way ImGui does: each string is hashed with the ID of the
    // enclosing scope as seed, starting from the window. For the chat panel that is the window,
    // then "lobby_chat", then "Send". A missing or misordered scope gives an ID that no item has,
    // and nothing is pressed.
    ImGuiID id = w->ID;
    for (const char* s : scopes) id = ImHashStr(s, 0, id);
    id = ImHashStr(label, 0, id);
    ui.frame([&] {
      ImGui::ActivateItem(id);
      body();
    });
    // ImGui takes up a requested activation when a later frame begins, so the press happens after
    // the frame that asked for it. The further frame lets the screen react, for example by closing
    // a dialog.
    ui.frame(body);
    ui.frame(body);
  }
  // Left and right window padding together. Tests add it to the display width so that the number
  // they pass is the width of the content, which is what the layout limits of 880 and 920 are
  // measured in.
  float content_pad() const { return ImGui::GetStyle().WindowPadding.x * 2.0f; }

  // Declared first and therefore destroyed last, after everything that may still use files in the
  // folder.
  psx_test::TempDir work;
  char old_cwd[4096] = {};
  HeadlessImGui ui;
  psx_test::FakeLobbyClient lobby;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

bool has(const std::string& text, const std::string& want) { return text.find(want) != std::string::npos; }

// ---- lobby operations ----

TEST_F(Netplay, NothingIsCalledWithoutNetplay) {
  config.netplay_enabled = 0;
  init();
  model.np.selected_row = 3;
  np_refresh_lobby_list(&model);
  EXPECT_EQ(model.np.selected_row, -1) << "the row is reset even without netplay";
  np_connect_and_list(&model);
  np_refresh_host_ip(&model);
  np_join_selected(&model);
  np_try_launch(&model);
  ui.frame([&] { draw_netplay(&model, *g_th); });
  EXPECT_TRUE(lobby.calls.empty());
  EXPECT_EQ(model.result, 0);
  // There is nothing to check afterwards: the call passes if it returns with a null model.
  np_refresh_lobby_list(nullptr);
}

TEST_F(Netplay, ConnectAndList) {
  init();
  np_refresh_lobby_list(&model);
  // While unconnected, a refresh sends the player name, then connects, then asks for the list.
  // Once connected is set, the second half expects the same order without the connect and with no
  // status text.
  EXPECT_EQ(lobby.calls, (std::vector<std::string>{"name Ann", "connect", "list"}));
  EXPECT_STREQ(model.np.status, "Connecting to lobby server\xE2\x80\xA6");
  EXPECT_TRUE(model.np.list_requested);
  lobby.calls.clear();
  lobby.connected = true;
  model.np.status[0] = '\0';
  np_connect_and_list(&model);
  EXPECT_EQ(lobby.calls, (std::vector<std::string>{"name Ann", "list"}));
  EXPECT_STREQ(model.np.status, "");
}

TEST_F(Netplay, HostAddresses) {
  init();
  auto address = [](const char* a, const char* label) {
    BrenmarkLauncherCNetplayAddress r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.address, sizeof r.address, "%s", a);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    return r;
  };
  lobby.host_addresses = {address("10.0.0.2", "Wi-Fi"), address("10.0.0.2", "again"), address("", "empty"),
                          address("192.168.1.5", "Ethernet")};
  // The label has no terminator, so copying it must stop at the field's size. The length of 63
  // expected below shows that the copy is cut and terminated.
  std::memset(lobby.host_addresses[3].label, 'x', sizeof lobby.host_addresses[3].label);  // no NUL
  std::snprintf(model.np.preferred_address, sizeof model.np.preferred_address, "%s", "192.168.1.5");
  np_refresh_host_ip(&model);
  ASSERT_EQ(model.np.address_count, 2);
  EXPECT_STREQ(model.np.addresses[0].address, "10.0.0.2");
  EXPECT_EQ(std::strlen(model.np.addresses[1].label), 63u);
  EXPECT_STREQ(model.np.host_address, "192.168.1.5");

  std::snprintf(model.np.preferred_address, sizeof model.np.preferred_address, "%s", "172.16.0.1");
  np_refresh_host_ip(&model);
  EXPECT_STREQ(model.np.host_address, "10.0.0.2") << "a preferred address no longer listed";
  EXPECT_STREQ(model.np.preferred_address, "10.0.0.2");

  // With an empty list the client's single local address is used instead, under a fixed label.
  lobby.host_addresses.clear();
  lobby.local_address_ok = true;
  lobby.local_address = "10.9.9.9";
  np_refresh_host_ip(&model);
  ASSERT_EQ(model.np.address_count, 1);
  EXPECT_STREQ(model.np.addresses[0].label, "Local network");
  EXPECT_STREQ(model.np.host_address, "10.9.9.9");

  // With slot 11 of the callback table gone and the list still empty, no address can be had.
  // Unlike the unlisted preference above, this must not overwrite the stored preference, so it can
  // apply again when addresses return.
  lobby.drop(11);
  np_refresh_host_ip(&model);
  EXPECT_EQ(model.np.address_count, 0);
  EXPECT_STREQ(model.np.host_address, "Unavailable");
  EXPECT_STREQ(model.np.preferred_address, "10.9.9.9") << "the preferred address stays";
}

TEST_F(Netplay, JoinSelected) {
  HeldPorts held;  // the guest binds the first free port from 7778
  // Holding the first two ports makes every join below bind 7780, which shows that the port is
  // searched for and not simply taken as 7778.
  ASSERT_TRUE(held.hold(7778, 7779));
  init();
  struct Case {
    const char* what;
    const char* address;
    int max_players, player_count, locked, result;
    bool in_lan;
    const char* endpoint;
    int seats;
    const char* status;
  } cases[] = {
      {"lan", "lan:192.168.1.5:7777", 4, 2, 0, 0, true, "192.168.1.5:7777", 4, ""},
      {"online", "qern:abc", 3, 2, 0, 0, false, "", 3, ""},
      {"seats from a setting of 12", "x", 0, 12, 0, 0, false, "", 8, ""},
      {"seats from a setting of 1", "x", 1, 1, 0, 0, false, "", 2, ""},
      {"no lobby there", "lan:1.2.3.4:1", 4, 2, 0, -3, false, "",
       6, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."},
      {"refused", "x", 4, 2, 0, -2, false, "", 6, "Could not join lobby."},
  };
  // Each case joins row 0 of a list with one lobby. A LAN join that succeeds enters the room at
  // once and keeps the address without its "lan:" prefix; an online join that succeeds leaves
  // in_lobby false.
  for (const Case& c : cases) {
    model.np.in_lobby = false;
    model.np.lan_endpoint[0] = '\0';
    // Six is a marker: a refused join must leave it, while a successful one replaces it with the
    // lobby's seats. A lobby that states 0 seats takes the player count setting, kept within 2 to
    // 8, so 12 becomes 8.
    model.np.room_seats = 6;
    model.np.status[0] = '\0';
    model.player_count = c.player_count;
    lobby.lobbies = {fake_lobby(c.address, "L", 1, c.max_players, c.locked)};
    lobby.join_result = c.result;
    lobby.calls.clear();
    model.np.selected_row = 0;
    np_join_selected(&model);
    EXPECT_EQ(lobby.calls, (std::vector<std::string>{std::string("join ") + c.address + " pw= bind=0.0.0.0:7780"}))
        << c.what;
    EXPECT_EQ(model.np.in_lobby, c.in_lan) << c.what;
    EXPECT_STREQ(model.np.lan_endpoint, c.endpoint) << c.what;
    EXPECT_EQ(model.np.room_seats, c.seats) << c.what;
    EXPECT_STREQ(model.np.status, c.status) << c.what;
  }
  lobby.calls.clear();
  // No selection and a row beyond the end of the list are told apart: -1 asks for a choice, while
  // 5 means that the chosen lobby has gone.
  model.np.selected_row = -1;
  np_join_selected(&model);
  EXPECT_STREQ(model.np.status, "Select a lobby from the server list.");
  model.np.selected_row = 5;
  np_join_selected(&model);
  EXPECT_STREQ(model.np.status, "Selected lobby is no longer available.");
  lobby.lobbies = {fake_lobby("x", "L", 1, 2, 1)};
  // A password left from an earlier dialog must not be offered to another lobby, so opening the
  // dialog empties it. No join goes out until the password has been asked for.
  std::snprintf(model.np.join_password, sizeof model.np.join_password, "%s", "old");
  model.np.selected_row = 0;
  np_join_selected(&model);
  EXPECT_TRUE(model.np.join_dialog_open) << "a locked lobby asks for its password";
  EXPECT_STREQ(model.np.join_password, "");
  EXPECT_TRUE(lobby.calls.empty());
  // Together with the two ports held above this takes 7778 to 7809, 32 ports in a row. The search
  // then gives up before the client is called at all.
  ASSERT_TRUE(held.hold(7780, 7809));
  lobby.lobbies[0].locked = 0;
  np_join_selected(&model);
  EXPECT_STREQ(model.np.status, "No free UDP port near 7778. Try again.");
  EXPECT_TRUE(lobby.calls.empty());
}

// Zero means failure. With the empty text from provider_error there is no reason to show, so the
// model falls back to its general message.
int commit_fails(void*, const char*) { return 0; }
const char* provider_error(void*) { return ""; }

TEST_F(Netplay, TakingALaunch) {
  init();
  lobby.launch_pending = true;
  lobby.launch.valid = 0;
  lobby.launch.seat = 3;
  np_try_launch(&model);
  EXPECT_EQ(model.result, 0) << "a launch record whose first word is 0";
  BrenmarkLauncherCModProvider provider;
  // Only the two callbacks needed here are set; the others stay null.
  std::memset(&provider, 0, sizeof provider);
  provider.commit_netplay = commit_fails;
  provider.error = provider_error;
  model.mod_provider = &provider;
  lobby.launch.valid = 1;
  // A byte far into the record, so that the memcmp at the end would notice a copy that stopped
  // before it.
  lobby.launch.rest[227] = 0x5A;
  np_try_launch(&model);
  EXPECT_EQ(model.result, 0);
  EXPECT_STREQ(model.np.status, "Cannot start: this lobby's mods could not be applied on this machine.");
  EXPECT_STREQ(model.mod_status, "The mod operation failed.");
  // The failed commit must not have set a result. The test does not arm the launch again, and
  // without a provider the next try goes through.
  model.mod_provider = nullptr;
  np_try_launch(&model);
  EXPECT_EQ(model.result, 1);
  EXPECT_EQ(std::memcmp(model.settings.netplay_request, &lobby.launch, sizeof lobby.launch), 0);
  EXPECT_TRUE(lobby.logged("launch taken"));
}

TEST_F(Netplay, ErrorCodes) {
  init();
  struct Case {
    const char* code;
    const char* status;
  } cases[] = {
      {"need_players", "Need two players before starting."},
      {"Need_Players", "Lobby error: Need_Players"},
      {"game_mismatch", "This lobby is for a different game."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"something_new", "Lobby error: something_new"},
  };
  // Codes are matched with their case: "need_players" has its own sentence, while "Need_Players"
  // is treated as unknown and shown as it came. A code is cleared once read, so the same error is
  // not reported again by the next call.
  for (const Case& c : cases) {
    lobby.last_error = c.code;
    lobby.calls.clear();
    np_ingest_last_error(&model, &lobby.table);
    EXPECT_STREQ(model.np.status, c.status) << c.code;
    EXPECT_EQ(lobby.calls, std::vector<std::string>{"clear error"}) << c.code;
  }
  lobby.calls.clear();
  np_ingest_last_error(&model, &lobby.table);
  EXPECT_TRUE(lobby.calls.empty()) << "no code, nothing cleared";
  // A rejected player name does more than set a status: it empties the saved name and opens the
  // name dialog with the reason. A rejected lobby name leads back to the host dialog.
  lobby.last_error = "name_rejected";
  np_ingest_last_error(&model, &lobby.table);
  EXPECT_STREQ(model.settings.player_name, "");
  EXPECT_TRUE(model.np.name_dialog_open && model.np.name_prompt_shown);
  EXPECT_STREQ(model.np.name_error, "That name can't be used. Please pick another one.");
  lobby.last_error = "lobby_name_rejected";
  np_ingest_last_error(&model, &lobby.table);
  EXPECT_TRUE(model.np.host_dialog_open);
}

// ---- the room ----

TEST_F(Netplay, SnapshotSeatsAndSpectators) {
  init();
  struct Case {
    const char* what;
    int said, remembered, player_count;
    int want_seats, want_remembered;
  } cases[] = {
      {"slot 36 says 12", 12, 3, 2, 8, 12},
      {"slot 36 says 1: remembered", 1, 3, 2, 3, 3},
      {"nothing remembered: the setting", 1, 0, 5, 5, 0},
      {"a setting of 1", 0, 0, 1, 2, 0},
      {"nothing at all", 0, 0, 0, 2, 0},
  };
  // The seat count comes from the client if it says more than 1, else from the remembered number,
  // else from the player count setting, and always ends up within 2 to 8. The remembered number is
  // stored without that limit: 12 gives 8 seats but is remembered as 12.
  for (const Case& c : cases) {
    lobby.max_players = c.said;
    model.np.room_seats = c.remembered;
    model.player_count = c.player_count;
    LobbySnapshot s;
    np_lobby_snapshot(&model, &lobby.table, &s);
    EXPECT_EQ(s.seat_count, c.want_seats) << c.what;
    EXPECT_EQ(model.np.room_seats, c.want_remembered) << c.what;
  }
  lobby.max_players = 4;
  lobby.spectators_allowed = 1;
  lobby.max_spectators = 6;
  lobby.spectator_base = 8;
  lobby.members = {fake_member(0, "Host", false, true), fake_member(1, "Bob"), fake_member(9, "Lost"),
                   fake_member(3, "Eve"), fake_member(9, "Watcher", false, false, true),
                   fake_member(20, "Far", false, false, true), fake_member(-1, "Neg")};
  // Eve is the fourth member in the list, so index 3 is her place there and not only her seat
  // number. With her ready, Bob is the one left to wait for; the host and members without a seat
  // are not named.
  lobby.members[3].ready = 1;
  LobbySnapshot s;
  np_lobby_snapshot(&model, &lobby.table, &s);
  EXPECT_EQ(s.spectator_places, 4) << "at most 4 places";
  // A spectator's place is the wire slot less the base: 9 - 8 = 1. The one in slot 20 would get
  // place 12, which lies outside the 4 places and is dropped.
  EXPECT_TRUE(s.spectator_occupied[1]);
  EXPECT_EQ(s.seated_count, 3) << "wire slot 9 seats nobody";
  EXPECT_EQ(s.not_ready_count, 1);
  EXPECT_STREQ(s.not_ready_names, "Bob");
  lobby.spectator_base = 0;
  np_lobby_snapshot(&model, &lobby.table, &s);
  EXPECT_EQ(s.spectator_places, 0) << "a base below 1 removes the table";
  // With these extremes, slot less base falls outside the range of int, where signed subtraction
  // is undefined. The member must not turn up in the first place.
  lobby.spectator_base = 0x7FFFFFFF;
  lobby.members = {fake_member(-0x7FFFFFFF - 1, "Min", false, false, true)};
  np_lobby_snapshot(&model, &lobby.table, &s);
  EXPECT_FALSE(s.spectator_occupied[0]);
  lobby.psx_link = 1;
  lobby.max_players = 3;
  np_lobby_snapshot(&model, &lobby.table, &s);
  EXPECT_FALSE(s.psx_link) << "fewer than 4 seats";
  lobby.max_players = 4;
  np_lobby_snapshot(&model, &lobby.table, &s);
  EXPECT_TRUE(s.psx_link);
}

// Drops one row onto another and checks which request goes out. The host moves members with
// "move"; a guest can only move itself, by claiming a free seat or asking for a swap when the seat
// is taken. Dropping a row onto itself does nothing.
TEST_F(Netplay, MoveRules) {
  init();
  struct Case {
    const char* what;
    bool host, local_is_source, target_taken, target_is_host, slot20, slot64, slot65, may_spectate;
    // The source is given as a wire slot, the target as a table and a row: group 0 is the seats,
    // group 1 the spectators. A spectator row is turned into a slot by adding the base, so group
    // 1, row 0 becomes slot 8 in "move 1 8".
    int from, group, row;
    std::vector<std::string> calls;
    // Seats are counted from 1 in messages, so row 2 reads as P3.
    const char* status;
  } cases[] = {
      {"onto itself", true, false, false, false, true, true, true, 0, 1, 0, 1, {}, ""},
      {"host moves a guest", true, false, false, false, true, true, true, 0, 1, 0, 2, {"move 1 2"}, ""},
      {"host moves a guest to the spectators", true, false, false, false, true, true, true, 0, 1, 1, 0,
       {"move 1 8"}, ""},
      {"host without slot 20 cannot move a guest", true, false, false, false, false, true, true, 0, 1, 0, 2, {}, ""},
      {"host moves itself to the spectators: slot 83", true, true, false, false, true, true, true, 1, 0, 1, 0,
       {"move 0 8"}, ""},
      {"host to the spectators without 83", true, true, false, false, true, true, true, 0, 0, 1, 0, {},
       "This room cannot run the match with the host in the spectator table."},
      {"guest to a free seat", false, true, false, false, true, true, true, 0, 1, 0, 2, {"seat 2"}, ""},
      {"guest to a taken seat asks", false, true, true, false, true, true, true, 0, 1, 0, 2, {"swap ask 2"}, ""},
      {"guest from spectators onto the host", false, true, true, true, true, true, true, 0, 8, 0, 0, {},
       "This room cannot run the match with the host in the spectator table."},
      {"guest from spectators onto the host, allowed", false, true, true, true, true, true, true, 1, 8, 0, 0,
       {"swap ask 0"}, ""},
      {"no slot 64", false, true, false, false, true, false, true, 0, 1, 0, 2, {},
       "Could not move to P3 (seat refused by the host)."},
      {"no slot 65 across tables", false, true, true, false, true, true, false, 0, 8, 0, 2, {}, "P3 is taken."},
      {"no slot 65 in one table", false, true, true, false, true, true, false, 0, 1, 0, 2, {}, ""},
      {"a guest moving another", false, false, false, false, true, true, true, 0, 1, 0, 2, {}, ""},
  };
  for (const Case& c : cases) {
    // A fresh client for each case, because a dropped slot and the logged calls would otherwise
    // carry over into the next one.
    psx_test::FakeLobbyClient f;
    if (!c.slot20) f.drop(20);
    if (!c.slot64) f.drop(64);
    if (!c.slot65) f.drop(65);
    f.host_may_spectate = c.may_spectate;
    LobbySnapshot s;
    std::memset(&s, 0, sizeof s);
    s.seat_count = 4;
    s.spectator_places = 2;
    s.spectator_slot_base = 8;
    s.local_is_host = c.host;
    auto seat = [&](int i, const char* name, bool local, bool is_host) {
      s.seats[i] = fake_member(i, name, local, is_host);
      s.seat_occupied[i] = true;
    };
    seat(0, "Host", c.host && c.from == 0, true);
    seat(1, "Guest", !c.host && c.local_is_source && c.from == 1, false);
    // The taken seat is 2 in the cases that aim at another guest; the cases that aim at the host
    // use row 0, which is occupied anyway.
    if (c.target_taken) seat(2, "Other", false, false);
    if (c.from == 8) {
      s.spectators[0] = fake_member(8, "Watcher", c.local_is_source, false, true);
      s.spectator_occupied[0] = true;
    }
    if (c.host && c.local_is_source && c.from == 0) s.seats[0].is_local = 1;
    if (c.target_is_host) s.seats[0].is_local = 0;
    std::memset(model.np.status, 0, sizeof model.np.status);
    np_seat_drop(&model, &f.table, s, c.from, c.group, c.row);
    std::vector<std::string> calls;
    for (const std::string& line : f.calls) calls.push_back(line);
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_STREQ(model.np.status, c.status) << c.what;
  }
}

TEST_F(Netplay, RefusedMoveNamesTheMember) {
  init();
  LobbySnapshot s;
  std::memset(&s, 0, sizeof s);
  s.seat_count = 2;
  s.local_is_host = true;
  s.seats[1] = fake_member(1, "Bob");
  s.seat_occupied[1] = true;
  // Any answer but 0 counts as a refusal here, and the message then needs the member's name from
  // the snapshot.
  lobby.move_result = 1;
  np_seat_drop(&model, &lobby.table, s, 1, 0, 0);
  EXPECT_STREQ(model.np.status, "Could not move Bob to P1.");
}

TEST_F(Netplay, DragARowWithTheMouse) {
  init();
  lobby.in_room = true;
  lobby.is_host = true;
  lobby.max_players = 4;
  lobby.members = {fake_member(0, "Ann", true, true), fake_member(1, "Bob")};
  launcher_model_set_view(&model, 7);
  auto body = [&] { draw_lobby(&model, *g_th); };
  // Two frames let the child window and the table settle before their positions are read below.
  ui.frame(body);
  ui.frame(body);
  ImGuiWindow* seats = window_named("/lobby_seats_");
  ASSERT_NE(seats, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  // Rows are 42 px tall below the header row; the grip starts each row.
  ImGuiTable* t = ImGui::TableFindByID(ImHashStr("lobby_players", 0, seats->ID));
  ASSERT_NE(t, nullptr);
  const float header_bottom = t->OuterRect.Min.y + ImGui::GetFrameHeight();
  // The middle of row r: 42 px for each row above it plus half a row. Row 1 lies 63 px below the
  // header and row 3 lies 147 px below it.
  auto row_y = [&](int r) { return header_bottom + 42.0f * static_cast<float>(r) + 21.0f; };
  const float x = t->OuterRect.Min.x + 14.0f;
  io.MousePos = ImVec2(x, row_y(1));
  // The pointer rests on the grip for one frame before the button goes down, since ImGui has to
  // see an item hovered to let it take the click.
  ui.frame(body);
  io.MouseDown[0] = true;
  ui.frame(body);
  // The way from row 1 to row 3 is 84 px, covered in eight steps of 10.5 px. ImGui starts a drag
  // only once the pointer has moved past a threshold with the button held, and the target row
  // needs frames in which it is hovered.
  for (int step = 1; step <= 8; ++step) {
    io.MousePos = ImVec2(x + 40.0f, row_y(1) + (row_y(3) - row_y(1)) * static_cast<float>(step) / 8.0f);
    ui.frame(body);
  }
  // The drop is delivered in the frame that sees the button released; row 3 is an empty seat, so
  // Bob's slot 1 goes to slot 3.
  io.MouseDown[0] = false;
  ui.frame(body);
  ui.frame(body);
  EXPECT_TRUE(lobby.logged("move 1 3")) << "calls: " << lobby.calls.size();
}

// ---- the lobby browser ----

TEST_F(Netplay, BrowserColumnsAndTexts) {
  init();
  lobby.connected = true;
  lobby.lobbies = {fake_lobby("a", "Race", 1, 4, 1, -1, 1, "us"), fake_lobby("b", "", 2, 2, 0, 35)};
  lobby.lobbies[1].spectators_allowed = 1;
  lobby.lobbies[1].max_spectators = 4;
  lobby.lobbies[1].spectators = 1;
  lobby.online = {fake_online(""), fake_online("Me", "", true)};
  launcher_model_set_view(&model, 3);
  // Draws twice at the given content width and keeps the second frame's text, as the first one
  // still works with the layout of the previous size.
  auto at = [&](float width) {
    ImGui::GetIO().DisplaySize = ImVec2(width + content_pad(), 880.0f);
    shown([&] { draw_netplay(&model, *g_th); });
    return shown([&] { draw_netplay(&model, *g_th); });
  };
  const std::string wide = at(880.0f);
  EXPECT_TRUE(has(wide, "PLAYERS ONLINE"));
  EXPECT_TRUE(has(wide, "Race  [VUZ-Azev] [locked]"));
  EXPECT_TRUE(has(wide, "Unnamed lobby"));
  EXPECT_TRUE(has(wide, "\xE2\x80\x94")) << "no latency measured";
  EXPECT_TRUE(has(wide, "35 ms"));
  EXPECT_TRUE(has(wide, "1/4"));
  EXPECT_TRUE(has(wide, "No"));
  EXPECT_TRUE(has(wide, "Player"));
  EXPECT_TRUE(has(wide, "(you)"));
  EXPECT_TRUE(has(wide, "SERVER CHAT"));
  // One pixel less than 880 is enough to remove the players' column.
  EXPECT_FALSE(has(at(879.0f), "PLAYERS ONLINE"));

  // An empty list has to explain itself by the state of the connection: still connecting, or
  // neither connected nor connecting, which reads as a failure. The server chat is not offered
  // while there is no connection.
  lobby.lobbies.clear();
  lobby.connected = false;
  lobby.connecting = true;
  model.np.list_requested = false;
  std::string text = at(900.0f);
  EXPECT_TRUE(has(text, "No lobbies yet - host one."));
  EXPECT_TRUE(has(text, "Connecting to lobby server"));
  EXPECT_FALSE(has(text, "SERVER CHAT"));
  lobby.connecting = false;
  text = at(900.0f);
  EXPECT_TRUE(has(text, "Could not reach lobby server."));
}

TEST_F(Netplay, FirstPromptForAName) {
  settings.player_name[0] = '\0';
  init();
  launcher_model_set_view(&model, 3);
  ui.frame([&] { draw_netplay(&model, *g_th); });
  EXPECT_TRUE(model.np.name_dialog_open);
  // Closes the dialog without giving a name. The next frame must not open it again, or a player
  // who declines could not use the screen.
  model.np.name_dialog_open = false;
  ui.frame([&] { draw_netplay(&model, *g_th); });
  EXPECT_FALSE(model.np.name_dialog_open) << "prompted once";
}

TEST_F(Netplay, ChatPanelSends) {
  init();
  char buffer[256];
  uint32_t stamp = 0;
  bool refocus = false;
  auto body = [&] {
    // The panel gets the client and its chat callbacks as parameters and does not look them up
    // itself, so the test can pass it the fake's directly.
    const ChatPanelIo io = {&lobby, lobby.table.chat_send, lobby.table.chat_count, lobby.table.chat_get};
    draw_chat_panel(&model, *g_th, io, "lobby_chat", "CHAT", "Say hello", "Message", "Chat is not available in this room.",
                    buffer, static_cast<int>(sizeof buffer), &stamp, &refocus);
  };
  struct Case {
    const char* typed;
    int answer;
    std::vector<std::string> calls;
    const char* after;
    const char* status;
  } cases[] = {
      {"   ", 0, {}, "   ", ""},
      {" hi  ", 0, {"chat hi"}, "", ""},
      {"hey", 1, {"chat hey"}, "hey", "Chat is not available in this room."},
  };
  // Blank text is neither sent nor cleared, and spaces around a message are trimmed. An answer of
  // 0 empties the input; another answer keeps what was typed, so it is not lost, and shows the
  // reason as status.
  for (const Case& c : cases) {
    std::snprintf(buffer, sizeof buffer, "%s", c.typed);
    lobby.chat_result = c.answer;
    lobby.calls.clear();
    model.np.status[0] = '\0';
    press("##test", {"lobby_chat"}, "Send", body);
    EXPECT_EQ(lobby.calls, c.calls) << "'" << c.typed << "'";
    EXPECT_STREQ(buffer, c.after) << "'" << c.typed << "'";
    EXPECT_STREQ(model.np.status, c.status) << "'" << c.typed << "'";
  }
  // Drawing the panel with a new line must bring the caller's stamp up to that line's 7.
  lobby.chat = {fake_chat("Bob", "hello", 7)};
  ui.frame(body);
  EXPECT_EQ(stamp, 7u);
}

TEST_F(Netplay, RoomSideBySideFrom920) {
  init();
  lobby.in_room = true;
  launcher_model_set_view(&model, 7);
  // Returns the size of the room's side panel after two frames at the given content width. If no
  // such window exists it returns zero, so the expectations fail instead of reading a null
  // pointer.
  auto side = [&](float width) {
    ImGui::GetIO().DisplaySize = ImVec2(width + content_pad(), 880.0f);
    ui.frame([&] { draw_lobby(&model, *g_th); });
    ui.frame([&] { draw_lobby(&model, *g_th); });
    ImGuiWindow* w = window_named("/lobby_side_");
    return w ? w->Size : ImVec2(0.0f, 0.0f);
  };
  ImVec2 s = side(920.0f);
  EXPECT_EQ(s.x, 380.0f);
  // Below 920 px the panel moves under the seats: it gives up its fixed 380 px, takes the full
  // width and gets a fixed height of 320 px.
  s = side(919.0f);
  EXPECT_EQ(s.x, 919.0f);
  EXPECT_EQ(s.y, 320.0f);
  lobby.in_room = false;
  EXPECT_TRUE(has(shown([&] { draw_lobby(&model, *g_th); }), "Leaving lobby"));
}

TEST_F(Netplay, SwapRequestsDeclinedInTheWindow) {
  init();
  lobby.in_room = true;
  lobby.swap_incoming = true;
  lobby.swap_name = "Bob";
  lobby.swap_from = 2;
  auto body = [&] { draw_lobby(&model, *g_th); };
  std::string text = shown(body);
  // The window's text is read from the second frame, once the popup opened in the first is in
  // place.
  text = shown(body);
  EXPECT_TRUE(has(text, "Bob wants to swap seats with you."));
  EXPECT_TRUE(has(text, "They are in P3; you would move there."));
  press("Swap seats?", {}, "Keep my seat", body);
  EXPECT_TRUE(lobby.logged("swap answer 0"));
  // Keeping the seat also starts a period in which further requests are refused. The second
  // request below is therefore answered with 0 without its window being shown.
  EXPECT_GT(s_swap_decline_until, 0.0);
  lobby.calls.clear();
  lobby.swap_incoming = true;
  text = shown(body);
  EXPECT_FALSE(has(text, "wants to swap seats"));
  EXPECT_TRUE(lobby.logged("swap answer 0")) << "declined at once";
  // The remaining seconds are rounded up: about 29.2 s are left, which rounding to the nearest
  // would show as 29.
  s_swap_decline_until = ImGui::GetTime() + 29.2;
  EXPECT_TRUE(has(shown(body), "Declining seat requests for another 30 s."));
}

// ---- "Host Lobby" ----

struct CreateCase {
  const char* what;
  bool lan_only;
  int held_first, held_last;  // ports held on 127.0.0.1 (0: none)
  // The fake's answer to the create call: 0 succeeds, -4 says that the client found the port
  // taken, and another value is a plain refusal.
  int result;
  // If not empty, the address and port the client writes back in place of the requested ones.
  const char* rewrite;
  std::vector<std::string> calls;
  const char* status;
  const char* port_after;
};

TEST_F(Netplay, CreatePortPaths) {
  init();
  BrenmarkLauncherCNetplayAddress a;
  std::memset(&a, 0, sizeof a);
  std::snprintf(a.address, sizeof a.address, "%s", "10.0.0.2");
  lobby.host_addresses = {a};
  lobby.connected = true;
  const std::vector<std::string> online_setup = {"name Ann", "list"};
  // Online, a held port is passed over for the next one, and the search ends after 32 ports, 7777
  // to 7808. A LAN lobby insists on the typed port and reports it as in use. Online lobbies also
  // send the name and fetch the list before creating, which a LAN lobby skips.
  const CreateCase cases[] = {
      {"online, port free", false, 0, 0, 0, "", {"name Ann", "list", "mode 0", "window 8", "delay 4",
       "create Ann's Lobby 10.0.0.2:7777 pw= lan=0 max=2"}, "", "7777"},
      {"online, port held: the next", false, 7777, 7777, 0, "", {"name Ann", "list", "mode 0", "window 8", "delay 4",
       "create Ann's Lobby 10.0.0.2:7778 pw= lan=0 max=2"}, "", "7778"},
      {"online, 32 held", false, 7777, 7808, 0, "", {"name Ann", "list"}, "No free UDP port near 7777. Try again.",
       "7777"},
      {"lan, port held", true, 7777, 7777, 0, "", {}, "Port 7777 is already in use. Choose a different port for this LAN lobby.",
       "7777"},
      {"lan, port free", true, 0, 0, 0, "", {"mode 0", "window 8", "delay 4",
       "create Ann's Lobby 10.0.0.2:7777 pw= lan=1 max=2"}, "", "7777"},
      {"taken at the client, online", false, 0, 0, -4, "", {"name Ann", "list", "mode 0", "window 8", "delay 4",
       "create Ann's Lobby 10.0.0.2:7777 pw= lan=0 max=2"}, "No free UDP port near 7777. Try again.", "7777"},
      {"taken at the client, lan", true, 0, 0, -4, "", {"mode 0", "window 8", "delay 4",
       "create Ann's Lobby 10.0.0.2:7777 pw= lan=1 max=2"},
       "Port 7777 is already in use. Choose a different port for this LAN lobby.", "7777"},
      {"refused", false, 0, 0, 9, "", {"name Ann", "list", "mode 0", "window 8", "delay 4",
       "create Ann's Lobby 10.0.0.2:7777 pw= lan=0 max=2"}, "Could not create lobby.", "7777"},
      {"rewritten by the client", false, 0, 0, 0, "10.0.0.2:99999999999", {"name Ann", "list", "mode 0", "window 8",
       "delay 4", "create Ann's Lobby 10.0.0.2:7777 pw= lan=0 max=2"}, "", "99999999999"},
  };
  auto body = [&] { draw_netplay_dialogs(&model, *g_th); };
  for (const CreateCase& c : cases) {
    // Lives for one pass of the loop, so its ports are free again for the next case.
    HeldPorts held;
    if (c.held_first) {
      ASSERT_TRUE(held.hold(c.held_first, c.held_last)) << c.what;
    }
    // An earlier case may have left another port in the field, such as 7778.
    std::snprintf(model.np.port_text, sizeof model.np.port_text, "%s", "7777");
    model.np.in_lobby = false;
    lobby.create_result = c.result;
    lobby.create_rewrite = c.rewrite;
    footer_host_lobby(&model);
    ASSERT_TRUE(model.np.host_dialog_open) << c.what;
    model.np.lan_only = c.lan_only;
    // Cleared after the dialog is opened, so that only the calls made by the button are compared.
    lobby.calls.clear();
    press("Host Lobby", {}, "Create Lobby", body);
    std::vector<std::string> want = {"check name Ann's Lobby"};  // the lobby name is checked first
    want.insert(want.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(lobby.calls, want) << c.what;
    const std::string text = shown(body);
    // A failure keeps the dialog open with its reason, so the player can change the port and
    // retry. Success closes it; a LAN lobby is entered at once, while for an online one in_lobby
    // is still false at this point.
    if (c.status[0]) {
      EXPECT_TRUE(has(text, c.status)) << c.what << "\n" << text;
      EXPECT_TRUE(model.np.host_dialog_open) << c.what;
    } else {
      EXPECT_FALSE(model.np.host_dialog_open) << c.what;
      EXPECT_TRUE(model.np.in_lobby == c.lan_only) << c.what;
    }
    EXPECT_STREQ(model.np.port_text, c.port_after) << c.what;
    // Clearing the flag alone leaves ImGui's popup on its stack, so that is closed as well, with a
    // frame after each step. The next case then opens a fresh dialog.
    if (model.np.host_dialog_open) {
      model.np.host_dialog_open = false;
      ui.frame(body);
      ImGui::ClosePopupsOverWindow(nullptr, false);
      ui.frame(body);
    }
  }
  // The relative path resolves inside work because the fixture changed the working folder. The
  // contents come from the last case that created a lobby, and its port is stored as text, even
  // though it is too large for a number.
  EXPECT_EQ(psx_test::read_file(work.file("saves/netplay/network settings")),
            "lobby_url=\npreferred_ip=10.0.0.2\npreferred_port=99999999999\n")
      << "a created lobby remembers its address and port";
  // The client's rewritten port reads as 7777 but its text blocks Create.
  lobby.calls.clear();
  footer_host_lobby(&model);
  press("Host Lobby", {}, "Create Lobby", body);
  // Counts just the create calls, since pressing the button may log other calls before the port
  // text stops it.
  EXPECT_EQ(lobby.count("create"), 0);
}

TEST_F(Netplay, RenameFollowsOnlyTheDefaultLobbyName) {
  init();
  auto body = [&] { draw_netplay_dialogs(&model, *g_th); };
  // Types the name into the dialog's field, opens the dialog and presses Save, as a player would.
  auto rename = [&](const char* name) {
    std::snprintf(model.np.player_name, sizeof model.np.player_name, "%s", name);
    model.np.name_dialog_open = true;
    press("Player Name", {}, "Save", body);
  };
  EXPECT_STREQ(model.np.lobby_name, "Ann's Lobby");
  rename("Bea");
  EXPECT_STREQ(model.settings.player_name, "Bea");
  // The lobby name still equals the default made from the old player name, so it follows the new
  // one. "Friday race" below does not match that default and must survive the next rename.
  EXPECT_STREQ(model.np.lobby_name, "Bea's Lobby");
  EXPECT_TRUE(lobby.logged("name Bea"));
  std::snprintf(model.np.lobby_name, sizeof model.np.lobby_name, "%s", "Friday race");
  rename("Cid");
  EXPECT_STREQ(model.np.lobby_name, "Friday race");
  // A name the client refuses must leave the saved one as it was, here "Cid", and give the reason
  // in the dialog.
  lobby.refused_names = {"Bad"};
  rename("Bad");
  EXPECT_STREQ(model.settings.player_name, "Cid");
  EXPECT_STREQ(model.np.name_error, "That name can't be used. Please pick another one.");
}

}  // namespace

// ---- "Lobby Mods" ----

namespace {

// Read by lm_feature_get at every call, so the test can switch the feature on and off between
// frames.
int s_lobby_feature_enabled = 1;

int lm_feature_count(void*) { return 1; }
// Describes one feature at index 0 and returns 0 for other indexes. It claims two options although
// the option callback answers only for the first, so the screen must cope with an option it cannot
// get.
int lm_feature_get(void*, int index, BrenmarkLauncherCModFeature* f) {
  if (index != 0) return 0;
  std::snprintf(f->id, sizeof f->id, "%s", "turbo");
  std::snprintf(f->package_id, sizeof f->package_id, "%s", "speedpack");
  std::snprintf(f->name, sizeof f->name, "%s", "Turbo mode");
  f->enabled = s_lobby_feature_enabled;
  f->option_count = 2;
  return 1;
}
int lm_feature_option_get(void*, const char*, const char*, int index, BrenmarkLauncherCModOption* o) {
  if (index == 1) return 0;  // a false answer skips the option
  std::snprintf(o->id, sizeof o->id, "%s", "fast");
  std::snprintf(o->label, sizeof o->label, "%s", "Fast start");
  std::snprintf(o->value, sizeof o->value, "%s", "true");
  o->kind = 0;
  return 1;
}

}  // namespace

TEST_F(Netplay, LobbyModsShowAnEnabledFeaturesOptionsToTheHost) {
  init();
  lobby.in_room = true;
  lobby.is_host = true;
  BrenmarkLauncherCModProvider provider;
  std::memset(&provider, 0, sizeof provider);
  provider.feature_count = lm_feature_count;
  provider.feature_get = lm_feature_get;
  provider.feature_option_get = lm_feature_option_get;
  provider.error = provider_error;
  model.mod_provider = &provider;
  model.np.room_mods_open = true;
  launcher_model_set_view(&model, 7);
  auto body = [&] { draw_lobby(&model, *g_th); };
  // Set again here because the test leaves the flag at 0, and it would stay so if the test were
  // repeated in the same process.
  s_lobby_feature_enabled = 1;
  std::string text = shown(body);
  text = shown(body);
  EXPECT_TRUE(has(text, "Turbo mode")) << text;
  EXPECT_TRUE(has(text, "Fast start")) << text;
  s_lobby_feature_enabled = 0;
  text = shown(body);
  EXPECT_TRUE(has(text, "Turbo mode"));
  EXPECT_FALSE(has(text, "Fast start")) << "options only while the feature is on";
  // The provider is local to this test while the model belongs to the fixture and outlives it, so
  // the pointer is taken back before it would dangle.
  model.mod_provider = nullptr;
  model.np.room_mods_open = false;
}
