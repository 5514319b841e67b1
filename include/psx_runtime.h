/* The runtime header that generated guest code and overlay libraries compile
 * against. Plain C99-compatible; the layout of CPUState is an interface. */
#ifndef PSX_RUNTIME_H
#define PSX_RUNTIME_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
#define PSX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PSX_STATIC_ASSERT_JOIN2(a, b) a##b
#define PSX_STATIC_ASSERT_JOIN(a, b) PSX_STATIC_ASSERT_JOIN2(a, b)
#define PSX_STATIC_ASSERT(cond, msg) \
  typedef char PSX_STATIC_ASSERT_JOIN(psx_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

/* COP0 register numbers. */
#define PSX_COP0_SR 12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC 14

/* Number of 32-bit words in the savestate CPU block (gpr .. gte_ctrl). */
#define PSX_CPU_BLOCK_WORDS 131
#define PSX_CPU_BLOCK_BYTES (PSX_CPU_BLOCK_WORDS * 4)

typedef struct CPUState {
  uint32_t gpr[32];
  uint32_t pc;
  uint32_t hi;
  uint32_t lo;
  uint32_t cop0[32];
  uint32_t gte_data[32];
  uint32_t gte_ctrl[32];

  uint32_t (*read_word)(uint32_t addr);
  void (*write_word)(uint32_t addr, uint32_t value);
  uint32_t (*read_half)(uint32_t addr);
  void (*write_half)(uint32_t addr, uint32_t value);
  uint32_t (*read_byte)(uint32_t addr);
  void (*write_byte)(uint32_t addr, uint32_t value);

  uint64_t muldiv_ready_cycle;
  uint64_t gte_ready_cycle;
  uint8_t load_stall[33];
  uint8_t stall_reg;
  uint8_t last_load_reg;
  uint8_t pending_load_reg;
  uint32_t pending_load_latency;
} CPUState;

PSX_STATIC_ASSERT(offsetof(CPUState, gpr) == 0, "gpr");
PSX_STATIC_ASSERT(offsetof(CPUState, pc) == 128, "pc");
PSX_STATIC_ASSERT(offsetof(CPUState, hi) == 132, "hi");
PSX_STATIC_ASSERT(offsetof(CPUState, lo) == 136, "lo");
PSX_STATIC_ASSERT(offsetof(CPUState, cop0) == 140, "cop0");
PSX_STATIC_ASSERT(offsetof(CPUState, gte_data) == 268, "gte_data");
PSX_STATIC_ASSERT(offsetof(CPUState, gte_ctrl) == 396, "gte_ctrl");
PSX_STATIC_ASSERT(offsetof(CPUState, read_word) == 528, "read_word");
PSX_STATIC_ASSERT(offsetof(CPUState, write_word) == 536, "write_word");
PSX_STATIC_ASSERT(offsetof(CPUState, read_half) == 544, "read_half");
PSX_STATIC_ASSERT(offsetof(CPUState, write_half) == 552, "write_half");
PSX_STATIC_ASSERT(offsetof(CPUState, read_byte) == 560, "read_byte");
PSX_STATIC_ASSERT(offsetof(CPUState, write_byte) == 568, "write_byte");
PSX_STATIC_ASSERT(offsetof(CPUState, muldiv_ready_cycle) == 576, "muldiv_ready_cycle");
PSX_STATIC_ASSERT(offsetof(CPUState, gte_ready_cycle) == 584, "gte_ready_cycle");
PSX_STATIC_ASSERT(offsetof(CPUState, load_stall) == 592, "load_stall");
PSX_STATIC_ASSERT(offsetof(CPUState, stall_reg) == 625, "stall_reg");
PSX_STATIC_ASSERT(offsetof(CPUState, last_load_reg) == 626, "last_load_reg");
PSX_STATIC_ASSERT(offsetof(CPUState, pending_load_reg) == 627, "pending_load_reg");
PSX_STATIC_ASSERT(offsetof(CPUState, pending_load_latency) == 628, "pending_load_latency");
PSX_STATIC_ASSERT(sizeof(CPUState) == 632, "CPUState size");
PSX_STATIC_ASSERT(offsetof(CPUState, gte_ctrl) + 32 * 4 == PSX_CPU_BLOCK_BYTES, "CPU block");


#if defined(__GNUC__) || defined(__clang__)
#define PSX_LIKELY(x) __builtin_expect(!!(x), 1)
#define PSX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define PSX_LIKELY(x) (x)
#define PSX_UNLIKELY(x) (x)
#endif

/* ------------------------------------------------------------------------
 * Guest time base. One 64-bit cycle counter at 33,868,800 Hz; charges are
 * batched and folded into psx_cycle_count, and devices are brought up to the
 * folded count whenever it reaches psx_next_service_cycle. */

extern uint64_t psx_cycle_count;        /* folded guest cycles */
extern uint32_t g_psx_cyc_batch;        /* charged, not folded yet */
extern uint32_t g_psx_cyc_batch_limit;  /* flush threshold of the open batch; 0 = none open */
extern uint32_t* g_psx_cyc_local_acc;   /* optional block-local accumulator, or null */
extern int32_t g_psx_cyc_bb_defer;      /* generated functions on the host stack */
extern uint64_t psx_next_service_cycle; /* 0 = service at the next fold */
extern int32_t psx_in_device_service;   /* devices being stepped: charges only add */
extern int32_t g_event_step_conservative; /* every cycle through every device */
extern uint64_t g_psx_cycle_fast_limit;    /* cleared at every service */
/* Lockstep replay of the interpreter's cross-check: cycles are replayed, not
 * stepped. */
extern int32_t g_ls_replay_active;

/* Full forms of the inline helpers below (also the slow paths they take). */
void psx_cyc_charge_slow(uint32_t cycles);
void psx_cyc_local_fold(void);
void psx_advance_cycles_slow(uint32_t cycles);
void psx_devices_service_to_now(void);
uint64_t psx_get_cycle_count(void);

/* Adds folded cycles and services the devices when the mark is reached
 * (a mark of 0 is always reached). */
static inline void psx_cyc_add(uint32_t cycles) {
  uint64_t c;
  if (PSX_UNLIKELY(g_ls_replay_active | g_event_step_conservative)) {
    psx_advance_cycles_slow(cycles);
    return;
  }
  c = psx_cycle_count + cycles;
  psx_cycle_count = c;
  if (c >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

/* Charges cycles. Inside generated functions the batch grows until the next
 * branch; outside them it holds at most 64 cycles and never crosses the
 * service mark. */
static inline void psx_cyc_charge(uint32_t cycles) {
  uint32_t b = g_psx_cyc_batch;
  uint32_t s = b + cycles;
  if (PSX_LIKELY(!(g_ls_replay_active | g_event_step_conservative | psx_in_device_service) &&
                 g_psx_cyc_local_acc == NULL && s >= b)) {
    if (g_psx_cyc_bb_defer > 0 || (b != 0 && s < g_psx_cyc_batch_limit)) {
      g_psx_cyc_batch = s;
      return;
    }
  }
  psx_cyc_charge_slow(cycles);
}

extern int32_t g_plp_cycle_diag; /* post-load probe: count advances */
void psx_plp_note_advance(uint32_t cycles);

/* Folds the open batch, then adds the cycles. */
static inline void psx_advance_cycles(uint32_t cycles) {
  uint32_t b = g_psx_cyc_batch;
  if (PSX_UNLIKELY(g_plp_cycle_diag)) psx_plp_note_advance(cycles);
  if (b != 0) {
    uint32_t s = b + cycles;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if (PSX_UNLIKELY(s < b)) {
      psx_cyc_add(b);
    } else {
      cycles = s;
    }
  }
  if (cycles == 0) return;
  psx_cyc_add(cycles);
}

/* Folds the local accumulator and the batch; generated code calls it right
 * before every interrupt poll. */
static inline void psx_cyc_batch_flush(void) {
  uint32_t b;
  if (PSX_UNLIKELY(g_psx_cyc_local_acc != NULL)) psx_cyc_local_fold();
  b = g_psx_cyc_batch;
  if (b != 0) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cyc_add(b);
  }
}

/* ------------------------------------------------------------------------
 * CPU timing model: load delay, multiply/divide, GTE and instruction cache.
 * Ready cycles compare with the folded count only. */

/* The issue part of every instruction step: consume one cycle of the
 * outstanding load countdown or charge a cycle, then end the overlap of
 * every register the instruction names (r0 aside). */
static inline void psx_cyc_step_issue(CPUState* ctx, uint32_t mask) {
  uint8_t* countdown = &ctx->load_stall[ctx->stall_reg];
  if (*countdown != 0) {
    --*countdown; /* runs in the shadow of an outstanding load */
  } else {
    psx_cyc_charge(1);
  }
  mask &= ~1u;
  while (mask != 0) {
    ctx->load_stall[__builtin_ctz(mask)] = 0;
    mask &= mask - 1;
  }
}

/* One instruction's timing step; bit r of mask is set when the instruction
 * names register r. The pending load commits: its register's countdown
 * starts. */
static inline void psx_cyc_step(CPUState* ctx, uint32_t mask) {
  uint8_t pending;
  psx_cyc_step_issue(ctx, mask);
  pending = ctx->pending_load_reg;
  ctx->load_stall[pending] = (uint8_t)ctx->pending_load_latency;
  ctx->last_load_reg = pending;
  ctx->stall_reg = (uint8_t)(ctx->stall_reg | (pending & 0x1F));
  ctx->pending_load_reg = 32;
}

/* Load-timing switches read by the RAM fast path. */
extern int g_psx_load_delay; /* PSX_LOAD_DELAY, -1 until read */
extern int g_ls_mode;        /* lockstep: 0 off, 1 record, 2 replay */
extern int g_ds_recording;   /* data-shard recorder */
extern uint8_t* g_psx_ram;   /* 2 MiB guest RAM */
int psx_load_delay_enabled(void);

/* Bus-timed loads (slow paths and the loads that never take the fast path). */
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr);
void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask);
void psx_cyc_load_timing(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt, uint32_t mask);
void psx_cyc_readmem(CPUState* ctx, uint32_t phys, uint32_t size, uint32_t base, uint32_t rt);

