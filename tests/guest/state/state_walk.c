/* A walk over every device a savestate holds, frame by frame: CD-ROM reads
 * (by the data register and by DMA) before the frame loop, then per frame
 * an ordering table drawn by DMA, a VRAM upload read back, one MDEC
 * macroblock in and out by DMA, GTE commands, the root counters, a pad poll
 * and SPU voice registers (sound-RAM interrupt off). Everything seen is
 * folded into RAM. The vblank is the only interrupt taken; the CD-ROM, SIO
 * and DMA lines are polled.
 *
 * CASE[0], when not 0, is the number of frames (12 otherwise).
 *
 * Results: [0] running fold, [1] frames done, [2] 0x600D at the end,
 * [3] CD-ROM interrupt types seen, [16..] the first frames' folds. */
#include "../devices/devices.h"
#include "guest_spu.h"

#define REG8(a) (*(volatile uint8_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define TIMER(n, r) GUEST_REG32(0x1F801100 + 16 * (n) + 4 * (r))
#define CD ((volatile uint8_t*)0x1F801800)
#define SIO_DATA REG8(0x1F801040)
#define SIO_STAT REG16(0x1F801044)
#define SIO_CTRL REG16(0x1F80104A)

#define FRAMES 12
#define SR_ON 0x40000401u /* COP2 usable, IEc, IM2 */

static uint32_t fold;

static void mix(uint32_t v) { fold = (fold ^ v) * 0x01000193u + (fold >> 7); }

/* ---- CD-ROM: polled, its line never enabled ---------------------------- */

static uint32_t cd_wait_ack(void) {
  while (!(GUEST_I_STAT & 4u)) {
  }
  GUEST_I_STAT = ~4u;
  CD[0] = 1;
  const uint32_t type = CD[3] & 7u;
  CD[3] = 0x1F;
  CD[0] = 0;
  while (CD[0] & 0x20) mix(CD[1]);
  GUEST_RESULT[3] = (GUEST_RESULT[3] << 3) | type;
  return type;
}

static void cd_command(uint8_t cmd, const uint8_t* params, int n) {
  for (int i = 0; i < n; ++i) CD[2] = params[i];
  CD[1] = cmd;
}

static uint32_t sector[512];

static void cd_reads(void) {
  static const uint8_t mode[1] = {0x80};           /* double speed */
  static const uint8_t loc[3] = {0x00, 0x02, 0x16}; /* 00:02:16 */
  CD[0] = 1;
  CD[2] = 0x1F;
  CD[0] = 0;
  cd_command(0x01, 0, 0); /* Getstat */
  cd_wait_ack();
  cd_command(0x0E, mode, 1);
  cd_wait_ack();
  cd_command(0x02, loc, 3);
  cd_wait_ack();
  cd_command(0x06, 0, 0); /* ReadN */
  cd_wait_ack();
  for (int s = 0; s < 3; ++s) {
    /* data ready: take the sector, by DMA for the second one */
    while (!(GUEST_I_STAT & 4u)) {
    }
    GUEST_I_STAT = ~4u;
    CD[0] = 1;
    mix(CD[3] & 7u);
    CD[0] = 0;
    CD[3] = 0x80;
    if (s == 1) {
      dma_run(3, sector, 0x00010200u, 0x11000000u);
    } else {
      volatile uint8_t* b = (volatile uint8_t*)sector;
      for (int i = 0; i < 2048; ++i) b[i] = CD[2];
    }
    CD[3] = 0x00;
    for (int i = 0; i < 512; i += 7) mix(sector[i]);
    CD[0] = 1;
    CD[3] = 0x1F;
    CD[0] = 0;
  }
  cd_command(0x09, 0, 0); /* Pause: the drive is idle from here on */
  cd_wait_ack();
  cd_wait_ack();
}

/* ---- GPU ----------------------------------------------------------------- */

#define OT_LEN 16
static uint32_t ot[OT_LEN];
static uint32_t nodes[64];
static uint32_t next_free;
static uint32_t pixels[32];

static void add(int s, const uint32_t* w, uint32_t n) { ot_add(ot, nodes, &next_free, s, w, n); }

