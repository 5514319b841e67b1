/* Draws through GP0, reads a rectangle back with GP0(C0h) through GPUREAD
 * and stores it, then draws a sprite textured from the drawn area: a guest
 * that reads what the GPU drew and draws with it again.
 *
 * Results: [0..63] the 16 x 8 rectangle at (640, 8), two pixels a word. */
#include "devices.h"

static const uint32_t scene[] = {
    0xE3000000u, 0xE407FFFFu, 0xE5000000u, 0xE6000000u,     /* whole VRAM, no offset */
    0x02102030u, 0x00000000u, 0x00F00140u,                   /* background 320 x 240 */
    0x02000000u, 0x00000280u, 0x00400040u,                   /* black 64 x 64 at (640, 0) */
    0x30FF0000u, 0x00000280u, 0x0000FF00u, 0x000A02C0u, 0x000000FFu, 0x003C028Au, /* Gouraud */
    0x60F0F000u, 0x000402A0u, 0x00100010u,                   /* flat 16 x 16 at (672, 4) */
};

int main(void) {
  for (uint32_t i = 0; i < sizeof scene / sizeof scene[0]; ++i) GP0 = scene[i];
  GP0 = 0xC0000000u;
  GP0 = 0x00080280u; /* (640, 8) */
  GP0 = 0x00080010u; /* 16 x 8 */
  for (int i = 0; i < 64; ++i) GUEST_RESULT[i] = GPUREAD;
  GP0 = 0xE100010Au;  /* 15-bit page at x 640 */
  GP0 = 0x65000000u;  /* raw sprite */
  GP0 = 0x00140014u;  /* (20, 20) */
  GP0 = 0x00000000u;  /* u, v 0 */
  GP0 = 0x00400040u;  /* 64 x 64 */
  return 0;
}
