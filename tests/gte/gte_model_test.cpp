// Randomised differential check of every command against the reference
// model of gte_model.cpp: same raw backing in, same 64 words out.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gte/gte_steps.h"
#include "gte_model.h"
#include "runtime/devices/gte.h"

namespace {

using gte_test::kCommandCodes;
using gte_test::random_word;

void fill(std::mt19937& rng, gte_model::Regs& r) {
  for (auto& w : r.d) w = random_word(rng);
  for (auto& w : r.c) w = random_word(rng);
  // Projection plane and depth cue in their usual ranges half of the time.
  if (rng() & 1) r.c[26] = 0x100 + rng() % 0x400;
  if (rng() & 1) r.c[27] = static_cast<uint32_t>(-(static_cast<int32_t>(rng() % 0x200)));
  if (rng() & 1) r.c[28] = 0x1000000 + rng() % 0x800000;
}

TEST(GteModel, EveryCommandMatchesTheReferenceOnRandomInput) {
  std::mt19937 rng(0x6E7E);
  int mismatches = 0;
  for (int round = 0; round < 4000 && mismatches < 10; ++round) {
    for (uint32_t code : kCommandCodes) {
      gte_model::Regs r;
      fill(rng, r);
      // Junk in the unused bits must not matter; sf, lm and the MVMVA fields do.
      const uint32_t word = 0x4A000000u | (rng() & 0x01FFFFC0u) | code;
      CPUState cpu{};
      std::memcpy(cpu.gte_data, r.d, sizeof r.d);
      std::memcpy(cpu.gte_ctrl, r.c, sizeof r.c);
      gte_model::Regs in = r;
      ASSERT_TRUE(gte_model::execute(r, word));
      gte_execute(&cpu, word);
      for (int n = 0; n < 64; ++n) {
        const uint32_t got = n < 32 ? cpu.gte_data[n] : cpu.gte_ctrl[n - 32];
        const uint32_t want = n < 32 ? r.d[n] : r.c[n - 32];
        if (got != want) {
          ADD_FAILURE() << "word 0x" << std::hex << word << ": " << (n < 32 ? "data " : "ctrl ")
                        << std::dec << (n % 32) << " got 0x" << std::hex << got << " want 0x"
                        << want << " (input data[" << std::dec << (n % 32) << "]=0x" << std::hex
                        << in.d[n % 32] << ")";
          ++mismatches;
          break;
        }
      }
    }
  }
}

// The quotient over its whole domain against the reference division.
TEST(GteModel, DivisionMatchesTheReferenceEverywhereItApplies) {
  for (uint32_t sz = 1; sz <= 0xFFFF; sz += (sz < 0x400 ? 1 : 7)) {
    for (uint32_t h : {0u, 1u, sz / 3, sz - 1, sz, 2 * sz - 1, 0xFFFFu}) {
      if (h > 0xFFFF || h >= 2 * sz) continue;
      gte_model::Regs r{};
      r.c[0] = 0x1000;  // RT identity
      r.c[2] = 0x1000;
      r.c[4] = 0x1000;
      r.c[26] = h;
      r.c[27] = 1;      // MAC0 = q x DQA + DQB = q
      r.c[7] = sz;  // TRZ: SZ3 = sz with V0 = 0
      CPUState cpu{};
      std::memcpy(cpu.gte_data, r.d, sizeof r.d);
      std::memcpy(cpu.gte_ctrl, r.c, sizeof r.c);
      gte_model::execute(r, 0x4A080001);
      const uint32_t q_ref = static_cast<uint32_t>(static_cast<int32_t>(r.d[24]));
      EXPECT_EQ(PSXBrenmark::GTE::gte_divide(h, sz), q_ref) << "H " << h << " SZ3 " << sz;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
