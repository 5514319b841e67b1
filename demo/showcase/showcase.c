/* The showcase: a small game-like program that drives the whole machine.
 *
 * Start: every asset is read from the disc's file system (CD-ROM, DMA
 * channel 3); textures and CLUTs go to VRAM, the waves to sound RAM, the
 * overlay above this program; the save count is read from the memory card.
 * The title picture is decoded by the MDEC and shown for a second while CD
 * audio plays.
 * Scene, every frame: pad 1 is read (the d-pad turns the mesh, X changes
 * it, START saves to the card, SELECT ends the run after a fade of the
 * music); the ordering table is cleared by DMA channel 6; the overlay
 * transforms, lights and sorts the mesh with the GTE; a background, Gouraud
 * rays, a semi-transparent shadow and panel, a textured HUD sprite and text
 * join it; channel 2 walks the table into the GPU; the buffers swap at the
 * vertical blank (the kernel's interrupt handler counts them).
 * Results go to the words at and above the start stack pointer (RESULT_*). */
#include "gte.h"
#include "guest.h"
#include "main.h"

#define FADE_FRAMES 45u
#define TITLE_FRAMES 60u
#define QUIET_FRAMES 12u

/* Assets. */
static uint32_t s_tex[TEX_BYTES / 4];
static uint32_t s_font[FONT_BYTES / 4];
static uint32_t s_hud[HUD_BYTES / 4];
static uint32_t s_sound[24 * 1024 / 4];
static uint32_t s_mesh[40 * 1024 / 4];
static uint32_t s_title[96 * 1024 / 4];
static uint32_t s_steps;

/* Per buffer: ordering table and packets. */
#define PACKET_WORDS 9216
static uint32_t s_ot[2][OT_LEN];
static uint32_t s_packets[2][PACKET_WORDS];
static uint32_t s_scratch[3 * 512];
static uint32_t* s_next;

void copy_bytes(void* dst, const void* src, uint32_t n) {
  uint8_t* d = dst;
  const uint8_t* s = src;
  while (n--) *d++ = *s++;
}

int32_t isin(int32_t a) {
  a &= 4095;
  const int32_t half = a >= 2048;
  const int32_t t = a & 2047;
  const int32_t p = t * (2048 - t); /* Bhaskara's approximation over half a turn */
  const int32_t s = (p << 10) / (327680 - (p >> 4));
  return half ? -s : s;
}

/* --- GPU ----------------------------------------------------------------- */

static void gpu_wait_idle(void) {
  while (!(GPUSTAT & 0x04000000u)) {
  }
}

static void gpu_init(void) {
  GP1 = 0x00000000u;
  GP1 = 0x08000001u;                /* 320 x 240, NTSC, 15-bit */
  GP1 = 0x06000000u | 0xC60u << 12 | 0x260u;
  GP1 = 0x07000000u | 256u << 10 | 16u;
  GP1 = 0x05000000u;
  GP1 = 0x04000002u;                /* DMA: CPU to GP0 */
  DMA_DPCR |= 0x08888888u;
}

static void vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void* data) {
  const uint32_t words = w * h / 2;
  gpu_wait_idle();
  GP0 = 0x01000000u;
  GP0 = 0xA0000000u;
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
  if (words % 16 == 0) {
    dma_start(2, data, ((words / 16) << 16) | 16u, 0x01000201u);
    dma_wait(2);
  } else {
    const uint32_t* p = data;
    for (uint32_t i = 0; i < words; ++i) GP0 = p[i];
  }
  gpu_wait_idle();
}

static void display_buffer(uint32_t b) { GP1 = 0x05000000u | BUFFER_Y(b) << 10; }

static void draw_env(uint32_t b) {
  const uint32_t y = BUFFER_Y(b);
  GP0 = 0xE3000000u | y << 10;
  GP0 = 0xE4000000u | (y + SCREEN_H - 1) << 10 | (SCREEN_W - 1);
  GP0 = 0xE5000000u | y << 11;
}

static uint32_t s_vblanks;

static void vsync(void) {
  while (KERNEL_IRQ_COUNT == s_vblanks) {
  }
  s_vblanks = KERNEL_IRQ_COUNT;
}

