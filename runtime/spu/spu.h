/* SPU: registers 0x1F801C00-0x1F801FFF, SPU RAM transfers, audio trace. */
#ifndef PSX_SPU_SPU_H
#define PSX_SPU_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
/* SPUCNT (0x1F801DAA); bit 6 is the SPU interrupt enable. */
uint32_t spu_ctrl_read(void);

/* DMA channel 4: one word to or from SPU RAM at the transfer address. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);

void audio_trace_event(int kind, uint32_t a, uint32_t b);
/* Appends interleaved stereo frames to audio tap 0..3. */
int audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
