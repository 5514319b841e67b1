/*
 * Turns guest addresses into host pointers and prints the bytes found there as small JSON objects.
 * guest_peek_bytes does the address mapping for the others, and the remaining functions derive
 * from the CPU context which addresses are worth showing.
 */
#include "runtime/debug/guest_peek.h"

#include <cstring>

#include "runtime/debug/diag_text.h"
#include "runtime/memory/memory.h"

extern "C" {

int guest_peek_bytes(uint32_t addr, int want, const uint8_t** src) {
  if (want <= 0) return 0;
  const uint8_t* base = nullptr;
  uint32_t offset = 0, size = 0;
  if ((addr & 0x1FFFFC00u) == 0x1F800000u) {
    base = memory_get_scratchpad_ptr();
    offset = addr & 0x3FFu;
    size = 1024;
  } else if ((addr & 0x1FFFFFFFu) < 0x800000u) {
    // The 2 MB of RAM repeat four times below 0x800000, so 0x80365000 reads offset 0x165000. A
    // request is cut at the region's end and does not wrap: 64 bytes from 0x1F8003F0 give 16.
    base = g_psx_ram;
    offset = addr & 0x1FFFFFu;
    size = 0x200000u;
  }
  if (!base) return 0;
  const uint32_t left = size - offset;
  if (src) *src = base + offset;
  return static_cast<uint32_t>(want) < left ? want : static_cast<int>(left);
}

int guest_peek_append(char* buf, size_t cap, size_t* len, uint32_t addr, int want, int whole) {
  const uint8_t* src = nullptr;
  const int n = guest_peek_bytes(addr, want, &src);
  const size_t start = *len;
  if (!diag_append(buf, cap, len, "{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", addr, n)) return 0;
  static const char digits[] = "0123456789abcdef";
  size_t pos = *len;
  int i = 0;
  for (; i < n && pos + 2 < cap; ++i) {
    buf[pos++] = digits[src[i] >> 4];
    buf[pos++] = digits[src[i] & 15];
  }
  buf[pos] = '\0';
  *len = pos;
  if (i == n && diag_append(buf, cap, len, "\"}")) return 1;
  if (whole) {
    *len = start;
    buf[start] = '\0';
  }
  return 0;
}

uint32_t guest_peek_ra_start(const CPUState* cpu) {
  const uint32_t ra = cpu ? cpu->gpr[31] : 0;
  return ra < 32 ? ra & ~3u : (ra & ~3u) - 32;
}

uint32_t guest_peek_s0_start(const CPUState* cpu) {
  const uint32_t s0 = cpu ? cpu->gpr[16] : 0;
  return s0 < 16 ? s0 & ~3u : (s0 & ~3u) - 16;
}

int guest_peek_jal_target(const CPUState* cpu, uint32_t* target) {
  if (!cpu || cpu->gpr[31] < 8) return 0;
  // A call returns past its delay slot, so the jump sits 8 bytes before ra. With ra 0x80010008 and
  // the word 0x0C005000, the opcode is 3 and the target is 0x80000000 + 0x5000 * 4 = 0x80014000.
  const uint32_t at = (cpu->gpr[31] & ~3u) - 8;
  const uint8_t* src = nullptr;
  if (guest_peek_bytes(at, 4, &src) < 4) return 0;
  uint32_t word;
  std::memcpy(&word, src, 4);
  const uint32_t op = word >> 26;
  if (op != 2 && op != 3) return 0;
  if (target) *target = (at & 0xF0000000u) + (word & 0x3FFFFFFu) * 4u;
  return 1;
}

}  // extern "C"
