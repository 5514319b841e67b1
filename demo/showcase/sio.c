/* The showcase's pad and memory card, both on port 1 of SIO0: a byte goes
 * out, its answer is read, and the device's acknowledge (interrupt line 7,
 * seen in I_STAT with the line not enabled) says it wants the next one.
 *
 * The card holds one save block: directory frame n says block n is ours
 * (its name below); the block's frame 0 is its title frame ("SC", one icon
 * frame, one block), frame 1 the icon, frame 2 the data ("SHOW", the save
 * count, the frame it was saved at, their sum). */
#include "main.h"

#define CTRL_SELECT 0x1003u /* TX enable, select, acknowledge interrupt on */
#define ACK_SPINS 400u

static const char kFileName[] = "BASLUS-99999SHOWCASE";
#define DATA_MAGIC 0x574F4853u /* "SHOW" */

static uint8_t s_tx[140];
static uint8_t s_rx[140];

void sio_init(void) {
  SIO_MODE = 0x000D;
  SIO_BAUD = 0x0088;
  SIO_CTRL = 0x0040; /* reset */
  SIO_CTRL = 0;
}

/* One transaction on port 1; returns the bytes exchanged before the device
 * stopped acknowledging (n when it took them all). */
static uint32_t exchange(uint32_t n) {
  SIO_CTRL = CTRL_SELECT;
  uint32_t done = 0;
  while (done < n) {
    SIO_DATA = s_tx[done];
    while (!(SIO_STAT & 2)) {
    }
    s_rx[done] = SIO_DATA;
    ++done;
    if (done == n) break;
    uint32_t spins = 0;
    while (!(I_STAT & 0x80) && ++spins < ACK_SPINS) {
    }
    if (!(I_STAT & 0x80)) break;
    SIO_CTRL = CTRL_SELECT | 0x10;
    I_STAT = ~0x80u;
  }
  SIO_CTRL = 0;
  I_STAT = ~0x80u;
  return done;
}

static void clear_tx(void) {
  for (uint32_t i = 0; i < sizeof s_tx; ++i) s_tx[i] = 0;
}

int32_t pad_read(void) {
  clear_tx();
  s_tx[0] = 0x01;
  s_tx[1] = 0x42;
  if (exchange(5) < 5 || s_rx[2] != 0x5A) return -1;
  return (int32_t)(~(s_rx[3] | (uint32_t)s_rx[4] << 8) & 0xFFFFu);
}

static int card_read(uint32_t sector, uint8_t* out) {
  clear_tx();
  s_tx[0] = 0x81;
  s_tx[1] = 0x52;
  s_tx[4] = (uint8_t)(sector >> 8);
  s_tx[5] = (uint8_t)sector;
  if (exchange(140) < 140 || s_rx[139] != 0x47) return 0;
  uint8_t x = (uint8_t)(s_rx[8] ^ s_rx[9]);
  for (uint32_t i = 0; i < 128; ++i) {
    out[i] = s_rx[10 + i];
    x ^= out[i];
  }
  return x == s_rx[138];
}

static int card_write(uint32_t sector, const uint8_t* data) {
  clear_tx();
  s_tx[0] = 0x81;
  s_tx[1] = 0x57;
  s_tx[4] = (uint8_t)(sector >> 8);
  s_tx[5] = (uint8_t)sector;
  uint8_t x = (uint8_t)((sector >> 8) ^ sector);
  for (uint32_t i = 0; i < 128; ++i) {
    s_tx[6 + i] = data[i];
    x ^= data[i];
  }
  s_tx[134] = x;
  return exchange(138) == 138 && s_rx[137] == 0x47;
}

static uint32_t word_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static void put_word(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

static int is_our_entry(const uint8_t* f) {
  if (word_at(f) != 0x51) return 0;
  for (uint32_t i = 0; i < sizeof kFileName; ++i) {
    if (f[10 + i] != (uint8_t)kFileName[i]) return 0;
  }
  return 1;
}

static uint8_t s_frame[128];

/* The directory frame (1-15) of our block, or of the first free one when
 * free_ok; 0 when there is none. */
static uint32_t find_block(int free_ok) {
  uint32_t free_block = 0;
  for (uint32_t b = 1; b < 16; ++b) {
    if (!card_read(b, s_frame)) return 0;
    if (is_our_entry(s_frame)) return b;
    if (!free_block && (word_at(s_frame) & 0xFF) == 0xA0) free_block = b;
  }
  return free_ok ? free_block : 0;
}

int32_t card_load_count(void) {
  if (!card_read(0, s_frame)) return -1;
  if (s_frame[0] != 'M' || s_frame[1] != 'C') return 0;
  const uint32_t b = find_block(0);
  if (!b || !card_read(64 * b + 2, s_frame)) return 0;
  const uint32_t count = word_at(&s_frame[4]), frame = word_at(&s_frame[8]);
  if (word_at(s_frame) != DATA_MAGIC || word_at(&s_frame[12]) != count + frame) return 0;
  return (int32_t)count;
}

static void fill_frame(uint8_t v) {
  for (uint32_t i = 0; i < 128; ++i) s_frame[i] = v;
}

int card_save_count(uint32_t count, uint32_t frame) {
  const uint32_t b = find_block(1);
  if (!b) return 0;
  /* The directory frame: in use, first (and last) block of an 8 KiB file. */
  fill_frame(0);
  put_word(s_frame, 0x51);
  put_word(&s_frame[4], 0x2000);
  s_frame[8] = s_frame[9] = 0xFF;
  copy_bytes(&s_frame[10], kFileName, sizeof kFileName);
  uint8_t x = 0;
  for (uint32_t i = 0; i < 127; ++i) x ^= s_frame[i];
  s_frame[127] = x;
  if (!card_write(b, s_frame)) return 0;
  /* Title frame: one static icon frame, one block, the title, its CLUT. */
  fill_frame(0);
  s_frame[0] = 'S';
  s_frame[1] = 'C';
  s_frame[2] = 0x11;
  s_frame[3] = 1;
  static const char kTitle[] = "PSXBRENMARK SHOWCASE";
  copy_bytes(&s_frame[4], kTitle, sizeof kTitle);
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t c = i * 2;
    s_frame[0x60 + 2 * i] = (uint8_t)(c | c << 5);
    s_frame[0x61 + 2 * i] = (uint8_t)((c << 2) | 0x80);
  }
  if (!card_write(64 * b, s_frame)) return 0;
  /* Icon: a 16 x 16 diagonal ramp. */
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x2 = 0; x2 < 8; ++x2) {
      const uint32_t lo = (2 * x2 + y) / 2 & 15, hi = (2 * x2 + 1 + y) / 2 & 15;
      s_frame[8 * y + x2] = (uint8_t)(lo | hi << 4);
    }
  }
  if (!card_write(64 * b + 1, s_frame)) return 0;
  fill_frame(0);
  put_word(s_frame, DATA_MAGIC);
  put_word(&s_frame[4], count);
  put_word(&s_frame[8], frame);
  put_word(&s_frame[12], count + frame);
  return card_write(64 * b + 2, s_frame);
}
