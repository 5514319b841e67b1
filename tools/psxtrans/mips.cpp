/*
 * Sorts one instruction word into a kind of operation and the set of registers its timing step
 * names. The decoder fills in the plain fields first, then switches on the primary opcode and
 * passes opcode 0 and the two coprocessor opcodes to helpers that take the record by value and
 * return it completed. A word that matches no case stays unsupported with an empty mask. Targets
 * are worked out separately, from an already decoded record.
 */
#include "tools/psxtrans/mips.h"

namespace psxtrans {
namespace {

uint32_t bit(uint32_t r) { return 1u << r; }

Insn special(Insn i) {
  const uint32_t rs = bit(i.rs), rt = bit(i.rt), rd = bit(i.rd);
  switch (f_fn(i.word)) {
    // Shifts by a constant take the amount from sa, so rs is left out; the variable shifts below
    // add it.
    case 0x00: case 0x02: case 0x03:
      i.op = Op::kAlu;
      i.mask = rt | rd;
      break;
    case 0x04: case 0x06: case 0x07:
      i.op = Op::kAlu;
      i.mask = rs | rt | rd;
      break;
    case 0x08:
      i.op = Op::kJr;
      i.mask = rs | rd;
      break;
    case 0x09:
      i.op = Op::kJalr;
      i.mask = rs | rd;
      break;
    case 0x0C: i.op = Op::kSyscall; break;
    case 0x0D: i.op = Op::kBreak; break;
    case 0x10: case 0x12:
      i.op = Op::kMoveFrom;
      i.mask = rd;
      break;
    case 0x11: case 0x13:
      i.op = Op::kMoveTo;
      i.mask = rs;
      break;
    case 0x18: case 0x19: case 0x1A: case 0x1B:
      i.op = Op::kMulDiv;
      i.mask = rs | rt;
      break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x2A: case 0x2B:
      i.op = Op::kAlu;
      i.mask = rs | rt | rd;
      break;
    default:
      break;
  }
  return i;
}

// Here rs selects the operation instead of a register, so the mask stays 0.
Insn cop0(Insn i) {
  if (i.rs == 0) {
    i.op = Op::kMfc0;
  } else if (i.rs == 4) {
    i.op = Op::kMtc0;
  } else if (i.rs == 16 && f_fn(i.word) == 0x10) {
    i.op = Op::kRfe;
  }
  return i;
}

Insn cop2(Insn i) {
  if (i.rs >= 16) {
    i.op = Op::kCop2;
  } else if (i.rs == 0) {
    i.op = Op::kMfc2;
  } else if (i.rs == 2) {
    i.op = Op::kCfc2;
  } else if (i.rs == 4) {
    i.op = Op::kMtc2;
  } else if (i.rs == 6) {
    i.op = Op::kCtc2;
  }
  return i;
}

}  // namespace

Insn decode(uint32_t pc, uint32_t word) {
  Insn i;
  i.pc = pc;
  i.word = word;
  i.rs = f_rs(word);
  i.rt = f_rt(word);
  i.rd = f_rd(word);
  i.sa = f_sa(word);
  const uint32_t rs = bit(i.rs), rt = bit(i.rt);
  switch (f_op(word)) {
    case 0x00: i = special(i); break;
    case 0x01:
      if (i.rt == 0 || i.rt == 1 || i.rt == 16 || i.rt == 17) {
        i.op = Op::kBranch;
        // rt is a selector here, and 16 and 17 also write the return address: rs = 4 with rt = 17
        // gives 0x80000010.
        i.mask = rs | ((i.rt & 0x10) ? bit(31) : 0);
      }
      break;
    case 0x02: i.op = Op::kJump; break;
    case 0x03:
      i.op = Op::kJal;
      i.mask = bit(31);
      break;
    case 0x04: case 0x05:
      i.op = Op::kBranch;
      i.mask = rs | rt;
      break;
    case 0x06: case 0x07:
      i.op = Op::kBranch;
      i.mask = rs;
      break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E:
      i.op = Op::kAlu;
      i.mask = rs | rt;
      break;
    case 0x0F:
      i.op = Op::kAlu;
      i.mask = rt;
      break;
    case 0x10: i = cop0(i); break;
    case 0x12: i = cop2(i); break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
      i.op = Op::kLoad;
      i.mask = rs;
      break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
      i.op = Op::kStore;
      i.mask = rs | rt;
      break;
    case 0x32: i.op = Op::kLwc2; break;
    case 0x3A: i.op = Op::kSwc2; break;
    default:
      break;
  }
  if (i.op == Op::kUnsupported) i.mask = 0;
  // Register 0 is constant, so it is never named: ADDIU r2, r0, 1 has 0x5 before this line and 0x4
  // after.
  i.mask &= ~1u;
  return i;
}

// Both forms count from the delay slot at pc + 4. A branch offset of 0xFFFF extends to -1 word, so
// the target is the branch itself; the unsigned sum wraps as intended.
uint32_t direct_target(const Insn& i) {
  if (i.op == Op::kJump || i.op == Op::kJal) return ((i.pc + 4) & 0xF0000000u) | ((i.word & 0x03FFFFFFu) << 2);
  return i.pc + 4 + (f_simm(i.word) << 2);
}

}  // namespace psxtrans
