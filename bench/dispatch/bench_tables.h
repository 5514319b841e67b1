// Synthetic generated-code unit for the dispatcher benchmarks.
#ifndef BENCH_TABLES_H
#define BENCH_TABLES_H

#include <cstdint>

#include "psx_runtime.h"

namespace bench {

inline constexpr uint32_t kBiosEntries = 3989;  // 907 kernel + 2,348 ROM + 734 shell keys
inline constexpr uint32_t kGameEntries = 15820;

extern const PsxBiosBackend kBackend;
// Key of BIOS table entry i (ascending).
uint32_t bios_key(uint32_t i);

// The table functions follow this chain of guest addresses, one per
// dispatch, and leave pc 0 after the last one.
extern const uint32_t* g_chain;
extern uint32_t g_chain_len;
extern uint32_t g_chain_pos;

}  // namespace bench

#endif
