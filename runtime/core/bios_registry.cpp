#include "runtime/core/bios_registry.h"

// Kernel blessing is not built yet: no verdict is ever kept.

extern "C" {

void psx_kernel_bless_note_range(uint32_t, uint32_t) {}
void psx_kernel_bless_note_store(uint32_t) {}
void psx_kernel_bless_resync_after_restore(void) {}
void psx_kernel_bless_reset_for_boot(void) {}

}  // extern "C"
