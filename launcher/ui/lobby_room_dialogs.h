/* The lobby room's dialogs: "Lobby Settings" (room address and match
 * settings), "Swap seats?" and "Lobby Mods" (the host's mod picks, a
 * guest's plan with downloads). */
#ifndef PSX_LAUNCHER_UI_LOBBY_ROOM_DIALOGS_H
#define PSX_LAUNCHER_UI_LOBBY_ROOM_DIALOGS_H

#include "launcher/lobby_client.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;
struct LobbySnapshot;

/* ImGui time until which incoming seat-swap requests are declined. */
extern double s_swap_decline_until;

void draw_lobby_dialogs(LauncherModel* model, const LauncherTheme& theme, const BrenmarkLauncherCNetplayCallbacks* cb,
                        const LobbySnapshot& snapshot);
/* A read-only, copyable single-line field in muted text on a darkened
 * field colour. */
void np_copyable_readonly_input(const char* id, char* buffer, int capacity, const LauncherTheme& theme);

#endif
