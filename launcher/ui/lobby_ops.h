/* The lobby operations the netplay screens share: connecting and asking for
 * the lobby list, the local address list, joining the selected lobby,
 * taking a started match, the client's error codes as messages and country
 * flags. Each takes the model and does nothing without netplay or a
 * callback table (np_refresh_lobby_list still resets the selected row). */
#ifndef PSX_LAUNCHER_UI_LOBBY_OPS_H
#define PSX_LAUNCHER_UI_LOBBY_OPS_H

#include <stddef.h>

#include "launcher/lobby_client.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* The model's table when netplay is available, else null. */
const BrenmarkLauncherCNetplayCallbacks* np_table(const LauncherModel* model);
/* The lobby status line (160 bytes). */
void np_set_status(LauncherModel* model, const char* text);
/* Seats a lobby may have: 2 when the game has fewer than 3 players, else
 * its player count capped at 8. */
int np_player_cap(const LauncherModel* model);
/* Ends a client-filled text array with a NUL. */
inline void np_end_text(char* text, size_t size) {
  if (text && size) text[size - 1] = '\0';
}
/* Ends every text array of a client-filled record. */
void np_end_texts(BrenmarkLauncherCNetplayLobby* r);
void np_end_texts(BrenmarkLauncherCNetplayMember* r);
void np_end_texts(BrenmarkLauncherCNetplayOnlinePlayer* r);
void np_end_texts(BrenmarkLauncherCNetplayChatLine* r);
void np_end_texts(BrenmarkLauncherCNetplayAddress* r);
void np_end_texts(BrenmarkLauncherCNetplayModPlanEntry* r);

void np_connect_and_list(LauncherModel* model);
void np_refresh_lobby_list(LauncherModel* model);
void np_refresh_host_ip(LauncherModel* model);
/* After a join: a LAN lobby's address ("lan:host:port") enters its waiting
 * room at once, with the endpoint after "lan:"; any other address enters no
 * room and keeps no endpoint. */
void np_note_joined_address(LauncherModel* model, const char* address);
void np_join_selected(LauncherModel* model);
void np_try_launch(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, const BrenmarkLauncherCNetplayCallbacks* callbacks);
/* A two-letter code as a flag (or "[XY]" in theme colour 12), then the
 * cursor 6 px to its right on the same line; nothing for another code. */
void np_draw_country_flag(const LauncherTheme& theme, const char* code);

#endif
