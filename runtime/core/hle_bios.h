/* HLE BIOS hook: the boot skip of the BIOS shell, the native B0 event calls
 * (the kernel-call tier) and a ring of the A0/B0/C0 calls that reach the
 * dispatcher's hook. Each tier needs an anchor named by the active BIOS
 * image.
 */
#ifndef PSX_HLE_BIOS_H
#define PSX_HLE_BIOS_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BiosHleRequest {
  int hle_wanted;
  int keep_intro;
  int fast_boot_wanted;
  int has_deliver_event_ret;
  int has_shell_entry;
  int boot_skip_gate;
} BiosHleRequest;

typedef struct BiosHlePlan {
  int call_tier_on;
  int boot_skip_on;
  int warn_call_tier_unavailable;
  int warn_boot_skip_unavailable;
} BiosHlePlan;

typedef struct HleRingEntry {
  uint64_t seq;
  uint64_t first_cycle;
  uint64_t last_cycle;
  uint32_t vector;
  uint32_t function;
  uint32_t a0, a1, a2, a3;
  uint32_t ra;
  uint32_t v0;
  uint32_t repeat;
  uint32_t tcb;
  uint8_t handled; /* 0 not handled, 1 kernel-call tier, 2 boot skip */
  uint8_t in_exception;
} HleRingEntry;

#define PSX_HLE_RING_SIZE 16384u
#define PSX_HLE_HANDLED_NONE 0
#define PSX_HLE_HANDLED_CALL 1
#define PSX_HLE_HANDLED_BOOT_SKIP 2

BiosHlePlan psx_bios_hle_plan(BiosHleRequest request);
void psx_bios_hle_configure(int call_tier_wanted, int boot_skip_wanted);
/* The dispatcher's HLE hook: non-zero when the call was served. */
int bios_hle_dispatch(CPUState* ctx, uint32_t phys);

int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);

uint64_t psx_hle_ring_seq(void);
/* Record of call n while the ring still holds it, else null. */
const HleRingEntry* psx_hle_ring_entry(uint64_t n);

void hle_record(uint32_t vector, uint32_t function, CPUState* ctx, uint32_t v0, uint8_t handled);
void hle_set_event_status(CPUState* ctx, uint32_t block, uint32_t status);

#ifdef __cplusplus
}
#endif

#endif
