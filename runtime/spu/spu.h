/* SPU: the console's sound processor.
 *
 * 512 KiB of sound RAM, the register file at 0x1F801C00-0x1F801DFF with the
 * current-volume window at 0x1F801E00-0x1F801E5F, 24 ADPCM voices with
 * envelopes and volume sweeps, the reverb, CD audio input, the sound-RAM
 * interrupt (line 9), and output as 44,100 Hz interleaved stereo frames (one
 * per 768 guest cycles) rendered on demand by the front end's audio pump.
 * Emulation thread only.
 */
#ifndef PSX_SPU_SPU_H
#define PSX_SPU_SPU_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_RAM_BYTES 0x80000u
#define SPU_EVENT_RING 1048576u
#define SPU_SNAPSHOT_BYTES 3120u
/* Frames of one render call that the voice-mix and shadow taps cover. */
#define SPU_RENDER_TAP_FRAMES 2048

/* Machine set-up: everything to its power-on state, the CD audio ring
 * emptied, the float shadow reset. Returns whether the shadow is on. */
int spu_init(void);

/* Registers: the bus hands over every 16- and 32-bit access in
 * 0x1F801C00-0x1F801FFF (of a 32-bit write only the low 16 bits count). */
uint16_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint16_t value);
/* SPUCNT (0x1F801DAA); bit 6 is the sound-RAM interrupt enable. */
uint16_t spu_ctrl_read(void);

/* DMA channel 4: one word to or from sound RAM at the transfer address. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);

/* Sound RAM (savestate section 10, debug peeks). */
uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
/* Copies min(len, 0x80000 - address) bytes; 0 for an address past the end
 * or a null destination. */
uint32_t spu_ram_peek(uint32_t address, void* dst, uint32_t len);

typedef struct SpuFrame {
  int16_t left;
  int16_t right;
} SpuFrame;

/* Renders `frames` output frames (callers pass at most 2,048). */
void spu_render(SpuFrame* out, int32_t frames);

/* Savestate section 9: the register file, the voices and the global state.
 * read refuses (0, nothing changed) a null pointer, a length other than
 * 3,120, or a section whose fields the SPU could never hold. */
uint32_t spu_snapshot_bytes(void);
void spu_snapshot_write(uint8_t* dst);
int spu_snapshot_read(const uint8_t* src, int32_t length);
/* CRC-32 of the section's register file, voice blocks and global block. */
void spu_snapshot_part_digests(uint32_t out[3]);

/* Diagnostic records, read by the debug server. */
enum {
  SPU_EVENT_KEY_ON = 1,
  SPU_EVENT_KEY_OFF = 2,
  SPU_EVENT_END_STOP = 3,
  SPU_EVENT_END_LOOP = 4,
  SPU_EVENT_IRQ = 5
};

typedef struct SpuEvent {
  uint64_t seq;
  uint32_t frame; /* host frame counter when recorded */
  uint8_t kind;
  uint8_t voice; /* 255 for an interrupt */
  uint16_t pitch;
  uint32_t addr;
  uint16_t adsr_lo;
  uint16_t adsr_hi;
  uint16_t vol_l;
  uint16_t vol_r;
} SpuEvent;

typedef struct SpuVoiceState {
  int32_t active;
  uint16_t vol_l;
  uint16_t vol_r;
  uint16_t pitch;
  uint16_t start;
  uint16_t adsr_lo;
  uint16_t adsr_hi;
  uint16_t loop;
  uint32_t cur_addr;
  uint32_t repeat_addr;
  uint8_t flags;
  uint8_t sample_idx;
  uint16_t phase;
  int16_t env;
  uint8_t env_phase;
  int16_t vol_cur_l;
  int16_t vol_cur_r;
} SpuVoiceState;

typedef struct SpuGlobalState {
  uint16_t ctrl;
  uint16_t main_l;
  uint16_t main_r;
  uint32_t kon;
  uint32_t koff;
  uint32_t pmon;
  uint32_t non;
  uint32_t eon;
  uint32_t endx;
  uint32_t active_mask;
  uint16_t irq_flag;
  uint16_t reverb_on;
  uint32_t irq_addr;
  uint32_t reverb_mbase;
  uint32_t reverb_cur;
  uint32_t capture_pos;
  uint16_t noise_lfsr;
  uint32_t sweep_l_mask;
  uint32_t sweep_r_mask;
  uint32_t sweep_main;
} SpuGlobalState;

typedef struct SpuDebugInfo {
  uint32_t ctrl;
  uint32_t active_mask;
  int16_t main_l;
  int16_t main_r;
  uint16_t cd_l;
  uint16_t cd_r;
  uint32_t key_on_count;
  uint64_t render_frames;
  uint64_t nonzero_frames;
  int32_t last_peak;
  int32_t peak;
  uint32_t cd_frames;
  uint64_t cd_push_frames;
  uint64_t cd_overflow_frames;
  uint64_t cd_underflow_frames;
} SpuDebugInfo;

/* Zero-fill, then fill; nothing for a null record (a voice above 23 gives
 * an all-zero record). */
void spu_get_voice_state(uint32_t voice, SpuVoiceState* out);
void spu_get_global_state(SpuGlobalState* out);
void spu_debug_info(SpuDebugInfo* out);

/* The event ring keeps the newest 1,048,576 events. */
uint64_t spu_event_total(void);
/* Copies the newest min(count, total, ring) events, oldest first. */
uint64_t spu_event_get(SpuEvent* out, uint32_t count);
void spu_event_reset(void);

#ifdef __cplusplus
}
#endif

#endif