/* Load-delay bookkeeping of a RAM load into rt: the instruction step, the
 * commit of the previous pending load, then 5 cycles (7 when no load was
 * pending) and rt pending with a countdown of 5. When the open batch takes
 * the step's cycle and the load's cycles alike (inside generated code, or
 * below the batch limit), they join it in one go. */
static inline void psx_cyc_ram_load_delay(CPUState* ctx, uint32_t rt, uint32_t mask) {
  uint8_t index;
  uint8_t* ls = ctx->load_stall;
  uint8_t stall = ctx->stall_reg;
  uint8_t countdown = ls[stall];
  uint32_t b = g_psx_cyc_batch;
  uint32_t s;
  index = ctx->pending_load_reg == rt ? 0 : ctx->pending_load_reg;
  s = b + (countdown == 0) + 5u + ((index >> 4) & 2u);
  if (PSX_LIKELY(!(g_ls_replay_active | g_event_step_conservative | psx_in_device_service) &&
                 g_psx_cyc_local_acc == NULL && s >= b &&
                 (g_psx_cyc_bb_defer > 0 || (b != 0 && s < g_psx_cyc_batch_limit)))) {
    ls[stall] = (uint8_t)(countdown - (countdown != 0));
    mask &= ~1u;
    while (mask != 0) {
      ls[__builtin_ctz(mask)] = 0;
      mask &= mask - 1;
    }
    ls[index] = (uint8_t)ctx->pending_load_latency;
    ctx->last_load_reg = index;
    ls[(index & 0x1F) | stall] = 0; /* the bus is busy */
    ctx->stall_reg = 0;
    ctx->pending_load_latency = 5;
    ctx->pending_load_reg = (uint8_t)rt;
    g_psx_cyc_batch = s;
    return;
  }
  psx_cyc_step_issue(ctx, mask);
  /* A pending load into the same register is overwritten: its countdown goes
   * to slot 0, which nothing reads. */
  index = ctx->pending_load_reg == rt ? 0 : ctx->pending_load_reg;
  ctx->load_stall[index] = (uint8_t)ctx->pending_load_latency;
  ctx->last_load_reg = index;
  ctx->load_stall[(index & 0x1F) | ctx->stall_reg] = 0; /* the bus is busy */
  ctx->stall_reg = 0;
  ctx->pending_load_latency = 5;
  psx_cyc_charge((ctx->last_load_reg & 0x20) ? 7 : 5);
  ctx->pending_load_reg = (uint8_t)rt;
}

