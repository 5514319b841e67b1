/* Work for the device debug commands to look at. The program waits for a
 * debugger to set the flag word to 1 (after arming its traces), then: two
 * threads hand control back and forth by ChangeThread, each storing to its
 * watched word first; a GP0 rectangle and a 16 x 8 upload; an ordering
 * table cleared by DMA channel 6 and walked by channel 2; root counter 2
 * started (after the serial exchanges, which use it); the first pad
 * polled; sector 0 of the first memory card read;
 * ReadN of 4 sectors from LBA 16; SPU voice 0 keyed on. Then it waits for
 * the flag to become 2. The dd_ symbols are the tests' link map.
 *
 * Results: [2] thread B's turns, [3..11] the pad's reply, [12..151] the
 * card's reply, [152] CD interrupts logged, [160..] the first 8 bytes of
 * each sector, [200] the counter-2 mode written. */
#include "guest_spu.h"
#include "../sio/sio_guest.h"
#include "dbg_thread.h"

#define FLAG GUEST_RESULT[0]
#define STAGE GUEST_RESULT[1] /* 1 waiting to start, 2 working, 3 waiting to end, 4 done */
#define RESULT_BYTES ((volatile uint8_t*)&GUEST_RESULT[3])

#define GP0 GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)
#define DMA_MADR(ch) GUEST_REG32(0x1F801080 + 16 * (ch))
#define DMA_BCR(ch) GUEST_REG32(0x1F801084 + 16 * (ch))
#define DMA_CHCR(ch) GUEST_REG32(0x1F801088 + 16 * (ch))
#define DMA_DPCR GUEST_REG32(0x1F8010F0)
#define DMA_DICR GUEST_REG32(0x1F8010F4)
#define T2_TARGET GUEST_REG32(0x1F801128)
#define CD ((volatile uint8_t*)0x1F801800)

#define SWITCHES 6
#define OT_LEN 8
#define COUNTER2_MODE 0x0258u /* system clock / 8, reset and interrupt at the target, repeated */

/* ChangeThread(a1 = tcb) is a leaf: the kernel saves its return address as
 * the resume pc, so each thread resumes right after its jal. Before the
 * switch each thread stores a1 (the value) to its watched word, at
 * dd_store_a or dd_store_b. */
void dd_yield_a(uint32_t tcb, uint32_t value);
void dd_yield_b(uint32_t tcb, uint32_t value);
volatile uint32_t dd_word_a;
volatile uint32_t dd_word_b;
__asm__(
    "        .text\n"
    "        .set    noreorder\n"
    "dd_change_thread:\n"
    "        addiu   $a0, $zero, 3\n"
    "        syscall\n"
    "        jr      $ra\n"
    "        nop\n"
    "        .globl  dd_yield_a\n"
    "dd_yield_a:\n"
    "        addiu   $sp, $sp, -8\n"
    "        sw      $ra, 4($sp)\n"
    "        lui     $t0, %hi(dd_word_a)\n"
    "        .globl  dd_store_a\n"
    "dd_store_a:\n"
    "        sw      $a1, %lo(dd_word_a)($t0)\n"
    "        jal     dd_change_thread\n"
    "        move    $a1, $a0\n"
    "        lw      $ra, 4($sp)\n"
    "        jr      $ra\n"
    "        addiu   $sp, $sp, 8\n"
    "        .globl  dd_yield_b\n"
    "dd_yield_b:\n"
    "        addiu   $sp, $sp, -8\n"
    "        sw      $ra, 4($sp)\n"
    "        lui     $t0, %hi(dd_word_b)\n"
    "        .globl  dd_store_b\n"
    "dd_store_b:\n"
    "        sw      $a1, %lo(dd_word_b)($t0)\n"
    "        jal     dd_change_thread\n"
    "        move    $a1, $a0\n"
    "        lw      $ra, 4($sp)\n"
    "        jr      $ra\n"
    "        addiu   $sp, $sp, 8\n"
    "        .set    reorder\n");

static uint32_t stack_b[512] __attribute__((aligned(16)));
static volatile uint32_t b_turns;
static volatile uint32_t b_done;

uint32_t dd_ot[OT_LEN];
static uint32_t nodes[32];
uint32_t dd_sectors[4][512];

static void thread_b(void) {
  const uint32_t tcb_a = TCB_ARRAY;
  while (!b_done) {
    ++b_turns;
    dd_yield_b(tcb_a, 0xB0000000u + b_turns);
  }
}

static void threads(void) {
  const uint32_t tcb_b = dbg_thread_b_prepare(thread_b, &stack_b[504]);
  for (uint32_t i = 0; i < SWITCHES; ++i) dd_yield_a(tcb_b, 0xA0000000u + i);
  b_done = 1;
  GUEST_RESULT[2] = b_turns;
}

/* A red 40 x 20 rectangle at (10, 20) and a 16 x 8 upload at (640, 0) whose
 * pixel k is k * 0x0421 + 0x8000. */
static void gpu(void) {
  GP1 = 0x00000000u; /* reset */
  GP0 = 0xE3000000u; /* drawing area (0, 0) - (1023, 511) */
  GP0 = 0xE4000000u | (511u << 10) | 1023u;
  GP0 = 0xE5000000u;
  GP0 = 0x600000FFu;
  GP0 = (20u << 16) | 10u;
  GP0 = (20u << 16) | 40u;
  GP0 = 0xA0000000u;
  GP0 = 640u;
  GP0 = (8u << 16) | 16u;
  for (uint32_t k = 0; k < 128; k += 2) {
    GP0 = ((k + 1) * 0x0421u + 0x8000u) << 16 | ((k * 0x0421u + 0x8000u) & 0xFFFFu);
  }
}

