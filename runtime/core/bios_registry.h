/* BIOS backend registry, activation and kernel blessing. */
#ifndef PSX_CORE_BIOS_REGISTRY_H
#define PSX_CORE_BIOS_REGISTRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forget every kernel-body verdict when [addr, addr + len) overlaps the
 * kernel window. */
void psx_kernel_bless_note_range(uint32_t addr, uint32_t len);
/* A CPU store at RAM offset off: bodies containing it lose their verdict. */
void psx_kernel_bless_note_store(uint32_t off);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);

#ifdef __cplusplus
}
#endif

#endif
