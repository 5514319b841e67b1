/* DMA diagnostics: the register trace, the CD-ROM transfer log and history,
 * and the linked-list walk statistics. The debug server reads them through
 * the getters; the controller appends. The big rings are allocated on first
 * use; a failed allocation turns that ring off, never the channel.
 * Emulation thread only. */
#ifndef PSX_DEVICES_DMA_DIAG_H
#define PSX_DEVICES_DMA_DIAG_H

#include <stdint.h>

#include "runtime/cdrom/cdrom_diag.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_TRACE_SIZE 16384u
#define CD_DMA_LOG_SIZE 65536u
#define DMA_CDROM_HISTORY_SIZE 8192u

enum { DMA_TRACE_START = 0x53, DMA_TRACE_COMPLETE = 0x43, DMA_TRACE_DICR_WRITE = 0x57 };

/* One register event; slot = seq mod DMA_TRACE_SIZE. */
typedef struct DmaTraceRecord {
  uint64_t seq;
  uint32_t frame;
  uint32_t kind;
  uint32_t channel; /* 0xFFFFFFFF for a DICR write */
  uint32_t words;   /* start only */
  /* The channel's MADR, BCR, CHCR; a DICR write keeps here the register
   * address, the value written and the byte mask. */
  uint32_t madr_before, bcr_before, chcr_before;
  uint32_t madr_after, bcr_after, chcr_after;
  uint32_t dpcr;
  uint32_t dicr_before, dicr_after; /* with bit 31 */
  uint32_t istat_before, istat_after;
  uint32_t func; /* current guest function */
  uint32_t pc;   /* last-store pc */
  uint32_t reserved;
} DmaTraceRecord;

/* One CD-ROM transfer into RAM. */
typedef struct DmaCdromHistoryEntry {
  uint64_t seq;
  uint32_t start_frame, end_frame;
  uint32_t ram_start, ram_end; /* RAM offsets: first word, and where the transfer stopped */
  uint32_t words, words_moved;
  int32_t lba; /* last Setloc when it started; negative when unknown */
  uint32_t madr_before, bcr_before, chcr_before;
  uint32_t madr_after, bcr_after, chcr_after;
  uint32_t state; /* 0 open, 1 completed, 2 cancelled */
  CdromDebugSnapshot cdrom; /* controller when it started */
  uint32_t first_words[15];
  uint32_t last_words[16]; /* the last min(moved, 16), oldest first */
} DmaCdromHistoryEntry;

typedef struct GpuOtCancel {
  uint32_t pc, chcr, nodes, steps;
  uint64_t cycles;
  uint32_t polls;
} GpuOtCancel;

/* Linked-list walks of channel 2. */
typedef struct GpuOtStats {
  uint64_t walks, refused, completions, cancellations;
  uint32_t last_nodes, last_steps;
  uint64_t last_cycles;
  uint32_t max_nodes, max_steps;
  uint64_t max_cycles;
  uint64_t chcr_polls;      /* reads of channel 2's CHCR */
  uint64_t walk_chcr_polls; /* of those, while a walk ran */
  uint32_t walk_polls;      /* during the walk in progress */
  uint64_t walk_start_cycle;
  GpuOtCancel cancels[8]; /* the last 8, slot = cancellations mod 8 */
} GpuOtStats;

/* ---- Written by the controller ---- */
extern GpuOtStats gpu_ot_stats;
/* Fills seq, frame, func and pc, and appends; returns the stored record
 * (valid for the next DMA_TRACE_SIZE - 1 appends), null while the ring is
 * off. */
DmaTraceRecord* dma_trace_append(DmaTraceRecord* r);
void cd_dma_log_append(int32_t lba, uint32_t offset, uint32_t length);
/* Opens the transfer in progress (zeroed, seq and start frame set); null when
 * the history is off. */
DmaCdromHistoryEntry* dma_cdrom_history_open(void);
/* The transfer in progress, or null. */
DmaCdromHistoryEntry* dma_cdrom_history_active(void);
/* Notes a word moved by the transfer in progress. */
void dma_cdrom_history_word(uint32_t word);
/* Ends the transfer in progress (state 1 or 2) with the end frame. */
void dma_cdrom_history_close(uint32_t state);
/* Trace, history and walk statistics back to empty (dma_init). */
void dma_diag_reset(void);

/* ---- Debug getters ---- */
/* The ring's address (null before the first record) and its sequence. */
uint64_t dma_debug_get_trace(const DmaTraceRecord** ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** ring);
void dma_debug_clear_cdrom_history(void);
void dma_debug_get_gpu_ot_stats(GpuOtStats* out);

/* Completed forward transfers below RAM offset 0x1C0000 with a known LBA. */
uint32_t cd_dma_log_get_total(void);
/* For total - 65,536 <= index < total (bounded below by 0): the entry, and
 * its length is returned; otherwise lba = -1 and the lowest valid index is
 * returned. Outputs may be null. */
uint32_t cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* offset, uint32_t* length);

#ifdef __cplusplus
}
#endif

#endif
