/* The demo program: a little real work for the interpreter, with the
 * kernel's interrupt handler, a syscall and a BIOS call along the way. Its
 * results go to GUEST_RESULT for the host to print. */
#include "guest.h"
#include "testbios_rom.h"

#define KVAR(off) (*(volatile uint32_t*)(0x80000000u + (off)))
#define LIMIT 1000000u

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
  uint32_t vblanks = KVAR(TESTBIOS_KVAR_IRQ_COUNT);
  GUEST_I_STAT = ~1u;
  GUEST_I_MASK = 1u; /* vertical blank */
  set_sr(0x401);

  uint32_t count = 0, largest = 0;
  for (uint32_t i = 2; i <= LIMIT; ++i) {
    if (composite[i]) continue;
    ++count;
    largest = i;
    for (uint32_t j = i * i; i <= 1000u && j <= LIMIT; j += i) composite[j] = 1;
  }

  guest_syscall(1); /* EnterCriticalSection */
  uint32_t kcalls = KVAR(TESTBIOS_KVAR_KCALL_COUNT);
  guest_bios_call(0xB0, 0x17, 0);
  kcalls = KVAR(TESTBIOS_KVAR_KCALL_COUNT) - kcalls;
  guest_syscall(2); /* ExitCriticalSection */

  uint32_t n = sizeof kMessage - 1;
  GUEST_RESULT[0] = count;
  GUEST_RESULT[1] = largest;
  GUEST_RESULT[2] = crc32(kMessage, n);
  GUEST_RESULT[3] = (uint32_t)kMessage;
  GUEST_RESULT[4] = n;
  GUEST_RESULT[6] = kcalls;
  set_sr(0);
  GUEST_I_MASK = 0;
  GUEST_RESULT[5] = KVAR(TESTBIOS_KVAR_IRQ_COUNT) - vblanks;
  return 0;
}
