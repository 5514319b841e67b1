/* Work for the control debug commands to look at. The program waits for a
 * debugger to set the flag word to 1 (after arming its captures), then
 * draws a test card on a 320 x 240 display (a fill, two flat rectangles and
 * a Gouraud quad), uploads a 4 x 2 image with GP0(A0h) and reads it back
 * with GP0(C0h), projects one vertex with RTPS and stores its results with
 * MFC2, decodes DC-only MDEC blocks through DMA channels 0 and 1, and copies
 * a routine to RAM 0x98000 that calls ct_leaf five times through JALR.
 * Then it waits for the flag to become 2. The ct_ symbols are the tests'
 * link map.
 *
 * Results: [2..3] the read-back words, [4..9] SXY2, SZ3, IR1, IR2, IR3,
 * MAC0 from MFC2, [10] the leaf's call count, [11] the first decoded word. */
#include "../devices/devices.h"

#define FLAG GUEST_RESULT[0]
#define STAGE GUEST_RESULT[1] /* 1 waiting to start, 2 working, 3 waiting to end, 4 done */
#define RESULTS GUEST_RESULT

#define OVERLAY ((volatile uint32_t*)0x80098000)

extern uint32_t ct_routine[];
extern uint32_t ct_routine_end[];
/* Calls its argument five times through JALR; position-independent. */
__asm__(
    "        .text\n"
    "        .set    noreorder\n"
    "        .globl  ct_routine\n"
    "ct_routine:\n"
    "        addiu   $sp, $sp, -16\n"
    "        sw      $ra, 12($sp)\n"
    "        sw      $s0, 8($sp)\n"
    "        sw      $s1, 4($sp)\n"
    "        move    $s0, $a0\n"
    "        addiu   $s1, $zero, 5\n"
    "1:      jalr    $s0\n"
    "        nop\n"
    "        addiu   $s1, $s1, -1\n"
    "        bnez    $s1, 1b\n"
    "        nop\n"
    "        lw      $s1, 4($sp)\n"
    "        lw      $s0, 8($sp)\n"
    "        lw      $ra, 12($sp)\n"
    "        jr      $ra\n"
    "        addiu   $sp, $sp, 16\n"
    "        .globl  ct_routine_end\n"
    "ct_routine_end:\n"
    "        .set    reorder\n");

static volatile uint32_t leaf_calls;

__attribute__((noinline)) void ct_leaf(void) { ++leaf_calls; }

static const uint32_t card[] = {
    0xE3000000u, 0xE403BD3Fu, 0xE5000000u,               /* area 0,0-319,239; no offset */
    0x02302010u, 0x00000000u, 0x00F00140u,               /* background 320 x 240 */
    0x600080FFu, 0x00140014u, 0x0028003Cu,               /* flat 60 x 40 at (20, 20) */
    0x6000FF00u, 0x00140064u, 0x0028003Cu,               /* flat 60 x 40 at (100, 20) */
    0x380000FFu, 0x007800A0u, 0x0000FF00u, 0x0078012Cu,  /* Gouraud quad */
    0x00FF0000u, 0x00DC00A0u, 0x00FFFFFFu, 0x00DC012Cu,
};

static void test_card(void) {
  GP1 = 0x00000000u;
  GP1 = 0x08000001u;  /* 320 x 240 */
  GP1 = 0x05000000u;  /* display start (0, 0) */
  for (uint32_t i = 0; i < sizeof card / sizeof card[0]; ++i) GP0 = card[i];
  GP1 = 0x03000000u;  /* display on */
}

static void upload_and_read_back(void) {
  GP0 = 0xA0000000u;
  GP0 = 0x00000280u; /* (640, 0) */
  GP0 = 0x00020004u; /* 4 x 2 */
  GP0 = 0x7C1F03E0u;
  GP0 = 0x00011234u;
  GP0 = 0x56787FFFu;
  GP0 = 0x00100020u;
  GP0 = 0xC0000000u;
  GP0 = 0x00010280u; /* (640, 1) */
  GP0 = 0x00010004u; /* 4 x 1 */
  RESULTS[2] = GPUREAD;
  RESULTS[3] = GPUREAD;
}

#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r : : "r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r : : "r"(v))
#define MFC2(r)                                                     \
  ({                                                                \
    uint32_t v_;                                                    \
    __asm__ volatile("mfc2 %0, $" #r "\n\tnop" : "=r"(v_));         \
    v_;                                                             \
  })

static void project(void) {
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  set_sr(sr | 0x40000000u);
  CTC2(0x00001000u, 0); /* identity rotation */
  CTC2(0u, 1);
  CTC2(0x00001000u, 2);
  CTC2(0u, 3);
  CTC2(0x00001000u, 4);
  CTC2(10u, 5); /* translation */
  CTC2(0xFFFFFFF6u, 6);
  CTC2(0x00000400u, 7);
  CTC2(160u << 16, 24); /* screen offset */
  CTC2(120u << 16, 25);
  CTC2(200u, 26); /* projection distance */
  CTC2(0xFFFFFF00u, 27);
  CTC2(0x01400000u, 28);
  MTC2((uint32_t)(-50 & 0xFFFF) | (30u << 16), 0);
  MTC2(0x100u, 1);
  __asm__ volatile("nop\n\tnop\n\t.word 0x4A180001\n\tnop\n\tnop");
  RESULTS[4] = MFC2(14);
  RESULTS[5] = MFC2(19);
  RESULTS[6] = MFC2(9);
  RESULTS[7] = MFC2(10);
  RESULTS[8] = MFC2(11);
  RESULTS[9] = MFC2(24);
}

static uint32_t quant[33];
static uint32_t scale[33];
static uint32_t codes[7];
static uint32_t pixels[192];

/* Six blocks of a DC value and the end code each; 24-bit output. */
static void decode(void) {
  mdec_tables(quant, scale);
  uint16_t* c = (uint16_t*)&codes[1];
  for (int b = 0; b < 6; ++b) {
    *c++ = (uint16_t)((1 << 10) | ((40 * b + 60) & 0x3FF));
    *c++ = 0xFE00u;
  }
  codes[0] = 0x20000000u | (2u << 27) | 6u;
  MDEC_CTRL = 0x80000000u;
  MDEC_CTRL = 0x60000000u;
  dma_run(0, quant, 0x00010021u, 0x01000201u);
  dma_run(0, scale, 0x00010021u, 0x01000201u);
  dma_run(0, codes, 0x00010007u, 0x01000201u);
  dma_run(1, pixels, (6u << 16) | 32u, 0x01000200u);
  RESULTS[11] = pixels[0];
}

static void overlay_calls(void) {
  const uint32_t n = (uint32_t)(ct_routine_end - ct_routine);
  for (uint32_t i = 0; i < n; ++i) OVERLAY[i] = ct_routine[i];
  ((void (*)(void (*)(void)))OVERLAY)(ct_leaf);
  RESULTS[10] = leaf_calls;
}

int main(void) {
  STAGE = 1;
  while (FLAG == 0) {
  }
  STAGE = 2;
  test_card();
  upload_and_read_back();
  project();
  decode();
  overlay_calls();
  STAGE = 3;
  while (FLAG != 2) {
  }
  STAGE = 4;
  return 0;
}