static inline int psx_cyc_load_delay_on(void) {
  int on = g_psx_load_delay;
  return PSX_LIKELY(on >= 0) ? on : psx_load_delay_enabled();
}

/* Timed word load; addresses outside RAM and watched memory take the bus. */
static inline uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  uint32_t v;
  if (PSX_UNLIKELY((g_ls_mode | g_ds_recording) != 0 || (addr & 0x1F800000u) != 0)) {
    return psx_cyc_load_word_slow(ctx, addr, rt, mask);
  }
  if (psx_cyc_load_delay_on()) psx_cyc_ram_load_delay(ctx, rt, mask);
  memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 4);
  return v;
}

/* Timed halfword load, zero-extended. */
static inline uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
  uint16_t v;
  if (PSX_UNLIKELY((g_ls_mode | g_ds_recording) != 0 || (addr & 0x1F800000u) != 0)) {
    return psx_cyc_load_half_slow(ctx, addr, rt, mask);
  }
  if (psx_cyc_load_delay_on()) psx_cyc_ram_load_delay(ctx, rt, mask);
  memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 2);
  return v;
}

/* Unaligned loads and stores (little-endian MIPS I). n = addr & 3, W = the
 * aligned word, R = the register:
 *   n | LWL                  | LWR                  | SWL writes          | SWR writes
 *   0 | R&0x00FFFFFF | W<<24 | W                    | W&0xFFFFFF00 | R>>24 | R
 *   1 | R&0x0000FFFF | W<<16 | R&0xFF000000 | W>>8  | W&0xFFFF0000 | R>>16 | W&0x000000FF | R<<8
 *   2 | R&0x000000FF | W<<8  | R&0xFFFF0000 | W>>16 | W&0xFF000000 | R>>8  | W&0x0000FFFF | R<<16
 *   3 | W                    | R&0xFFFFFF00 | W>>24 | R                   | W&0x00FFFFFF | R<<24
 * The loads read W timed (their timing step); the stores read it untimed. */
