/* Determinism self-check, advanced at interrupt-check points. */
#ifndef PSX_STATE_SELFCHECK_H
#define PSX_STATE_SELFCHECK_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc);
int psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc_hint);
/* 1 while the self-check is active. */
int psx_selfcheck_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
