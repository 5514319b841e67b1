/* MDEC: the macroblock decoder of full-motion video.
 *
 * The guest feeds commands and run-length codes (register 0x1F801820 or DMA
 * channel 0) and collects pixels (the same register or DMA channel 1). A
 * command executes completely when its last parameter word arrives; the DMA
 * controller meters the data flow in guest cycles. Emulation thread only.
 */
#ifndef PSX_DEVICES_MDEC_H
#define PSX_DEVICES_MDEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Machine set-up: reset, self-test of the vectorised paths. */
void mdec_init(void);

/* I/O registers: address bit 2 selects 0x1F801824 (status / control),
 * otherwise 0x1F801820 (data). */
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

/* DMA channel 0 (into the MDEC). write_words takes words while the MDEC
 * accepts input and returns how many it took. */
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* src, uint32_t count);

/* DMA channel 1 (out of the MDEC). */
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t count);

/* Decode commands executed so far. */
extern uint32_t g_mdec_decode_count;
uint32_t mdec_get_decode_count(void);

/* 1 when a colour decode ran within the last n x 338,688 + 169,344 cycles. */
int mdec_recently_active(int n);
/* Cycles since the last colour decode; -1 when never (or in the future). */
int64_t mdec_color_age_cycles(void);

/* Cycle of the last colour decode; -1000 means never. */
extern int64_t mdec_last_color_decode_cycle;

/* Snapshot (version 1): 340 + 2 x buffered input half-words + buffered
 * output bytes; 0 when that does not fit 32 bits. read returns 1, or 0 and
 * leaves the MDEC as it was when the section is refused. */
uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_read(const uint8_t* buffer, size_t length);

typedef struct MdecDebugState {
  uint32_t command;
  uint32_t expected_halfwords;
  uint32_t input_count;
  uint32_t output_size;
  uint32_t output_pos;
  uint32_t output_depth;
  uint32_t output_signed;
  uint32_t output_bit15;
  uint32_t busy;
  uint32_t input_full;
  uint32_t enable_dma_in;
  uint32_t enable_dma_out;
  uint32_t last_status;
  uint32_t decode_macroblocks;
  uint32_t decode_blocks;
  uint32_t decode_stop_reason;
  uint32_t decode_input_pos;
  uint32_t decode_input_end;
  uint32_t dma_in_words;
  uint32_t dma_out_words;
  uint32_t dma_read_underflows;
} MdecDebugState;

/* One trace event (the MDEC records none in this build). */
typedef struct MdecTraceEvent {
  uint64_t seq;
  uint32_t frame, kind, value, command, input_count, expected_halfwords;
  uint32_t output_size, output_pos, macroblocks, blocks, stop_reason, underruns;
} MdecTraceEvent;

/* Fills the record; nothing for a null pointer. */
void mdec_debug_get_state(MdecDebugState* out);
void mdec_debug_dma_in_start(uint32_t start, uint32_t words);
void mdec_debug_dma_in_end(uint32_t start, uint32_t words);
void mdec_debug_dma_out_start(uint32_t start, uint32_t words);
void mdec_debug_dma_out_end(uint32_t start, uint32_t words);
void mdec_debug_clear(void);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t lo, uint64_t hi, MdecTraceEvent* out, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
