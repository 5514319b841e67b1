/* What the main program's parts offer each other. */
#ifndef SHOWCASE_MAIN_H
#define SHOWCASE_MAIN_H

#include "showcase.h"

static inline void set_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr)); }

static inline void dma_start(int ch, const volatile void* madr, uint32_t bcr, uint32_t chcr) {
  DMA_MADR(ch) = (uint32_t)madr & 0xFFFFFFu;
  DMA_BCR(ch) = bcr;
  DMA_CHCR(ch) = chcr;
}

static inline void dma_wait(int ch) {
  while (DMA_CHCR(ch) & 0x01000000u) {
  }
}

void copy_bytes(void* dst, const void* src, uint32_t n);

/* cd.c */
int cd_init(void);
int cd_find(const char* name, uint32_t* lba, uint32_t* size);
/* The file's size when it was read whole into dst, else 0. */
uint32_t cd_load(const char* name, void* dst, uint32_t room);
int cd_play_track(uint32_t track);
void cd_stop_audio(void);

/* sio.c: pad 1 and the memory card in slot 1. */
void sio_init(void);
/* The pressed buttons (PAD_*), or -1 when no pad answered. */
int32_t pad_read(void);
/* The save count on the card, 0 when none; -1 when no card answered. */
int32_t card_load_count(void);
/* Writes the save block with count; 1 when the card took every frame. */
int card_save_count(uint32_t count, uint32_t frame);

/* sound.c */
void sound_init(const uint8_t* file, uint32_t bytes);
/* The melody's step for this frame. */
void sound_frame(uint32_t frame);
void sound_cd_volume(int on);
void sound_all_off(void);

/* title.c: decodes the MDEC picture into VRAM at (0, y). */
int title_decode(const uint32_t* mdc, uint32_t words, uint32_t y);

/* Fixed-point sine and cosine: a full turn is 4096, 1.0 is 4096. */
int32_t isin(int32_t a);
static inline int32_t icos(int32_t a) { return isin(a + 1024); }

#endif