/* FNV-1a over the words of a buffer's 320 x 240 pixels, read back. */
static uint32_t checksum(uint32_t b) {
  gpu_wait_idle();
  GP0 = 0x01000000u;
  GP0 = 0xC0000000u;
  GP0 = BUFFER_Y(b) << 16;
  GP0 = (uint32_t)SCREEN_H << 16 | SCREEN_W;
  while (!(GPUSTAT & 0x08000000u)) {
  }
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < SCREEN_W * SCREEN_H / 2; ++i) {
    h ^= GP0;
    h *= 16777619u;
  }
  return h;
}

/* --- Packets ------------------------------------------------------------- */

static uint32_t* packet(uint32_t* ot, uint32_t slot, uint32_t words) {
  uint32_t* p = s_next;
  s_next += words + 1;
  p[0] = words << 24 | (ot[slot] & 0xFFFFFFu);
  ot[slot] = (uint32_t)p & 0xFFFFFFu;
  return p + 1;
}

/* Packets in drawing order within one slot: each new one is linked after
 * the previous of the chain. */
typedef struct Chain {
  uint32_t* first;
  uint32_t* last;
} Chain;

static uint32_t* chain_add(Chain* c, uint32_t words) {
  uint32_t* p = s_next;
  s_next += words + 1;
  p[0] = words << 24;
  if (c->last) c->last[0] |= (uint32_t)p & 0xFFFFFFu;
  else c->first = p;
  c->last = p;
  return p + 1;
}

static void chain_link(Chain* c, uint32_t* ot, uint32_t slot) {
  if (!c->first) return;
  c->last[0] |= ot[slot] & 0xFFFFFFu;
  ot[slot] = (uint32_t)c->first & 0xFFFFFFu;
}

static uint32_t xy(int32_t x, int32_t y) { return (uint32_t)(uint16_t)x | (uint32_t)(uint16_t)y << 16; }

#define E1_DITHER 0x200u
#define E1_DISPLAY 0x400u
#define TPAGE_MESH (MESH_TEX_X / 64)
#define TPAGE_FONT (FONT_TEX_X / 64)
#define TPAGE_HUD (HUD_TEX_X / 64 | 2u << 7)
#define CLUT_MESH (CLUT_Y << 6 | MESH_TEX_X / 16)
#define CLUT_FONT ((CLUT_Y + 1) << 6 | MESH_TEX_X / 16)

static void text(Chain* c, int32_t x, int32_t y, const char* s) {
  for (; *s; ++s, x += 8) {
    const uint32_t g = (uint32_t)(*s - ' ');
    if (g == 0 || g >= 95) continue;
    uint32_t* p = chain_add(c, 3);
    p[0] = 0x74808080u;
    p[1] = xy(x, y);
    p[2] = (uint32_t)CLUT_FONT << 16 | (g / 16 * 8) << 8 | g % 16 * 8;
  }
}

