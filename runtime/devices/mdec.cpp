#include "runtime/devices/mdec.h"

// The decoder is not built yet: registers read 0 and writes are dropped.

extern "C" {

uint32_t mdec_read(uint32_t) { return 0; }
void mdec_write(uint32_t, uint32_t) {}

}  // extern "C"
