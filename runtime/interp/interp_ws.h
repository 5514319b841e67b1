// The interpreter's widescreen and precision hooks: the gates its handlers
// test inline (hot: one load and a branch while the hooks are off) and the
// widescreen site rules behind them, which stay out of line. Not for use
// outside runtime/interp.
#ifndef PSX_INTERP_INTERP_WS_H
#define PSX_INTERP_INTERP_WS_H

#include <stdint.h>

#include "psx_runtime.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/ws_cull.h"

namespace psx_interp {

// The precision and widescreen hooks are called only while their modules
// say they can change something (each would return at once otherwise).
// PGXP only shadows values: it neither charges cycles nor reads the bus, so
// a straight run's charge window holds across it.
inline bool ws_live() { return __builtin_expect(g_ws_interp_hooks_live != 0, 0); }

// A widescreen hook's answer; the hook may read guest memory through the
// bus, so a straight run takes its charge window again (K, the handler's
// clock).
template <class K, class T>
inline T ws_hook(T answer) {
  K::called();
  return answer;
}

inline void pgxp_alu(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_alu(cpu, word, result, a, b);
}
inline void pgxp_load(CPUState* cpu, uint32_t word, uint32_t addr, uint32_t value) {
  if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_load(cpu, word, addr, value);
}
inline void pgxp_store(CPUState* cpu, uint32_t word, uint32_t addr, uint32_t value) {
  if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_store(cpu, word, addr, value);
}
inline void pgxp_cop2(CPUState* cpu, uint32_t word, uint32_t value, uint32_t addr) {
  if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_cop2(cpu, word, value, addr);
}
inline void pgxp_muldiv(CPUState* cpu) {
  if (__builtin_expect(g_pgxp_active != 0, 0)) {
    psx_pgxp_muldiv(cpu, (static_cast<uint64_t>(cpu->hi) << 32) | cpu->lo, cpu->hi, cpu->lo);
  }
}

// The widescreen rules at the instructions they widen, called only while
// ws_live(). Each returns the instruction's result (or branch decision)
// as widened at a classified site, else the one it was given.
bool ws_bltz(uint32_t pc, int32_t a, bool taken);                            // BLTZ at a cull site
uint32_t ws_negsub(uint32_t pc, uint32_t b, uint32_t v);                     // SUB(U) from $zero
uint32_t ws_slt(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t res);    // SLT
uint32_t ws_sltu(uint32_t pc, uint32_t word, uint32_t res);                  // SLTU
uint32_t ws_slti(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t res);   // SLTI
uint32_t ws_sltiu(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t res);  // SLTIU
uint32_t ws_lui(uint32_t pc, uint32_t word, uint32_t v);                     // LUI
uint32_t ws_lw(uint32_t pc, uint32_t v);                                     // LW
uint32_t ws_sh(uint32_t pc, uint32_t v);                                     // SH's value
// ADDU/OR replaced by the backdrop preload: true when it was (rd written).
bool ws_preload_reg(CPUState* cpu, uint32_t pc, uint32_t word);
// ADDI/ADDIU with the hooks live: the backdrop preload, angle and bias sites
// (rt written); 0.
int ws_addiu(CPUState* cpu, uint32_t pc, uint32_t word);

}  // namespace psx_interp

#endif
