/* The lobby client interface: the table of C callbacks a host may hand to the
 * launcher for netplay lobbies, and the records exchanged through it. No host
 * hands one in this build. Plain C: texts are NUL-terminated UTF-8 (the
 * launcher ends every text it reads with a NUL of its own), "bool" results
 * are ints, and the launcher zeroes every out-record before a call. */
#ifndef PSX_LAUNCHER_LOBBY_CLIENT_H
#define PSX_LAUNCHER_LOBBY_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct BrenmarkLauncherCSettings;

/* One lobby of the list. */
typedef struct BrenmarkLauncherCNetplayLobby {
  char address[40]; /* "lan:" and the endpoint for a LAN or direct lobby */
  char name[160];   /* empty: unnamed */
  int players;
  int max_players; /* below 2: the client does not say */
  int locked;      /* a password is needed */
  int latency_ms;  /* negative: none measured */
  int kind;        /* 1: VUZ-Azev */
  char country[4];
  int spectators_allowed;
  int max_spectators;
  int spectators;
} BrenmarkLauncherCNetplayLobby;

/* One member of the room. */
typedef struct BrenmarkLauncherCNetplayMember {
  int wire_slot; /* seat from 0, or a spectator's wire slot */
  char name[64]; /* empty: a free place */
  int ready;
  int is_host;
  int latency_ms; /* negative: none measured */
  int is_local;
  int bios_known; /* the next two fields are valid */
  int has_retail_bios;
  int uses_openbios;
  int is_spectator;
  int memcard_capable;
  int has_memcard;
  int memcard_offered;
  char country[4];
} BrenmarkLauncherCNetplayMember;

/* One player online on the lobby server. */
typedef struct BrenmarkLauncherCNetplayOnlinePlayer {
  char name[64]; /* empty: shown as "Player" */
  char country[4];
  char lobby_name[64];
  int in_lobby;
  int hosting;
  int is_local;
} BrenmarkLauncherCNetplayOnlinePlayer;

/* One chat line of the room or of the server. */
typedef struct BrenmarkLauncherCNetplayChatLine {
  char sender[64];
  char text[256];
  int highlight; /* the sender drawn in the success colour */
  int system;    /* a notice without sender */
  uint32_t stamp; /* changes whenever a newer line arrives */
} BrenmarkLauncherCNetplayChatLine;

/* A local address usable for hosting. */
typedef struct BrenmarkLauncherCNetplayAddress {
  char address[64];
  char label[64];
} BrenmarkLauncherCNetplayAddress;

/* A started match, laid out as the settings record's `netplay_request`:
 * first int valid, second the local player's seat; copied whole. */
typedef struct BrenmarkLauncherCNetplayLaunch {
  int valid;
  int seat;
  uint8_t rest[228];
} BrenmarkLauncherCNetplayLaunch;

/* One mod of the host's list as a guest sees it. */
typedef struct BrenmarkLauncherCNetplayModPlanEntry {
  char key[96]; /* the client's own */
  char version[32];
  char name[64];
  int have; /* installed here and matching */
  char state[96]; /* why it is not usable; "image": another disc dump */
  int builtin;
  int reserved;
  char host_note[192]; /* lines separated by "\n" */
} BrenmarkLauncherCNetplayModPlanEntry;

/* The callback table: word 0 the client's user data, slot k at word k. Every
 * call passes the user data first; any slot may be null and is then
 * skipped. Slots marked unused are never called by the launcher. */
