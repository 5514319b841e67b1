#include "runtime/core/vsync_query.h"

// Least behaviour: never configured.
extern "C" {

void psx_vsync_query_hle_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
int psx_vsync_query_hle_try(CPUState*, uint32_t) { return 0; }

}  // extern "C"
