/* Prints Shift-JIS and ASCII strings through the A0 print function, fills a
 * label, a message and a separator at fixed addresses at frame 3, prints
 * many more times, and uploads a text image to VRAM: once half, twice whole. */
#include "guest.h"
#include "testbios_rom.h"
#include "xlate_print.h"

#define GP0 GUEST_REG32(0x1F801810)

/* Each string right after a terminator, as the game's string tables are. */
static const char pool[] = "\0" XL_HELLO "\0" XL_WELCOME "\xff\xff" XL_BYE "\0" XL_BELL "\0" XL_START;

static const char* const strings[XL_STRINGS] = {
    pool + 1,
    pool + 1 + sizeof XL_HELLO,
    pool + 1 + sizeof XL_HELLO + sizeof XL_WELCOME + 1,
    pool + 1 + sizeof XL_HELLO + sizeof XL_WELCOME + 1 + sizeof XL_BYE,
    pool + 1 + sizeof XL_HELLO + sizeof XL_WELCOME + 1 + sizeof XL_BYE + sizeof XL_BELL,
};

static inline void print(const char* s) { guest_bios_call(0xA0, TESTBIOS_A0_PRINT, (uint32_t)s); }

static void fill(uint32_t addr, const char* bytes, uint32_t n) {
  volatile uint8_t* p = (volatile uint8_t*)addr;
  for (uint32_t i = 0; i < n; ++i) p[i] = (uint8_t)bytes[i];
}

static void wait_vblank(void) {
  GUEST_I_STAT = ~1u;
  while (!(GUEST_I_STAT & 1u)) {
  }
}

/* Columns [0, w) of the image at its place. */
static void upload(uint32_t w) {
  GP0 = 0xA0000000u;
  GP0 = (XL_VRAM_Y << 16) | XL_VRAM_X;
  GP0 = (XL_VRAM_H << 16) | w;
  for (uint32_t r = 0; r < XL_VRAM_H; ++r) {
    for (uint32_t c = 0; c < w; c += 2) {
      const uint32_t i = r * XL_VRAM_W + c;
      GP0 = XL_VRAM_SRC(i) | XL_VRAM_SRC(i + 1) << 16;
    }
  }
}

int main(void) {
  for (int i = 0; i < XL_STRINGS; ++i) GUEST_RESULT[XL_RESULT_STRINGS + i] = (uint32_t)strings[i];
  for (int i = 0; i < XL_STRINGS; ++i) print(strings[i]);

  GUEST_I_MASK = 0;
  for (int f = 0; f < 3; ++f) wait_vblank();
  fill(XL_LABEL_ADDR, XL_LABEL, sizeof XL_LABEL - 1);
  ((volatile uint8_t*)XL_LABEL_ADDR)[sizeof XL_LABEL - 1] = XL_LABEL_NEXT;
  fill(XL_MSG_ADDR, XL_MSG, sizeof XL_MSG - 1);
  fill(XL_SEP_ADDR, "\x40\x81", 2);

  for (uint32_t k = 0; k < XL_REPEATS; ++k) print(strings[k % XL_STRINGS]);

  upload(XL_VRAM_W / 2);
  upload(XL_VRAM_W);
  upload(XL_VRAM_W);
  return 0;
}
