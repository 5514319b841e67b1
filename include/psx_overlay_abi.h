/* The interface between the runtime and a compiled overlay library: the
 * table of runtime entry points the library receives in overlay_init, and the
 * library's exports. A library reaches the runtime only through the table; it
 * links no runtime symbol. Plain C99; the slot order is an interface. */
#ifndef PSX_OVERLAY_ABI_H
#define PSX_OVERLAY_ABI_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* overlay_abi() of a library built against this header. */
#define PSX_OVERLAY_ABI_VERSION 22
#define PSX_OVERLAY_SERVICE_SLOTS 44

/* Slot 43: the precise-geometry hooks. */
typedef struct OverlayPgxpHooks {
  void (*load)(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value);
  void (*store)(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value);
  void (*alu)(CPUState* cpu, uint32_t instr, uint32_t result, uint32_t rs_value, uint32_t rt_value);
  void (*muldiv)(CPUState* cpu, uint64_t product, uint32_t hi, uint32_t lo);
  void (*cop2)(CPUState* cpu, uint32_t instr, uint32_t value, uint32_t address);
} OverlayPgxpHooks;

/* The 44 pointer-sized slots, in order. Functions take the parameter lists
 * the generated-code contract gives them. */
typedef struct OverlayRuntimeServices {
  /* 0: call guest code at target returning to ret (a JAL out of the library) */
  int (*dispatch_call)(CPUState* ctx, uint32_t target, uint32_t ret);
  /* 1, 2: interrupt poll at a branch, without and with the resume pc */
  void (*check_interrupts)(CPUState* ctx);
  void (*check_interrupts_at)(CPUState* ctx, uint32_t pc);
  /* 3: charge guest cycles (folds the runtime's batch first) */
  void (*advance_cycles)(uint32_t cycles);
  /* 4: a GTE command word */
  void (*gte_execute)(CPUState* ctx, uint32_t instruction);
  /* 5: SYSCALL; nonzero: return, the successor is in pc */
  int (*syscall)(CPUState* ctx, uint32_t ignored);
  /* 6: a target with no compiled code */
  void (*unknown_dispatch)(CPUState* ctx, uint32_t addr, uint32_t key);
  /* 7: reserved, always null */
  void* reserved7;
  /* 8: the BIOS context-restore escape */
  void (*restore_state_escape)(void);
  /* 9-11: the call-bail flag and its bookkeeping */
  int32_t* call_bail;
  uint64_t* bail_first;
  uint64_t* bail_resolved;
  /* 12-15: widescreen hooks */
  int32_t (*ws_backdrop_x)(int32_t value);
  int32_t (*ws_x_margin)(void);
  int32_t (*ws_sprite_tag)(CPUState* ctx); /* the anchor it tagged with */
  int32_t (*ws_backdrop_value)(int32_t value, int negative, uint32_t magnitude);
  /* 16: the function was entered at an interior pc it does not know */
  void (*native_bad_entry)(CPUState* ctx, uint32_t owner, uint32_t pc);
  /* 17-20: timed loads (the value zero-extended) and the LWC2 read */
  uint32_t (*load_word)(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
  uint32_t (*load_half)(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
  uint32_t (*load_byte)(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
  uint32_t (*lwc2_read)(CPUState* ctx, uint32_t addr);
  /* 21: instruction-fetch timing at block starts and 16-byte lines */
  void (*icache_fetch)(CPUState* ctx, uint32_t pc);
  /* 22-25: multiply/divide unit */
  void (*muldiv_set)(CPUState* ctx, uint32_t latency);
  void (*muldiv_stall)(CPUState* ctx);
  uint32_t (*mult_latency_s)(uint32_t operand);
  uint32_t (*mult_latency_u)(uint32_t operand);
  /* 26, 27: GTE waits: before an access, and MFC2/CFC2 */
  void (*gte_stall)(CPUState* ctx);
  void (*gte_read)(CPUState* ctx, uint32_t rt);
  /* 28: precise-slice block hook; nonzero: the block ran, pc is set */
  int (*slice_block)(CPUState* ctx, uint32_t pc, uint32_t cost, int force);
  /* 29-32: GTE registers */
  uint32_t (*gte_read_data)(CPUState* ctx, uint32_t n);
  uint32_t (*gte_read_ctrl)(CPUState* ctx, uint32_t n);
  void (*gte_write_data)(CPUState* ctx, uint32_t n, uint32_t value);
  void (*gte_write_ctrl)(CPUState* ctx, uint32_t n, uint32_t value);
  /* 33: RFE executed */
  void (*rfe_mark_escape)(void);
  /* 34: widescreen hook */
  uint32_t (*ws_player_x_bound)(uint32_t value);
  /* 35: after SWC2 stored GTE data register gte_reg at address */
  void (*gte_precision_store_word)(uint32_t address, uint32_t gte_reg);
  /* 36-41: widescreen hooks */
  int32_t (*ws_depth_bound)(int32_t value);
  uint32_t (*ws_plane_nx)(uint32_t value);
  uint32_t (*ws_xclip_bound)(uint32_t value);
  uint32_t (*ws_cull_keep_result)(uint32_t game, uint32_t forced);
  int (*ws_aspect_cone_result)(uint32_t pc, int game_result, uint32_t object, int32_t x, int32_t z,
                               int32_t y);
  uint32_t (*ws_angle_widen)(uint32_t angle);
  /* 42: may a direct call go into statically compiled game text */
  int (*game_text_native_ok)(uint32_t addr);
  /* 43: precise-geometry hooks */
  const OverlayPgxpHooks* pgxp;
} OverlayRuntimeServices;

#define PSX_OVERLAY_SLOT_AT(field, slot) \
  PSX_STATIC_ASSERT(offsetof(OverlayRuntimeServices, field) == (slot) * sizeof(void*), #field)
PSX_STATIC_ASSERT(sizeof(void (*)(void)) == sizeof(void*), "function pointers are pointer-sized");
PSX_STATIC_ASSERT(sizeof(OverlayRuntimeServices) == PSX_OVERLAY_SERVICE_SLOTS * sizeof(void*),
                  "44 slots");
PSX_OVERLAY_SLOT_AT(dispatch_call, 0);
PSX_OVERLAY_SLOT_AT(check_interrupts, 1);
PSX_OVERLAY_SLOT_AT(check_interrupts_at, 2);
PSX_OVERLAY_SLOT_AT(advance_cycles, 3);
PSX_OVERLAY_SLOT_AT(gte_execute, 4);
PSX_OVERLAY_SLOT_AT(syscall, 5);
PSX_OVERLAY_SLOT_AT(unknown_dispatch, 6);
PSX_OVERLAY_SLOT_AT(reserved7, 7);
PSX_OVERLAY_SLOT_AT(restore_state_escape, 8);
PSX_OVERLAY_SLOT_AT(call_bail, 9);
PSX_OVERLAY_SLOT_AT(bail_first, 10);
PSX_OVERLAY_SLOT_AT(bail_resolved, 11);
PSX_OVERLAY_SLOT_AT(ws_backdrop_x, 12);
PSX_OVERLAY_SLOT_AT(ws_x_margin, 13);
PSX_OVERLAY_SLOT_AT(ws_sprite_tag, 14);
PSX_OVERLAY_SLOT_AT(ws_backdrop_value, 15);
PSX_OVERLAY_SLOT_AT(native_bad_entry, 16);
PSX_OVERLAY_SLOT_AT(load_word, 17);
PSX_OVERLAY_SLOT_AT(load_half, 18);
PSX_OVERLAY_SLOT_AT(load_byte, 19);
PSX_OVERLAY_SLOT_AT(lwc2_read, 20);
PSX_OVERLAY_SLOT_AT(icache_fetch, 21);
PSX_OVERLAY_SLOT_AT(muldiv_set, 22);
PSX_OVERLAY_SLOT_AT(muldiv_stall, 23);
PSX_OVERLAY_SLOT_AT(mult_latency_s, 24);
PSX_OVERLAY_SLOT_AT(mult_latency_u, 25);
PSX_OVERLAY_SLOT_AT(gte_stall, 26);
PSX_OVERLAY_SLOT_AT(gte_read, 27);
PSX_OVERLAY_SLOT_AT(slice_block, 28);
PSX_OVERLAY_SLOT_AT(gte_read_data, 29);
PSX_OVERLAY_SLOT_AT(gte_read_ctrl, 30);
PSX_OVERLAY_SLOT_AT(gte_write_data, 31);
PSX_OVERLAY_SLOT_AT(gte_write_ctrl, 32);
PSX_OVERLAY_SLOT_AT(rfe_mark_escape, 33);
PSX_OVERLAY_SLOT_AT(ws_player_x_bound, 34);
PSX_OVERLAY_SLOT_AT(gte_precision_store_word, 35);
PSX_OVERLAY_SLOT_AT(ws_depth_bound, 36);
PSX_OVERLAY_SLOT_AT(ws_plane_nx, 37);
PSX_OVERLAY_SLOT_AT(ws_xclip_bound, 38);
PSX_OVERLAY_SLOT_AT(ws_cull_keep_result, 39);
PSX_OVERLAY_SLOT_AT(ws_aspect_cone_result, 40);
PSX_OVERLAY_SLOT_AT(ws_angle_widen, 41);
PSX_OVERLAY_SLOT_AT(game_text_native_ok, 42);
PSX_OVERLAY_SLOT_AT(pgxp, 43);
#undef PSX_OVERLAY_SLOT_AT

/* Exports of an overlay library (looked up by name). overlay_pair_id exists
 * only in a library whose manifest has a P line; every compiled guest
 * function is exported as func_XXXXXXXX (its KSEG0 entry, upper-case hex)
 * with the PsxGuestFn signature. */
typedef int32_t (*OverlayAbiFn)(void);
typedef uint64_t (*OverlayPairIdFn)(void);
typedef void (*OverlayInitFn)(const OverlayRuntimeServices* services);
typedef void (*OverlayFlushCyclesFn)(void);

int32_t overlay_abi(void);
void overlay_init(const OverlayRuntimeServices* services);
void overlay_flush_cycles(void);

#ifdef __cplusplus
}
#endif

#endif
