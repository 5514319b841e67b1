// GTE through its product entry points (canonicalisation, the widescreen and
// precision hooks and the timing calls included).
#include <benchmark/benchmark.h>

#include "runtime/devices/gte.h"
#include "runtime/gpu/widescreen.h"

namespace {

uint32_t pair(int lo, int hi) {
  return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
}

// A camera a little rotated, a light rig and a mesh-like vertex set.
void scene(CPUState& cpu) {
  gpu_ws_attach_gte();  // the widescreen answers the product's GTE reads
  const uint32_t ctrl[][2] = {
      {0, pair(0xFB0, 0x100)}, {1, pair(-0x80, -0x100)}, {2, pair(0xFC0, 0x40)}, {3, pair(0x90, -0x50)},
      {4, 0xFF0}, {5, 0x20}, {6, static_cast<uint32_t>(-0x40)}, {7, 0x800},
      {8, pair(0x800, 0x400)}, {9, pair(-0x600, 0x200)}, {10, pair(0x700, -0x300)}, {11, pair(0x100, 0x300)},
      {12, 0x900}, {13, 0x400}, {14, 0x300}, {15, 0x200},
      {16, pair(0xC00, 0x200)}, {17, pair(0x100, 0x200)}, {18, pair(0xA00, 0x300)}, {19, pair(0x180, 0x80)},
      {20, 0xB00}, {21, 0x800}, {22, 0x900}, {23, 0xA00},
      {24, 160 << 16}, {25, 120 << 16}, {26, 0x200}, {27, static_cast<uint32_t>(-0x20)}, {28, 0x1400000},
      {29, 0x155}, {30, 0x100},
  };
  for (const auto& c : ctrl) gte_write_ctrl(&cpu, c[0], c[1]);
  gte_write_data(&cpu, 0, pair(-0x120, 0x80));
  gte_write_data(&cpu, 1, 0x60);
  gte_write_data(&cpu, 2, pair(0xA0, -0x40));
  gte_write_data(&cpu, 3, static_cast<uint32_t>(-0x30));
  gte_write_data(&cpu, 4, pair(0x10, 0x110));
  gte_write_data(&cpu, 5, 0x90);
  gte_write_data(&cpu, 6, 0x3080A0C0);
  gte_write_data(&cpu, 8, 0x600);
}

void BM_GteMtc2Mfc2Pair(benchmark::State& state) {
  CPUState cpu{};
  scene(cpu);
  uint32_t v = 0x00400020;
  for (auto _ : state) {
    gte_write_data(&cpu, 0, v);
    v += gte_read_data(&cpu, 0) & 0x00010001;
  }
  benchmark::DoNotOptimize(v);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GteMtc2Mfc2Pair);

void BM_GteCommand(benchmark::State& state, uint32_t word) {
  CPUState cpu{};
  scene(cpu);
  for (auto _ : state) {
    gte_execute(&cpu, word);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

const bool kRegistered = [] {
  const struct {
    const char* name;
    uint32_t word;
  } commands[] = {{"BM_GteRtps", 0x4A080001}, {"BM_GteRtpt", 0x4A080030}, {"BM_GteNcdt", 0x4A080416},
                  {"BM_GteNclip", 0x4A000006}, {"BM_GteMvmva", 0x4A0A6012}};
  for (const auto& c : commands) benchmark::RegisterBenchmark(c.name, BM_GteCommand, c.word);
  return true;
}();

}  // namespace
