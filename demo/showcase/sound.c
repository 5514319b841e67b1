/* The showcase's music: two looping ADPCM waves moved into sound RAM by DMA
 * channel 4, and a 16-step melody on three voices (lead, harmony, bass)
 * with their own envelopes, a new pitch each note, key-off rests and reverb
 * on the lead and the harmony. */
#include "main.h"

#define SPU_MAIN_L 0x180
#define SPU_REVERB_OUT_L 0x184
#define SPU_REVERB_OUT_R 0x186
#define SPU_KON 0x188
#define SPU_KOFF 0x18C
#define SPU_EON 0x198
#define SPU_REVERB_BASE 0x1A2
#define SPU_XFER_ADDR 0x1A6
#define SPU_CTRL 0x1AA
#define SPU_XFER_CTRL 0x1AC
#define SPU_STAT 0x1AE
#define SPU_CD_VOL_L 0x1B0
#define SPU_CD_VOL_R 0x1B2
#define SPU_REVERB 0x1C0

#define CTRL_ON 0xC000u     /* enabled, unmuted */
#define CTRL_REVERB 0x0080u /* reverb master */
#define CTRL_CD 0x0001u     /* CD audio in */
#define SAMPLE_BASE 0x1010u /* above the capture areas */
#define REVERB_BASE 0x70000u
#define STEP_FRAMES 8u
#define REST 127

enum { LEAD, HARMONY, BASS, VOICES };

/* Semitones from A4 per step; REST keys the voice off. */
static const int8_t kMelody[VOICES][16] = {
    {0, 3, 7, 3, 5, 8, 12, 8, 7, 10, 14, 10, 12, REST, REST, REST},
    {7, REST, 12, REST, 8, REST, 12, REST, 10, REST, 14, REST, 7, REST, REST, REST},
    {-24, REST, -24, REST, -19, REST, -19, REST, -17, REST, -17, REST, -24, REST, REST, REST},
};
/* 4096 x 2^(k/12). */
static const uint16_t kSemitone[12] = {4096, 4340, 4598, 4871, 5161, 5468, 5793, 6137, 6502, 6889, 7298, 7732};

/* A small room of our own: delays and gains for a 64 KiB work area. */
static const uint16_t kReverb[32] = {
    0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80, 0x5800, 0x5300, 0x04D6, 0x0333,
    0x03F0, 0x0227, 0x0374, 0x01EF, 0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x5000, 0x5000,
};

static uint32_t s_sample_addr[2];
static uint32_t s_a4_pitch;
static uint16_t s_ctrl;

static uint16_t voice_reg(uint32_t v, uint32_t r) { return (uint16_t)(v * 16 + r); }

static void wait_mode(uint16_t ctrl) {
  while ((SPU(SPU_STAT) & 0x3F) != (ctrl & 0x3F)) {
  }
}

static void set_ctrl(uint16_t ctrl) {
  SPU(SPU_CTRL) = ctrl;
  wait_mode(ctrl);
}

static uint32_t note_pitch(int note) {
  int octave = 0;
  while (note < 0) {
    note += 12;
    --octave;
  }
  while (note >= 12) {
    note -= 12;
    ++octave;
  }
  uint32_t p = s_a4_pitch * kSemitone[note] >> 12;
  p = octave >= 0 ? p << octave : p >> -octave;
  return p > 0x3FFF ? 0x3FFF : p;
}

void sound_init(const uint8_t* file, uint32_t bytes) {
  const SoundHeader* h = (const SoundHeader*)file;
  set_ctrl(0);
  SPU(SPU_MAIN_L) = 0x3FFF;
  SPU(SPU_MAIN_L + 2) = 0x3FFF;
  SPU(SPU_KOFF) = 0xFFFF;
  SPU(SPU_KOFF + 2) = 0x00FF;

  /* The waves into sound RAM: DMA-write mode, then channel 4. */
  const uint32_t data_bytes = h->data_bytes;
  if (sizeof *h + data_bytes <= bytes) {
    SPU(SPU_XFER_CTRL) = 0x0004;
    SPU(SPU_XFER_ADDR) = SAMPLE_BASE / 8;
    set_ctrl(CTRL_ON | 0x0020);
    dma_start(4, file + sizeof *h, ((data_bytes / 64) << 16) | 16u, 0x01000201u);
    dma_wait(4);
    while (SPU(SPU_STAT) & 0x0400) {
    }
  }
  s_sample_addr[0] = SAMPLE_BASE + h->lead_offset;
  s_sample_addr[1] = SAMPLE_BASE + h->bass_offset;
  s_a4_pitch = 4096u * 440u * 256u / h->lead_hz;

  for (uint32_t i = 0; i < 32; ++i) SPU(SPU_REVERB + 2 * i) = kReverb[i];
  SPU(SPU_REVERB_BASE) = REVERB_BASE / 8;
  SPU(SPU_REVERB_OUT_L) = 0x2400;
  SPU(SPU_REVERB_OUT_R) = 0x2400;

  static const uint16_t kVolume[VOICES] = {0x2C00, 0x1400, 0x2400};
  /* ADSR: quick attack, a short decay to a level, slow exponential fall,
   * a fast linear release (the rests fall silent). */
  static const uint16_t kAdsr1[VOICES] = {0x206A, 0x2878, 0x1C4C};
  static const uint16_t kAdsr2[VOICES] = {0xCC0A, 0xCE0A, 0xCA09};
  for (uint32_t v = 0; v < VOICES; ++v) {
    SPU(voice_reg(v, 0x0)) = kVolume[v];
    SPU(voice_reg(v, 0x2)) = kVolume[v];
    SPU(voice_reg(v, 0x6)) = (uint16_t)(s_sample_addr[v == BASS] / 8);
    SPU(voice_reg(v, 0x8)) = kAdsr1[v];
    SPU(voice_reg(v, 0xA)) = kAdsr2[v];
  }
  SPU(SPU_EON) = 1u << LEAD | 1u << HARMONY;
  SPU(SPU_EON + 2) = 0;
  s_ctrl = CTRL_ON | CTRL_REVERB;
  set_ctrl(s_ctrl);
}

void sound_cd_volume(int on) {
  SPU(SPU_CD_VOL_L) = on ? 0x6000 : 0;
  SPU(SPU_CD_VOL_R) = on ? 0x6000 : 0;
  s_ctrl = (uint16_t)(on ? s_ctrl | CTRL_CD : s_ctrl & ~CTRL_CD);
  set_ctrl(s_ctrl);
}

void sound_frame(uint32_t frame) {
  if (frame % STEP_FRAMES) return;
  const uint32_t step = frame / STEP_FRAMES % 16;
  uint16_t on = 0, off = 0;
  for (uint32_t v = 0; v < VOICES; ++v) {
    const int note = kMelody[v][step];
    if (note == REST) {
      off |= (uint16_t)(1u << v);
      continue;
    }
    SPU(voice_reg(v, 0x4)) = (uint16_t)note_pitch(note);
    on |= (uint16_t)(1u << v);
  }
  SPU(SPU_KOFF) = off;
  SPU(SPU_KON) = on;
}

void sound_all_off(void) { SPU(SPU_KOFF) = (1u << VOICES) - 1; }
