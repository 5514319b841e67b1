#include "runtime/core/hle_bios.h"

// Least behaviour until the hook is built: both tiers off.
extern "C" {

BiosHlePlan psx_bios_hle_plan(BiosHleRequest) { return BiosHlePlan{0, 0, 0, 0}; }
void psx_bios_hle_configure(int, int) {}
int bios_hle_dispatch(CPUState*, uint32_t) { return 0; }
int psx_bios_hle_enabled(void) { return 0; }
int psx_bios_hle_boot_skip_enabled(void) { return 0; }
int psx_bios_hle_boot_turbo_active(void) { return 0; }
const char* psx_bios_hle_backend_name(void) { return "LLE (recompiled BIOS)"; }

}  // extern "C"
