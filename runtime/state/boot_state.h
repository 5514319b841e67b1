/* The savestate blob: one versioned, sectioned image of the whole machine.
 *
 * A 36-byte header and sections of a 16-byte head (id, flags, stored length)
 * and a payload, little-endian. Sections 1-13, 15, 16, 14 in that order: the
 * CPU context, RAM, scratchpad, interrupt registers, root counters, cycle
 * counter, GPU, VRAM, SPU registers, SPU RAM, CD-ROM, DMA, SIO, MDEC, the
 * instruction-cache tags and the code-page bitmap. Device sections are the
 * devices' own snapshots; this module frames, compresses, orders and checks
 * them. A load is all or nothing: the whole blob is checked first, and a
 * device that still refuses its section gets its state back. Emulation
 * thread only.
 */
#ifndef PSX_STATE_BOOT_STATE_H
#define PSX_STATE_BOOT_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u /* "BXSP" */
#define BOOT_STATE_VERSION 7u
#define BOOT_STATE_CODEGEN_HASH 0xEA3D3259u
#define BOOT_STATE_ABI_TAG 22
#define BOOT_STATE_CODEGEN_VERSION 10u
#define BOOT_STATE_SECTION_COUNT 16u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_SECTION_HEAD_BYTES 16u
#define BOOT_STATE_MAX_BYTES 67108864u /* 64 MiB: blobs, sections, inflated payloads */
#define BOOT_STATE_CPU_WORDS 131u
#define BOOT_STATE_VRAM_BYTES 1048576u
#define BOOT_STATE_ICACHE_BYTES 4096u

enum {
  BOOT_STATE_SEC_CPU = 1,
  BOOT_STATE_SEC_RAM = 2,
  BOOT_STATE_SEC_SCRATCHPAD = 3,
  BOOT_STATE_SEC_INTERRUPTS = 4,
  BOOT_STATE_SEC_TIMERS = 5,
  BOOT_STATE_SEC_CYCLES = 6,
  BOOT_STATE_SEC_GPU = 7,
  BOOT_STATE_SEC_VRAM = 8,
  BOOT_STATE_SEC_SPU = 9,
  BOOT_STATE_SEC_SPU_RAM = 10,
  BOOT_STATE_SEC_CDROM = 11,
  BOOT_STATE_SEC_DMA = 12,
  BOOT_STATE_SEC_SIO = 13,
  BOOT_STATE_SEC_DIRTY_BITMAP = 14,
  BOOT_STATE_SEC_MDEC = 15,
  BOOT_STATE_SEC_ICACHE = 16
};

/* The sink of one write: a growing heap buffer (capacity 256 KiB when it
 * starts empty, then doubling). raw: nothing compressed, and the VRAM mirror
 * may serve VRAM. */
typedef struct BootStateWriter {
  uint8_t* data;
  size_t len;
  size_t cap;
  int raw;
} BootStateWriter;

/* Appends one section: a payload of 256 bytes or more goes through zlib
 * (level 1, after its uint32 length) unless the writer is raw or the id is
 * 4, 5 or 6. */
int boot_state_write_section(BootStateWriter* writer, uint32_t id, const void* payload, size_t len);
/* Appends one whole blob; 1 on success, 0 as soon as a step fails (the
 * sink then holds part of a blob). */
int boot_state_save_to(BootStateWriter* writer, const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
/* Compressed blob to a file, through a temporary: a failure keeps the old
 * file. */
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
/* Compressed blob in a new malloc'd buffer (the caller frees it); 0 with
 * null and 0 on failure. */
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buf,
                           size_t* len);
/* The same uncompressed, first capacity 5 MiB (the self-check's snapshots). */
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buf,
                               size_t* len);

/* Header compatibility: 1 when the blob may be loaded; the reasons of a
 * refusal, comma-joined, in why (optional). */
int boot_state_check_buffer(const uint8_t* buf, size_t len, uint32_t bios_checksum, uint32_t entry_pc, char* why,
                            size_t why_size);
/* Checks the whole blob, then applies it to the machine and the context; 1
 * when everything was applied, else 0 with one "boot_state: reject — " line
 * and nothing changed. */
int boot_state_load_buffer(const uint8_t* buf, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu);
/* A regular file of 36 bytes to 64 MiB, applied as above. */
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);

/* Wall-clock milliseconds for the timing lines. */
double boot_state_mono_ms(void);

/* Game-start capture: armed with a path (at most 511 characters); the
 * trigger writes the blob once and disarms. Nothing arms it in this build. */
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);

/* VRAM mirror of raw saves with dirty tracking on. */
void boot_state_vram_mirror_reset(void);
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);

#ifdef __cplusplus
}
#endif

#endif
