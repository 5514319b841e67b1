/* The netplay screens: the lobby browser (view 3) with the server chat, the
 * lobby room (view 7) with its seats, chat and dialogs, and the five
 * netplay dialogs of the main screen. They talk to the lobby client only
 * through the model's callback table; without one nothing is drawn. */
#ifndef PSX_LAUNCHER_UI_NETPLAY_VIEWS_H
#define PSX_LAUNCHER_UI_NETPLAY_VIEWS_H

#include <stdint.h>

#include "launcher/lobby_client.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* The room condensed once per frame (the room footer reads it too). */
struct LobbySnapshot {
  BrenmarkLauncherCNetplayMember seats[8]; /* by wire slot */
  bool seat_occupied[8];
  BrenmarkLauncherCNetplayMember spectators[4]; /* by place */
  bool spectator_occupied[4];
  int seat_count;          /* 2..8 */
  int spectator_places;    /* 0..4; 0: no spectator table */
  int spectator_slot_base; /* wire slot of place 0 */
  int seated_count;
  int not_ready_count; /* seated, neither ready nor the host */
  char not_ready_names[160];
  bool local_is_host;
  bool psx_link; /* a VUZ-Azev room */
};

/* A chat source: the room's slots 80-82 or the server's 86-88. */
struct ChatPanelIo {
  void* user_data;
  int (*send)(void* user, const char* text); /* 0 sent */
  int (*count)(void* user);
  int (*get)(void* user, int index, BrenmarkLauncherCNetplayChatLine* out);
};

/* View 3; the network settings file is read on its first frame. */
void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
/* View 7 with its dialogs. */
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);
/* "Player Name", "Network Settings", "Host Lobby", "Join Lobby", "Join Direct". */
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme& theme);

void np_lobby_snapshot(LauncherModel* model, const BrenmarkLauncherCNetplayCallbacks* callbacks,
                       LobbySnapshot* out);
/* The move rules for the member at wire slot `from` dropped on row `row` of
 * group `group` (0 seats, 1 spectators) of the snapshot. */
void np_seat_drop(LauncherModel* model, const BrenmarkLauncherCNetplayCallbacks* callbacks,
                  const LobbySnapshot& snapshot, int from, int group, int row);
/* The chat log and its input line; buffer of buffer_size bytes (256). */
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* heading, const char* empty_text, const char* hint, const char* failure_text,
                     char* buffer, int buffer_size, uint32_t* last_stamp, bool* refocus);

/* Tests only: the network settings file is read again on the next frame. */
void netplay_views_reset_for_tests();

#endif
