// The R3000A interpreter driven one instruction at a time.
#include <cstring>
#include <string>

#include "interp_fixture.h"
#include "runtime/interp/precise_slice.h"

using namespace mips;

namespace {

// Feeds single instruction words to the interpreter at chosen addresses and compares registers,
// RAM, COP0 state and cycle counts with worked-out values. The address matters as much as the
// word, since it decides whether a load is delayed. A straight-line instruction returns 0 and
// gives its successor through `next`; a branch, exception or unsupported word returns 1 and leaves
// the continuation in cpu.pc. Table tests call SetUp() again for each row, so rows do not depend
// on one another. Globals that SetUp() leaves alone, such as g_psx_icache_active and
// g_precise_mode, have to be put back by the test that changes them.
constexpr uint32_t kGame = 0x80012000;    // game RAM: no load delay
constexpr uint32_t kKernel = 0x80001000;  // first 64 KiB: load delay
constexpr uint32_t kBios = 0xBFC01000;    // BIOS ROM: load delay

// One row of the ALU table. The variable shifts take their amount from t1, so there `s` is the
// amount and `t` the value shifted.
struct AluCase {
  const char* name;
  uint32_t word;
  uint32_t s, t;  // values of rs (t1) and rt (t2)
  uint32_t expected;  // value of t0 afterwards
};

// The rows sit on the edges where signed and unsigned forms part. SLLV uses only the low five bits
// of its amount: 36 acts as 4, and 3 << 4 is 0x30. SLTIU sign-extends -1 to 0xFFFFFFFF before its
// unsigned compare, so 5 is below it, while ANDI keeps 0x8000 as it is.
TEST_F(InterpTest, AluResults) {
  const AluCase cases[] = {
      {"add no overflow trap", add(t0, t1, t2), 0x7FFFFFFF, 1, 0x80000000},
      {"addu", addu(t0, t1, t2), 0xFFFFFFFF, 2, 1},
      {"sub no overflow trap", sub(t0, t1, t2), 0x80000000, 1, 0x7FFFFFFF},
      {"subu", subu(t0, t1, t2), 1, 2, 0xFFFFFFFF},
      {"and", and_(t0, t1, t2), 0xF0F0, 0xFF00, 0xF000},
      {"or", or_(t0, t1, t2), 0xF0F0, 0x0F00, 0xFFF0},
      {"xor", xor_(t0, t1, t2), 0xFF00, 0x0FF0, 0xF0F0},
      {"nor", nor(t0, t1, t2), 0xFFFF0000, 0x0000FF00, 0x000000FF},
      {"slt signed", slt(t0, t1, t2), 0xFFFFFFFF, 1, 1},
      {"sltu unsigned", sltu(t0, t1, t2), 0xFFFFFFFF, 1, 0},
      {"sll", sll(t0, t2, 4), 0, 0x0F00000F, 0xF00000F0},
      {"srl", srl(t0, t2, 4), 0, 0x80000000, 0x08000000},
      {"sra", sra(t0, t2, 4), 0, 0x80000000, 0xF8000000},
      {"sllv masks the amount", sllv(t0, t2, t1), 36, 3, 0x30},
      {"srlv", srlv(t0, t2, t1), 8, 0x8000FF00, 0x008000FF},
      {"srav", srav(t0, t2, t1), 8, 0x8000FF00, 0xFF8000FF},
      {"addi no overflow trap", addi(t0, t1, 1), 0x7FFFFFFF, 0, 0x80000000},
      {"addiu negative", addiu(t0, t1, -2), 1, 0, 0xFFFFFFFF},
      {"slti", slti(t0, t1, -1), 0xFFFFFFFE, 0, 1},
      {"sltiu sign-extends the immediate", sltiu(t0, t1, -1), 5, 0, 1},
      {"andi zero-extends", andi(t0, t1, 0x8000), 0xFFFFFFFF, 0, 0x8000},
      {"ori", ori(t0, t1, 0x00FF), 0x12340000, 0, 0x123400FF},
      {"xori", xori(t0, t1, 0xFFFF), 0x12345678, 0, 0x1234A987},
      {"lui", lui(t0, 0xBEEF), 0, 0, 0xBEEF0000},
  };
  for (const auto& c : cases) {
    // Starts the row from fresh state, so a t0 left by the row before cannot satisfy this one.
    SetUp();
    cpu.gpr[t1] = c.s;
    cpu.gpr[t2] = c.t;
    uint32_t next = 0;
    EXPECT_EQ(exec(kGame, c.word, &next), 0) << c.name;
    EXPECT_EQ(next, kGame + 4) << c.name;
    EXPECT_EQ(cpu.gpr[t0], c.expected) << c.name;
    EXPECT_EQ(g_unsupported_seen, 0) << c.name;
  }
}

// Writes r0 through an immediate, a register and a LUI form. With t1 = 5, the first would leave 12
// there if the write were kept.
TEST_F(InterpTest, RegisterZeroStaysZero) {
  cpu.gpr[t1] = 5;
  exec(kGame, addiu(zero, t1, 7));
  exec(kGame, or_(zero, t1, t1));
  exec(kGame, lui(zero, 0x1234));
  EXPECT_EQ(cpu.gpr[0], 0u);
}

// One row of the multiply and divide table. Note the order of the expected values: `hi` comes
// before `lo`, so for a division the remainder precedes the quotient.
struct MulDivCase {
  const char* name;
  uint32_t word;
  uint32_t s, t;
  uint32_t hi, lo;
};

// Division truncates toward zero: -7 / 2 gives lo -3 and hi -1. Dividing by zero raises nothing:
// hi keeps the dividend and lo becomes -1, or 1 when a signed dividend is negative. 0x80000000 /
// -1 has no 32-bit quotient, so lo stays 0x80000000 with hi 0; computing it with a plain C++
// signed division would be undefined.
TEST_F(InterpTest, MultiplyAndDivide) {
  const MulDivCase cases[] = {
      {"mult", mult(t1, t2), 0xFFFFFFFD, 7, 0xFFFFFFFF, 0xFFFFFFEB},
      {"multu", multu(t1, t2), 0xFFFFFFFF, 2, 1, 0xFFFFFFFE},
      {"div", div(t1, t2), static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-1),
       static_cast<uint32_t>(-3)},
      {"div 5 by 0", div(t1, t2), 5, 0, 5, 0xFFFFFFFF},
      {"div -5 by 0", div(t1, t2), static_cast<uint32_t>(-5), 0, static_cast<uint32_t>(-5), 1},
      {"div 0 by 0", div(t1, t2), 0, 0, 0, 0xFFFFFFFF},
      {"div 0x80000000 by -1", div(t1, t2), 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
      {"divu", divu(t1, t2), 0xFFFFFFFF, 16, 15, 0x0FFFFFFF},
      {"divu 5 by 0", divu(t1, t2), 5, 0, 5, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SetUp();
    cpu.gpr[t1] = c.s;
    cpu.gpr[t2] = c.t;
    EXPECT_EQ(exec(kGame, c.word), 0) << c.name;
    EXPECT_EQ(cpu.hi, c.hi) << c.name;
    EXPECT_EQ(cpu.lo, c.lo) << c.name;
  }
  // MFHI/MFLO and MTHI/MTLO move through the HI/LO pair.
  SetUp();
  // HI and LO get different values, so a swap of the two halves would show.
  cpu.gpr[t1] = 0x1111;
  exec(kGame, mthi(t1));
  exec(kGame, mtlo(zero));
  exec(kGame, mfhi(t2));
  exec(kGame, mflo(t3));
  EXPECT_EQ(cpu.gpr[t2], 0x1111u);
  EXPECT_EQ(cpu.gpr[t3], 0u);
}

// Exact cycles of straight runs that wait for the multiplier or the GTE. A
// load between the start and the read must not make the wait count its
// cycles twice.
TEST_F(InterpTest, WaitsForMultiplierAndGteChargeExactCycles) {
  constexpr uint32_t kRtps = 0x0180001;  // 15 cycles
  // Loads placed between the start and the read fit inside the wait, so the total stays at 15 or
  // 38. A load before the MULTU is outside it and adds its own cost: 23 - 15 = 8 cycles.
  const struct {
    const char* name;
    std::initializer_list<uint32_t> words;
    uint64_t cycles;
  } cases[] = {
      {"multu; mfhi", {multu(t1, t2), mfhi(t0)}, 15},
      {"multu; lw; mfhi", {multu(t1, t2), lw(t3, 0, a0), mfhi(t0)}, 15},
      {"divu; mflo", {divu(t1, t2), mflo(t0)}, 38},
      {"divu; lw; lw; mflo", {divu(t1, t2), lw(t3, 0, a0), lw(t4, 4, a0), mflo(t0)}, 38},
      {"rtps; mfc2", {cop2(kRtps), mfc2(t0, 14)}, 15},
      {"rtps; lw; mfc2", {cop2(kRtps), lw(t3, 0, a0), mfc2(t0, 14)}, 15},
      {"rtps; lw; mtc2", {cop2(kRtps), lw(t3, 0, a0), mtc2(t3, 0)}, 15},
      {"lw; multu; mfhi", {lw(t3, 0, a0), multu(t1, t2), mfhi(t0)}, 23},
  };
  for (const auto& c : cases) {
    SetUp();
    // Held at 0 while exact cycles are compared. SetUp() does not touch it, so it is set to -1
    // after the loop.
    g_psx_icache_active = 0;
    cpu.gpr[a0] = 0x80030000;
    cpu.gpr[t1] = 0x00100000;  // 14-cycle multiplier operand
    cpu.gpr[t2] = 3;
    // run_seq() fetches its words from RAM, so the whole sequence has to be in place first.
    place(kGame, c.words);
    uint64_t before = psx_get_cycle_count();
    run_seq(kGame, static_cast<int>(c.words.size()));
    EXPECT_EQ(psx_get_cycle_count() - before, c.cycles) << c.name;
  }
  g_psx_icache_active = -1;
}

// Loads and stores of every width, sign and zero extension.
TEST_F(InterpTest, LoadsAndStores) {
  // The two words put bytes 11 22 33 44 55 66 77 88 at offsets 0 to 7. Offset 7 therefore reads
  // 0x88, which LB extends to 0xFFFFFF88 and LBU leaves alone. At kGame a load lands at once, so
  // t0 can be checked right after it.
  const uint32_t buf = 0x80030000;
  cpu.gpr[a0] = buf;
  cpu.gpr[t1] = 0x44332211;
  cpu.gpr[t2] = 0x88776655;
  exec(kGame, sw(t1, 0, a0));
  exec(kGame, sw(t2, 4, a0));
  struct {
    uint32_t word, expected;
  } loads[] = {
      {lb(t0, 3, a0), 0x44},          {lb(t0, 7, a0), 0xFFFFFF88},  {lbu(t0, 7, a0), 0x88},
      {lh(t0, 6, a0), 0xFFFF8877},    {lhu(t0, 6, a0), 0x8877},     {lw(t0, 4, a0), 0x88776655},
  };
  for (const auto& l : loads) {
    exec(kGame, l.word);
    EXPECT_EQ(cpu.gpr[t0], l.expected) << std::hex << l.word;
  }
  // SH replaces the upper half of the first word with FFFE and SB its lowest byte with FE. Byte 1
  // keeps its old 0x22, giving 0xFFFE22FE.
  cpu.gpr[t1] = 0xFFFFFFFE;
  exec(kGame, sh(t1, 2, a0));
  exec(kGame, sb(t1, 0, a0));
  EXPECT_EQ(peek(buf), 0xFFFE22FEu);
  EXPECT_EQ(g_debug_last_store_pc, kGame);
}

// LWL/LWR/SWL/SWR merge by the byte offset, as the little-endian R3000A does.
TEST_F(InterpTest, UnalignedMerges) {
  const uint32_t buf = 0x80030000;
  const uint32_t w0 = 0x44332211, w1 = 0x88776655;
  const uint32_t r = 0xAABBCCDD;
  // Each table is indexed by the byte offset n. For n = 1, LWL moves 2211 into the upper half of
  // the register and keeps CCDD, and LWR moves 443322 into the lower three bytes and keeps AA. SWL
  // stores AABB into the lower half of the word, and SWR stores BBCCDD above the untouched 11.
  const uint32_t lwl_expected[4] = {0x11BBCCDD, 0x2211CCDD, 0x332211DD, 0x44332211};
  const uint32_t lwr_expected[4] = {0x44332211, 0xAA443322, 0xAABB4433, 0xAABBCC44};
  const uint32_t swl_expected[4] = {0x443322AA, 0x4433AABB, 0x44AABBCC, 0xAABBCCDD};
  const uint32_t swr_expected[4] = {0xAABBCCDD, 0xBBCCDD11, 0xCCDD2211, 0xDD332211};
  for (uint32_t n = 0; n < 4; ++n) {
    SetUp();
    poke(buf, w0);
    // A second word with different bytes, so an access that strayed past the aligned word would
    // show in the result.
    poke(buf + 4, w1);
    cpu.gpr[a0] = buf;
    cpu.gpr[t0] = r;
    exec(kGame, lwl(t0, static_cast<int32_t>(n), a0));
    EXPECT_EQ(cpu.gpr[t0], lwl_expected[n]) << "lwl n=" << n;
    // The load before has changed t0, and both merges need the same starting register.
    cpu.gpr[t0] = r;
    exec(kGame, lwr(t0, static_cast<int32_t>(n), a0));
    EXPECT_EQ(cpu.gpr[t0], lwr_expected[n]) << "lwr n=" << n;
    cpu.gpr[t0] = r;
    exec(kGame, swl(t0, static_cast<int32_t>(n), a0));
    EXPECT_EQ(peek(buf), swl_expected[n]) << "swl n=" << n;
    // SWL has rewritten the word, so it is restored before SWR merges into it.
    poke(buf, w0);
    exec(kGame, swr(t0, static_cast<int32_t>(n), a0));
    EXPECT_EQ(peek(buf), swr_expected[n]) << "swr n=" << n;
  }
}

// BIOS and kernel loads keep the delay slot; game loads do not.
TEST_F(InterpTest, LoadDelayOnlyInBiosAndKernel) {
  for (uint32_t pc : {kKernel, kBios}) {
    SetUp();
    poke(0x80030000, 0x12345678);
    cpu.gpr[a0] = 0x80030000;
    cpu.gpr[t0] = 0x11111111;
    // The loaded value is held back for one instruction: the ADDU at pc + 4 still copies
    // 0x11111111, the one at pc + 8 copies 0x12345678.
    exec(pc, lw(t0, 0, a0));
    EXPECT_EQ(cpu.gpr[t0], 0x11111111u) << std::hex << pc << ": delay slot sees the old value";
    exec(pc + 4, addu(t1, t0, zero));
    EXPECT_EQ(cpu.gpr[t1], 0x11111111u) << std::hex << pc;
    exec(pc + 8, addu(t2, t0, zero));
    EXPECT_EQ(cpu.gpr[t2], 0x12345678u) << std::hex << pc << ": second instruction sees the new one";
  }
  SetUp();
  poke(0x80030000, 0x12345678);
  cpu.gpr[a0] = 0x80030000;
  cpu.gpr[t0] = 0x11111111;
  // 0x80010000 is the first address past the 64 KiB kernel area (0x10000 bytes), so this pins the
  // exact limit of the delayed range.
  exec(0x80010000, lw(t0, 0, a0));
  exec(0x80010004, addu(t1, t0, zero));
  EXPECT_EQ(cpu.gpr[t1], 0x12345678u) << "no load delay at 0x80010000";
}

// Address a0 + 5 is byte 1 of the second word, so LWL supplies BABE for the upper half. The lower
// half must come from the LW still in flight, 3344; merging with the old register would give
// 0xBABE0000. The two NOPs give the delayed results time to land.
TEST_F(InterpTest, LoadDelayLwlInTheSlotMergesWithTheNewValue) {
  poke(0x80030000, 0x11223344);
  poke(0x80030004, 0xCAFEBABE);
  cpu.gpr[a0] = 0x80030000;
  cpu.gpr[t3] = 0xAAAA0000;
  exec(kKernel, lw(t3, 0, a0));
  exec(kKernel + 4, lwl(t3, 5, a0));
  exec(kKernel + 8, nop());
  exec(kKernel + 12, nop());
  EXPECT_EQ(cpu.gpr[t3], 0xBABE3344u);
}

// The second load brings 3, the value t0 has held since before the first. Code that decided by
// comparing values whether a load had changed the register would take it for no change and let the
// earlier 5 land.
TEST_F(InterpTest, LoadDelayLaterLoadOfTheSameRegisterWins) {
  poke(0x80030000, 5);
  poke(0x80030004, 3);
  cpu.gpr[a0] = 0x80030000;
  cpu.gpr[t0] = 3;
  exec(kKernel, lw(t0, 0, a0));      // 5, delayed
  exec(kKernel + 4, lw(t0, 4, a0));  // 3: the register already holds it
  exec(kKernel + 8, nop());
  exec(kKernel + 12, nop());
  EXPECT_EQ(cpu.gpr[t0], 3u);
}

// Without the discard, the pending 0x12345678 would reach t0 during the NOPs. Two are run so that
// a late commit is caught too.
TEST_F(InterpTest, LoadDelayDiscardDropsThePendingValue) {
  poke(0x80030000, 0x12345678);
  cpu.gpr[a0] = 0x80030000;
  exec(kKernel, lw(t0, 0, a0));
  dirty_ram_ld_delay_discard();
  exec(kKernel + 4, nop());
  exec(kKernel + 8, nop());
  EXPECT_EQ(cpu.gpr[t0], 0u);
}

// One misaligned access. `base` goes into a0 and is also the expected BadVaddr; `code` is the
// exception code, 4 for loads and jumps, 5 for stores.
struct AddressErrorCase {
  const char* name;
  uint32_t word;
  uint32_t base;
  uint32_t code;
};

TEST_F(InterpTest, AddressErrors) {
  const AddressErrorCase cases[] = {
      {"lw", lw(t0, 0, a0), 0x80030002, 4},  {"lh", lh(t0, 0, a0), 0x80030001, 4},
      {"lhu", lhu(t0, 0, a0), 0x80030003, 4}, {"sw", sw(t0, 0, a0), 0x80030001, 5},
      {"sh", sh(t0, 0, a0), 0x80030001, 5},   {"jr", jr(a0), 0x80030002, 4},
      {"jalr", jalr(ra, a0), 0x80030001, 4},
  };
  for (const auto& c : cases) {
    // BEV, bit 22 of the status register, selects the exception vector: 0x80000080 when clear,
    // 0xBFC00180 when set. Both are tried for every access.
    for (uint32_t bev : {0u, 1u}) {
      SetUp();
      cpu.gpr[a0] = c.base;
      cpu.gpr[t0] = 0x5555;
      // Exception entry shifts the low six bits left by two and fills with zeros: 0x3D is 111101,
      // which becomes 110100, or 0x34. BEV must survive this.
      cpu.cop0[12] = (bev << 22) | 0x0000003D;  // KUo IEo KUp IEp... pushed by two bits
      // Cause starts with the branch-delay bit and all five code bits set, so leftovers would
      // show. Code 4 must leave exactly 0x10.
      cpu.cop0[13] = 0x80000000u | (0x1F << 2);
      EXPECT_EQ(exec(kGame, c.word), 1) << c.name;
      EXPECT_EQ(cpu.cop0[8], c.base) << c.name << ": BadVaddr";
      EXPECT_EQ(cpu.cop0[14], kGame) << c.name << ": EPC";
      EXPECT_EQ(cpu.cop0[13], c.code << 2) << c.name << ": Cause (branch-delay bit cleared)";
      EXPECT_EQ(cpu.cop0[12], (bev << 22) | 0x34u) << c.name << ": KU/IE stack pushed";
      EXPECT_EQ(cpu.pc, bev ? 0xBFC00180u : 0x80000080u) << c.name;
      if (c.code == 4 && c.word != jr(a0) && c.word != jalr(ra, a0)) {
        EXPECT_EQ(cpu.gpr[t0], 0x5555u) << c.name << ": no register written";
      }
      // peek() rounds the address down to its word, so this reads the word a misaligned store
      // would have hit. SetUp() cleared it.
      EXPECT_EQ(peek(c.base), 0u) << c.name << ": nothing stored";
    }
  }
}

// The offset counts words from the delay slot. With 4, a taken branch goes to kGame + 4 + 16, and
// with -2 to kGame - 4. A branch not taken goes on at kGame + 8, past the slot, which has already
// run.
TEST_F(InterpTest, BranchesRunTheirDelaySlot) {
  struct {
    const char* name;
    uint32_t word;
    uint32_t s, t;
    bool taken;
  } cases[] = {
      {"beq taken", beq(t1, t2, 4), 3, 3, true},     {"beq not", beq(t1, t2, 4), 3, 4, false},
      {"bne taken", bne(t1, t2, 4), 3, 4, true},     {"blez zero", blez(t1, 4), 0, 0, true},
      {"blez positive", blez(t1, 4), 1, 0, false},   {"bgtz", bgtz(t1, 4), 1, 0, true},
      {"bltz", bltz(t1, 4), 0x80000000, 0, true},    {"bgez zero", bgez(t1, 4), 0, 0, true},
      {"bgez negative", bgez(t1, 4), 0xFFFFFFFF, 0, false},
      {"backwards", bne(t1, zero, -2), 1, 0, true},
  };
  for (const auto& c : cases) {
    SetUp();
    cpu.gpr[t1] = c.s;
    cpu.gpr[t2] = c.t;
    // exec() writes only the branch word to RAM; the interpreter fetches the slot itself from the
    // next address.
    poke(kGame + 4, addiu(t3, zero, 9));
    // The result is 1 even when the branch is not taken, because the slot has been used up and
    // cpu.pc says where to go on.
    EXPECT_EQ(exec(kGame, c.word), 1) << c.name;
    // The cast through int16_t restores the sign of the offset: 0xFFFE becomes -2.
    int32_t off = static_cast<int16_t>(c.word & 0xFFFF);
    EXPECT_EQ(cpu.pc, c.taken ? kGame + 4 + (off << 2) : kGame + 8) << c.name;
    EXPECT_EQ(cpu.gpr[t3], 9u) << c.name << ": delay slot ran";
  }
}

TEST_F(InterpTest, ConditionReadsRegistersBeforeTheDelaySlot) {
  cpu.gpr[t1] = 1;
  // The branch must have decided on t1 = 1 before this runs. Testing after the slot would see 0
  // and end at kGame + 8 instead of the target, 8 words or 32 bytes past the slot.
  poke(kGame + 4, addiu(t1, zero, 0));  // the slot clears the tested register
  exec(kGame, bne(t1, zero, 8));
  EXPECT_EQ(cpu.pc, kGame + 4 + 32);
}

TEST_F(InterpTest, LinkingBranchesAlwaysLink) {
  // Zero makes BGEZAL jump and BLTZAL fall through, and 0x80000000 does the reverse, so both
  // instructions are seen taken and not taken. The link is kGame + 8, the instruction after the
  // slot.
  for (uint32_t word : {bltzal(t1, 8), bgezal(t1, 8)}) {
    for (uint32_t value : {0u, 0x80000000u}) {
      SetUp();
      cpu.gpr[t1] = value;
      exec(kGame, word);
      EXPECT_EQ(cpu.gpr[ra], kGame + 8) << std::hex << word << " with " << value;
    }
  }
}

TEST_F(InterpTest, JumpsAndLinks) {
  g_precise_mode = 1;  // calls stay in the interpreter: only the transfer is checked
  exec(kGame, j(0x80045670));
  EXPECT_EQ(cpu.pc, 0x80045670u);
  exec(kGame, jal(0x80045670));
  EXPECT_EQ(cpu.pc, 0x80045670u);
  EXPECT_EQ(cpu.gpr[ra], kGame + 8);
  cpu.gpr[a0] = 0x80046000;
  // Cleared because the JAL above left the same link value there, which would hide a JALR that did
  // not link.
  cpu.gpr[ra] = 0;
  exec(kGame, jalr(zero, a0));
  EXPECT_EQ(cpu.pc, 0x80046000u);
  EXPECT_EQ(cpu.gpr[ra], kGame + 8) << "JALR with rd = 0 links into r31";
  exec(kGame, jalr(t5, a0));
  EXPECT_EQ(cpu.gpr[t5], kGame + 8);
  exec(kGame, jr(a0));
  EXPECT_EQ(cpu.pc, 0x80046000u);
  // SetUp() does not reset this mode, so leaving it on would change how calls run in later tests.
  g_precise_mode = 0;
}

TEST_F(InterpTest, ControlTransferInADelaySlotIsReported) {
  // The abort counter is not reset by SetUp(), so only its increase is compared.
  uint64_t aborts = g_dirty_ram_aborts;
  poke(kGame + 4, jr(ra));
  cpu.gpr[t1] = 0;
  EXPECT_EQ(exec(kGame, beq(t1, zero, 16)), 1);
  EXPECT_EQ(g_unsupported_seen, 1);
  EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
  // The report names the instruction in the slot, not the branch that owns it.
  EXPECT_EQ(g_unsupported_pc, kGame + 4);
  EXPECT_EQ(g_unsupported_insn, jr(ra));
  EXPECT_EQ(cpu.pc, kGame + 4 + 64) << "the branch target still becomes the pc";
  EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
}

// Each refused word must name its reason, count one abort and leave the general and COP0 registers
// as they were. The reason tells at which decoding stage it was refused: the primary opcode, or a
// field inside the SPECIAL, REGIMM, COP0 or COP2 group.
TEST_F(InterpTest, UnsupportedInstructionsChangeNothing) {
  struct {
    uint32_t word;
    const char* reason;
  } cases[] = {
      {0x44000000u, "primary opcode"},  // COP1
      {0x4C000000u, "primary opcode"},  // COP3
      {i_type(0x27, 0, 0, 0), "primary opcode"},
      {0xC4000000u, "primary opcode"},  // LWC1
      {r_type(0x01, t1, t2, t0), "SPECIAL funct"},
      {r_type(0x0A, t1, t2, t0), "SPECIAL funct"},
      {r_type(0x3F, t1, t2, t0), "SPECIAL funct"},
      {i_type(1, t1, 2, 4), "REGIMM rt"},
      {0x42000001u, "COP0 op"},  // TLBR
      {(0x10u << 26) | (8u << 21), "COP0 op"},
      {(0x12u << 26) | (1u << 21), "COP2 op"},
      {(0x12u << 26) | (8u << 21), "COP2 op"},
  };
  for (const auto& c : cases) {
    SetUp();
    cpu.gpr[t0] = 0x1234;
    cpu.gpr[t1] = 7;
    cpu.gpr[t2] = 9;
    // Copied after the operands are loaded, so any difference later comes from the instruction
    // itself.
    CPUState before = cpu;
    uint64_t aborts = g_dirty_ram_aborts;
    EXPECT_EQ(exec(kGame, c.word), 1) << std::hex << c.word;
    EXPECT_EQ(g_unsupported_seen, 1) << std::hex << c.word;
    EXPECT_STREQ(g_unsupported_reason, c.reason) << std::hex << c.word;
    EXPECT_EQ(g_unsupported_pc, kGame);
    EXPECT_EQ(g_unsupported_insn, c.word);
    EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
    EXPECT_EQ(std::memcmp(cpu.gpr, before.gpr, sizeof cpu.gpr), 0) << std::hex << c.word;
    EXPECT_EQ(std::memcmp(cpu.cop0, before.cop0, sizeof cpu.cop0), 0) << std::hex << c.word;
  }
}

TEST_F(InterpTest, Cop0MovesAndRfe) {
  // All ones try to change every bit of Cause. Only 0x300 gets through, so 0x7C becomes 0x37C and
  // the exception code survives.
  cpu.gpr[t0] = 0xFFFFFFFF;
  cpu.cop0[13] = 0x0000007C;
  exec(kGame, mtc0(t0, 13));
  EXPECT_EQ(cpu.cop0[13], 0x0000037Cu) << "MTC0 Cause changes only bits 8 and 9";
  cpu.gpr[t0] = 0x12345678;
  exec(kGame, mtc0(t0, 14));
  EXPECT_EQ(cpu.cop0[14], 0x12345678u);
  exec(kGame, mfc0(t1, 14));
  EXPECT_EQ(cpu.gpr[t1], 0x12345678u);
  EXPECT_EQ(cpu.pending_load_reg, t1) << "MFC0 result commits like a load";
  EXPECT_EQ(cpu.pending_load_latency, 0u);
  // RFE copies bits 2 to 5 down by two and leaves bits 4 and 5 in place: 110100 becomes 111101, so
  // 0x34 turns into 0x3D. Bit 22 is not part of the stack and stays set.
  cpu.cop0[12] = 0x00400034;
  EXPECT_EQ(exec(kGame, rfe()), 0);
  EXPECT_EQ(cpu.cop0[12], 0x0040003Du) << "RFE pops the KU/IE stack";
}

TEST_F(InterpTest, GteMovesAndCommands) {
  cpu.gpr[t0] = 0x00200010;
  exec(kGame, mtc2(t0, 0));  // VXY0
  exec(kGame, mfc2(t1, 0));
  exec(kGame, nop());
  EXPECT_EQ(cpu.gpr[t1], 0x00200010u);
  cpu.gpr[t0] = 0x1000;
  exec(kGame, ctc2(t0, 0));  // RT11RT12
  exec(kGame, cfc2(t2, 0));
  EXPECT_EQ(cpu.gpr[t2], 0x1000u);
  poke(0x80030000, 0x00400030);
  cpu.gpr[a0] = 0x80030000;
  exec(kGame, lwc2(1, 0, a0));  // VZ0... data register 1
  exec(kGame, swc2(1, 4, a0));
  // VZ0 holds 16 bits, so the stored word is compared with what the GTE reads back, not with the
  // word loaded.
  EXPECT_EQ(peek(0x80030004), gte_read_data(&cpu, 1));
  // NCLIP of (0,0), (10,0), (0,10) leaves 100 in MAC0.
  cpu.gpr[t0] = 0;
  exec(kGame, mtc2(t0, 12));
  cpu.gpr[t0] = 10;
  exec(kGame, mtc2(t0, 13));
  cpu.gpr[t0] = 10u << 16;
  exec(kGame, mtc2(t0, 14));
  // Each screen point packs Y in the upper half and X in the lower, so 10 is (10,0) and 10 << 16
  // is (0,10). NCLIP then gives 10 * 10 - 0 * 0 = 100, positive for this winding.
  exec(kGame, cop2(0x1400006));
  exec(kGame, mfc2(t1, 24));
  exec(kGame, nop());
  EXPECT_EQ(cpu.gpr[t1], 100u) << "COP2 commands go to gte_execute";
}

TEST_F(InterpTest, ExecutedBitmapsMarkWordAndPage) {
  exec(0x80012344, nop());
  uint32_t phys = 0x12344;
  // One bit stands for one 4-byte word, so a 32-bit entry covers 128 bytes: 0x12344 falls in entry
  // 582, bit 17. The page map has one bit per 4 KiB, and the same address is page 18, in entry 0.
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[phys / 128] & (1u << ((phys / 4) % 32)), 0u);
  EXPECT_NE(g_dirty_ram_exec_page_bitmap[phys / 131072] & (1u << ((phys / 4096) % 32)), 0u);
  exec(kBios, nop());  // outside RAM: nothing to mark
  // Only bit 18, set by the first instruction, may be present in this entry.
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0] & ~(1u << 18), 0u);
}

