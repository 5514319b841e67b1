/* GTE access of the showcase: register moves and the commands it runs. The
 * command words carry the usual operation numbers in their high bits, which
 * the GTE ignores. */
#ifndef SHOWCASE_GTE_H
#define SHOWCASE_GTE_H

#include <stdint.h>

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg : : "r"((uint32_t)(value)))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg : : "r"((uint32_t)(value)))
#define MFC2(reg)                                          \
  ({                                                       \
    uint32_t v_;                                           \
    __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); \
    v_;                                                    \
  })
#define GTE_CMD(word) __asm__ volatile("nop\n\tnop\n\t.word " #word : : : "memory")

#define GTE_RTPS() GTE_CMD(0x4A180001)
#define GTE_RTPT() GTE_CMD(0x4A280030)
#define GTE_NCLIP() GTE_CMD(0x4B400006)
#define GTE_AVSZ3() GTE_CMD(0x4B58002D)
#define GTE_NCDS() GTE_CMD(0x4AE80413)
#define GTE_NCCT() GTE_CMD(0x4B18043F)

static inline uint32_t gte_xy(int x, int y) { return (uint32_t)(uint16_t)x | (uint32_t)y << 16; }

#endif
