/* SPU state shared by the SPU's own files (registers, voices, mixer, reverb,
 * snapshot). Everything here lives on the emulation thread.
 *
 * The register file, the voices, the latches and the reverb, noise, capture
 * and sweep state are what the 3,120-byte snapshot covers; the statistics
 * and the event ring are reset with them but not saved. */
#ifndef PSX_SPU_SPU_STATE_H
#define PSX_SPU_SPU_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "runtime/core/interrupts.h"
#include "runtime/spu/spu.h"

/* Register word indices: register k is at 0x1F801C00 + 2k. */
enum : uint32_t {
  SPU_VOICE_REGS = 8, /* words per voice */
  SPU_V_VOL_L = 0,
  SPU_V_VOL_R = 1,
  SPU_V_PITCH = 2,
  SPU_V_START = 3,
  SPU_V_ADSR_LO = 4,
  SPU_V_ADSR_HI = 5,
  SPU_V_ENV = 6,
  SPU_V_REPEAT = 7,

  SPU_R_MAIN_L = 0xC0,   /* 0x1F801D80 */
  SPU_R_MAIN_R = 0xC1,
  SPU_R_VLOUT = 0xC2,
  SPU_R_VROUT = 0xC3,
  SPU_R_KON_LO = 0xC4,   /* 0x1F801D88 */
  SPU_R_KON_HI = 0xC5,
  SPU_R_KOFF_LO = 0xC6,
  SPU_R_KOFF_HI = 0xC7,
  SPU_R_PMON_LO = 0xC8,  /* 0x1F801D90 */
  SPU_R_NON_LO = 0xCA,   /* 0x1F801D94 */
  SPU_R_NON_HI = 0xCB,
  SPU_R_EON_LO = 0xCC,   /* 0x1F801D98 */
  SPU_R_EON_HI = 0xCD,
  SPU_R_ENDX_LO = 0xCE,  /* 0x1F801D9C */
  SPU_R_ENDX_HI = 0xCF,
  SPU_R_MBASE = 0xD1,    /* 0x1F801DA2 */
  SPU_R_IRQ_ADDR = 0xD2, /* 0x1F801DA4 */
  SPU_R_XFER_ADDR = 0xD3,
  SPU_R_XFER_FIFO = 0xD4,
  SPU_R_CTRL = 0xD5,     /* 0x1F801DAA */
  SPU_R_XFER_CTRL = 0xD6,
  SPU_R_STAT = 0xD7,     /* 0x1F801DAE */
  SPU_R_CD_VOL_L = 0xD8, /* 0x1F801DB0 */
  SPU_R_CD_VOL_R = 0xD9,
  SPU_R_CUR_MAIN_L = 0xDC, /* 0x1F801DB8 */
  SPU_R_CUR_MAIN_R = 0xDD,
  SPU_R_REVERB = 0xE0,   /* 0x1F801DC0: dAPF1 ... vRIN */
};

/* Control register bits with an effect. */
enum : uint16_t {
  SPU_CTRL_CD_AUDIO = 1u << 0,
  SPU_CTRL_CD_REVERB = 1u << 2,
  SPU_CTRL_IRQ_ENABLE = 1u << 6,
  SPU_CTRL_REVERB_WRITES = 1u << 7,
  SPU_CTRL_ENABLE = 1u << 15
};

/* ADPCM block flags. */
enum : uint8_t { SPU_BLOCK_END = 1, SPU_BLOCK_REPEAT = 2, SPU_BLOCK_LOOP_START = 4 };

enum : uint8_t { SPU_ENV_ATTACK = 0, SPU_ENV_DECAY = 1, SPU_ENV_SUSTAIN = 2, SPU_ENV_RELEASE = 3 };

struct SpuVoice {
  int32_t active;
  uint32_t cur_addr;
  uint32_t repeat_addr;
  /* history[0..2] (the last three samples of the previous block) directly
   * before samples[0..27], so the four interpolation taps of sample i are
   * decoded[i..i+3]. */
  int16_t decoded[31];
  int32_t sample_idx;
  uint32_t pitch_counter;
  int16_t adpcm_h1, adpcm_h2;
  uint8_t flags;
  int16_t env;
  int32_t env_counter;
  uint8_t env_phase;

  int16_t* samples() { return decoded + 3; }
  const int16_t* samples() const { return decoded + 3; }
  int16_t* history() { return decoded; }
  const int16_t* history() const { return decoded; }
};

struct SpuSweep {
  int16_t level;
  int32_t counter;
};

struct SpuState {
  uint16_t spu_regs[256];
  SpuVoice voices[24];
  SpuSweep sweep_voice_env[24][2];
  SpuSweep sweep_main_env[2];

  uint32_t kon_latch, koff_latch, endx_latch;
  uint32_t key_on_count;
  uint8_t irq_flag;
  uint32_t transfer_addr;
  uint32_t capture_pos;
  uint16_t noise_lfsr;
  int32_t noise_timer;
  uint32_t rev_cur;
  uint8_t rev_phase;
  int32_t rev_in_hold_l, rev_in_hold_r;
  int32_t rev_out_l, rev_out_r;

  uint64_t render_frames, nonzero_frames;
  int32_t last_peak, peak;
};

extern SpuState g_spu;
extern uint8_t spu_ram[SPU_RAM_BYTES];

/* Two consecutive registers as one word (low register first). */
inline uint32_t spu_reg_pair(uint32_t lo) {
  return uint32_t(g_spu.spu_regs[lo]) | uint32_t(g_spu.spu_regs[lo + 1]) << 16;
}

inline int16_t spu_clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

/* Little-endian halfword of sound RAM (the address is even and in range;
 * the host is little-endian). */
inline int16_t spu_ram_half(uint32_t addr) {
  int16_t v;
  memcpy(&v, &spu_ram[addr], 2);
  return v;
}
inline void spu_ram_set_half(uint32_t addr, int16_t v) { memcpy(&spu_ram[addr], &v, 2); }

/* Records an SPU event (voice 255 with only an address for an interrupt). */
void spu_record_event(uint8_t kind, uint32_t voice, uint32_t addr);

void spu_irq_fire(uint32_t unit);

/* The interrupt test, before every access to sound RAM bytes a..a+n-1: the
 * first 8-byte unit equal to the interrupt address fires line 9, then none
 * until the guest acknowledges through the control register. */
inline void spu_irq_test(uint32_t a, uint32_t n) {
  if (!(g_spu.spu_regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE) || g_spu.irq_flag) return;
  const uint32_t target = g_spu.spu_regs[SPU_R_IRQ_ADDR];
  const uint32_t first = a >> 3, last = (a + n - 1) >> 3;
  if (target >= first && target <= last) spu_irq_fire(target);
}

/* Volume as the mixer applies it: the sweep level in sweep mode, else the
 * fixed value x 2 in 16 bits. */
inline int16_t spu_volume_level(uint16_t reg, const SpuSweep& s) {
  return (reg & 0x8000u) ? s.level : int16_t(uint16_t(reg << 1));
}

/* Reverb (spu_reverb.cpp): one step at 22,050 Hz. */
void reverb_step(int32_t left, int32_t right, int writes);

#endif
