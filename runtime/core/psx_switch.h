/* PSX_* environment switches.
 *
 * Every run-time switch is read once, on first use, into a static that starts
 * at -1. The forms:
 *   PSX_SW_FLAG          set when non-empty and not starting with '0'
 *   PSX_SW_EXPERIMENTAL  set only when it starts with '1'
 *   PSX_SW_DEFAULT_ON    set unless it starts with '0' (unset counts as set)
 *   PSX_SW_OFF_ONLY_ZERO set unless it is exactly "0"
 *   PSX_SW_PRESENT       set when the variable exists, whatever its value
 *   PSX_SW_EXACT_ONE     set only when the value is exactly "1"
 * Numeric switches keep a 64-bit value and a read-state word: psx_switch_num
 * takes a whole integer in any C base, psx_switch_decimal the leading
 * decimal digits.
 *
 *   static int s_icache = -1;
 *   if (psx_switch(&s_icache, PSX_SW_DEFAULT_ON, "PSX_ICACHE")) ...
 *
 * Tests may call psx_switch_reset_for_tests() to forget every cached value
 * read through these helpers (the caches register themselves on first read).
 */
#ifndef PSX_SWITCH_H
#define PSX_SWITCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PsxSwitchKind {
  PSX_SW_FLAG = 0,
  PSX_SW_EXPERIMENTAL = 1,
  PSX_SW_DEFAULT_ON = 2,
  PSX_SW_OFF_ONLY_ZERO = 3,
  PSX_SW_PRESENT = 4,
  PSX_SW_EXACT_ONE = 5
} PsxSwitchKind;

/* Uncached evaluation of one form against a value (NULL = unset). */
int psx_switch_eval(PsxSwitchKind kind, const char* value);

/* Slow path: reads the variable, stores 0 or 1 into *cache, registers it. */
int psx_switch_read(int* cache, PsxSwitchKind kind, const char* name);

static inline int psx_switch(int* cache, PsxSwitchKind kind, const char* name) {
  int v = *cache;
  if (__builtin_expect(v >= 0, 1)) return v;
  return psx_switch_read(cache, kind, name);
}

typedef struct PsxSwitchNum {
  int64_t value;
  int state; /* -1 unread, 0 absent or unparsable, 1 present */
} PsxSwitchNum;
#define PSX_SWITCH_NUM_INIT {0, -1}

/* Parses an integer in any C base (strtoll base 0) with optional sign.
 * Returns 1 and stores *out when the whole (trimmed) text is a number. */
int psx_parse_int(const char* text, int64_t* out);

/* Slow path of psx_switch_num. */
int64_t psx_switch_num_read(PsxSwitchNum* cache, const char* name, int64_t fallback);

/* The variable's integer value, or fallback when unset or not a number. */
static inline int64_t psx_switch_num(PsxSwitchNum* cache, const char* name, int64_t fallback) {
  if (__builtin_expect(cache->state >= 0, 1)) return cache->state ? cache->value : fallback;
  return psx_switch_num_read(cache, name, fallback);
}

/* 1 when the numeric switch was present and parsed. */
static inline int psx_switch_num_present(PsxSwitchNum* cache, const char* name) {
  psx_switch_num(cache, name, 0);
  return cache->state == 1;
}

/* Slow path of psx_switch_decimal. */
int64_t psx_switch_decimal_read(PsxSwitchNum* cache, const char* name, int64_t fallback);

/* fallback when unset or empty; otherwise the value of the leading decimal
 * digits (strtoll base 10: "300abc" is 300, text with no digits is 0). */
static inline int64_t psx_switch_decimal(PsxSwitchNum* cache, const char* name, int64_t fallback) {
  if (__builtin_expect(cache->state >= 0, 1)) return cache->state ? cache->value : fallback;
  return psx_switch_decimal_read(cache, name, fallback);
}

/* Test-only: every cache read so far goes back to its unread state. */
void psx_switch_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
