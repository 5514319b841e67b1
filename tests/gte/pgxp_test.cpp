// PGXP shadows through direct hook calls, as the interpreter and the GTE
// make them: loads, stores, GTE transfers, moves and CPU-mode arithmetic, the
// precise-vertex query with its checks, suppression and generations.
#include <gtest/gtest.h>

#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "support/ws_support.h"

namespace {

constexpr int32_t k16 = 65536;
constexpr uint32_t kA = 0x80001000u, kB = 0x80002000u;

uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
uint32_t cop2_move(uint32_t kind, uint32_t rt, uint32_t rd) { return 0x48000000u | kind << 21 | rt << 16 | rd << 11; }
uint32_t packed(int x, int y) { return static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF); }

class Pgxp : public ::testing::Test {
 protected:
  CPUState cpu{};

  void SetUp() override {
    ws_test::reset_widescreen();
    ASSERT_EQ(pgxp_set_enabled(1), 1);
    pgxp_set_cpu_mode(1);
    pgxp_get_stats(&base_);
  }
  void TearDown() override {
    while (pgxp_test_suppress_depth() > 0) pgxp_suppress_end();
    pgxp_set_enabled(0);
    ws_test::reset_widescreen();
  }

  // A projected vertex stored by SWC2 as the packet word raw.
  void store_vertex(uint32_t address, int32_t x, int32_t y, uint32_t raw) {
    pgxp_gte_push_sxy(x, y, 100, raw);
    psx_pgxp_cop2(&cpu, itype(0x3A, 29, 14, 0), raw, address);
  }
  // A projected vertex moved into register r by MFC2 from SXY2.
  void vertex_in(uint32_t r, int32_t x, int32_t y, uint16_t z = 100) {
    const uint32_t raw = packed(x >> 16, y >> 16);
    pgxp_gte_push_sxy(x, y, z, raw);
    psx_pgxp_cop2(&cpu, cop2_move(0, r, 14), raw, 0);
  }
  static const PGXPValue& reg(int r) { return *pgxp_test_gpr(r); }
  static const PGXPValue& mem(uint32_t a) { return *pgxp_test_mem(a); }
  static bool current(const PGXPValue& v) { return v.generation == pgxp_test_generation(); }
  PGXPStats delta() const {
    PGXPStats s;
    pgxp_get_stats(&s);
    return PGXPStats{s.lookups - base_.lookups,         s.dataflow_hit - base_.dataflow_hit,
                     s.fallback_hit - base_.fallback_hit, s.native - base_.native,
                     s.value_mismatch - base_.value_mismatch, s.trunc_reject - base_.trunc_reject,
                     s.tolerance_reject - base_.tolerance_reject, s.w_valid - base_.w_valid,
                     s.produced - base_.produced,       s.swc2_stores - base_.swc2_stores};
  }

 private:
  PGXPStats base_{};
};

// RTPS -> SWC2 -> LW -> ADDU of a register holding 1 -> SW into a packet.
// Each projection shifts the screen FIFO: SXY0 <- SXY1 <- SXY2 <- new, and
// SXYP mirrors SXY2.
TEST_F(Pgxp, ProjectionsShiftTheScreenFifo) {
  for (int32_t i = 1; i <= 4; ++i) pgxp_gte_push_sxy(i * k16 + i, -i * k16, i == 3 ? 0u : 100u * i, 0x100u + i);
  for (int slot = 0; slot < 4; ++slot) {
    const int32_t i = slot < 3 ? slot + 2 : 4;
    uint32_t raw = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    int valid = 0;
    EXPECT_EQ(pgxp_test_get_gte_sxy(slot, &raw, &x, &y, &z, &valid), 1) << slot;
    EXPECT_EQ(raw, 0x100u + i) << slot;
    EXPECT_EQ(x, i * k16 + i) << slot;
    EXPECT_EQ(y, -i * k16) << slot;
    EXPECT_EQ(z, i == 3 ? 0u : 100u * i) << slot;
    EXPECT_EQ(valid, 1) << slot;
  }
}

