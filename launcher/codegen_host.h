/* Setup host entry points that the game glue forwards to, and the per-game
 * record the generated code carries (psx_codegen.h). The setup jobs live in
 * the codegen_host_* modules. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_H
#define PSX_LAUNCHER_CODEGEN_HOST_H

#include "psx_codegen.h"

#ifdef __cplusplus
extern "C" {
#endif

struct BrenmarkLauncherCConfig;

/* Completes the launcher configuration with the setup host's hooks, texts
 * and flags (codegen_apply); 1 when the host is ready for setup jobs. */
int psxbrenmark_codegen_host_apply(struct BrenmarkLauncherCConfig* config, const CodegenConfig* codegen);
/* Re-writes the sidecars and starts the deferred rebuild script or the
 * rebuilt executable the launcher named (codegen_relaunch); ends the
 * process in every case. */
__attribute__((noreturn)) void psxbrenmark_codegen_host_relaunch_or_exit(const char* disc);
/* Forward check run first at start-up; returns at once in this build. */
void psxbrenmark_codegen_host_forward_if_built(const CodegenConfig* codegen, int argc, char** argv);

#ifdef __cplusplus
}
#endif

#endif