// Every non-load instruction takes the timing step of generated code.
TEST_F(InterpTest, CycleStepEqualsTheGeneratedStep) {
  // `mask` has one bit per register number the instruction is expected to name to psx_cyc_step().
  // For MTC0 it is 0, although the instruction reads t1.
  struct {
    uint32_t word;
    uint32_t mask;
  } cases[] = {
      {addu(t0, t1, t2), (1u << t0) | (1u << t1) | (1u << t2)},
      {sll(t0, t2, 3), (1u << t0) | (1u << t2)},
      {addiu(t0, t1, 3), (1u << t0) | (1u << t1)},
      {lui(t3, 1), 1u << t3},
      {mflo(t4), 1u << t4},
      {mtlo(t5), 1u << t5},
      {mult(t1, t2), (1u << t1) | (1u << t2)},
      {sw(t1, 0, a0), (1u << t1) | (1u << a0)},
      {mtc0(t1, 14), 0},
  };
  for (const auto& c : cases) {
    SetUp();
    g_psx_icache_active = 0;
    cpu.gpr[a0] = 0x80030000;
    // An outstanding load in t1 and one pending in t2: the step absorbs,
    // clears and commits exactly as psx_cyc_step does.
    cpu.load_stall[t1] = 3;
    // t6 and t7 are in none of the masks, so they show what a step does to stall state the
    // instruction does not name.
    cpu.load_stall[t6] = 2;
    cpu.stall_reg = t6;
    cpu.pending_load_reg = t7;
    cpu.pending_load_latency = 5;
    // The copy goes through psx_cyc_step() while the original goes through the interpreter. Both
    // start from the same stall state, and the clock is reset before each run so the totals
    // compare directly.
    CPUState expect = cpu;
    psx_cycles_reset_for_boot();
    psx_cyc_step(&expect, c.mask);
    uint64_t expect_cycles = psx_get_cycle_count();
    psx_cycles_reset_for_boot();
    uint32_t word = c.word;
    uint32_t next;
    // Called directly, not through exec(), since these words have no delay slot and need not be in
    // RAM.
    exec_one_fetched(&cpu, kGame, word, &next);
    EXPECT_EQ(std::memcmp(cpu.load_stall, expect.load_stall, sizeof cpu.load_stall), 0)
        << std::hex << word;
    EXPECT_EQ(cpu.stall_reg, expect.stall_reg) << std::hex << word;
    EXPECT_EQ(cpu.last_load_reg, expect.last_load_reg) << std::hex << word;
    EXPECT_EQ(cpu.pending_load_reg, expect.pending_load_reg) << std::hex << word;
    EXPECT_EQ(psx_get_cycle_count(), expect_cycles) << std::hex << word;
  }
  g_psx_icache_active = -1;
}