TEST_F(Pgxp, ProjectedVertexFollowsTheDataPathIntoAPacket) {
  const int32_t x = 10 * k16 + 0x4000, y = 20 * k16 + 0x8000;
  const uint32_t raw = packed(10, 20);
  pgxp_gte_push_sxy(x, y, 100, raw);
  psx_pgxp_cop2(&cpu, itype(0x3A, 29, 14, 0), raw, kA);       // swc2 sxy2, 0(sp)
  psx_pgxp_load(&cpu, itype(0x23, 29, 8, 0), kA, raw);         // lw t0
  psx_pgxp_alu(&cpu, itype(0x09, 0, 10, 1), 1, 0, 0);          // addiu t2, zero, 1
  psx_pgxp_alu(&cpu, rtype(8, 10, 9, 0, 0x21), raw + 1, raw, 1);  // addu t1, t0, t2
  psx_pgxp_store(&cpu, itype(0x2B, 29, 9, 0), kB, raw + 1);    // sw t1
  int32_t ox = 0, oy = 0;
  uint16_t oz = 0;
  EXPECT_EQ(pgxp_get_precise_vertex(kB, raw + 1, 11, 20, &ox, &oy, &oz), 2);
  EXPECT_EQ(ox, x + k16);
  EXPECT_EQ(oy, y);
  EXPECT_EQ(oz, 0) << "arithmetic keeps no depth";
  EXPECT_EQ(pgxp_get_precise_vertex(kB, raw, 10, 20, &ox, &oy, &oz), 0) << "the packet word changed";
  EXPECT_EQ(ox, 10 * k16);
  const PGXPStats s = delta();
  EXPECT_EQ(s.produced, 1u);
  EXPECT_EQ(s.lookups, 2u);
  EXPECT_EQ(s.dataflow_hit, 1u);
  EXPECT_EQ(s.w_valid, 0u);
  EXPECT_EQ(s.value_mismatch, 1u);
  EXPECT_EQ(s.native, 1u);

  // Outside CPU mode the addition is not followed.
  pgxp_set_cpu_mode(0);
  psx_pgxp_alu(&cpu, rtype(8, 10, 9, 0, 0x21), raw + 1, raw, 1);
  psx_pgxp_store(&cpu, itype(0x2B, 29, 9, 0), kB, raw + 1);
  EXPECT_EQ(pgxp_get_precise_vertex(kB, raw + 1, 11, 20, &ox, &oy, &oz), 0);
  // A move is followed in every mode.
  psx_pgxp_alu(&cpu, rtype(8, 0, 11, 0, 0x21), raw, raw, 0);  // addu t3, t0, zero
  EXPECT_EQ(reg(11).x, x);
  EXPECT_EQ(reg(11).flags, 7);
}