static void gpu_frame(uint32_t f) {
  const uint32_t x = 8 * f, y = 4 * f;
  const uint32_t fill[3] = {0x02102040u + f, 0x00000000u, 0x00F00140u};
  const uint32_t tri[4] = {0x20008000u | (f << 4), ((10 + y) << 16) | (10 + x), ((20 + y) << 16) | (100 + x),
                           ((90 + y) << 16) | (50 + x)};
  const uint32_t gquad[8] = {0x380000FFu, (20u << 16) | (120 + x), 0x0000FF00u, (20u << 16) | 200,
                             0x00FF0000u, ((100 + y) << 16) | 120, 0x00FFFFFFu, ((100 + y) << 16) | (210 - x)};
  const uint32_t rect[3] = {0x60FF00FFu ^ f, ((120 + y) << 16) | 10, 0x00200030u};
  next_free = 0;
  dma_run(6, &ot[OT_LEN - 1], OT_LEN, 0x11000002u);
  add(15, fill, 3);
  add(9, tri, 4);
  add(7, gquad, 8);
  add(3, rect, 3);
  GP1 = 0x04000002u; /* DMA to GP0 */
  dma_run(2, &ot[OT_LEN - 1], 0, 0x01000401u);

  for (int i = 0; i < 32; ++i) pixels[i] = 0x80008000u ^ (f * 0x00210421u) ^ (uint32_t)i;
  GP0 = 0xA0000000u;
  GP0 = ((300u + f) << 16) | (256u + 16u * f);
  GP0 = 0x00040010u; /* 16 x 4 */
  dma_run(2, pixels, 0x00040008u, 0x01000201u);
  GP1 = 0x04000000u;
  GP0 = 0xC0000000u;
  GP0 = ((300u + f) << 16) | (256u + 16u * f);
  GP0 = 0x00040010u;
  for (int i = 0; i < 32; ++i) mix(GPUREAD);
  GP0 = 0xC0000000u; /* a read of what the triangle drew */
  GP0 = ((40u + y) << 16) | (50u + x);
  GP0 = 0x00010002u;
  mix(GPUREAD);
}

/* ---- MDEC: one macroblock, 15-bit, by channels 0 and 1 --------------------- */

#define CODE_WORDS 15
static uint32_t quant[33];
static uint32_t scale[33];
static uint32_t codes[1 + CODE_WORDS];
static uint32_t decoded[128];

static void mdec_frame(uint32_t f) {
  mdec_codes(codes, f);
  MDEC_CTRL = 0x80000000u;
  MDEC_CTRL = 0x60000000u;
  codes[0] = 0x20000000u | (3u << 27) | CODE_WORDS;
  dma_run(0, quant, 0x00010021u, 0x01000201u);
  dma_run(0, scale, 0x00010021u, 0x01000201u);
  dma_run(0, codes, 0x00010000u | (1 + CODE_WORDS), 0x01000201u);
  dma_run(1, decoded, (4u << 16) | 32u, 0x01000200u);
  for (int i = 0; i < 128; i += 5) mix(decoded[i]);
}

/* ---- GTE ------------------------------------------------------------------- */

static void gte_frame(uint32_t f) {
  uint32_t sxy0, sxy2, mac0, flag, otz;
  const uint32_t r = 0x1000u + 16u * f;
  const uint32_t v0 = ((20u + f) << 16) | (uint16_t)(-30 + (int)f);
  __asm__ volatile(
      "ctc2   %5, $0\n"     /* rotation: diagonal r */
      "ctc2   $zero, $1\n"
      "ctc2   %5, $2\n"
      "ctc2   $zero, $3\n"
      "ctc2   %5, $4\n"
      "ctc2   $zero, $5\n"  /* translation x, y */
      "ctc2   $zero, $6\n"
      "ctc2   %7, $7\n"     /* translation z */
      "ctc2   %8, $24\n"    /* OFX */
      "ctc2   %8, $25\n"    /* OFY */
      "ctc2   %9, $26\n"    /* H */
      "ctc2   %10, $29\n"   /* ZSF3 */
      "mtc2   %6, $0\n"     /* V0 */
      "mtc2   %11, $1\n"
      "mtc2   %6, $2\n"     /* V1 */
      "mtc2   %12, $3\n"
      "mtc2   %11, $4\n"    /* V2 */
      "mtc2   %12, $5\n"
      "nop\n"
      ".word  0x4A280030\n" /* RTPT */
      ".word  0x4B400006\n" /* NCLIP */
      ".word  0x4B58002D\n" /* AVSZ3 */
      "mfc2   %0, $12\n"    /* SXY0 */
      "mfc2   %1, $14\n"    /* SXY2 */
      "mfc2   %2, $24\n"    /* MAC0 */
      "cfc2   %3, $31\n"    /* FLAG */
      "mfc2   %4, $7\n"     /* OTZ */
      "nop\n"
      : "=r"(sxy0), "=r"(sxy2), "=r"(mac0), "=r"(flag), "=r"(otz)
      : "r"(r), "r"(v0), "r"(0x400u + 8u * f), "r"(160u << 16), "r"(200u), "r"(0x155u),
        "r"(0x200u + f), "r"(0x00100010u ^ (f << 3)));
  mix(sxy0);
  mix(sxy2);
  mix(mac0);
  mix(flag);
  mix(otz);
}

