/*
 * Supplies the dispatcher with a made-up BIOS backend whose table entries all run the same
 * function. That function does no guest work: it puts the next address of the caller's chain into
 * pc, so a run's cost is the dispatching itself. The caller sets the chain and its length, and
 * rewinds the position before each run.
 */
#include "bench_tables.h"

#include <array>

#include "psx_codegen.h"

namespace bench {

const uint32_t* g_chain = nullptr;
uint32_t g_chain_len = 0;
uint32_t g_chain_pos = 0;

namespace {

void step(CPUState* ctx) { ctx->pc = g_chain_pos < g_chain_len ? g_chain[g_chain_pos++] : 0; }

// Keys spread evenly over [lo, hi), word-aligned and strictly ascending.
constexpr uint32_t spread(uint32_t lo, uint32_t hi, uint32_t i, uint32_t n) {
  // Keys stay distinct only while the range has at least n words: for 907 keys over 4,277 words, i
  // = 1 gives 0x550 and i = 2 gives 0x564.
  return lo + 4 * static_cast<uint32_t>(static_cast<uint64_t>(i) * ((hi - lo) / 4) / n);
}

constexpr std::array<PsxBiosDispatchEntry, kBiosEntries> make_bios_table() {
  std::array<PsxBiosDispatchEntry, kBiosEntries> t{};
  uint32_t k = 0;
  // The three ranges go in by rising address, which keeps the whole table ascending; their counts
  // must add up to kBiosEntries.
  for (uint32_t i = 0; i < 907; ++i) t[k++] = {spread(0x540, 0x4814, i, 907), step};
  for (uint32_t i = 0; i < 2348; ++i) t[k++] = {spread(0x1FC00000, 0x1FC0A500, i, 2348), step};
  for (uint32_t i = 0; i < 734; ++i) t[k++] = {spread(0x1FC0A500, 0x1FC0E054, i, 734), step};
  return t;
}

constexpr auto kBiosArray = make_bios_table();

// The open BIOS's windows: kernel copy in ROM keyed by RAM, shell RAM keyed by ROM.
const PsxBiosDispatchLayout kLayout = {
    kBiosArray.data(), kBiosEntries, 0x1FC1E4D4, 0x46A0, 0x500, 0x500, 0x46A0, 0x30000, 0x13D44, 0x1FC0A500,
};

void dispatch(CPUState* ctx, uint32_t addr) { psx_dispatch_impl(&kLayout, ctx, addr, 0); }
void dispatch_call(CPUState* ctx, uint32_t addr, uint32_t ret) { psx_dispatch_impl(&kLayout, ctx, addr, ret); }

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0, 0, "", "BENCHBIOS", 1, &g_psx_bios_hle_hook};

}  // namespace

uint32_t bios_key(uint32_t i) { return kBiosArray[i].key; }

const PsxBiosBackend kBackend = {&kImage, dispatch, dispatch_call, nullptr, 0};

}  // namespace bench

extern "C" void bench_game_fn(CPUState* ctx) { ctx->pc = 0; }

extern "C" {
const PsxBiosBackend* const psx_bios_registry[1] = {&bench::kBackend};
const uint32_t psx_bios_registry_count = 1;
const PsxGameCodeRange k_psx_game_code_ranges[1] = {{0x80012B40, 0x73AD8}};
const uint32_t k_psx_game_code_range_count = 1;
const CodegenConfig kCodegenConfig = {};
}