TEST_F(Pgxp, PartialStoresAndLoads) {
  const uint32_t raw = packed(10, 20);
  vertex_in(8, 10 * k16 + 0x1000, 20 * k16 + 0x2000);
  psx_pgxp_store(&cpu, itype(0x2B, 29, 8, 0), kA, raw);
  ASSERT_EQ(mem(kA).flags, 7);
  // A byte into the low half drops x and z, keeps y.
  psx_pgxp_store(&cpu, itype(0x28, 29, 9, 0), kA, 0x33);
  EXPECT_EQ(mem(kA).flags, PGXP_VALID_Y);
  EXPECT_EQ(mem(kA).value, (raw & 0xFFFFFF00u) | 0x33);
  EXPECT_EQ(mem(kA).y, 20 * k16 + 0x2000);

  // A halfword load of the unchanged half keeps its precise value.
  psx_pgxp_store(&cpu, itype(0x2B, 29, 8, 0), kB, raw);
  psx_pgxp_store(&cpu, itype(0x29, 29, 0, 0), kB, 0x1234);  // sh zero-shadowed value into the low half
  EXPECT_EQ(mem(kB).flags, PGXP_VALID_Y);
  psx_pgxp_load(&cpu, itype(0x25, 29, 12, 2), kB + 2, 20);  // lhu t4, 2
  EXPECT_EQ(reg(12).flags, PGXP_VALID_X | PGXP_VALID_Y);
  EXPECT_EQ(reg(12).x, 20 * k16 + 0x2000);
  psx_pgxp_load(&cpu, itype(0x25, 29, 12, 0), kB, 0x1234);  // the changed half
  EXPECT_EQ(reg(12).flags, PGXP_VALID_Y);

  // SH of a register whose x is precise puts it into the stored half.
  psx_pgxp_store(&cpu, itype(0x29, 29, 8, 2), kB + 2, 10);
  EXPECT_EQ(mem(kB).value, packed(0x1234, 10));
  EXPECT_EQ(mem(kB).y, 10 * k16 + 0x1000);
  EXPECT_EQ(mem(kB).flags, PGXP_VALID_Y);

  // SWL and SWR leave the word stale; a word load then is plain.
  psx_pgxp_store(&cpu, itype(0x2A, 29, 8, 3), kA + 3, raw);
  EXPECT_FALSE(current(mem(kA)));
  psx_pgxp_load(&cpu, itype(0x23, 29, 12, 0), kA, raw);
  EXPECT_EQ(reg(12).flags, 0);
  EXPECT_TRUE(current(reg(12)));
  // Other loads are plain too; scratchpad words have shadows, I/O none.
  psx_pgxp_store(&cpu, itype(0x2B, 29, 8, 0), 0x1F800010u, raw);
  EXPECT_EQ(mem(0x1F800010u).flags, 7);
  psx_pgxp_load(&cpu, itype(0x20, 29, 12, 0), 0x1F800010u, 10);
  EXPECT_EQ(reg(12).flags, 0);
  EXPECT_EQ(pgxp_test_mem(0x1F801810u), nullptr);
}

TEST_F(Pgxp, PreciseVertexChecks) {
  struct Case {
    int32_t px;
    float tolerance;
    int source;
  } cases[] = {
      {10 * k16 + 0xC000, 0.5f, 0},   // 10.75: fraction beyond the tolerance
      {10 * k16 + 0xC000, -1.0f, 2},  // any fraction
      {10 * k16 + 0x8000, 0.5f, 2},   // 10.5 is not beyond 0.5
      {11 * k16 + 0x3333, -1.0f, 0},  // 11.2 for packet integer 10
  };
  const uint32_t raw = packed(10, 20);
  for (const Case& c : cases) {
    pgxp_set_tolerance(c.tolerance);
    store_vertex(kA, c.px, 20 * k16, raw);
    EXPECT_EQ(pgxp_get_precise_vertex(kA, raw, 10, 20, nullptr, nullptr, nullptr), c.source) << c.px;
  }
  const PGXPStats s = delta();
  EXPECT_EQ(s.tolerance_reject, 1u);
  EXPECT_EQ(s.trunc_reject, 1u);
  EXPECT_EQ(s.dataflow_hit, 2u);
  EXPECT_EQ(pgxp_tolerance(), -1.0f);

  // Without a shadow the correction cache answers (source 1).
  gte_geometry_correction_set(1);
  PSXBrenmark::GTE::gte_note_projected_vertex(30 * k16 + 0x100, 40 * k16, 0, 30, 40, packed(30, 40));
  int32_t ox = 0;
  EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, packed(30, 40), 30, 40, &ox, nullptr, nullptr), 1);
  EXPECT_EQ(ox, 30 * k16 + 0x100);
  EXPECT_EQ(delta().fallback_hit, 1u);
}

