/* Load timing on the bus: the cost of one guest load by where it reads from
 * (a fixed base plus the region's and, for I/O, the device's wait cycles),
 * the load-delay bookkeeping of the CPU timing model, then the read. The
 * entry points generated code calls are declared in psx_runtime.h.
 *
 * Switches, each read once: PSX_LOAD_DELAY (on unless it starts with "0"),
 * PSX_MMIO_WAIT (same), PSX_POLL_PROOF (extra cycles on every slow-path RAM
 * load; unset means 0). Emulation thread only. */
#ifndef PSX_MEMORY_LOAD_TIMING_H
#define PSX_MEMORY_LOAD_TIMING_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device wait cycles of a load of size bytes from I/O address phys (0 for a
 * register with no wait, or when PSX_MMIO_WAIT is off). */
uint32_t psx_cyc_mmio_wait(uint32_t phys, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