static char* put_uint(char* out, uint32_t v, uint32_t digits) {
  char tmp[10];
  uint32_t n = 0;
  do {
    tmp[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v && n < sizeof tmp);
  while (n < digits) tmp[n++] = '0';
  while (n) *out++ = tmp[--n];
  *out = 0;
  return out;
}

static char* put_text(char* out, const char* s) {
  while (*s) *out++ = *s++;
  *out = 0;
  return out;
}

/* --- The scene ----------------------------------------------------------- */

typedef struct Game {
  uint32_t frame;       /* frames shown */
  uint32_t scene_frame; /* frames since the scene started */
  int32_t ax, ay;       /* the mesh's turn */
  uint32_t mesh;
  uint32_t saves;
  uint32_t drawn;
  uint32_t lines;
  uint32_t pad_prev;
  uint32_t quit_at;     /* 0 while running */
  uint32_t saved_flash; /* frames left showing "SAVED" */
} Game;

static const OverlayHeader* const s_overlay = (const OverlayHeader*)OVERLAY_BASE;

static void set_gte(const Game* g) {
  const int32_t sx = isin(g->ax), cx = icos(g->ax), sy = isin(g->ay), cy = icos(g->ay);
  /* R = Ry Rx (4.12). */
  const int32_t r[9] = {cy, sy * sx >> 12, sy * cx >> 12, 0, cx, -sx, -sy, cy * sx >> 12, cy * cx >> 12};
  CTC2(gte_xy(r[0], r[1]), 0);
  CTC2(gte_xy(r[2], r[3]), 1);
  CTC2(gte_xy(r[4], r[5]), 2);
  CTC2(gte_xy(r[6], r[7]), 3);
  CTC2(r[8], 4);
  CTC2(0, 5);
  CTC2(0, 6);
  CTC2(1250, 7);
  /* One light from the upper left, fixed in the world: its row is l R. */
  static const int32_t l[3] = {-2365, -2365, -2365};
  int32_t row[3];
  for (int j = 0; j < 3; ++j) row[j] = (l[0] * r[j] + l[1] * r[3 + j] + l[2] * r[6 + j]) >> 12;
  CTC2(gte_xy(row[0], row[1]), 8);
  CTC2(gte_xy(row[2], 0), 9);
  CTC2(0, 10);
  CTC2(0, 11);
  CTC2(0, 12);
  CTC2(1400, 13); /* ambient */
  CTC2(1300, 14);
  CTC2(1700, 15);
  CTC2(gte_xy(3200, 0), 16); /* light colour: warm white */
  CTC2(0, 17);
  CTC2(gte_xy(3000, 0), 18);
  CTC2(0, 19);
  CTC2(2700, 20);
  CTC2(0, 21);
  CTC2(0, 22);
  CTC2(0, 23);
  CTC2((SCREEN_W / 2) << 16, 24);
  CTC2((SCREEN_H / 2) << 16, 25);
  CTC2(300, 26);
  CTC2(0, 27);
  CTC2(0, 28);
  CTC2(4096 / 3 / 4, 29); /* OTZ: a quarter of the mean depth */
  CTC2(4096 / 4 / 4, 30);
  MTC2(0x34808080u, 6);   /* NCCT's base colour and the triangle's code */
}

static void build(Game* g, uint32_t b) {
  uint32_t* ot = s_ot[b];
  s_next = s_packets[b];
  dma_start(6, &ot[OT_LEN - 1], OT_LEN, 0x11000002u);
  dma_wait(6);

  set_gte(g);
  /* The rays come from a point on the ring (RTPS); the shadow takes the
   * light falling on the floor (NCDS, its code in the colour word). */
  MTC2(gte_xy(230, 0), 0);
  MTC2(0, 1);
  GTE_RTPS();
  const uint32_t hub = MFC2(14);
  const int32_t hx = (int16_t)hub, hy = (int16_t)(hub >> 16);
  MTC2(gte_xy(0, -4096), 0);
  MTC2(0, 1);
  MTC2(0x2A404040u, 6);
  GTE_NCDS();
  const uint32_t shadow = MFC2(22);
  MTC2(0x34808080u, 6);

  /* Far back: the background and, before the mesh, rays and a shadow. */
  uint32_t* p = packet(ot, OT_LEN - 1, 8);
  const uint32_t top = 0x401008u + (g->scene_frame & 63) * 0x000100u, bottom = 0x301838u;
  p[0] = 0x38000000u | top;
  p[1] = xy(0, 0);
  p[2] = top;
  p[3] = xy(SCREEN_W, 0);
  p[4] = bottom;
  p[5] = xy(0, SCREEN_H);
  p[6] = bottom;
  p[7] = xy(SCREEN_W, SCREEN_H);

  Chain back = {0, 0};
  uint32_t* e = chain_add(&back, 1);
  e[0] = 0xE1000000u | E1_DITHER | E1_DISPLAY | 2u << 5; /* subtractive */
  for (uint32_t i = 0; i < 24; ++i) {
    const int32_t a = (int32_t)(i * 4096 / 24 + g->scene_frame * 6);
    uint32_t* l = chain_add(&back, 4);
    l[0] = 0x50000000u | (0x203060u + (i & 3) * 0x081008u);
    l[1] = xy(hx, hy);
    l[2] = 0x000000u;
    l[3] = xy(hx + (icos(a) * 260 >> 12), hy + (isin(a) * 260 >> 12));
  }
  uint32_t* s = chain_add(&back, 5);
  s[0] = shadow;
  s[1] = xy(90, 196);
  s[2] = xy(230, 196);
  s[3] = xy(60, 226);
  s[4] = xy(260, 226);
  chain_link(&back, ot, OT_LEN - 2);

  /* The mesh, by the overlay. */
  const MeshHeader* mh = (const MeshHeader*)s_mesh;
  const MeshInfo* mi = &mh->mesh[g->mesh];
  const uint8_t* base = (const uint8_t*)s_mesh + mi->offset;
  MeshJob job;
  job.vertices = (const Vec4*)base;
  job.normals = job.vertices + mi->vertices;
  job.uvs = (const uint16_t*)(job.normals + mi->vertices);
  job.faces = (const Face*)(job.uvs + ((mi->vertices + 1) & ~1u));
  job.vertex_count = mi->vertices;
  job.face_count = mi->faces;
  job.ot = ot;
  job.packets = s_next;
  job.scratch = s_scratch;
  job.tpage = TPAGE_MESH | E1_DITHER;
  job.clut = CLUT_MESH;
  g->drawn = (s_steps & STEP_OVERLAY) ? s_overlay->transform_and_sort(&job) : 0;
  if (s_steps & STEP_OVERLAY) s_next = job.packets_end;

  /* Front: the HUD. */
  Chain hud = {0, 0};
  e = chain_add(&hud, 1);
  e[0] = 0xE1000000u | TPAGE_FONT | E1_DISPLAY; /* semi-transparency: half and half */
  uint32_t* panel = chain_add(&hud, 5);
  panel[0] = 0x2A000000u;
  panel[1] = xy(4, 4);
  panel[2] = xy(SCREEN_W - 4, 4);
  panel[3] = xy(4, 44);
  panel[4] = xy(SCREEN_W - 4, 44);
  e = chain_add(&hud, 1);
  e[0] = 0xE1000000u | TPAGE_HUD | E1_DISPLAY;
  uint32_t* icon = chain_add(&hud, 4);
  icon[0] = 0x64808080u;
  icon[1] = xy(8, 8);
  icon[2] = 0;
  icon[3] = xy(32, 32);
  e = chain_add(&hud, 1);
  e[0] = 0xE1000000u | TPAGE_FONT | E1_DISPLAY;
  char line[40];
  char* t = put_text(line, "FRAME ");
  t = put_uint(t, g->frame, 4);
  t = put_text(t, "  SAVES ");
  put_uint(t, g->saves, 1);
  text(&hud, 48, 10, line);
  t = put_text(line, "TRIS ");
  t = put_uint(t, g->drawn, 3);
  t = put_text(t, "  LINES ");
  t = put_uint(t, g->lines, 3);
  t = put_text(t, "  MESH ");
  put_uint(t, g->mesh + 1, 1);
  text(&hud, 48, 22, line);
  text(&hud, 48, 34, g->saved_flash ? "SAVED TO CARD 1" : "PSXBRENMARK SHOWCASE");
  chain_link(&hud, ot, 0);
}

static void draw(uint32_t b) {
  gpu_wait_idle();
  GP0 = 0x01000000u;
  GP0 = 0xE1000000u | E1_DITHER | E1_DISPLAY;
  draw_env(b);
  dma_start(2, &s_ot[b][OT_LEN - 1], 0, 0x01000401u);
  dma_wait(2);
  gpu_wait_idle();
}

/* --- Start --------------------------------------------------------------- */

static void load_assets(void) {
  uint32_t ok = cd_init();
  ok = ok && cd_load("TEX.BIN", s_tex, sizeof s_tex) == TEX_BYTES;
  ok = ok && cd_load("FONT.BIN", s_font, sizeof s_font) == FONT_BYTES;
  ok = ok && cd_load("HUD.BIN", s_hud, sizeof s_hud) == HUD_BYTES;
  ok = ok && cd_load("SOUND.BIN", s_sound, sizeof s_sound) != 0;
  ok = ok && cd_load("MESH.BIN", s_mesh, sizeof s_mesh) != 0;
  ok = ok && cd_load("TITLE.MDC", s_title, sizeof s_title) != 0;
  ok = ok && cd_load("MESH.OVL", (void*)OVERLAY_BASE, 0x20000) != 0;
  if (ok) s_steps |= STEP_FILES;
  if (s_overlay->magic == OVERLAY_MAGIC) {
    s_steps |= STEP_OVERLAY;
    guest_bios_call(0xA0, 0x44, 0); /* FlushCache: new code in RAM */
  }
}

static void upload_assets(void) {
  vram_upload(MESH_TEX_X, CLUT_Y, 16, 1, s_tex);
  vram_upload(MESH_TEX_X, 0, 16, 64, &s_tex[8]);
  vram_upload(MESH_TEX_X, CLUT_Y + 1, 16, 1, s_font);
  vram_upload(FONT_TEX_X, 0, 32, 48, &s_font[8]);
  vram_upload(HUD_TEX_X, 0, 32, 32, s_hud);
}

static void title(Game* g) {
  uint32_t lba, size;
  if (cd_find("TITLE.MDC", &lba, &size) && title_decode(s_title, size / 4, BUFFER_Y(0))) s_steps |= STEP_MDEC;
  display_buffer(0);
  GP1 = 0x03000000u; /* display on */
  sound_cd_volume(1);
  if (cd_play_track(2)) s_steps |= STEP_CDDA;
  for (uint32_t i = 0; i < TITLE_FRAMES; ++i, ++g->frame) {
    pad_read();
    vsync();
  }
  cd_stop_audio();
  sound_cd_volume(0);
  for (uint32_t i = 0; i < QUIET_FRAMES; ++i, ++g->frame) vsync(); /* a breath before the music */
}

int main(void) {
  volatile uint32_t* result = (volatile uint32_t*)guest_entry_sp;
  static Game g;
  g.ax = 640; /* looking down on the ring */

  I_STAT = ~1u;
  I_MASK = 1u; /* vertical blank: the kernel counts it */
  set_sr(0x401);
  s_vblanks = KERNEL_IRQ_COUNT;
  T1_MODE = 0x0100u; /* root counter 1 counts hblanks */

  gpu_init();
  sio_init();
  load_assets();
  upload_assets();
  const int32_t count = card_load_count();
  if (count >= 0) s_steps |= STEP_CARD;
  g.saves = count > 0 ? (uint32_t)count : 0;
  const uint32_t saves_read = g.saves;
  sound_init((const uint8_t*)s_sound, sizeof s_sound);
  title(&g);

  uint32_t b = 1;
  for (;; ++g.frame, ++g.scene_frame) {
    const int32_t pad = pad_read();
    const uint32_t held = pad < 0 ? 0 : (uint32_t)pad;
    const uint32_t pressed = held & ~g.pad_prev;
    g.pad_prev = held;
    if (pad >= 0) s_steps |= STEP_PAD;
    if (pressed & PAD_START && !g.quit_at && card_save_count(g.saves + 1, g.frame)) {
      ++g.saves;
      g.saved_flash = 90;
    }
    if (pressed & PAD_CROSS) g.mesh = (g.mesh + 1) % MESH_COUNT;
    if (pressed & PAD_SELECT && !g.quit_at) {
      g.quit_at = g.scene_frame + FADE_FRAMES;
      sound_all_off();
    }
    g.ay += 6 + (held & PAD_RIGHT ? 40 : 0) - (held & PAD_LEFT ? 40 : 0);
    g.ax += (held & PAD_DOWN ? 24 : 0) - (held & PAD_UP ? 24 : 0);
    if (g.saved_flash) --g.saved_flash;
    if (!g.quit_at) sound_frame(g.scene_frame);

    const uint32_t t0 = T1_COUNT;
    build(&g, b);
    draw(b);
    g.lines = (T1_COUNT - t0) & 0xFFFFu;
    vsync();
    display_buffer(b);
    if (g.quit_at && g.scene_frame >= g.quit_at) break;
    b ^= 1;
  }
  ++g.frame;

  result[RESULT_MAGIC_WORD] = RESULT_MAGIC;
  result[RESULT_FRAMES] = g.frame;
  result[RESULT_CHECKSUM] = checksum(b);
  result[RESULT_SAVES] = g.saves;
  result[RESULT_SAVES_READ] = saves_read;
  result[RESULT_DRAWN] = g.drawn;
  result[RESULT_LINES] = g.lines;
  result[RESULT_STEPS] = s_steps;
  result[RESULT_MESH] = g.mesh;
  result[RESULT_ANGLE] = (uint32_t)(g.ay & 4095) << 16 | (uint32_t)(g.ax & 4095);
  set_sr(0);
  I_MASK = 0;
  return 0;
}
