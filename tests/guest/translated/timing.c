/* Work whose cycle count depends on the whole timing model: multiply and
 * divide waits with loads in between, GTE commands and transfers, unaligned
 * and narrow loads and stores, calls through pointers and a jump table,
 * recursion, loops across cache lines and syscalls that return in place. */
#include "guest.h"

static volatile uint32_t table[64];
static uint8_t bytes[64];

struct __attribute__((packed)) Unaligned {
  uint8_t pad;
  uint32_t word;
  uint16_t half;
};
static struct Unaligned packed_data;

__attribute__((noinline)) static uint32_t muldiv(uint32_t a, uint32_t b) {
  uint32_t acc = 0;
  for (uint32_t i = 1; i < 24; ++i) {
    uint64_t p = (uint64_t)(a + i) * (b ^ (i << 20));
    acc += (uint32_t)(p >> 32) + (uint32_t)p;
    acc += table[i & 63];  /* a load between the multiply and the read */
    acc ^= (a * i) / (i + 3);
    acc += (uint32_t)((int32_t)(acc ^ b) % (int32_t)(i | 1));
  }
  return acc;
}

static uint32_t gte_work(uint32_t seed) {
  uint32_t out = 0;
  __asm__ volatile(
      "ctc2   %1, $0\n"      /* rotation matrix row 0 */
      "ctc2   %1, $2\n"
      "ctc2   %1, $4\n"
      "ctc2   $zero, $5\n"   /* translation */
      "ctc2   $zero, $6\n"
      "ctc2   $zero, $7\n"
      "mtc2   %1, $0\n"      /* vector 0 */
      "mtc2   %1, $1\n"
      ".word  0x4A180001\n"  /* RTPS */
      "mfc2   %0, $14\n"     /* SXY2 */
      "nop\n"
      : "=r"(out)
      : "r"(seed & 0x00FF00FFu));
  return out;
}

static uint32_t gte_memory(volatile uint32_t* p) {
  uint32_t v;
  __asm__ volatile(
      "lwc2   $9, 0(%1)\n"   /* IR1 */
      "nop\n"
      "swc2   $9, 4(%1)\n"
      "lw     %0, 4(%1)\n"
      "nop\n"
      : "=r"(v)
      : "r"(p)
      : "memory");
  return v;
}

/* double_plus_one runs off its end into plus_one, which is called on its own
 * too: a function falling through into the next. */
extern uint32_t double_plus_one(uint32_t v);
extern uint32_t plus_one(uint32_t v);
__asm__(
    "        .text\n"
    "        .set noreorder\n"
    "        .globl double_plus_one\n"
    "double_plus_one:\n"
    "        addu    $a0, $a0, $a0\n"
    "        .globl plus_one\n"
    "plus_one:\n"
    "        jr      $ra\n"
    "        addiu   $v0, $a0, 1\n"
    "        .set reorder\n");

static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static uint32_t op_add(uint32_t a) { return a + 17; }
static uint32_t op_mul(uint32_t a) { return a * 5; }
static uint32_t op_shift(uint32_t a) { return (a << 3) | (a >> 29); }
static uint32_t (*const ops[3])(uint32_t) = {op_add, op_mul, op_shift};

__attribute__((noinline)) static uint32_t dispatch(uint32_t k, uint32_t v) {
  switch (k & 7) {
    case 0: return v + 1;
    case 1: return v ^ 0x55;
    case 2: return v - 9;
    case 3: return v << 2;
    case 4: return v >> 1;
    case 5: return ~v;
    case 6: return v * 3;
    default: return v | 0x100;
  }
}

int main(void) {
  for (uint32_t i = 0; i < 64; ++i) {
    table[i] = i * 0x01010101u;
    bytes[i] = (uint8_t)(i * 37);
  }
  packed_data.word = 0xA1B2C3D4u;
  packed_data.half = 0x8001;

  uint32_t r = muldiv(0x12345, 0x9876543);
  GUEST_RESULT[0] = r;
  GUEST_RESULT[1] = gte_work(r);
  GUEST_RESULT[2] = gte_memory(&table[8]);

  int32_t s = 0;
  for (uint32_t i = 0; i < 64; ++i) s += (int8_t)bytes[i] + (int16_t)(bytes[i] << 8);
  GUEST_RESULT[3] = (uint32_t)s;
  GUEST_RESULT[4] = packed_data.word + packed_data.half;
  packed_data.word = r;
  GUEST_RESULT[5] = packed_data.word;

  uint32_t v = 7;
  for (uint32_t i = 0; i < 30; ++i) v = ops[i % 3](v) + dispatch(i, v);
  GUEST_RESULT[6] = v;
  GUEST_RESULT[7] = fib(12);
  GUEST_RESULT[10] = double_plus_one(20) + plus_one(5);

  GUEST_RESULT[8] = guest_syscall(1);  /* EnterCriticalSection: returns in place */
  guest_syscall(2);
  guest_syscall(1);
  GUEST_RESULT[9] = muldiv(r, v);
  return 0;
}