static inline uint32_t psx_lwl(CPUState* ctx, uint32_t addr, uint32_t cur, uint32_t rt, uint32_t mask) {
  static const uint32_t keep[4] = {0x00FFFFFFu, 0x0000FFFFu, 0x000000FFu, 0u};
  static const uint8_t shift[4] = {24, 16, 8, 0};
  uint32_t w = psx_cyc_load_word(ctx, addr & ~3u, rt, mask);
  uint32_t n = addr & 3u;
  return (cur & keep[n]) | (w << shift[n]);
}

static inline uint32_t psx_lwr(CPUState* ctx, uint32_t addr, uint32_t cur, uint32_t rt, uint32_t mask) {
  static const uint32_t keep[4] = {0u, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};
  static const uint8_t shift[4] = {0, 8, 16, 24};
  uint32_t w = psx_cyc_load_word(ctx, addr & ~3u, rt, mask);
  uint32_t n = addr & 3u;
  return (cur & keep[n]) | (w >> shift[n]);
}

static inline void psx_swl(CPUState* ctx, uint32_t addr, uint32_t value) {
  static const uint32_t keep[4] = {0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0u};
  static const uint8_t shift[4] = {24, 16, 8, 0};
  uint32_t aligned = addr & ~3u;
  uint32_t n = addr & 3u;
  uint32_t w = ctx->read_word(aligned);
  ctx->write_word(aligned, (w & keep[n]) | (value >> shift[n]));
}

static inline void psx_swr(CPUState* ctx, uint32_t addr, uint32_t value) {
  static const uint32_t keep[4] = {0u, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};
  static const uint8_t shift[4] = {0, 8, 16, 24};
  uint32_t aligned = addr & ~3u;
  uint32_t n = addr & 3u;
  uint32_t w = ctx->read_word(aligned);
  ctx->write_word(aligned, (w & keep[n]) | (value << shift[n]));
}

/* Multiply/divide unit. */
uint32_t psx_mult_latency_s(uint32_t operand); /* MULT: 14, 10 or 7 */
uint32_t psx_mult_latency_u(uint32_t operand); /* MULTU */
void psx_muldiv_set(CPUState* ctx, uint32_t latency); /* DIV/DIVU pass 37 */
void psx_muldiv_stall(CPUState* ctx);                 /* MFHI/MFLO */

/* GTE timing. */
uint32_t psx_gte_cmd_latency(uint32_t function_code);
void psx_gte_set(CPUState* ctx, uint32_t latency);
void psx_gte_stall(CPUState* ctx);
void psx_gte_read(CPUState* ctx, uint32_t rt); /* MFC2/CFC2 */

