/* DMA controller: seven channels (0 RAM to MDEC, 1 MDEC to RAM, 2 GPU blocks
 * or an ordering-table linked list, 3 CD-ROM to RAM, 4 SPU, 5 parallel port,
 * 6 ordering-table clear), DPCR and DICR at 0x1F801080-0x1F8010FF.
 *
 * GPU blocks and SPU transfers move their words inside the CHCR write that
 * starts them and complete after a delay; the parallel port and the table
 * clear complete at once; the MDEC, CD-ROM and linked-list channels move
 * words only as the device service advances time. A completion sets the
 * channel's DICR flag when enabled and raises line 3 when DICR bit 31 turns
 * from 0 to 1. Words go through the bus accessors, so DMA stores feed the
 * code-page tracking like CPU stores. Emulation thread only. */
#ifndef PSX_DEVICES_DMA_H
#define PSX_DEVICES_DMA_H

#include <stdint.h>

#include "runtime/devices/dma_ll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bus context while DMA code moves words (read by the memory bus and
 * diagnostics): depth > 0 during a transfer, the pc that started it, the
 * channel in progress (-1 idle) and its MADR/BCR. */
extern int32_t g_dma_exec_depth;
extern uint32_t g_dma_initiator_pc;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

/* Registers 0, DPCR 0x07654321, DICR 0; no transfer in flight; traces,
 * CD-ROM history and walk statistics empty. */
void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
/* Replaces the bits of the register selected by mask (byte lanes). */
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

/* Device stepping: cycles elapsed; distances are 0xFFFFFFFF for none. */
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t i_mask);
/* Counting only channels whose completion raises the interrupt. */
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
/* Until dma_advance has work, interrupt or not. */
uint32_t dma_cycles_to_internal_event(void);

/* A linked-list walk steps every cycle, but nothing else in the controller
 * depends on how its cycles are split: the device service may step the walk
 * on its own, cycle by cycle, and the rest in one step. 0 when that cannot
 * be (no walk steps, or an MDEC or CD-ROM transfer is in flight too); else
 * the cycles to the controller's next other event (0xFFFFFFFF for none). */
uint32_t dma_cycles_beside_walk(void);
/* Cycles of words the walk emits before its next header or its end. */
uint32_t dma_walk_words(void);
/* The walk alone, as dma_advance steps it (one cycle, or at most
 * dma_walk_words() cycles); 1 while it goes on. */
int dma_walk_step(uint32_t cycles);
/* dma_advance without the walk. */
void dma_advance_beside_walk(uint32_t cycles);

/* 1 while a CD-ROM transfer to RAM is in flight, started and enabled. */
int dma_cdrom_transfer_active(void);
uint32_t dma_get_dicr(void); /* with bit 31 */
uint32_t dma_get_dpcr(void);

/* Snapshot: 253 bytes, little-endian. read checks every field before it
 * restores any, and returns 1, or 0 having changed nothing. */
#define DMA_SNAPSHOT_BYTES 253u
uint32_t dma_snapshot_bytes(void);
int dma_snapshot_write(uint8_t* buf);
int dma_snapshot_read(const uint8_t* buf, uint32_t len);

/* Asynchronous state of the MDEC channels and the CD-ROM channel. */
typedef struct DmaAsyncState {
  uint8_t active;
  uint8_t started;  /* MDEC: set at start; CD-ROM: reserved */
  uint32_t total;   /* words */
  uint32_t remaining;
  uint32_t credit;  /* cycles not yet spent on words */
  uint32_t extra;   /* MDEC: reserved; CD-ROM: start RAM offset */
} DmaAsyncState;

typedef struct DmaDelayedCompletion {
  uint8_t pending;
  uint32_t words;
  uint32_t cycles_left;
} DmaDelayedCompletion;

typedef struct DmaDebugState {
  uint32_t madr[7], bcr[7], chcr[7];
  uint32_t dpcr, dicr; /* DICR with bit 31 */
  DmaAsyncState mdec[2];
  DmaAsyncState cdrom;
  GpuLinkedList walker;
  DmaDelayedCompletion delayed[7];
  uint32_t initiator_pc[7];
} DmaDebugState;
void dma_debug_get_state(DmaDebugState* out);

#ifdef __cplusplus
}
#endif

#endif
