/* Two guest threads switching with ChangeThread: the second thread starts in
 * TCB 1 and the two hand control back and forth five times. */
#include "guest.h"

#define TCB_STATUS 0u
#define TCB_GPR(r) (12u + 4u * ((r) - 1u))
#define TCB_PC 136u
#define TCB_SR 148u
#define TCB_SIZE 192u

static volatile uint32_t main_turns;
static volatile uint32_t worker_turns;
static volatile uint32_t done;
static uint32_t worker_stack[256];

/* ChangeThread(tcb): a0 = 3, a1 = the TCB; resumes at the return address. */
extern void change_thread(uint32_t tcb);
__asm__(
    "        .text\n"
    "        .globl change_thread\n"
    "change_thread:\n"
    "        move    $a1, $a0\n"
    "        addiu   $a0, $zero, 3\n"
    "        syscall\n"
    "        jr      $ra\n"
    "        nop\n");

static uint32_t tcb_array(void) { return *(volatile uint32_t*)0x80000110u; }

static void poke(uint32_t addr, uint32_t value) { *(volatile uint32_t*)addr = value; }

static void worker(void) {
  uint32_t main_tcb = tcb_array();
  while (!done) {
    ++worker_turns;
    change_thread(main_tcb);
  }
}

int main(void) {
  uint32_t tcb0 = tcb_array();
  uint32_t tcb1 = tcb0 + TCB_SIZE;
  poke(tcb1 + TCB_STATUS, 0x4000);
  poke(tcb1 + TCB_PC, (uint32_t)worker);
  poke(tcb1 + TCB_GPR(29), (uint32_t)&worker_stack[248]);
  poke(tcb1 + TCB_GPR(31), 0);
  poke(tcb1 + TCB_SR, 0);
  for (int i = 0; i < 5; ++i) {
    ++main_turns;
    change_thread(tcb1);
  }
  done = 1;
  GUEST_RESULT[0] = main_turns;
  GUEST_RESULT[1] = worker_turns;
  return 0;
}
