// A plain reference of the MDEC pipeline for the tests, written straight
// from the arithmetic (no vector code, no shared helpers with the runtime).
#ifndef PSX_TEST_MDEC_REFERENCE_H
#define PSX_TEST_MDEC_REFERENCE_H

#include <cstdint>
#include <vector>

namespace mdec_ref {

struct Tables {
  uint8_t luma[64];
  uint8_t chroma[64];
  int16_t scale[64];  // S[r][c] at 8r + c
};

// Scale table as the command-3 parameters set it.
void scale_from_params(const uint16_t* params, int16_t* scale);

// Decodes half-words as the MDEC does for a decode command with this depth,
// signed and bit-15 flags; returns the output bytes.
std::vector<uint8_t> decode(const Tables& t, const std::vector<uint16_t>& in, int depth, bool is_signed,
                            bool bit15);

// The usual DCT basis as a command-3 parameter table.
std::vector<uint16_t> standard_scale_params();

}  // namespace mdec_ref

#endif
