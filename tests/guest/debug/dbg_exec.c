/* Work for the execution debug commands to look at. The program waits for a
 * debugger to set the flag word to 1 (after arming its traces), then: two
 * threads hand control back and forth past the thread-context ring's 256
 * records, a 16-entry event control block table goes to 0x120/0x124, 40
 * words are stored to 0x79D44, dx_f is called 100 times with a0 from 99
 * down, I_MASK is rewritten, vblank interrupts are taken, and a function
 * of the program's text is rewritten and called. Then it waits for the flag
 * to become 2 (after the debugger has read everything). The dx_ symbols
 * are the tests' link map. */
#include "dbg_thread.h"
#include "guest.h"

#define FLAG GUEST_RESULT[0]
#define STAGE GUEST_RESULT[1] /* 1 waiting to start, 2 working, 3 waiting to end, 4 done */
#define RESULTS (&GUEST_RESULT[2])

#define EVCB_BASE GUEST_REG32(0x80000120)
#define EVCB_SIZE GUEST_REG32(0x80000124)

#define SWITCHES 150

/* ChangeThread(a1 = tcb) is a leaf: the kernel saves its return address
 * as the resume pc, so each thread resumes right after its jal, at
 * dx_resume_a or dx_resume_b. dx_store_d44 stores a0 at 0x80079D44 from
 * dx_d44_store. dx_rewritten returns 0x11 until dx_source (0x22) is
 * copied over it. */
void dx_yield_a(uint32_t tcb);
void dx_yield_b(uint32_t tcb);
void dx_store_d44(uint32_t value);
uint32_t dx_rewritten(void);
extern uint32_t dx_source[2];
__asm__(
    "        .text\n"
    "        .set    noreorder\n"
    "change_thread:\n"
    "        addiu   $a0, $zero, 3\n"
    "        syscall\n"
    "        jr      $ra\n"
    "        nop\n"
    "        .globl  dx_yield_a\n"
    "dx_yield_a:\n"
    "        addiu   $sp, $sp, -8\n"
    "        sw      $ra, 4($sp)\n"
    "        jal     change_thread\n"
    "        move    $a1, $a0\n"
    "        .globl  dx_resume_a\n"
    "dx_resume_a:\n"
    "        lw      $ra, 4($sp)\n"
    "        jr      $ra\n"
    "        addiu   $sp, $sp, 8\n"
    "        .globl  dx_yield_b\n"
    "dx_yield_b:\n"
    "        addiu   $sp, $sp, -8\n"
    "        sw      $ra, 4($sp)\n"
    "        jal     change_thread\n"
    "        move    $a1, $a0\n"
    "        .globl  dx_resume_b\n"
    "dx_resume_b:\n"
    "        lw      $ra, 4($sp)\n"
    "        jr      $ra\n"
    "        addiu   $sp, $sp, 8\n"
    "        .globl  dx_store_d44\n"
    "dx_store_d44:\n"
    "        lui     $t0, 0x8008\n"
    "        .globl  dx_d44_store\n"
    "dx_d44_store:\n"
    "        sw      $a0, -0x62BC($t0)\n"
    "        jr      $ra\n"
    "        nop\n"
    "        .globl  dx_rewritten\n"
    "dx_rewritten:\n"
    "        jr      $ra\n"
    "        addiu   $v0, $zero, 0x11\n"
    "        .globl  dx_source\n"
    "dx_source:\n"
    "        jr      $ra\n"
    "        addiu   $v0, $zero, 0x22\n"
    "        .set    reorder\n");

static uint32_t stack_b[512] __attribute__((aligned(16)));
static volatile uint32_t b_turns;
static volatile uint32_t b_done;

/* The event control blocks: class, status, spec, mode, handler, two more. */
static uint32_t evcb[16][7];

__attribute__((noinline)) uint32_t dx_f(uint32_t i) { return i * 3u + 1u; }

__attribute__((noinline)) void dx_evcb_handler(void) {}

/* Thread B hands control back until A is done; when A's code returns to
 * the top the scheduler goes back to B, which then returns to pc 0 and the
 * run ends. */
static void thread_b(void) {
  const uint32_t tcb_a = TCB_ARRAY;
  while (!b_done) {
    ++b_turns;
    dx_yield_b(tcb_a);
  }
}

static inline void set_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr)); }

static void threads(void) {
  const uint32_t tcb_b = dbg_thread_b_prepare(thread_b, &stack_b[504]);
  for (int i = 0; i < SWITCHES; ++i) dx_yield_a(tcb_b);
  b_done = 1;
  RESULTS[0] = b_turns;
}

static void event_blocks(void) {
  for (uint32_t i = 0; i < 16; ++i) {
    evcb[i][0] = 0xF0000000u + i;
    evcb[i][1] = 0x2000u;
    evcb[i][2] = 1u << i;
    evcb[i][3] = 0x1000u;
    evcb[i][4] = (uint32_t)dx_evcb_handler;
  }
  EVCB_BASE = (uint32_t)evcb;
  EVCB_SIZE = sizeof evcb;
}

int main(void) {
  STAGE = 1;
  while (FLAG == 0) {
  }
  STAGE = 2;
  threads();
  event_blocks();
  for (uint32_t i = 0; i < 40; ++i) dx_store_d44(0xD4400000u + i);
  uint32_t acc = 0;
  for (int i = 99; i >= 0; --i) acc += dx_f((uint32_t)i);
  RESULTS[1] = acc;

  /* I_MASK: bit 7 set, cleared, then vblank alone. */
  GUEST_I_MASK = 0x81;
  GUEST_I_MASK = 0x05;
  GUEST_I_MASK = 0x85;
  GUEST_I_MASK = 0x01;
  GUEST_I_STAT = 0;
  set_sr(0x401);
  volatile uint32_t spin = 0;
  for (uint32_t i = 0; i < 300000; ++i) spin += i;
  set_sr(0);
  RESULTS[2] = GUEST_REG32(0x80000200); /* the kernel's interrupt count */

  /* Rewritten text: the call goes to the dirty-RAM executor. */
  volatile uint32_t* text = (volatile uint32_t*)dx_rewritten;
  text[0] = dx_source[0];
  text[1] = dx_source[1];
  RESULTS[3] = dx_rewritten();

  STAGE = 3;
  while (FLAG != 2) {
  }
  STAGE = 4;
  return 0;
}