typedef struct BrenmarkLauncherCNetplayCallbacks {
  void* user_data;
  const char* (*lobby_server_address)(void* user); /* 1 */
  void (*set_lobby_server_address)(void* user, const char* address); /* 2 */
  void (*connect)(void* user); /* 3 */
  int (*connected)(void* user); /* 4 */
  void (*poll)(void* user); /* 5 */
  void (*set_display_name)(void* user, const char* name); /* 6 */
  void (*unused_7)(void); /* 7 */
  void (*request_list)(void* user); /* 8 */
  int (*lobby_count)(void* user); /* 9 */
  int (*lobby_get)(void* user, int index, BrenmarkLauncherCNetplayLobby* out); /* 10 */
  int (*local_address)(void* user, char* out, int capacity); /* 11 */
  int (*public_address)(void* user, char* out, int capacity); /* 12 */
  int (*create_lobby)(void* user, const char* name, char* endpoint, const char* password, const struct BrenmarkLauncherCSettings* settings, int lan_only, int max_players); /* 13 */
  int (*join)(void* user, BrenmarkLauncherCNetplayLobby* lobby, const char* password, const char* guest_bind); /* 14 */
  void (*leave)(void* user); /* 15 */
  int (*in_lobby)(void* user); /* 16 */
  int (*is_host)(void* user); /* 17 */
  int (*member_count)(void* user); /* 18 */
  int (*member_get)(void* user, int index, BrenmarkLauncherCNetplayMember* out); /* 19 */
  int (*move_member)(void* user, int from_slot, int to_slot); /* 20 */
  void (*unused_21)(void); /* 21 */
  void (*unused_22)(void); /* 22 */
  void (*set_ready)(void* user, int ready); /* 23 */
  int (*request_start)(void* user, const struct BrenmarkLauncherCSettings* settings); /* 24 */
  int (*launch_pending)(void* user); /* 25 */
  void (*clear_launch_pending)(void* user); /* 26 */
  int (*take_launch)(void* user, BrenmarkLauncherCNetplayLaunch* out); /* 27 */
  int (*host_address_get)(void* user, int index, BrenmarkLauncherCNetplayAddress* out); /* 28 */
  void (*kick)(void* user, int wire_slot); /* 29 */
  const char* (*last_error)(void* user); /* 30 */
  void (*clear_error)(void* user); /* 31 */
  int (*input_delay)(void* user); /* 32 */
  void (*set_input_delay)(void* user, int frames); /* 33 */
  void (*unused_34)(void); /* 34 */
  void (*unused_35)(void); /* 35 */
  int (*max_players)(void* user); /* 36 */
  void (*unused_37)(void); /* 37 */
  void (*unused_38)(void); /* 38 */
  int (*rollback_enabled)(void* user); /* 39 */
  void (*set_rollback_enabled)(void* user, int on); /* 40 */
  int (*input_prediction)(void* user); /* 41 */
  void (*set_input_prediction)(void* user, int frames); /* 42 */
  int (*multitap_analog)(void* user); /* 43 */
  void (*set_multitap_analog)(void* user, int on); /* 44 */
  int (*connecting)(void* user); /* 45 */
  void (*unused_46)(void); /* 46 */
  void (*unused_47)(void); /* 47 */
  void (*unused_48)(void); /* 48 */
  void (*unused_49)(void); /* 49 */
  void (*mod_download_cancel)(void* user); /* 50 */
  int (*mod_download_progress)(void* user); /* 51 */
  int (*mod_transfer_error)(void* user, char* out, int capacity); /* 52 */
  int (*psx_link_available)(void* user); /* 53 */
  int (*lobby_kind)(void* user); /* 54 */
  void (*set_lobby_kind)(void* user, int kind); /* 55 */
  void (*mods_changed)(void* user); /* 56 */
  int (*mod_plan_count)(void* user); /* 57 */
  int (*mod_plan_get)(void* user, int index, BrenmarkLauncherCNetplayModPlanEntry* out); /* 58 */
  int (*mod_missing_count)(void* user); /* 59 */
  int (*mod_download_all)(void* user); /* 60 */
  int (*mod_download_supported)(void* user); /* 61 */
  int (*mod_download)(void* user, int index); /* 62 */
  int (*mod_download_state)(void* user, int index); /* 63 */
  int (*seat_move_self)(void* user, int wire_slot); /* 64 */
  int (*seat_swap_request)(void* user, int wire_slot); /* 65 */
  int (*seat_swap_incoming)(void* user, char* name, int capacity, int* from_slot); /* 66 */
  void (*seat_swap_respond)(void* user, int accept); /* 67 */
  int (*seat_swap_outgoing)(void* user); /* 68 */
  void (*seat_swap_clear)(void* user); /* 69 */
  int (*allow_spectators_preference)(void* user); /* 70 */
  void (*set_allow_spectators)(void* user, int on); /* 71 */
  int (*spectators_allowed)(void* user); /* 72 */
  int (*max_spectators)(void* user); /* 73 */
  void (*unused_74)(void); /* 74 */
  void (*unused_75)(void); /* 75 */
  int (*spectator_slot)(void* user, int index); /* 76 */
  void (*set_memcard_offer)(void* user, int has_card, int offer); /* 77 */
  int (*guest_memcards_allowed)(void* user); /* 78 */
  void (*set_guest_memcards_allowed)(void* user, int on); /* 79 */
  int (*chat_send)(void* user, const char* text); /* 80 */
  int (*chat_count)(void* user); /* 81 */
  int (*chat_get)(void* user, int index, BrenmarkLauncherCNetplayChatLine* out); /* 82 */
  int (*host_may_spectate)(void* user); /* 83 */
  int (*online_count)(void* user); /* 84 */
  int (*online_get)(void* user, int index, BrenmarkLauncherCNetplayOnlinePlayer* out); /* 85 */
  int (*server_chat_send)(void* user, const char* text); /* 86 */
  int (*server_chat_count)(void* user); /* 87 */
  int (*server_chat_get)(void* user, int index, BrenmarkLauncherCNetplayChatLine* out); /* 88 */
  int (*name_refused)(void* user, const char* text); /* 89 */
  void (*unused_90)(void); /* 90 */
  void (*unused_91)(void); /* 91 */
  void (*unused_92)(void); /* 92 */
  void (*unused_93)(void); /* 93 */
  void (*unused_94)(void); /* 94 */
  void (*unused_95)(void); /* 95 */
  void (*unused_96)(void); /* 96 */
} BrenmarkLauncherCNetplayCallbacks;

#ifdef __cplusplus
}

