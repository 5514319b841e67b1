/* Guest memory as the reports see it: RAM and scratchpad read straight from
 * their host copies (no bus access, no side effects, safe from any thread
 * and inside signal handlers), and the fixed peeks the reports carry. */
#ifndef PSX_DEBUG_GUEST_PEEK_H
#define PSX_DEBUG_GUEST_PEEK_H

#include <stddef.h>
#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host bytes of guest address addr: the scratchpad when (addr & 0x1FFFFC00)
 * is 0x1F800000, RAM when addr & 0x1FFFFFFF is below 0x800000; *src and the
 * bytes available up to the region's end, at most want; 0 otherwise or while
 * that memory does not exist. */
int guest_peek_bytes(uint32_t addr, int want, const uint8_t** src);

/* Appends {"addr":"0x%08X","len":%d,"hex":"..."}. whole = 1: all or nothing
 * (the text is dropped when it does not fit); whole = 0: the hex digits stop
 * where the buffer ends, and the object is still closed when room allows.
 * Returns 1 when the whole object was written. */
int guest_peek_append(char* buf, size_t cap, size_t* len, uint32_t addr, int want, int whole);

/* The peeks' start addresses: ra AND ~3 minus 32 (not below 0 for ra < 32)
 * and s0 AND ~3 minus 16 likewise; zeros without a context. */
uint32_t guest_peek_ra_start(const CPUState* cpu);
uint32_t guest_peek_s0_start(const CPUState* cpu);
/* The target of the J or JAL word at ra AND ~3 minus 8; 0 when there is no
 * context, ra < 8, the word cannot be read or is neither. */
int guest_peek_jal_target(const CPUState* cpu, uint32_t* target);

#ifdef __cplusplus
}
#endif

#endif
