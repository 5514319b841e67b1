/*
 * Generates random GTE step lists and plays them in lockstep on two CPU records, stopping at the
 * first step after which they disagree. random_steps draws the list, play carries out one step,
 * and play_alike compares both records after it and puts the step into words for the report. Every
 * random choice comes from the caller's generator, so the same seed and call order give the same
 * run.
 */
#include "gte/gte_steps.h"

#include <cstdio>

#include "runtime/devices/gte.h"

namespace gte_test {
namespace {

// Registers whose every word is canonical and derive no other.
constexpr uint32_t kPlain[] = {0, 2, 4, 6, 20, 21, 22, 24, 25, 26, 27};

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string describe(const Step& s) {
  switch (s.kind) {
    case Step::kMtc2: return "MTC2 " + std::to_string(s.n) + " = " + hex(s.value);
    case Step::kCtc2: return "CTC2 " + std::to_string(s.n) + " = " + hex(s.value);
    case Step::kCommand: return "command " + hex(s.n);
    case Step::kPlainStore: return "direct store " + std::to_string(s.n) + " = " + hex(s.value);
  }
  return "";
}

// A plain store goes straight into gte_data with no masking or deriving, so n must come from
// kPlain: storing 14 this way would leave 15 out of step.
void play(CPUState* cpu, const Step& s) {
  switch (s.kind) {
    case Step::kMtc2: gte_write_data(cpu, s.n, s.value); break;
    case Step::kCtc2: gte_write_ctrl(cpu, s.n, s.value); break;
    case Step::kCommand: gte_execute(cpu, s.n); break;
    case Step::kPlainStore: cpu->gte_data[s.n] = s.value; break;
  }
}

}  // namespace

uint32_t random_word(std::mt19937& rng) {
  const uint32_t w = rng();
  switch (rng() % 6) {
    case 0: return w;                                          // anything
    case 1: return w & 0xFFFF;                                 // 16-bit, upper clear
    case 2: return static_cast<uint32_t>(static_cast<int16_t>(w & 0x1FFF) - 0x1000);
    // Flips both top nibbles together, so the halves share a sign: both in 0..4095, or both in
    // -4096..-1.
    case 3: return (w & 0x0FFF0FFF) ^ ((w & 0x80008000) ? 0xF000F000 : 0);  // two small halves
    case 4: return static_cast<uint32_t>(static_cast<int32_t>(w % 0x200000) - 0x100000);
    default: return w & 0x00FF00FF;
  }
}

void plant_raw(std::mt19937& rng, CPUState& cpu) {
  for (uint32_t& w : cpu.gte_data) w = random_word(rng);
  for (uint32_t& w : cpu.gte_ctrl) w = random_word(rng);
}

std::vector<Step> random_steps(std::mt19937& rng, int count) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    switch (rng() % 4) {
      case 0: steps.push_back({Step::kMtc2, static_cast<uint32_t>(rng() % 32), random_word(rng)}); break;
      case 1: steps.push_back({Step::kCtc2, static_cast<uint32_t>(rng() % 32), random_word(rng)}); break;
      case 2: {
        const uint32_t code = kCommandCodes[rng() % std::size(kCommandCodes)];
        // Bits 6 to 24 are random and the low six bits hold the function code; code 0x30 with
        // those random bits clear gives 0x4A000030.
        steps.push_back({Step::kCommand, static_cast<uint32_t>(0x4A000000u | (rng() & 0x01FFFFC0u) | code), 0});
        break;
      }
      default: steps.push_back({Step::kPlainStore, kPlain[rng() % std::size(kPlain)], random_word(rng)}); break;
    }
  }
  return steps;
}

std::string backing_difference(const CPUState& got, const CPUState& want) {
  std::string out;
  for (int n = 0; n < 64; ++n) {
    const uint32_t g = n < 32 ? got.gte_data[n] : got.gte_ctrl[n - 32];
    const uint32_t w = n < 32 ? want.gte_data[n] : want.gte_ctrl[n - 32];
    if (g != w) out += (n < 32 ? " data " : " ctrl ") + std::to_string(n % 32) + ": " + hex(g) + " want " + hex(w);
  }
  return out;
}

// Comparison starts after the first step, so an empty list returns an empty text even for records
// that differ.
std::string play_alike(CPUState* cpu, CPUState* reference, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    play(cpu, steps[i]);
    play(reference, steps[i]);
    std::string diff;
    for (uint32_t n = 0; n < 32; ++n) {
      if (gte_read_data(cpu, n) != gte_read_data(reference, n)) diff += " MFC2 " + std::to_string(n);
      if (gte_read_ctrl(cpu, n) != gte_read_ctrl(reference, n)) diff += " CFC2 " + std::to_string(n);
    }
    // The raw words are compared too because reads hide stray bits: 0xFFFF8000 and 0x00008000 in
    // VZ0 both read as 0x8000.
    diff += backing_difference(*cpu, *reference);
    if (!diff.empty()) return "after step " + std::to_string(i) + " (" + describe(steps[i]) + "):" + diff;
  }
  return "";
}

}  // namespace gte_test
