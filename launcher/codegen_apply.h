/* The setup host's apply: before the launcher opens, it completes the
 * launcher's configuration record with the first-run wizard's hooks, texts
 * and flags, as far as the project (root, kit script, game.toml, build
 * folder, executable) can be found; and the reader of game.toml's
 * [game] discs list. */
#ifndef PSX_LAUNCHER_CODEGEN_APPLY_H
#define PSX_LAUNCHER_CODEGEN_APPLY_H

#include "launcher/codegen_host.h"

#ifdef __cplusplus
#include <string>
#include <vector>

/* The paths of the [game] table's discs array as written (no escapes, at
 * most 8, each under 1024 characters): a line scanner, not a TOML reader.
 * False when the file cannot be opened. */
bool read_game_discs(const std::string& toml_path, std::vector<std::string>* paths);
#endif

/* (psxbrenmark_codegen_host_apply is declared in codegen_host.h: it returns
 * 1 when the host is ready for setup jobs.) */

#endif