/* Starts a channel and waits until it is done. */
static void dma_run(int ch, const volatile void* madr, uint32_t bcr, uint32_t chcr) {
  DMA_DPCR |= 8u << (4 * ch);
  DMA_MADR(ch) = (uint32_t)madr;
  DMA_BCR(ch) = bcr;
  DMA_CHCR(ch) = chcr;
  while (DMA_CHCR(ch) & 0x01000000u) {
  }
}

/* The table cleared by channel 6, a fill and a rectangle linked into it,
 * then the list walked by channel 2. */
static void ordering_table(void) {
  DMA_DICR = 0x00C40000u; /* master, channels 2 and 6 */
  dma_run(6, &dd_ot[OT_LEN - 1], OT_LEN, 0x11000002u);
  static const uint32_t fill[] = {0x02003000u, (100u << 16) | 300u, (8u << 16) | 16u};
  static const uint32_t rect[] = {0x6000FF00u, (120u << 16) | 300u, (4u << 16) | 4u};
  nodes[0] = (3u << 24) | (dd_ot[5] & 0xFFFFFFu);
  for (int i = 0; i < 3; ++i) nodes[1 + i] = fill[i];
  dd_ot[5] = (uint32_t)&nodes[0] & 0xFFFFFFu;
  nodes[4] = (3u << 24) | (dd_ot[2] & 0xFFFFFFu);
  for (int i = 0; i < 3; ++i) nodes[5 + i] = rect[i];
  dd_ot[2] = (uint32_t)&nodes[4] & 0xFFFFFFu;
  GP1 = 0x04000002u; /* DMA to GP0 */
  dma_run(2, &dd_ot[OT_LEN - 1], 0, 0x01000401u);
  DMA_DICR = 0x00C40000u | 0x7F000000u; /* acknowledge */
  DMA_DICR = 0;
}

static void counter2(void) {
  T2_TARGET = 100;
  T2_MODE = COUNTER2_MODE;
  GUEST_RESULT[200] = COUNTER2_MODE;
}

/* The first pad, then sector 0 of the first card, on port 1. */
static void serial(void) {
  static const uint8_t poll[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
  static uint8_t read[140] = {0x81, 0x52, 0x00, 0x00, 0x00, 0x00};
  static SioByte bytes[140];
  sio_begin();
  sio_transaction(0, poll, 9, bytes);
  for (int i = 0; i < 9; ++i) RESULT_BYTES[i] = bytes[i].rx;
  sio_transaction(0, read, 140, bytes);
  for (int i = 0; i < 140; ++i) RESULT_BYTES[9 + i] = bytes[i].rx;
  set_sr(0);
  GUEST_I_MASK = 0;
  GUEST_I_STAT = 0;
}

/* ---- CD-ROM: interrupts off, each seen through I_STAT bit 2 ---- */

static uint32_t cd_irqs;

static uint32_t cd_wait(void) {
  while (!(GUEST_I_STAT & 4u)) {
  }
  GUEST_I_STAT = ~4u;
  CD[0] = 1;
  const uint32_t type = CD[3] & 7u;
  CD[0] = 0;
  while (CD[0] & 0x20) (void)CD[1];
  ++cd_irqs;
  return type;
}

static void cd_ack(void) {
  CD[0] = 1;
  CD[3] = 0x1F;
  CD[0] = 0;
}

static void cd_command(uint8_t cmd) {
  CD[0] = 0;
  CD[1] = cmd;
  cd_wait();
  cd_ack();
}

static void cdrom(void) {
  CD[0] = 1;
  CD[2] = 0x1F; /* every interrupt type */
  CD[0] = 0;
  CD[2] = 0x80;
  cd_command(0x0E); /* Setmode: double speed */
  CD[2] = 0x00;
  CD[2] = 0x02;
  CD[2] = 0x16;
  cd_command(0x02); /* Setloc 00:02:16, LBA 16 */
  cd_command(0x06); /* ReadN */
  for (uint32_t s = 0; s < 4; ++s) {
    cd_wait();
    CD[3] = 0x80;
    volatile uint8_t* dst = (volatile uint8_t*)dd_sectors[s];
    for (uint32_t i = 0; i < 2048; ++i) dst[i] = CD[2];
    CD[3] = 0x00;
    cd_ack();
    for (int i = 0; i < 8; ++i) ((volatile uint8_t*)&GUEST_RESULT[160])[s * 8 + i] = dst[i];
  }
  CD[0] = 0;
  CD[1] = 0x09; /* Pause: first and second response */
  cd_wait();
  cd_ack();
  cd_wait();
  cd_ack();
  GUEST_RESULT[152] = cd_irqs;
}

static void sound(void) {
  spu_square_voice0();
  SPU_CTRL = 0xC000u;
  SPU_KON_LO = 1;
  for (volatile uint32_t i = 0; i < 20000; ++i) {
  }
}

int main(void) {
  STAGE = 1;
  while (FLAG == 0) {
  }
  STAGE = 2;
  threads();
  gpu();
  ordering_table();
  serial(); /* before the counter: the exchange restarts counter 2 */
  counter2();
  cdrom();
  sound();
  STAGE = 3;
  while (FLAG != 2) {
  }
  STAGE = 4;
  return 0;
}
