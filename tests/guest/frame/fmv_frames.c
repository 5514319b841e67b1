/* A movie's decoding seen from the pads: once per vblank pad 1 and pad 2
 * are polled (their button bytes go to GUEST_RESULT + 4 f) and on frame
 * DECODE_FRAME one macroblock is decoded through the MDEC's data register.
 * The movie table the host may write into: MOVIE_TABLE (cleared) indexed by
 * the byte at MOVIE_ID (2). */
#include "../sio/sio_guest.h"

#define MDEC_DATA GUEST_REG32(0x1F801820)
#define MDEC_CTRL GUEST_REG32(0x1F801824)

#define FRAMES 10
#define DECODE_FRAME 2
#define MOVIE_TABLE ((volatile uint16_t*)0x80100000)
#define MOVIE_ID ((volatile uint8_t*)0x80100100)
#define CODE_WORDS 5

static uint32_t quant[33];
static uint32_t scale[33];
static uint32_t codes[1 + CODE_WORDS];

static void build(void) {
  uint8_t* q = (uint8_t*)&quant[1];
  quant[0] = 0x40000001u;
  for (int i = 0; i < 128; ++i) q[i] = 1;
  int16_t* s = (int16_t*)&scale[1];
  scale[0] = 0x60000000u;
  for (int i = 0; i < 64; ++i) s[i] = (int16_t)(i == 0 ? 0x5A82 : 0);
  uint16_t* c = (uint16_t*)&codes[1];
  for (int b = 0; b < 6; ++b) {
    *c++ = (uint16_t)((1 << 10) | 64);
    *c++ = 0xFE00u;
  }
  codes[0] = 0x20000000u | (3u << 27) | CODE_WORDS;
}

static void decode(void) {
  MDEC_CTRL = 0x80000000u;
  for (uint32_t i = 0; i < 33; ++i) MDEC_DATA = quant[i];
  for (uint32_t i = 0; i < 33; ++i) MDEC_DATA = scale[i];
  for (uint32_t i = 0; i < 1 + CODE_WORDS; ++i) MDEC_DATA = codes[i];
  for (uint32_t i = 0; i < 128; ++i) (void)MDEC_DATA;
}

static void wait_vblank(void) {
  GUEST_I_STAT = ~1u;
  while (!(GUEST_I_STAT & 1u)) {
  }
}

int main(void) {
  static const uint8_t poll[5] = {0x01, 0x42, 0, 0, 0};
  volatile uint8_t* out = (volatile uint8_t*)GUEST_RESULT;
  SioByte reply[5];
  build();
  for (uint32_t i = 0; i < 8; ++i) MOVIE_TABLE[i] = 0;
  *MOVIE_ID = 2;
  sio_begin();
  for (uint32_t f = 0; f < FRAMES; ++f) {
    wait_vblank();
    sio_transaction(0, poll, 5, reply);
    out[4 * f] = reply[3].rx;
    out[4 * f + 1] = reply[4].rx;
    sio_transaction(1, poll, 5, reply);
    out[4 * f + 2] = reply[3].rx;
    out[4 * f + 3] = reply[4].rx;
    if (f == DECODE_FRAME) decode();
  }
  set_sr(0);
  return 0;
}
