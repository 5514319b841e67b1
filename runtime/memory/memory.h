/* Guest memory: the physical memory map and the six accessors the CPU
 * context carries.
 *
 * Addresses decode on their low 29 bits after two special cases (0xFFFE0130
 * is the cache-control register; everything else at 0xC0000000 and above
 * reads 0 and ignores stores): RAM 2 MiB mirrored four times up to
 * 0x007FFFFF, two mod areas, expansion region 1 reading all ones,
 * scratchpad 1 KiB at 0x1F800000, I/O registers 0x1F801000-0x1F803FFF
 * (io_router.h), BIOS ROM 512 KiB at 0x1FC00000 (read-only). Every CPU store
 * to RAM feeds the code-page tracking of dirty_ram.h.
 *
 * Callers pass naturally aligned addresses; a misaligned word or half access
 * is aligned down, which keeps accesses at the ends of each array inside it.
 * Emulation thread only.
 */
#ifndef PSX_MEMORY_MEMORY_H
#define PSX_MEMORY_MEMORY_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_SIZE 0x200000u
#define PSX_SCRATCHPAD_SIZE 0x400u
#define PSX_BIOS_SIZE 0x80000u
#define PSX_MOD_MEMORY_SIZE 0x100000u
#define PSX_CACHE_CTRL_ADDR 0xFFFE0130u

/* Interrupt status and mask (bits 0-10). Written by the I/O router and by
 * psx_irq_raise; read by the interrupt poll. */
extern uint32_t i_stat;
extern uint32_t i_mask;

/* Diagnostics counters (never reset). */
extern uint64_t g_guest_store_count;    /* every raw store of any width */
extern uint64_t g_kseg2_ignored_reads;  /* at 0xC0000000+, cache control aside */
extern uint64_t g_kseg2_ignored_writes;

/* Watch of the RAM word at offset 0x79D44: one entry per word store there,
 * taken before the store. */
typedef struct D44RingEntry {
  uint64_t seq;
  uint32_t new_value;
  uint32_t old_value;
  uint32_t store_pc;
  int32_t dma_exec_depth;
  int32_t dma_channel;
  uint32_t dma_madr;
  uint32_t dma_bcr;
  uint32_t frame;
} D44RingEntry;
#define PSX_D44_RING_SIZE 32u
#define PSX_D44_RAM_OFFSET 0x79D44u
extern D44RingEntry g_d44_ring[PSX_D44_RING_SIZE];
extern uint64_t g_d44_seq;

/* CPU-context accessors: hooks (overlay cycle flush, lockstep, data-shard
 * recorder), then the decode. Values are zero-extended; stores use the low
 * 16 / 8 bits of the value. A store to RAM (below 0x800000 physical,
 * outside KSEG2) while no hook is armed charges no cycles and services no
 * device. */
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

/* 1 while a RAM word read through psx_read_word is a plain load (no hook,
 * no read watch), so bulk readers may read RAM directly. */
int psx_ram_reads_plain(void);

/* The decode alone; stores keep every store side effect. */
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

/* Forwarders for code outside the CPU context. */
uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

/* Resets memory and its tracking, then loads the first 524,288 bytes of the
 * BIOS file; a missing or short file stops the program (exit status 1). */
void memory_init(const char* bios_path);
/* Wrapping 32-bit sum of the BIOS image's little-endian words. */
uint32_t memory_get_bios_checksum(void);

uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
/* The scratchpad array, for the bus's timed loads (g_psx_ram is RAM's). */
extern uint8_t* const g_psx_scratchpad;
/* The loaded BIOS image (524,288 bytes). */
const uint8_t* memory_get_bios_ptr(void);

/* Zeroes RAM bytes 0-15; once, when the game starts. */
void memory_clear_low_boot_scratch(void);

/* The CPU context's SR word: stores are dropped while SR bit 16 (isolate
 * cache) is set. memory_get_sr is 0 while no pointer is set. */
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);

/* Bump allocators of the two 1 MiB mod areas: the guest address of length
 * zeroed bytes, or 0 when it does not fit. Alignment 0 means 1; above 4096
 * or not a power of two is refused. Nothing is ever freed. */
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
/* A GPU linked-list pointer: the mod GPU-DMA area offset when it lies in an
 * allocated word there, else the RAM offset a & 0x1FFFFC. */
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