TEST_F(Pgxp, ShiftsMovesAndArithmetic) {
  vertex_in(8, 10 * k16 + 0x1000, 20 * k16 + 0x2000);
  const uint32_t raw = packed(10, 20);
  // sll t1, t0, 16: the x half moves up; srl back down.
  psx_pgxp_alu(&cpu, rtype(0, 8, 9, 16, 0x00), raw << 16, 0, raw);
  EXPECT_EQ(reg(9).flags, PGXP_VALID_X | PGXP_VALID_Y);
  EXPECT_EQ(reg(9).y, 10 * k16 + 0x1000);
  EXPECT_EQ(reg(9).x, 0);
  psx_pgxp_alu(&cpu, rtype(0, 8, 9, 16, 0x02), raw >> 16, 0, raw);
  EXPECT_EQ(reg(9).x, 20 * k16 + 0x2000);
  // srav by a register holding 16
  psx_pgxp_alu(&cpu, rtype(10, 8, 9, 0, 0x07), raw >> 16, 16, raw);
  EXPECT_EQ(reg(9).x, 20 * k16 + 0x2000);
  psx_pgxp_alu(&cpu, rtype(0, 8, 9, 8, 0x00), raw << 8, 0, raw);
  EXPECT_EQ(reg(9).flags, 0) << "a shift by another amount";

  // HI and LO in CPU mode; MULT makes them plain.
  psx_pgxp_alu(&cpu, rtype(8, 0, 0, 0, 0x11), raw, raw, 0);  // mthi t0
  psx_pgxp_alu(&cpu, rtype(0, 0, 9, 0, 0x10), raw, 0, 0);    // mfhi t1
  EXPECT_EQ(reg(9).x, 10 * k16 + 0x1000);
  psx_pgxp_muldiv(&cpu, 0, 0, 6);
  EXPECT_EQ(reg(32).flags, 0);
  EXPECT_EQ(reg(33).value, 6u);

  // subu of a plain 2: x and y both follow.
  psx_pgxp_alu(&cpu, rtype(8, 10, 9, 0, 0x23), raw - 2, raw, 2);
  EXPECT_EQ(reg(9).x, 8 * k16 + 0x1000);
  EXPECT_EQ(reg(9).y, 20 * k16 + 0x2000);
  // a carry out of the low half ends it
  psx_pgxp_alu(&cpu, rtype(8, 10, 9, 0, 0x23), raw - 11, raw, 11);
  EXPECT_EQ(reg(9).flags, 0);
  // subu from zero is not a move
  psx_pgxp_alu(&cpu, rtype(0, 8, 9, 0, 0x23), 0 - raw, 0, raw);
  EXPECT_EQ(reg(9).flags, 0);

  // addiu: 0 is a move, +3 moves x by 3.
  psx_pgxp_alu(&cpu, itype(0x09, 8, 9, 0), raw, raw, 0);
  EXPECT_EQ(reg(9).flags, 7);
  psx_pgxp_alu(&cpu, itype(0x09, 8, 9, 3), raw + 3, raw, 0);
  EXPECT_EQ(reg(9).x, 13 * k16 + 0x1000);
  EXPECT_EQ(reg(9).flags, PGXP_VALID_X | PGXP_VALID_Y);

  // lui + or builds a word from a precise x and an integer y.
  psx_pgxp_alu(&cpu, itype(0x0F, 0, 11, 0x30), 0x300000, 0, 0);  // lui t3, 0x30
  EXPECT_EQ(reg(11).y, 0x30 * k16);
  psx_pgxp_alu(&cpu, itype(0x0C, 8, 12, 0xFFFF), 10, raw, 0);  // andi: plain
  EXPECT_EQ(reg(12).flags, 0);
  psx_pgxp_alu(&cpu, rtype(0, 8, 12, 16, 0x00), raw << 16, 0, raw);  // sll t4, t0, 16 -> x on top
  psx_pgxp_alu(&cpu, rtype(0, 12, 12, 16, 0x02), 10, 0, raw << 16);  // srl t4, t4, 16 -> x below
  ASSERT_EQ(reg(12).flags & PGXP_VALID_X, PGXP_VALID_X);
  psx_pgxp_alu(&cpu, rtype(11, 12, 13, 0, 0x25), 0x30000A, 0x300000, 10);  // or t5, t3, t4
  EXPECT_EQ(reg(13).x, 10 * k16 + 0x1000);
  EXPECT_EQ(reg(13).y, 0x30 * k16);
  // ori onto a zero low half
  psx_pgxp_alu(&cpu, itype(0x0D, 11, 14, 0x55), 0x300055, 0x300000, 0);
  EXPECT_EQ(reg(14).x, 0x55 * k16);
  EXPECT_EQ(reg(14).y, 0x30 * k16);
  EXPECT_EQ(reg(14).flags, PGXP_VALID_X | PGXP_VALID_Y);
  psx_pgxp_alu(&cpu, itype(0x0D, 8, 14, 0), raw, raw, 0);  // ori 0: a move
  EXPECT_EQ(reg(14).x, 10 * k16 + 0x1000);

  // Outside CPU mode only moves are followed.
  pgxp_set_cpu_mode(0);
  psx_pgxp_alu(&cpu, rtype(0, 8, 9, 16, 0x00), raw << 16, 0, raw);
  EXPECT_EQ(reg(9).flags, 0);
  psx_pgxp_alu(&cpu, rtype(0, 0, 9, 0, 0x10), raw, 0, 0);  // mfhi
  EXPECT_EQ(reg(9).flags, 0);
  psx_pgxp_alu(&cpu, rtype(8, 0, 9, 0, 0x25), raw, raw, 0);  // or with zero
  EXPECT_EQ(reg(9).x, 10 * k16 + 0x1000);
}

