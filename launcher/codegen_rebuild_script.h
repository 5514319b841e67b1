/* The deferred rebuild: the running executable cannot replace itself, so a
 * setup job writes a POSIX sh script into the build folder
 * ("brenmark_deferred_rebuild.sh") and the launcher leaves; the script waits
 * for this process to end, makes sure the kit has a toolchain, runs the kit's
 * rebuild (plain, or trained on the disc's video with profile-guided
 * optimisation), checks what the build produced and starts the new
 * executable in launcher mode. */
#ifndef PSX_LAUNCHER_CODEGEN_REBUILD_SCRIPT_H
#define PSX_LAUNCHER_CODEGEN_REBUILD_SCRIPT_H

#include <stddef.h>

#include "launcher/launcher_records.h"

#ifdef __cplusplus
#include <string>

/* The values a script is written from. Empty optional texts leave their
 * lines out. */
struct RebuildScriptValues {
  long long parent_pid = 0;
  bool pgo = false;
  std::string python, cli, root, config, build_dir, target, exe_base, exe, title;
  std::string gen_marker;  // optional
  std::string disc;        // optional; written for a PGO job only
  std::string tc_bin;      // optional
};

/* The script's text. Every value is single-quoted and reaches the commands
 * byte for byte; the script never evaluates one. */
std::string rebuild_script_text(const RebuildScriptValues& values);

extern "C" {
#endif

/* The rebuild and pgo_optimize hooks, and their common body: 1 with the
 * script's path in out (the relaunch runs it), else 0 with the message in
 * err. */
int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      BrenmarkLauncherCProgressFn progress, void* user);
int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      BrenmarkLauncherCProgressFn progress, void* user);
int host_rebuild_game_ex(const char* disc, int pgo, char* out, size_t out_size, char* err, size_t err_size,
                         BrenmarkLauncherCProgressFn progress, void* user);

#ifdef __cplusplus
}
#endif

#endif
