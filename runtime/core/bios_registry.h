/* BIOS backend registry, activation and kernel blessing.
 *
 * The registry (psx_bios_registry in psx_runtime.h) lists the backends the
 * generated-code unit carries; the front end activates one, after which
 * psx_dispatch goes to it. Kernel blessing lets a compiled kernel routine run
 * only while its RAM body still equals the ROM bytes it was generated from. */
#ifndef PSX_CORE_BIOS_REGISTRY_H
#define PSX_CORE_BIOS_REGISTRY_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Active backend (null until activation) and the copy of its descriptor
 * (fields up to and including `bundled`; hle_hook_slot stays null). */
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;

/* First registered backend whose image_id equals id (case-sensitive). */
const PsxBiosBackend* psx_bios_find(const char* id);
/* First registered backend whose image is bundled, else null. */
const PsxBiosBackend* psx_bios_bundled(void);
/* 1 when some registered backend needs a user-supplied ROM. */
int psx_bios_has_selectable(void);
/* Makes the backend active; 0 for null or a backend without a descriptor. */
int psx_bios_activate(const PsxBiosBackend* backend);

typedef struct KernelBlessStats {
  uint64_t entries;
  uint64_t clean;
  uint64_t mismatch;
  uint64_t native_hits;
  uint64_t verifies;
  uint64_t invalidations;
} KernelBlessStats;

/* 1 when the compiled kernel code for this key (a RAM address) may run. */
int psx_kernel_bless_dispatchable(uint32_t key);
/* Forgets every verdict when [addr, addr + len) overlaps the kernel window. */
void psx_kernel_bless_note_range(uint32_t addr, uint32_t len);
/* A guest store at RAM offset off: the bodies containing it lose their
 * verdicts (called by the bus for the first 64 KiB). */
void psx_kernel_bless_note_store(uint32_t off);
void psx_kernel_bless_stats(KernelBlessStats* out);
void psx_kernel_bless_resync_after_restore(void);
/* Back to undecided with an empty window and no verdicts (memory reset). */
void psx_kernel_bless_reset_for_boot(void);

#ifdef __cplusplus
}
#endif

#endif