TEST_F(Pgxp, GteTransfers) {
  vertex_in(8, 10 * k16 + 0x1000, 20 * k16 + 0x2000);
  const uint32_t raw = packed(10, 20);
  // mtc2 t0 -> SXY0, then mfc2 back into t1.
  psx_pgxp_cop2(&cpu, cop2_move(4, 8, 12), raw, 0);
  int32_t x = 0, y = 0;
  EXPECT_EQ(pgxp_get_gte_sxy_checked(0, raw, 1, &x, &y), 1);
  EXPECT_EQ(x, 10 * k16 + 0x1000);
  EXPECT_EQ(pgxp_get_gte_sxy_checked(0, raw + 1, 1, &x, &y), 0) << "another word";
  EXPECT_EQ(pgxp_get_gte_sxy(0, &x, &y), 1);
  psx_pgxp_cop2(&cpu, cop2_move(2, 9, 12), raw, 0);  // cfc2: plain
  EXPECT_EQ(reg(9).flags, 0);
  psx_pgxp_cop2(&cpu, cop2_move(0, 9, 12), raw, 0);
  EXPECT_EQ(reg(9).flags, 7);
  // lwc2 from a shadowed word, and from a plain one.
  psx_pgxp_store(&cpu, itype(0x2B, 29, 8, 0), kA, raw);
  psx_pgxp_cop2(&cpu, itype(0x32, 29, 13, 0), raw, kA);
  EXPECT_EQ(pgxp_get_gte_sxy_checked(1, raw, 1, &x, &y), 1);
  psx_pgxp_cop2(&cpu, itype(0x32, 29, 13, 0), 5, kB);
  EXPECT_EQ(pgxp_get_gte_sxy_checked(1, 5, 1, &x, &y), 0);

  // The generated-code SWC2 copies the register unvalidated and counts.
  pgxp_store_gte_reg(kB, 12);
  EXPECT_EQ(mem(kB).x, 10 * k16 + 0x1000);
  EXPECT_EQ(delta().swc2_stores, 1u);
  int32_t wx = 0, wy = 0;
  uint16_t wz = 0;
  EXPECT_EQ(pgxp_load_precise_word(kB, raw, &wx, &wy, &wz), 1);
  EXPECT_EQ(wz, 100);
  EXPECT_EQ(gte_precision_load_word(kB, raw + 1, &wx, &wy, &wz), 0) << "another word";
  gte_precision_speculative_begin();
  EXPECT_EQ(gte_precision_load_word(kB, raw, &wx, &wy, &wz), 0) << "speculating";
  gte_precision_speculative_end();
  vertex_in(8, 10 * k16, 20 * k16, 0);
  psx_pgxp_store(&cpu, itype(0x2B, 29, 8, 0), kB, raw);
  EXPECT_EQ(pgxp_load_precise_word(kB, raw, &wx, &wy, &wz), 0) << "no depth";
  EXPECT_EQ(wx, 10 * k16);
}

