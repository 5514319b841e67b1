// The machine's record (bound) is kept canonical from one transfer or command
// to the next instead of being canonicalised whole before each. After every
// road by which its backing is written around the transfers it must answer
// every read, command result and backing word as a record that is
// canonicalised whole at every step (no binding names it).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gte/gte_steps.h"
#include "gte_model.h"
#include "runtime/devices/gte.h"

namespace {

using gte_test::play_alike;
using gte_test::plant_raw;
using gte_test::random_steps;

// The model's canonical form of a record's backing.
gte_model::Regs canonical_of(const CPUState& cpu) {
  gte_model::Regs r;
  std::memcpy(r.d, cpu.gte_data, sizeof r.d);
  std::memcpy(r.c, cpu.gte_ctrl, sizeof r.c);
  gte_model::canonicalize(r);
  return r;
}

bool backing_is(const CPUState& cpu, const gte_model::Regs& want) {
  return std::memcmp(cpu.gte_data, want.d, sizeof want.d) == 0 && std::memcmp(cpu.gte_ctrl, want.c, sizeof want.c) == 0;
}

struct GteBacking : ::testing::Test {
  CPUState cpu{}, reference{};
  std::mt19937 rng{0xB0D7};
  void SetUp() override { gte_bind_cpu(&cpu); }
  void TearDown() override { gte_bind_cpu(nullptr); }
  // Steps until the record is known canonical, the reference alike.
  void settle() { ASSERT_EQ(play_alike(&cpu, &reference, random_steps(rng, 50)), ""); }
};

// Each road leaves cpu's backing written around the transfers and reference
// as a record canonicalised at every step would hold it.
struct Road {
  const char* name;
  void (*write_around)(std::mt19937& rng, CPUState& cpu, CPUState& reference);
};

const Road kRoads[] = {
    // Machine set-up: the record zeroed (LZCR 0, not yet derived), then bound.
    {"prepared and bound",
     [](std::mt19937&, CPUState& cpu, CPUState& reference) {
       std::memset(&cpu, 0, sizeof cpu);
       reference = cpu;
       gte_bind_cpu(&cpu);
     }},
    // A context replaced whole (stray upper bits, derived registers out of
    // step), then bound again.
    {"context replaced, then bound",
     [](std::mt19937& rng, CPUState& cpu, CPUState& reference) {
       plant_raw(rng, cpu);
       reference = cpu;
       gte_bind_cpu(&cpu);
     }},
    // A savestate's CPU section copied in; the loader then canonicalises
    // (the reference as the loader always did).
    {"state loaded",
     [](std::mt19937& rng, CPUState& cpu, CPUState& reference) {
       plant_raw(rng, cpu);
       reference = cpu;
       gte_canonicalize_cpu_state(&cpu);
       gte_cpu_canonicalize_backing(&reference);
     }},
    // Generated code storing plain registers straight into the backing.
    {"direct stores of plain registers",
     [](std::mt19937& rng, CPUState& cpu, CPUState& reference) {
       for (uint32_t n : {0u, 2u, 4u, 6u, 20u, 21u, 22u, 24u, 25u, 26u, 27u}) {
         cpu.gte_data[n] = gte_test::random_word(rng);
       }
       reference = cpu;
     }},
};

TEST_F(GteBacking, AfterEachRoadTheRecordAnswersAsOneCanonicalisedWhole) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    for (int round = 0; round < 20; ++round) {
      settle();
      road.write_around(rng, cpu, reference);
      ASSERT_EQ(play_alike(&cpu, &reference, random_steps(rng, 200)), "") << "round " << round;
    }
  }
}

TEST_F(GteBacking, AStateLoadLeavesTheCanonicalBacking) {
  settle();
  plant_raw(rng, cpu);
  const gte_model::Regs want = canonical_of(cpu);
  gte_canonicalize_cpu_state(&cpu);
  EXPECT_TRUE(backing_is(cpu, want));
}

// Replays run on copies of a context, which no binding names: each of their
// steps canonicalises whole, and the machine's record keeps what is known.
TEST_F(GteBacking, CopiesBesideTheRecordAreCanonicalisedWhole) {
  for (int round = 0; round < 20; ++round) {
    settle();
    CPUState copy = cpu, copy_reference;
    plant_raw(rng, copy);
    copy_reference = copy;
    ASSERT_EQ(play_alike(&copy, &copy_reference, random_steps(rng, 100)), "") << "round " << round;
    ASSERT_EQ(play_alike(&cpu, &reference, random_steps(rng, 100)), "") << "round " << round;
  }
}

TEST_F(GteBacking, UnbindingForgetsTheRecord) {
  settle();
  gte_bind_cpu(nullptr);
  plant_raw(rng, cpu);
  gte_model::Regs want = canonical_of(cpu);
  want.d[0] = 0x12345678;
  gte_write_data(&cpu, 0, 0x12345678);  // VXY0: a plain store on a canonical backing
  EXPECT_TRUE(backing_is(cpu, want));
}

}  // namespace