/* Instruction cache: one tag per cached word, indexed by (pc & 0xFFC) / 4;
 * a word is cached when its tag equals the fetch address. */
#define PSX_ICACHE_WORDS 1024
extern uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
extern int32_t g_psx_icache_active; /* PSX_ICACHE, -1 until read */
void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc);

/* At each block start and each 16-byte line inside a block. */
static inline void psx_icache_fetch(CPUState* ctx, uint32_t pc) {
  if (PSX_LIKELY(g_psx_icache_tv[(pc & 0xFFCu) >> 2] == pc)) return;
  psx_icache_fetch_miss(ctx, pc);
}

/* ------------------------------------------------------------------------
 * Globals generated code reads or writes. */
extern uint32_t g_psx_last_fn_entry;   /* guest address of the function last entered */
extern int g_psx_precise_slice;        /* game blocks offer themselves to the slice hook */
extern uint32_t g_debug_last_store_pc; /* pc of the store about to execute */
/* Guest instructions compiled code ran: generated code adds each block's
 * count as it enters the block (overlay libraries do not count). */
extern uint64_t g_psx_compiled_insns;

/* ------------------------------------------------------------------------
 * Entry points of the rest of the runtime that generated code calls. */

/* Precise slice: nonzero when the hook interpreted the block (pc holds the
 * successor and the function returns at once). */
int psx_slice_block_impl(CPUState* ctx, uint32_t pc, uint32_t cost, int force);

/* 1 when addr is a compiled game function whose code is intact in RAM. */
int psx_game_text_native_ok(uint32_t addr);

/* GTE (coprocessor 2). MTC2/LWC2 go through gte_write_data, CTC2 through
 * gte_write_ctrl, MFC2/SWC2 and CFC2 read through gte_read_data/gte_read_ctrl;
 * a COP2 command word goes to gte_execute. Register numbers 32 and above read
 * 0 and ignore writes. None of these charge time themselves. */
void gte_execute(CPUState* cpu, uint32_t instruction);
uint32_t gte_read_data(CPUState* cpu, uint32_t n);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t n);
void gte_write_data(CPUState* cpu, uint32_t n, uint32_t value);
void gte_write_ctrl(CPUState* cpu, uint32_t n, uint32_t value);
/* After SWC2 has stored GTE data register gte_reg at address. */
void gte_precision_store_word(uint32_t address, uint32_t gte_reg);

/* ---- Interrupt poll and exception entry ---------------------------------
 * Generated code flushes its cycle batch and polls at every branch, call and
 * return with the guest pc that runs next. */
void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);
/* The poll, skipped when the last one ran at this cycle and pc. */
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
/* Would the poll deliver now (no delivery made). */
int psx_interrupt_delivery_needed(CPUState* ctx);
/* The BIOS exception return (JR k0 / RFE) executed. */
void psx_rfe_mark_escape(void);
/* End of every dispatch step: leaves the handler after its RFE. */
void psx_rfe_escape_check(CPUState* ctx);
/* Unwinds to the innermost delivery (the handler's run is over). */
__attribute__((noreturn)) void psx_exception_longjmp(void);
/* The BIOS restored a thread context: while a handler runs, unwinds to the
 * delivery, which dispatches again at the restored pc. */
void psx_restore_state_escape(void);
int psx_get_in_exception(void);
uint64_t psx_exception_setjmp_epoch(void);

/* ---- Syscalls and traps --------------------------------------------------
 * SYSCALL: pc = the instruction's address, then psx_syscall; the call number
 * is a0 (the second argument is ignored). Result 0: continue after the
 * SYSCALL; 1: return to the dispatcher, which continues at ctx->pc. */
int psx_syscall(CPUState* ctx, uint32_t ignored);
__attribute__((noreturn)) void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
__attribute__((noreturn)) void psx_arith_overflow(CPUState* ctx);
__attribute__((noreturn)) void psx_unaligned_access(CPUState* ctx, uint32_t addr, uint32_t pc);
/* A dispatch to an address nothing can run: follows small stubs or stops;
 * the continuation is left in ctx->pc. */
void psx_unknown_dispatch(CPUState* ctx, uint32_t addr, uint32_t key);

/* ---- Dispatch of guest addresses ------------------------------------------
 * A generated function runs straight-line guest code and leaves its successor
 * in ctx->pc; the dispatcher looks the next address up and runs it. */

