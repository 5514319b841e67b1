// Tiny R3000A encoder for tests: enough to write instruction words by name.
#ifndef PSX_TESTS_INTERP_MIPS_ASM_H
#define PSX_TESTS_INTERP_MIPS_ASM_H

#include <cstdint>

namespace mips {

// Packs register numbers, immediates and function codes into 32-bit words, all usable in constant
// expressions. Most instructions go through r_type or i_type; jumps and coprocessor forms are
// packed in place. The wrappers take operands in assembler order and rearrange them for the
// fields. The enumerators are the field values themselves, counted up from zero = 0 to ra = 31, so
// their order must not change. Register arguments are not masked, and a number above 31 would
// spill into the neighbouring field.
enum Reg : uint32_t {
  zero = 0, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
  s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra
};

// The primary opcode stays 0 and fn selects the operation. For example, addu(v0, a0, a1) is 4 <<
// 21 | 5 << 16 | 2 << 11 | 0x21 = 0x00851021.
constexpr uint32_t r_type(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
// The mask keeps a negative immediate, already widened to 32 bits, from overwriting the upper
// fields: -1 is stored as 0xFFFF. For example, addiu(v0, a0, 1) gives 0x24820001.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}

// The same word as sll(zero, zero, 0), so cleared memory decodes as a run of nops.
constexpr uint32_t nop() { return 0; }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x00, 0, rt, rd, sa); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x02, 0, rt, rd, sa); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0x03, 0, rt, rd, sa); }
// For the variable shifts the register holding the amount comes last, after the value being
// shifted.
constexpr uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x04, rs, rt, rd); }
constexpr uint32_t srlv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x06, rs, rt, rd); }
constexpr uint32_t srav(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(0x07, rs, rt, rd); }
constexpr uint32_t jr(uint32_t rs) { return r_type(0x08, rs, 0, 0); }
// The link register comes first, and it is written out even when it is ra.
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(0x09, rs, 0, rd); }
// The code occupies bits 6 to 25 and is not masked, so it must fit in 20 bits to leave the opcode
// alone.
constexpr uint32_t syscall(uint32_t code = 0) { return (code << 6) | 0x0C; }
// Not called break because that is a C++ keyword; and_, or_ and xor_ carry an underscore for a
// similar reason, being alternative operator tokens.
constexpr uint32_t brk(uint32_t code) { return (code << 6) | 0x0D; }
constexpr uint32_t mfhi(uint32_t rd) { return r_type(0x10, 0, 0, rd); }
constexpr uint32_t mthi(uint32_t rs) { return r_type(0x11, rs, 0, 0); }
constexpr uint32_t mflo(uint32_t rd) { return r_type(0x12, 0, 0, rd); }
constexpr uint32_t mtlo(uint32_t rs) { return r_type(0x13, rs, 0, 0); }
// Multiply and divide have no destination field: results land in HI and LO and are fetched with
// mfhi and mflo.
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(0x18, rs, rt, 0); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return r_type(0x19, rs, rt, 0); }
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return r_type(0x1A, rs, rt, 0); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return r_type(0x1B, rs, rt, 0); }
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x20, rs, rt, rd); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x21, rs, rt, rd); }
constexpr uint32_t sub(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x22, rs, rt, rd); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x23, rs, rt, rd); }
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x24, rs, rt, rd); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x25, rs, rt, rd); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x26, rs, rt, rd); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x27, rs, rt, rd); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2A, rs, rt, rd); }
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(0x2B, rs, rt, rd); }

// These four share primary opcode 1, and the rt field tells them apart: 0, 1, 16 and 17. Bit 4 of
// it marks the linking forms.
constexpr uint32_t bltz(uint32_t rs, int32_t off) { return i_type(1, rs, 0, static_cast<uint32_t>(off)); }
constexpr uint32_t bgez(uint32_t rs, int32_t off) { return i_type(1, rs, 1, static_cast<uint32_t>(off)); }
constexpr uint32_t bltzal(uint32_t rs, int32_t off) { return i_type(1, rs, 16, static_cast<uint32_t>(off)); }
constexpr uint32_t bgezal(uint32_t rs, int32_t off) { return i_type(1, rs, 17, static_cast<uint32_t>(off)); }
// Drops the two low bits and the top four; the CPU takes the latter from the address of the delay
// slot. For example, j(0x80100020) gives 0x08040008.
constexpr uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFFu); }
constexpr uint32_t jal(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFFu); }
// Branch offsets count instructions from the delay slot, not bytes from the branch. An offset of 3
// lands 16 bytes past the branch, and -1 is a branch to itself.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return i_type(4, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) { return i_type(5, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t blez(uint32_t rs, int32_t off) { return i_type(6, rs, 0, static_cast<uint32_t>(off)); }
constexpr uint32_t bgtz(uint32_t rs, int32_t off) { return i_type(7, rs, 0, static_cast<uint32_t>(off)); }
// Traps on signed overflow, unlike addiu. The CPU sign-extends the immediate of both, and of slti
// and sltiu too.
constexpr uint32_t addi(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(8, rs, rt, static_cast<uint32_t>(imm)); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(9, rs, rt, static_cast<uint32_t>(imm)); }
constexpr uint32_t slti(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(10, rs, rt, static_cast<uint32_t>(imm)); }
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(11, rs, rt, static_cast<uint32_t>(imm)); }
// The logical immediates are unsigned because the CPU zero-extends them.
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(12, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(13, rs, rt, imm); }
constexpr uint32_t xori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(14, rs, rt, imm); }
// Takes the upper half itself, not a full address: lui(v0, 0x8010) loads 0x80100000.
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(15, 0, rt, imm); }
// In the coprocessor moves rt is the CPU register and rd the coprocessor's, whichever way the data
// goes, so mtc0 names its source first. The rs field selects the direction.
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (0u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t rfe() { return 0x42000010u; }
// Selectors 0 and 4 move data registers, 2 and 6 control registers.
constexpr uint32_t mfc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (0u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t cfc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (2u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t mtc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t ctc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (6u << 21) | (rt << 16) | (rd << 11); }
// Bit 25 marks a command rather than a register move, and the mask keeps the command out of it.
constexpr uint32_t cop2(uint32_t command) { return (0x12u << 26) | (1u << 25) | (command & 0x1FFFFFFu); }
// Loads and stores read like assembler, lw(v0, 4, a0) for lw v0, 4(a0), with a signed offset in
// bytes. As a store, sw(v0, 4, a0) gives 0xAC820004.
constexpr uint32_t lb(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x20, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lh(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x21, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lwl(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x22, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lw(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x23, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lbu(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x24, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lhu(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x25, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t lwr(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x26, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t sb(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x28, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t sh(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x29, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t swl(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2A, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2B, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t swr(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x2E, base, rt, static_cast<uint32_t>(off)); }
// Here rt names a coprocessor 2 data register, not a CPU one.
constexpr uint32_t lwc2(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x32, base, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t swc2(uint32_t rt, int32_t off, uint32_t base) { return i_type(0x3A, base, rt, static_cast<uint32_t>(off)); }

}  // namespace mips

#endif
