/* State digests: the machine condensed into CRC-32 values, grouped by the
 * savestate's sections so that a mismatch between two runs names the part
 * that diverged. The self-check takes them every frame: no digest allocates
 * once its scratch buffer has grown to the device's snapshot. Emulation
 * thread only. */
#ifndef PSX_STATE_STATE_DIGEST_H
#define PSX_STATE_STATE_DIGEST_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Core parts, in this order. */
enum {
  DIGEST_CPU = 0,    /* r0-r31, pc, hi, lo, SR, Cause, EPC, GTE data and control */
  DIGEST_CLOCK = 1,  /* cycle counter, I_STAT, I_MASK, cycles since vblank, icache tags */
  DIGEST_TIMERS = 2, /* the root counters' savestate arrays */
  DIGEST_RAM = 3,
  DIGEST_DIRTY = 4,  /* the code-page bitmap */
  DIGEST_CORE = 5,   /* CRC over the five above */
  DIGEST_CORE_PARTS = 6
};
#define DIGEST_SIO_PARTS 5 /* header, pads, card slots, protocol and pacing, tail */

/* Fills the six core parts (zero for a null context). */
void netplay_core_digest_parts(const CPUState* cpu, uint32_t parts[DIGEST_CORE_PARTS]);
uint32_t netplay_core_digest(const CPUState* cpu);
/* CRC over the core value, then the CD-ROM value; 0 for a null context. */
uint32_t netplay_master_digest(const CPUState* cpu);
/* GPU snapshot, then the 1x VRAM. */
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
/* The SPU registers' value, then SPU RAM (left out while
 * PSX_RB_SPU_DIG_REGS_ONLY is exactly "1"). */
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
/* CRC over the SPU digest, then the MDEC digest. */
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
/* The SIO snapshot without its tail (whole when its part ends are off). */
uint32_t netplay_sio_digest(void);
/* The five SIO part values (zero when the part ends are off); returns the
 * snapshot size, and only that for a null output. */
uint32_t netplay_sio_digest_parts(uint32_t parts[DIGEST_SIO_PARTS]);
/* CRC over aux, CD-ROM, scratchpad, DMA and SIO. */
uint32_t netplay_baseline_ext_digest(void);

#ifdef __cplusplus
}
#endif

#endif
