/* The demo program, booted from its disc: a little real work for the
 * interpreter, with the kernel's interrupt handler, a syscall and a BIOS
 * call along the way. Its results go to the words at and above the stack
 * pointer it was started with (its own frames lie below), where the exit
 * trace shows them:
 *   0 "PSXD"  1 primes up to 500,000  2 the largest  3 CRC-32 of the
 *   message  4 its length  5 vertical blanks taken during the sieve
 *   6 BIOS calls through B0  7 shell (intro) runs  8.. the message */
#include "guest.h"
#include "testbios_rom.h"

#define KVAR(off) (*(volatile uint32_t*)(0x80000000u + (off)))
#define LIMIT 500000u
#define RESULT_MAGIC 0x44535850u /* "PSXD" */
#define RESULT_TEXT 8

static uint8_t composite[LIMIT + 1];
static const char kMessage[] = "Hello from the R3000A interpreter";

static inline void set_sr(uint32_t v) { __asm__ volatile("mtc0 %0, $12" : : "r"(v)); }

static uint32_t crc32(const char* s, uint32_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; ++i) {
    crc ^= (uint8_t)s[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

int main(void) {
  volatile uint32_t* result = (volatile uint32_t*)guest_entry_sp;

  uint32_t vblanks = KVAR(TESTBIOS_KVAR_IRQ_COUNT);
  GUEST_I_STAT = ~1u;
  GUEST_I_MASK = 1u; /* vertical blank */
  set_sr(0x401);

  uint32_t count = 0, largest = 0;
  for (uint32_t i = 2; i <= LIMIT; ++i) {
    if (composite[i]) continue;
    ++count;
    largest = i;
    for (uint32_t j = i * i; i <= 707u && j <= LIMIT; j += i) composite[j] = 1;
  }

  set_sr(0);
  GUEST_I_MASK = 0;
  vblanks = KVAR(TESTBIOS_KVAR_IRQ_COUNT) - vblanks;

  guest_syscall(1); /* EnterCriticalSection */
  uint32_t kcalls = KVAR(TESTBIOS_KVAR_KCALL_COUNT);
  guest_bios_call(0xB0, 0x17, 0);
  kcalls = KVAR(TESTBIOS_KVAR_KCALL_COUNT) - kcalls;
  guest_syscall(2); /* ExitCriticalSection */

  const uint32_t n = sizeof kMessage - 1;
  result[0] = RESULT_MAGIC;
  result[1] = count;
  result[2] = largest;
  result[3] = crc32(kMessage, n);
  result[4] = n;
  result[5] = vblanks;
  result[6] = kcalls;
  result[7] = KVAR(TESTBIOS_KVAR_SHELL_RUNS);
  for (uint32_t i = 0; i < (n + 3) / 4; ++i) {
    uint32_t w = 0;
    for (uint32_t b = 0; b < 4 && 4 * i + b < n; ++b) w |= (uint32_t)(uint8_t)kMessage[4 * i + b] << (8 * b);
    result[RESULT_TEXT + i] = w;
  }
  return 0;
}
