#include "launcher/ui/netplay_views.h"

#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/widgets.h"

/* The screens are not drawn yet; the shared operations the footer uses. */

void draw_netplay(LauncherModel*, const LauncherTheme&) {}
void draw_lobby(LauncherModel*, const LauncherTheme&) {}
void draw_netplay_dialogs(LauncherModel*, const LauncherTheme&) {}

void np_lobby_snapshot(LauncherModel*, LobbySnapshot* out) {
  if (out) *out = LobbySnapshot();
}

void np_refresh_host_ip(LauncherModel*) {}

void np_try_launch(LauncherModel*) {}

void np_connect_and_list(LauncherModel* m) {
  if (!m->netplay_available || !m->netplay_callbacks) return;
  void* ud = m->netplay_callbacks->user_data;
  if (m->settings.player_name[0]) {
    if (auto set_name = np_slot<void (*)(void*, const char*)>(m->netplay_callbacks, 6)) set_name(ud, m->settings.player_name);
  }
  auto connected_fn = np_slot<int (*)(void*)>(m->netplay_callbacks, 4);
  auto connecting_fn = np_slot<int (*)(void*)>(m->netplay_callbacks, 45);
  const bool connected = connected_fn && connected_fn(ud);
  const bool connecting = connecting_fn && connecting_fn(ud);
  if (!connected && !connecting) {
    if (auto connect = np_slot<void (*)(void*)>(m->netplay_callbacks, 3)) connect(ud);
  }
  if (auto request = np_slot<void (*)(void*)>(m->netplay_callbacks, 8)) request(ud);
  m->np.list_requested = true;
  if (!connected) lng_copy_utf8(m->np.status, sizeof m->np.status, "Connecting to lobby server\xE2\x80\xA6");
}