/* ---- Root counters ---------------------------------------------------------- */

static void timers_start(void) {
  TIMER(0, 1) = 0x0000u;          /* system clock */
  TIMER(1, 2) = 0x00C0u;
  TIMER(1, 1) = 0x0108u;          /* hblank, reset at target */
  TIMER(2, 2) = 0x4000u;
  TIMER(2, 1) = 0x0208u;          /* system clock / 8, reset at target */
}

static void timers_frame(void) {
  for (int n = 0; n < 3; ++n) {
    mix(TIMER(n, 0));
    mix(TIMER(n, 1));
  }
}

/* ---- Pad: port 1, the acknowledge polled through I_STAT --------------------- */

static void pad_frame(void) {
  static const uint8_t poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
  SIO_CTRL = 0x1003u;
  for (int i = 0; i < 5; ++i) {
    SIO_DATA = poll[i];
    while (!(SIO_STAT & 2)) {
    }
    mix(SIO_DATA);
    for (int spins = 0; spins < 400 && !(GUEST_I_STAT & 0x80u); ++spins) {
    }
    GUEST_I_STAT = ~0x80u;
    SIO_CTRL = (uint16_t)(SIO_CTRL | 0x10u);
  }
  SIO_CTRL = 0;
}

/* ---- SPU: voices keyed, never mixed (no audio pump) ------------------------- */

static void spu_start(void) {
  SPU_CTRL = 0xC000u; /* on, unmuted, sound-RAM interrupt off */
  spu_square_voice0();
}

static void spu_frame(uint32_t f) {
  const uint32_t v = (f * 5) % 24;
  const uint32_t base = 16 * v;
  SPU16(base + 0x0) = (uint16_t)(0x1000 + 64 * f);
  SPU16(base + 0x2) = (uint16_t)(0x2000 - 64 * f);
  SPU16(base + 0x4) = (uint16_t)(0x0800 + 32 * f);
  SPU16(base + 0x6) = WAVE_ADDR / 8;
  SPU16(base + 0x8) = 0x000F;
  SPU16(base + 0xA) = (uint16_t)(0x0000 + f);
  if (v < 16) SPU16(0x188) = (uint16_t)(1u << v);
  else SPU16(0x18A) = (uint16_t)(1u << (v - 16));
  mix(SPU16(0x19C));
  mix(SPU16(base + 0xC));
  mix(SPU16(0x1AE));
}

int main(void) {
  GUEST_I_STAT = 0;
  GUEST_I_MASK = 0;
  cd_reads();

  GP1 = 0x00000000u;            /* reset */
  GP1 = 0x08000001u;            /* 320 x 240, 15-bit */
  GP1 = 0x05000000u;            /* display start (0, 0) */
  GP1 = 0x06C60260u;            /* horizontal range */
  GP1 = 0x07040010u;            /* vertical range */
  GP1 = 0x03000000u;            /* display on */
  GP0 = 0xE1000400u;            /* drawing to the display area allowed */
  GP0 = 0xE3000000u;
  GP0 = 0xE403BD3Fu;
  GP0 = 0xE5000000u;
  mdec_tables(quant, scale);
  timers_start();
  spu_start();

  const uint32_t frames = CASE[0] ? CASE[0] : FRAMES;
  GUEST_I_MASK = 1; /* the vblank alone */
  set_sr(SR_ON);
  for (uint32_t f = 0; f < frames; ++f) {
    const uint32_t seen = KERNEL_IRQ_COUNT;
    while (KERNEL_IRQ_COUNT == seen) {
    }
    const uint32_t k = f & 15; /* geometry and voices cycle */
    gpu_frame(k);
    mdec_frame(k);
    gte_frame(k ^ (f >> 4));
    timers_frame();
    pad_frame();
    spu_frame(k);
    if (f < 64) GUEST_RESULT[16 + f] = fold;
    GUEST_RESULT[0] = fold;
    GUEST_RESULT[1] = f + 1;
  }
  set_sr(0);
  GUEST_RESULT[2] = 0x600D;
  return 0;
}