typedef void (*PsxGuestFn)(CPUState* ctx);

/* Entry of a BIOS backend's dispatch table: sorted by key, strictly
 * ascending. */
typedef struct PsxBiosDispatchEntry {
  uint32_t key;
  PsxGuestFn fn;
} PsxBiosDispatchEntry;

/* What a BIOS backend hands the shared dispatcher: its table and its three
 * address windows. A window of size 0 is absent. */
typedef struct PsxBiosDispatchLayout {
  const PsxBiosDispatchEntry* table;
  uint32_t count;
  uint32_t kcopy_rom_lo;   /* ROM source of the kernel copy (physical) ... */
  uint32_t kcopy_size;     /* ... its length ... */
  uint32_t kcopy_ram_lo;   /* ... and the RAM address it is copied to */
  uint32_t kernel_ram_lo;  /* RAM keys that need kernel blessing */
  uint32_t kernel_ram_size;
  uint32_t shell_ram_lo;   /* shell RAM window (physical) ... */
  uint32_t shell_size;
  uint32_t shell_rom_lo;   /* ... keyed by its ROM source */
} PsxBiosDispatchLayout;

/* The dispatcher shared by every backend: runs guest code from addr until no
 * successor is left (ret = 0) or until the guest returns to ret in the
 * caller's frame. */
void psx_dispatch_impl(const PsxBiosDispatchLayout* layout, CPUState* ctx, uint32_t addr,
                       uint32_t ret);

/* Dispatch key of a guest address under a backend's windows. */
uint32_t psx_dispatch_key(const PsxBiosDispatchLayout* layout, uint32_t addr);

/* HLE hook: nonzero when it served the call at phys natively. */
typedef int (*PsxBiosHleHook)(CPUState* ctx, uint32_t phys);
extern PsxBiosHleHook g_psx_bios_hle_hook;


/* ---- BIOS backends -------------------------------------------------------- */

/* Descriptor of the ROM image a backend was generated from. The active one is
 * copied into psx_bios_image up to and including `bundled`. */
typedef struct PsxBiosImage {
  uint32_t kbless_ram_lo;     /* kernel window low (RAM) */
  uint32_t kbless_ram_hi;     /* kernel window high, exclusive */
  uint32_t kbless_rom_off;    /* ROM offset of the kernel copy's source */
  uint32_t shell_entry_phys;  /* 0 = absent */
  uint32_t deliver_event_ret; /* 0 = absent */
  uint32_t size;
  uint32_t crc32;
  uint32_t image_wordsum;
  const char* sha256; /* 64 lowercase hex digits */
  const char* image_id;
  int32_t bundled; /* 1: part of the executable, no user file needed */
  PsxBiosHleHook* hle_hook_slot;
} PsxBiosImage;

/* One row per kernel dispatch key, sorted by entry: the RAM span of the
 * routine that contains it. */
typedef struct PsxBiosKernelBody {
  uint32_t entry;
  uint32_t body_start;
  uint32_t body_end; /* exclusive */
} PsxBiosKernelBody;

typedef struct PsxBiosBackend {
  const PsxBiosImage* image;
  void (*dispatch)(CPUState* ctx, uint32_t addr);
  void (*dispatch_call)(CPUState* ctx, uint32_t addr, uint32_t ret);
  const PsxBiosKernelBody* kernel_bodies;
  uint32_t kernel_body_count;
} PsxBiosBackend;

/* The backends compiled into the executable (generated-code unit). */
extern const PsxBiosBackend* const psx_bios_registry[];
extern const uint32_t psx_bios_registry_count;

/* ---- Game dispatch tables (generated-code unit) --------------------------- */

typedef struct PsxGameDispatchEntry {
  uint32_t address;     /* KSEG0 guest address, compared on its low 29 bits */
  uint32_t resume_pc;   /* 0 for a function start, else the address itself */
  uint32_t range_index; /* first row in k_psx_game_code_ranges */
  uint32_t range_count; /* 0: never runs natively */
  PsxGuestFn fn;
} PsxGameDispatchEntry;

typedef struct PsxGameCodeRange {
  uint32_t start;  /* guest address */
  uint32_t length; /* bytes */
} PsxGameCodeRange;

extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;

/* 1 once generated code of the trampolined calling mode is linked in. */
extern int g_psx_cps_mode;

#ifdef __cplusplus
}
#endif

#endif