// Here the mask describes instruction fields, not register numbers: 1 is rs, 2 is rt, 4 is rd and
// 8 is the implicit link register r31. ADDU uses three fields, 1 + 2 + 4 = 7, and BLTZAL gives 1 +
// 8 = 9. LW reports only its base register; its target is left out.
TEST_F(InterpTest, RoleMaskTable) {
  EXPECT_EQ(psx_cyc_dep_res_mask(addu(t0, t1, t2)), 7u);
  EXPECT_EQ(psx_cyc_dep_res_mask(sll(t0, t1, 2)), 6u);
  EXPECT_EQ(psx_cyc_dep_res_mask(jr(t1)), 5u);
  EXPECT_EQ(psx_cyc_dep_res_mask(mfhi(t1)), 4u);
  EXPECT_EQ(psx_cyc_dep_res_mask(mthi(t1)), 1u);
  EXPECT_EQ(psx_cyc_dep_res_mask(bltzal(t1, 1)), 9u);
  EXPECT_EQ(psx_cyc_dep_res_mask(bltz(t1, 1)), 1u);
  EXPECT_EQ(psx_cyc_dep_res_mask(jal(0)), 8u);
  EXPECT_EQ(psx_cyc_dep_res_mask(j(0)), 0u);
  EXPECT_EQ(psx_cyc_dep_res_mask(beq(t1, t2, 1)), 3u);
  EXPECT_EQ(psx_cyc_dep_res_mask(blez(t1, 1)), 1u);
  EXPECT_EQ(psx_cyc_dep_res_mask(lw(t1, 0, t2)), 1u);
  EXPECT_EQ(psx_cyc_dep_res_mask(sw(t1, 0, t2)), 3u);
  EXPECT_EQ(psx_cyc_dep_res_mask(lui(t1, 1)), 2u);
  EXPECT_EQ(psx_cyc_dep_res_mask(mfc0(t1, 12)), 0u);
  EXPECT_EQ(psx_cyc_dep_res_mask(syscall()), 0u);
}

