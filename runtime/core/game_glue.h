/* Game dispatch glue: answers whether compiled game code may run at a guest
 * address and runs it. The tables (k_psx_game_dispatch, ...) come from the
 * generated-code unit; see psx_runtime.h. */
#ifndef PSX_CORE_GAME_GLUE_H
#define PSX_CORE_GAME_GLUE_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the physical address, rounded down to 2 KiB, lies in 0x10000-0x90000. */
static inline int psx_game_text_window_contains(uint32_t addr) {
  return ((addr & 0x1FFFFFFFu) - 0x10000u) < 0x80800u;
}

int psx_game_address_in_text(uint32_t addr);
/* 1 when some dispatch entry (start or interior) has this address. */
int psx_game_is_function_entry(uint32_t addr);
/* 1 when some dispatch entry lies in this 4 KiB RAM page (pages past RAM
 * count as holding one). */
int psx_game_page_has_entry(uint32_t page);
/* Same answer as psx_game_text_native_ok, through the full range test. */
int psx_game_text_native_ok_full(uint32_t addr);
/* Runs compiled code for addr: 1 when it ran, 0 when it did not. */
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif
