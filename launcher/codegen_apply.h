/* The setup host's apply: before the launcher opens, it completes the
 * launcher's configuration record with the first-run wizard's hooks, texts
 * and flags, as far as the project (root, kit script, game.toml, build
 * folder, executable) can be found; and game.toml's disc list as the
 * game reads it. */
#ifndef PSX_LAUNCHER_CODEGEN_APPLY_H
#define PSX_LAUNCHER_CODEGEN_APPLY_H

#include "launcher/codegen_host.h"

#ifdef __cplusplus
#include <string>
#include <vector>

/* The disc paths of game.toml as the game reads them (the [game] table's
 * discs, through the one TOML reader), unresolved. False, with none, when
 * the file cannot be read or is not TOML the game takes. */
bool read_game_discs(const std::string& toml_path, std::vector<std::string>* paths);
#endif

/* (psxbrenmark_codegen_host_apply is declared in codegen_host.h: it returns
 * 1 when the host is ready for setup jobs.) */

#endif