static_assert(sizeof(BrenmarkLauncherCNetplayLobby) == 236, "lobby record layout");
static_assert(sizeof(BrenmarkLauncherCNetplayMember) == 116, "member record layout");
static_assert(sizeof(BrenmarkLauncherCNetplayOnlinePlayer) == 144, "online player record layout");
static_assert(sizeof(BrenmarkLauncherCNetplayChatLine) == 332, "chat line record layout");
static_assert(sizeof(BrenmarkLauncherCNetplayAddress) == 128, "address record layout");
static_assert(sizeof(BrenmarkLauncherCNetplayLaunch) == 236, "launch record layout");
static_assert(sizeof(BrenmarkLauncherCNetplayModPlanEntry) == 492, "mod plan entry layout");
static_assert(sizeof(BrenmarkLauncherCNetplayCallbacks) == 97 * sizeof(void*), "callback table size");

#define NP_SLOT_AT(field, k) \
  static_assert(offsetof(BrenmarkLauncherCNetplayCallbacks, field) == (k) * sizeof(void*), "slot " #k)
NP_SLOT_AT(lobby_server_address, 1);
NP_SLOT_AT(set_lobby_server_address, 2);
NP_SLOT_AT(connect, 3);
NP_SLOT_AT(connected, 4);
NP_SLOT_AT(poll, 5);
NP_SLOT_AT(set_display_name, 6);
NP_SLOT_AT(request_list, 8);
NP_SLOT_AT(lobby_count, 9);
NP_SLOT_AT(lobby_get, 10);
NP_SLOT_AT(local_address, 11);
NP_SLOT_AT(public_address, 12);
NP_SLOT_AT(create_lobby, 13);
NP_SLOT_AT(join, 14);
NP_SLOT_AT(leave, 15);
NP_SLOT_AT(in_lobby, 16);
NP_SLOT_AT(is_host, 17);
NP_SLOT_AT(member_count, 18);
NP_SLOT_AT(member_get, 19);
NP_SLOT_AT(move_member, 20);
NP_SLOT_AT(set_ready, 23);
NP_SLOT_AT(request_start, 24);
NP_SLOT_AT(launch_pending, 25);
NP_SLOT_AT(clear_launch_pending, 26);
NP_SLOT_AT(take_launch, 27);
NP_SLOT_AT(host_address_get, 28);
NP_SLOT_AT(kick, 29);
NP_SLOT_AT(last_error, 30);
NP_SLOT_AT(clear_error, 31);
NP_SLOT_AT(input_delay, 32);
NP_SLOT_AT(set_input_delay, 33);
NP_SLOT_AT(max_players, 36);
NP_SLOT_AT(rollback_enabled, 39);
NP_SLOT_AT(set_rollback_enabled, 40);
NP_SLOT_AT(input_prediction, 41);
NP_SLOT_AT(set_input_prediction, 42);
NP_SLOT_AT(multitap_analog, 43);
NP_SLOT_AT(set_multitap_analog, 44);
NP_SLOT_AT(connecting, 45);
NP_SLOT_AT(mod_download_cancel, 50);
NP_SLOT_AT(mod_download_progress, 51);
NP_SLOT_AT(mod_transfer_error, 52);
NP_SLOT_AT(psx_link_available, 53);
NP_SLOT_AT(lobby_kind, 54);
NP_SLOT_AT(set_lobby_kind, 55);
NP_SLOT_AT(mods_changed, 56);
NP_SLOT_AT(mod_plan_count, 57);
NP_SLOT_AT(mod_plan_get, 58);
NP_SLOT_AT(mod_missing_count, 59);
NP_SLOT_AT(mod_download_all, 60);
NP_SLOT_AT(mod_download_supported, 61);
NP_SLOT_AT(mod_download, 62);
NP_SLOT_AT(mod_download_state, 63);
NP_SLOT_AT(seat_move_self, 64);
NP_SLOT_AT(seat_swap_request, 65);
NP_SLOT_AT(seat_swap_incoming, 66);
NP_SLOT_AT(seat_swap_respond, 67);
NP_SLOT_AT(seat_swap_outgoing, 68);
NP_SLOT_AT(seat_swap_clear, 69);
NP_SLOT_AT(allow_spectators_preference, 70);
NP_SLOT_AT(set_allow_spectators, 71);
NP_SLOT_AT(spectators_allowed, 72);
NP_SLOT_AT(max_spectators, 73);
NP_SLOT_AT(spectator_slot, 76);
NP_SLOT_AT(set_memcard_offer, 77);
NP_SLOT_AT(guest_memcards_allowed, 78);
NP_SLOT_AT(set_guest_memcards_allowed, 79);
NP_SLOT_AT(chat_send, 80);
NP_SLOT_AT(chat_count, 81);
NP_SLOT_AT(chat_get, 82);
NP_SLOT_AT(host_may_spectate, 83);
NP_SLOT_AT(online_count, 84);
NP_SLOT_AT(online_get, 85);
NP_SLOT_AT(server_chat_send, 86);
NP_SLOT_AT(server_chat_count, 87);
NP_SLOT_AT(server_chat_get, 88);
NP_SLOT_AT(name_refused, 89);
#undef NP_SLOT_AT
#endif

#endif
