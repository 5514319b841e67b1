/* The per-frame recorder: a history of the guest CPU and device state per
 * host frame with four RAM snapshots, a ring of displayed pictures and VRAM
 * copies, and a ring of frame fingerprints. Emulation thread only; the
 * freeze watchdog reads the history without locks. */
#ifndef PSX_DEBUG_FRAME_RECORDER_H
#define PSX_DEBUG_FRAME_RECORDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRAME_HISTORY_SIZE 36000u
#define FRAME_SNAPSHOTS 4
#define FRAME_SNAPSHOT_BYTES 128
#define DISP_RING_SLOTS 64u
#define DISP_RING_PICTURE_BYTES 327680u
#define DISP_RING_VRAM_BYTES 1048576u
#define DISP_RING_SLOT_BYTES (DISP_RING_PICTURE_BYTES + DISP_RING_VRAM_BYTES)
#define FP_RING_SIZE 32768u

typedef struct FrameRecord {
  uint32_t frame;
  int32_t verify_pass;
  uint32_t diff_count;
  uint32_t gpr[32];
  uint32_t hi, lo;
  uint32_t sr, cause, epc;
  uint32_t i_stat, i_mask;
  uint16_t disp_x, disp_y, disp_w, disp_h;
  uint8_t disp_off;
  uint16_t pad;
  uint16_t sio_stat, sio_ctrl;
  uint32_t dispatch_count;
  uint64_t total_dispatches;
  const char* last_func;
  uint32_t snapshot_addr[FRAME_SNAPSHOTS];
  uint8_t snapshot[FRAME_SNAPSHOTS][FRAME_SNAPSHOT_BYTES];
} FrameRecord;

typedef struct DispRingSlot {
  uint32_t frame;
  uint16_t width, height;
  uint8_t is_24bit;
  uint8_t valid;
} DispRingSlot;

typedef struct FpEntry {
  uint32_t frame;
  uint64_t wr_hash, pc_hash, wr_count, mmio_hash, mmio_count, sp_hash, sp_count, cycle;
} FpEntry;

/* Fingerprint accumulators (nothing updates them in this build). */
extern uint64_t g_fp_wr_hash, g_fp_pc_hash, g_fp_mmio_hash, g_fp_sp_hash;
extern uint64_t g_fp_write_count, g_fp_mmio_count, g_fp_sp_count;

/* Server start-up: the 36,000-record history (once). */
void frame_recorder_alloc_history(void);
/* Records the frame that just ended and advances s_frame_count. */
void debug_server_record_frame(void);

uint64_t frame_history_count(void);
int frame_history_allocated(void);
/* The record of frame f while its slot still holds it, else NULL. */
const FrameRecord* frame_history_find(uint64_t frame);
/* Whatever the slot of frame f holds (NULL before the history exists). */
const FrameRecord* frame_history_slot(uint64_t frame);

/* The four snapshot addresses (slot 0-3). */
void frame_recorder_set_snapshot(int slot, uint32_t addr, int active);
/* 1 and the slot's address and active flag for slot 0-3, else 0. */
int frame_recorder_get_snapshot(int slot, uint32_t* addr, int* active);
void frame_recorder_clear_snapshots(void);

/* Display ring slot (frame mod 64) and its picture and VRAM copies (NULL
 * before the first capture). */
const DispRingSlot* disp_ring_slot(uint32_t slot);
const uint16_t* disp_ring_picture(uint32_t slot);
const uint16_t* disp_ring_vram(uint32_t slot);

uint64_t fp_ring_total(void);
uint32_t fp_ring_head(void);
const FpEntry* fp_ring_entry(uint32_t slot);

#ifdef __cplusplus
}
#endif

#endif
