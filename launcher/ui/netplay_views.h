/* The netplay screens: the lobby browser (view 3), the lobby room (view
 * 7), their dialogs and the lobby operations shared with the footer. */
#ifndef PSX_LAUNCHER_UI_NETPLAY_VIEWS_H
#define PSX_LAUNCHER_UI_NETPLAY_VIEWS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* What the footer reads of the room. */
struct LobbySnapshot {
  bool is_host = false;
  int player_count = 0;
  int installing = 0; /* players still installing the lobby's mods */
};

void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);
/* "Player Name", "Network Settings", "Host Lobby", "Join Lobby", "Join Direct". */
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme& theme);

void np_lobby_snapshot(LauncherModel* model, LobbySnapshot* out);
void np_refresh_host_ip(LauncherModel* model);
void np_try_launch(LauncherModel* model);
/* Connects to the lobby server when needed and asks for the lobby list. */
void np_connect_and_list(LauncherModel* model);

#endif
