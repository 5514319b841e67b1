// MIPS I (R3000A) instruction words as the translator sees them: what each
// does to control flow, and the register mask of its timing step (the roles
// the interpreter's step names: bit r for register r).
#ifndef PSXTRANS_MIPS_H
#define PSXTRANS_MIPS_H

#include <cstdint>

namespace psxtrans {

enum class Op : uint8_t {
  kUnsupported,  // left to the interpreter
  kAlu,          // register/immediate arithmetic, shifts, LUI
  kMulDiv,       // MULT, MULTU, DIV, DIVU
  kMoveFrom,     // MFHI, MFLO
  kMoveTo,       // MTHI, MTLO
  kLoad,         // LB, LH, LWL, LW, LBU, LHU, LWR
  kStore,        // SB, SH, SWL, SW, SWR
  kBranch,       // BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ, BLTZAL, BGEZAL
  kJump,         // J
  kJal,          // JAL
  kJr,           // JR
  kJalr,         // JALR
  kSyscall,
  kBreak,
  kMfc0,
  kMtc0,
  kRfe,
  kCop2,         // GTE command
  kMfc2,
  kCfc2,
  kMtc2,
  kCtc2,
  kLwc2,
  kSwc2,
};

struct Insn {
  uint32_t pc = 0;
  uint32_t word = 0;
  Op op = Op::kUnsupported;
  uint32_t rs = 0, rt = 0, rd = 0, sa = 0;
  uint32_t mask = 0;  // registers the timing step names
};

inline uint32_t f_op(uint32_t w) { return w >> 26; }
inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t f_sa(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t f_fn(uint32_t w) { return w & 63; }
inline uint32_t f_imm(uint32_t w) { return w & 0xFFFF; }
inline uint32_t f_simm(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }

Insn decode(uint32_t pc, uint32_t word);

// Branches and jumps: the instruction after them is a delay slot.
inline bool has_delay_slot(Op op) {
  return op == Op::kBranch || op == Op::kJump || op == Op::kJal || op == Op::kJr || op == Op::kJalr;
}
// BLTZAL, BGEZAL: conditional calls.
inline bool branch_links(const Insn& i) { return i.op == Op::kBranch && f_op(i.word) == 1 && (i.rt & 0x10); }
// Target of a conditional branch or J/JAL.
uint32_t direct_target(const Insn& i);

}  // namespace psxtrans

#endif
