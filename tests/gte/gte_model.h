// An independent reference of the GTE arithmetic, written straight from the
// formulas on the raw register words (no unpacked state). Used to check the
// runtime's commands on random input.
#ifndef PSX_TEST_GTE_MODEL_H
#define PSX_TEST_GTE_MODEL_H

#include <cstdint>

namespace gte_model {

struct Regs {
  uint32_t d[32];
  uint32_t c[32];
};

// Canonical form of a backing (FLAG left as stored).
void canonicalize(Regs& r);

// One command on a backing; the result is canonical. Returns false for a
// function code the GTE does not have.
bool execute(Regs& r, uint32_t instruction);

}  // namespace gte_model

#endif
