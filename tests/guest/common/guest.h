/* Helpers for guest test programs (MIPS R3000A, no C library). */
#ifndef GUEST_H
#define GUEST_H

#include <stdint.h>

#define GUEST_REG32(addr) (*(volatile uint32_t*)(addr))
#define GUEST_I_STAT GUEST_REG32(0x1F801070)
#define GUEST_I_MASK GUEST_REG32(0x1F801074)

/* Words a program leaves for its test to read (RAM 0x1F0000). */
#define GUEST_RESULT ((volatile uint32_t*)0x801F0000)

/* The stack pointer the program was started with (set by the start-up). */
extern uint32_t guest_entry_sp;

static inline uint32_t guest_syscall(uint32_t number) {
  register uint32_t a0 __asm__("$4") = number;
  register uint32_t v0 __asm__("$2");
  __asm__ volatile("syscall" : "=r"(v0), "+r"(a0) : : "memory");
  return v0;
}

/* A BIOS call through the A0/B0/C0 vectors: t1 selects the function. */
static inline uint32_t guest_bios_call(uint32_t vector, uint32_t function, uint32_t a0v) {
  register uint32_t t1 __asm__("$9") = function;
  register uint32_t a0 __asm__("$4") = a0v;
  register uint32_t v0 __asm__("$2");
  __asm__ volatile("jalr %3\n\tnop"
                   : "=r"(v0), "+r"(a0), "+r"(t1)
                   : "r"(vector)
                   : "$31", "$8", "memory");
  return v0;
}

#endif
