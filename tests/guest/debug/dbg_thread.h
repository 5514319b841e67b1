/* The second thread of the debug programs: the kernel's thread table, whose
 * first control block is the running thread's, and thread B's block. */
#ifndef DBG_THREAD_H
#define DBG_THREAD_H

#include "guest.h"

#define TCB_ARRAY GUEST_REG32(0x80000110)
#define TCB_WORD(t, off) (*(volatile uint32_t*)((t) + (off)))

/* Fills the table's second block (192 bytes on) in use, to resume at entry
 * on stack_top with ra 0 and SR 0; returns its address for ChangeThread. */
static inline uint32_t dbg_thread_b_prepare(void (*entry)(void), uint32_t* stack_top) {
  const uint32_t tcb = TCB_ARRAY + 192;
  TCB_WORD(tcb, 0) = 0x4000;
  TCB_WORD(tcb, 136) = (uint32_t)entry;     /* pc */
  TCB_WORD(tcb, 124) = (uint32_t)stack_top; /* sp */
  TCB_WORD(tcb, 132) = 0;                   /* ra */
  TCB_WORD(tcb, 148) = 0;                   /* SR */
  return tcb;
}

#endif