// The check goes by encoding alone, so a zero word passes because NOP is a valid SLL. An opcode,
// function or REGIMM field the interpreter refuses must give 0 here as well.
TEST_F(InterpTest, WordsThatLookDecodable) {
  EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFF), 0);
  EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFD), 0);
  EXPECT_EQ(dirty_ram_word_looks_decodable(nop()), 1);
  EXPECT_EQ(dirty_ram_word_looks_decodable(addiu(sp, sp, -16)), 1);
  EXPECT_EQ(dirty_ram_word_looks_decodable(r_type(0x01, 0, 0, 0)), 0);
  EXPECT_EQ(dirty_ram_word_looks_decodable(r_type(0x0F, 0, 0, 0)), 0);
  EXPECT_EQ(dirty_ram_word_looks_decodable(bgezal(t0, 1)), 1);
  EXPECT_EQ(dirty_ram_word_looks_decodable(i_type(1, t0, 2, 1)), 0);
  EXPECT_EQ(dirty_ram_word_looks_decodable(0x44000000u), 0);  // COP1
  EXPECT_EQ(dirty_ram_word_looks_decodable(lwc2(0, 0, a0)), 1);
  EXPECT_EQ(dirty_ram_word_looks_decodable(i_type(0x27, 0, 0, 0)), 0);
}

// SYSCALL follows psx_syscall's result: 0 goes on after the instruction.
TEST_F(InterpTest, SyscallThatContinues) {
  cpu.gpr[a0] = 1;  // EnterCriticalSection
  // Bit 0, the current interrupt enable, starts set, so finding it clear shows that the call took
  // effect before execution went on.
  cpu.cop0[12] = 0x401;
  uint32_t next = 0;
  EXPECT_EQ(exec(kGame, syscall(), &next), 0);
  EXPECT_EQ(next, kGame + 4);
  EXPECT_EQ(cpu.cop0[12] & 1u, 0u);
}

}  // namespace
