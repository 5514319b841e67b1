/* GTE access and GPU packets of the widescreen guest programs. */
#ifndef GUEST_WS_GUEST_H
#define GUEST_WS_GUEST_H

#include "../devices/devices.h"

/* Parameters the host writes before the run, words the program leaves. */
#define WS_CASE ((volatile uint32_t*)0x801F8000)

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"((uint32_t)(value)))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"((uint32_t)(value)))
#define MFC2(reg)                                                    \
  ({                                                                 \
    uint32_t v_;                                                     \
    __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); \
    v_;                                                              \
  })
#define SWC2(reg, ptr) __asm__ volatile("swc2 $" #reg ", 0(%0)" : : "r"(ptr) : "memory")
#define GTE_RTPS() __asm__ volatile(".word 0x4A180001\n\tnop\n\tnop")
#define GTE_RTPT() __asm__ volatile(".word 0x4A280030\n\tnop\n\tnop")

static inline uint32_t xy(int x, int y) { return (uint32_t)(uint16_t)x | (uint32_t)y << 16; }

/* Rotation (4.12, row by row), translation, screen offset (pixels), H and a
 * depth cue of 1:0 so that MAC0 shows the quotient. */
static inline void gte_setup(const int16_t r[9], int tx, int ty, int tz, int ofx, int ofy, int h) {
  CTC2(xy(r[0], r[1]), 0);
  CTC2(xy(r[2], r[3]), 1);
  CTC2(xy(r[4], r[5]), 2);
  CTC2(xy(r[6], r[7]), 3);
  CTC2(r[8], 4);
  CTC2(tx, 5);
  CTC2(ty, 6);
  CTC2(tz, 7);
  CTC2(ofx << 16, 24);
  CTC2(ofy << 16, 25);
  CTC2(h, 26);
  CTC2(1, 27);
  CTC2(0, 28);
}

/* The drawing area 0,0 - 319,239, offset 0, and a black 320 x 240 screen. */
static inline void gpu_screen(void) {
  GP1 = 0x00000000u;
  GP0 = 0xE1000600u;
  GP0 = 0xE3000000u;
  GP0 = 0xE4000000u | 239u << 10 | 319u;
  GP0 = 0xE5000000u;
  GP0 = 0x02000000u;
  GP0 = 0x00000000u;
  GP0 = 0x00F00140u;
}

#endif