TEST_F(Pgxp, RegisterWritesFollowSuppressionNotTracking) {
  pgxp_test_seed_gte_sxy(2, 7, 1, 2, 3, 1);
  pgxp_set_enabled(0);
  pgxp_gte_reg_written(14, 9);
  uint32_t raw = 0;
  int valid = 1;
  EXPECT_EQ(pgxp_test_get_gte_sxy(2, &raw, nullptr, nullptr, nullptr, &valid), 1);
  EXPECT_EQ(raw, 9u);
  EXPECT_EQ(valid, 0) << "plain";
  pgxp_set_enabled(1);
  pgxp_test_seed_gte_sxy(2, 7, 1, 2, 3, 1);
  pgxp_suppress_begin();
  pgxp_gte_reg_written(14, 9);
  EXPECT_EQ(pgxp_test_get_gte_sxy(2, &raw, nullptr, nullptr, nullptr, &valid), 1);
  EXPECT_EQ(raw, 7u);
  pgxp_suppress_end();
}

// While tracking is inactive each hook changes nothing.
TEST_F(Pgxp, InactiveHooksDoNothing) {
  vertex_in(8, 10 * k16, 20 * k16);
  psx_pgxp_store(&cpu, itype(0x2B, 29, 8, 0), kA, packed(10, 20));
  const PGXPValue r8 = reg(8), m = mem(kA);
  const uint32_t gen = pgxp_test_generation();
  for (int mode = 0; mode < 2; ++mode) {
    if (mode == 0) {
      EXPECT_EQ(pgxp_suppress_begin(), 1);
      EXPECT_EQ(pgxp_test_active(), 0);
    } else {
      pgxp_set_enabled(0);
    }
    pgxp_gte_push_sxy(1, 2, 3, 4);
    pgxp_store_gte_reg(kA, 14);
    psx_pgxp_load(&cpu, itype(0x23, 29, 8, 0), kA, 1);
    psx_pgxp_store(&cpu, itype(0x2B, 29, 9, 0), kA, 1);
    psx_pgxp_cop2(&cpu, cop2_move(0, 8, 14), 1, 0);
    psx_pgxp_alu(&cpu, rtype(0, 9, 8, 0, 0x21), 1, 0, 1);
    psx_pgxp_muldiv(&cpu, 0, 1, 1);
    EXPECT_EQ(reg(8).value, r8.value);
    EXPECT_EQ(reg(8).flags, r8.flags);
    EXPECT_EQ(mem(kA).value, m.value);
    EXPECT_EQ(mem(kA).flags, m.flags);
    EXPECT_EQ(delta().produced, 1u);
    if (mode == 0) {
      pgxp_invalidate_all();
      EXPECT_EQ(pgxp_test_generation(), gen) << "deferred";
      pgxp_suppress_end();
      EXPECT_EQ(pgxp_test_generation(), gen + 1);
      EXPECT_EQ(pgxp_test_active(), 1);
    }
  }
  EXPECT_EQ(pgxp_set_enabled(0), 0);
  EXPECT_EQ(pgxp_enabled(), 0);
}

TEST_F(Pgxp, GenerationWrapZeroesEveryTable) {
  pgxp_test_set_generation(1);
  vertex_in(8, 10 * k16, 20 * k16);
  psx_pgxp_store(&cpu, itype(0x2B, 29, 8, 0), kA, packed(10, 20));
  pgxp_test_set_generation(0xFFFFFFFFu);
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_test_generation(), 1u);
  EXPECT_EQ(reg(8).generation, 0u);
  EXPECT_EQ(mem(kA).generation, 0u);
  EXPECT_EQ(pgxp_test_get_gte_sxy(2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Switching tracking starts a generation too.
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_test_generation(), 2u);
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_test_generation(), 2u) << "no change, no generation";
}

}  // namespace
