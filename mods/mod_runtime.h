/* Mod runtime: applies the committed plan while the game runs. */
#ifndef PSX_MODS_MOD_RUNTIME_H
#define PSX_MODS_MOD_RUNTIME_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called first in every dispatch: patches the executable once at the
 * plan's trigger address. */
void mod_runtime_on_dispatch(uint32_t address);
/* Called once per vblank: runs the plugins' vblank functions. */
void mod_runtime_on_vblank(void);
/* Called by the interpreter's router on every routed entry: runs the
 * function-entry plugins registered for addr. */
void psx_mod_function_entry(CPUState* cpu, uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif
