// What the binding front's two files share: the remembered paths, the
// console test, label copies, and the other consoles' branches of the shared
// operations (each returns false when the model's console is not its own).
#ifndef PSX_LAUNCHER_LAUNCHER_BINDS_INTERNAL_H
#define PSX_LAUNCHER_LAUNCHER_BINDS_INTERNAL_H

#include "launcher/launcher_binds.h"

namespace launcher_binds {

constexpr int kPlayers = 8;
constexpr int kLabelSize = 32;

// config.ini, and the binding file or the console's default name.
const char* config_path();
const char* binding_path(const char* default_name);

bool is_console(const LauncherModel* m, const char* id);
// Player 1..8 as a port 0..7, -1 outside.
int port_of(int player);
void copy_label(char* dst, const char* text);

bool other_load(LauncherModel* m);
bool other_refresh_player(LauncherModel* m, int player);
bool other_set_button(LauncherModel* m, int player, int button, int key);
bool other_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int sign);
bool other_reset_player(LauncherModel* m, int player);

}  // namespace launcher_binds

#endif
