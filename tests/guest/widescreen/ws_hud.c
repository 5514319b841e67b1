/* An ordering table sent by DMA each frame: a world triangle projected by
 * RTPT in slot 0 and a textured world quad in slot 3, the HUD in the last
 * slot: two 16 x 16 sprites at the left (x 8 and 28), a 20-wide quad in the
 * middle (x 150) and two sprites at the right (x 280 and 300), all on row 8
 * with a 16 x 16 direct-colour texture at (640, 0).
 *
 * Parameters: WS_CASE[0] frames; WS_CASE[1] 1 = rewrite the middle quad's
 * command word right after the transfer starts (the walker has not reached
 * it yet). Results: [0] frames done. */
#include "ws_guest.h"

/* Enough ordering-table entries that the walker reaches the HUD well after
 * the program's next few instructions. */
#define SLOTS 256
#define HUD_ITEMS 5

static uint32_t ot[SLOTS];
static uint32_t world_tri[5];
static uint32_t world_quad[10];
static uint32_t hud[HUD_ITEMS][10];

static const int16_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
static const int16_t kWorld[3][3] = {{-100, 0, 400}, {100, 0, 400}, {0, 80, 400}};

static inline uint32_t link_of(const volatile void* p) { return (uint32_t)p & 0xFFFFFFu; }

/* Puts node (count words after its header) at the front of slot s. */
static void insert(int s, uint32_t* node, uint32_t count) {
  node[0] = count << 24 | (ot[s] & 0xFFFFFFu);
  ot[s] = link_of(node);
}

static void sprite(uint32_t* node, int x) {
  node[1] = 0x7D808080u; /* raw textured 16 x 16 */
  node[2] = xy(x, 8);
  node[3] = 0;
}

static void hud_quad(uint32_t* node, int x0, int x1) {
  node[1] = 0x2D808080u; /* raw textured quad */
  node[2] = xy(x0, 8);
  node[3] = 0;
  node[4] = xy(x1, 8);
  node[5] = (uint32_t)(10 | 2 << 7) << 16 | 15; /* page 10, 15-bit; u 15 */
  node[6] = xy(x0, 24);
  node[7] = 15u << 8;
  node[8] = xy(x1, 24);
  node[9] = 15u << 8 | 15;
}

static void upload_texture(void) {
  GP0 = 0xA0000000u;
  GP0 = xy(640, 0);
  GP0 = xy(16, 16);
  for (int i = 0; i < 128; ++i) GP0 = 0x7C1F7C1Fu;
}

static void build_frame(void) {
  for (int s = 0; s < SLOTS; ++s) ot[s] = s + 1 < SLOTS ? link_of(&ot[s + 1]) : 0xFFFFFFu;

  MTC2(xy(kWorld[0][0], kWorld[0][1]), 0);
  MTC2(kWorld[0][2], 1);
  MTC2(xy(kWorld[1][0], kWorld[1][1]), 2);
  MTC2(kWorld[1][2], 3);
  MTC2(xy(kWorld[2][0], kWorld[2][1]), 4);
  MTC2(kWorld[2][2], 5);
  GTE_RTPT();
  world_tri[1] = 0x2000C0C0u;
  SWC2(12, &world_tri[2]);
  SWC2(13, &world_tri[3]);
  SWC2(14, &world_tri[4]);
  insert(0, world_tri, 4);

  hud_quad(world_quad, 100, 140);
  world_quad[2] = xy(100, 60);
  world_quad[4] = xy(140, 60);
  world_quad[6] = xy(100, 76);
  world_quad[8] = xy(140, 76);
  insert(3, world_quad, 9);

  /* Inserted at the front: the last inserted is walked first. */
  sprite(hud[4], 300);
  insert(SLOTS - 1, hud[4], 3);
  sprite(hud[3], 280);
  insert(SLOTS - 1, hud[3], 3);
  hud_quad(hud[2], 150, 170);
  insert(SLOTS - 1, hud[2], 9);
  sprite(hud[1], 28);
  insert(SLOTS - 1, hud[1], 3);
  sprite(hud[0], 8);
  insert(SLOTS - 1, hud[0], 3);
}

int main(void) {
  const uint32_t frames = WS_CASE[0], rewrite = WS_CASE[1];
  gpu_screen();
  GP1 = 0x08000001u;                          /* 320 wide */
  GP1 = 0x06000000u | 0xC00u << 12 | 0x200u;  /* standard horizontal range */
  GP1 = 0x07000000u | (16u + 240u) << 10 | 16u;
  GP1 = 0x03000000u;
  GP0 = 0xE1000000u | 10u | 2u << 7; /* sprites read page 10, 15-bit */
  upload_texture();
  gte_setup(kIdentity, 0, 0, 0, 160, 120, 200);
  for (uint32_t f = 0; f < frames; ++f) {
    GP0 = 0x02000000u;
    GP0 = 0x00000000u;
    GP0 = 0x00F00140u;
    build_frame();
    DMA_DPCR |= 8u << 8;
    DMA_MADR(2) = (uint32_t)&ot[0];
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u;
    if (rewrite) hud[2][1] = 0x2D808081u;
    while (DMA_CHCR(2) & 0x01000000u) {
    }
    GUEST_RESULT[0] = f + 1;
  }
  return 0;
}
