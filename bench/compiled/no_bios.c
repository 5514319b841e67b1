/* The benchmark's unit carries game code only: no BIOS backend. */
#include "psx_runtime.h"

const PsxBiosBackend* const psx_bios_registry[1] = {NULL};
const uint32_t psx_bios_registry_count = 0;
