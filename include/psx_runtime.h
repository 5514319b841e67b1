/* The runtime header that generated guest code and overlay libraries compile
 * against. Plain C99-compatible; the layout of CPUState is an interface. */
#ifndef PSX_RUNTIME_H
#define PSX_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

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

/* Interpreter-side switches generated code reads. While the lockstep mode
 * (0 off, 1 record, 2 replay) or the data-shard recorder is set, RAM loads
 * take the slow timed path. While g_psx_precise_slice is set, every game
 * block first offers itself to psx_slice_block_impl (nonzero: the block ran
 * sliced and pc holds the successor; the function returns at once). */
extern int g_ls_mode;
extern int g_ds_recording;
extern int g_psx_precise_slice;
int psx_slice_block_impl(CPUState* ctx, uint32_t pc, uint32_t cost, int force);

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

#ifdef __cplusplus
}
#endif

#endif
