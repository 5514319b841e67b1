// Random runs of GTE transfers and commands played alike on two CPU records:
// the one under test and a reference that no binding names, which every
// transfer and command canonicalises whole first. Used to check that the
// machine's record, kept canonical between steps, answers as the reference
// after each road by which its backing is written around the transfers.
#ifndef PSX_TEST_GTE_STEPS_H
#define PSX_TEST_GTE_STEPS_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "psx_runtime.h"

namespace gte_test {

// The function codes of every command.
inline constexpr uint32_t kCommandCodes[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                             0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};

// A word of mixed magnitude: whole, 16-bit with or without stray upper bits,
// small signed, two small halves.
uint32_t random_word(std::mt19937& rng);

// Every backing word random (stray upper bits and derived registers out of
// step included), as a context written around the transfers may hold it.
void plant_raw(std::mt19937& rng, CPUState& cpu);

struct Step {
  enum Kind { kMtc2, kCtc2, kCommand, kPlainStore } kind;
  uint32_t n;      // register number, or the command word
  uint32_t value;
};

// MTC2 and CTC2 of any register, every command (sf, lm and the MVMVA fields
// random), and generated code's direct stores of the plain data registers.
std::vector<Step> random_steps(std::mt19937& rng, int count);

// Plays the steps on cpu and on reference; after each compares every MFC2
// and CFC2 read and the 64 backing words. Returns the first difference, or
// an empty text.
std::string play_alike(CPUState* cpu, CPUState* reference, const std::vector<Step>& steps);

// The 64 backing words' differences ("data 7: 0x.. want 0x.."), or empty.
std::string backing_difference(const CPUState& got, const CPUState& want);

}  // namespace gte_test

#endif
