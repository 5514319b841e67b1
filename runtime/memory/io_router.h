/* I/O register router (physical 0x1F801000-0x1F803FFF): brings device time
 * up to the present, then hands each access to the device owning the
 * register, or serves memory control, RAM size, I_STAT and I_MASK itself.
 * 16- and 8-bit accesses are merged into or cut from the 32-bit registers
 * here, device by device. Called only by the memory bus, with the physical
 * address. Emulation thread only. */
#ifndef PSX_MEMORY_IO_ROUTER_H
#define PSX_MEMORY_IO_ROUTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t mmio_read32(uint32_t phys);
uint32_t mmio_read16(uint32_t phys);
uint32_t mmio_read8(uint32_t phys);
void mmio_write32(uint32_t phys, uint32_t value);
void mmio_write16(uint32_t phys, uint32_t value);
void mmio_write8(uint32_t phys, uint32_t value);

/* Replaces the I_MASK bits selected by mask with those of value (width in
 * bits, for the trace); refreshes Cause bit 10. */
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width);

/* Memory-control words and the RAM-size register, stored without effect. */
extern uint32_t mem_ctrl[16];
extern uint32_t ram_size_reg;

/* Counters. */
extern uint64_t g_mmio_access_count; /* every routed access */
extern uint64_t g_shadow_mmio_hits;  /* += g_shadow_mmio_watch per access */
extern uint64_t g_io_openbus_reads;  /* accesses no device takes */
extern uint64_t g_io_openbus_writes;
extern uint64_t g_vblank_ack_count;  /* I_STAT bit 0 written from 1 to 0 */

/* I_MASK write trace. */
typedef struct ImaskTraceEntry {
  uint32_t old_mask;
  uint32_t new_mask;
  uint32_t func;     /* function last entered */
  uint32_t store_pc; /* last-store pc */
  uint8_t width;     /* 32, 16 or 8 */
  uint8_t bit7_on;
  uint8_t bit7_off;
  uint8_t in_exception;
} ImaskTraceEntry;
#define IMASK_TRACE_SIZE 4096u

uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
/* The ring; next index and total through the (optional) out-pointers. */
const ImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint64_t* total);

/* Memory reset: registers and interrupt registers to 0. */
void io_router_reset(void);

#ifdef __cplusplus
}
#endif

#endif
