// GTE through its product entry points (canonicalisation, the widescreen and
// precision hooks and the timing calls included), on a record bound as the
// machine's is at set-up.
//
//   Mtc2Mfc2Pair   one MTC2 and one MFC2 of VXY0
//   Mtc2Vertices   the six MTC2 that load V0-V2 before an RTPT
//   Ctc2Matrix     the five CTC2 that load the rotation matrix
//   Triangle       a polygon as guest code draws one: six MTC2, RTPT, NCLIP
//                  and its MFC2, AVSZ3 and its MFC2, three MFC2 of SXY0-SXY2
//   Rtps ... Ncds  one command each
//   Mtc2Unbound    Mtc2Mfc2Pair on a record that is not the machine's
#include <benchmark/benchmark.h>

#include "runtime/devices/gte.h"
#include "runtime/gpu/widescreen.h"

namespace {

constexpr uint32_t pair(int lo, int hi) {
  return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
}

constexpr uint32_t kVertices[6] = {pair(-0x120, 0x80), 0x60, pair(0xA0, -0x40), static_cast<uint32_t>(-0x30),
                                   pair(0x10, 0x110), 0x90};

// A camera a little rotated, a light rig and a mesh-like vertex set.
void scene(CPUState& cpu, bool bound = true) {
  gpu_ws_attach_gte();  // the widescreen answers the product's GTE reads
  gte_bind_cpu(bound ? &cpu : nullptr);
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
  for (uint32_t n = 0; n < 6; ++n) gte_write_data(&cpu, n, kVertices[n]);
  gte_write_data(&cpu, 6, 0x3080A0C0);
  gte_write_data(&cpu, 8, 0x600);
}

void mtc2_pair(benchmark::State& state, bool bound) {
  CPUState cpu{};
  scene(cpu, bound);
  uint32_t v = 0x00400020;
  for (auto _ : state) {
    gte_write_data(&cpu, 0, v);
    v += gte_read_data(&cpu, 0) & 0x00010001;
  }
  benchmark::DoNotOptimize(v);
  state.SetItemsProcessed(state.iterations());
  gte_bind_cpu(nullptr);
}

void BM_GteMtc2Mfc2Pair(benchmark::State& state) { mtc2_pair(state, true); }
BENCHMARK(BM_GteMtc2Mfc2Pair);

void BM_GteMtc2Unbound(benchmark::State& state) { mtc2_pair(state, false); }
BENCHMARK(BM_GteMtc2Unbound);

constexpr uint32_t kRotation[5] = {pair(0xFB0, 0x100), pair(-0x80, -0x100), pair(0xFC0, 0x40), pair(0x90, -0x50),
                                   0xFF0};

// Registers 0 .. n-1 written in a row, as guest code loads vectors or a matrix.
void writes(benchmark::State& state, void (*write)(CPUState*, uint32_t, uint32_t), const uint32_t* values,
            uint32_t n) {
  CPUState cpu{};
  scene(cpu);
  for (auto _ : state) {
    for (uint32_t i = 0; i < n; ++i) write(&cpu, i, values[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(n * state.iterations());
  gte_bind_cpu(nullptr);
}

void BM_GteMtc2Vertices(benchmark::State& state) { writes(state, gte_write_data, kVertices, 6); }
BENCHMARK(BM_GteMtc2Vertices);

void BM_GteCtc2Matrix(benchmark::State& state) { writes(state, gte_write_ctrl, kRotation, 5); }
BENCHMARK(BM_GteCtc2Matrix);

void BM_GteTriangle(benchmark::State& state) {
  CPUState cpu{};
  scene(cpu);
  uint32_t sum = 0;
  for (auto _ : state) {
    for (uint32_t n = 0; n < 6; ++n) gte_write_data(&cpu, n, kVertices[n]);
    gte_execute(&cpu, 0x4A080030);  // RTPT
    gte_execute(&cpu, 0x4A000006);  // NCLIP
    sum += gte_read_data(&cpu, 24);
    gte_execute(&cpu, 0x4A08002D);  // AVSZ3
    sum += gte_read_data(&cpu, 7);
    for (uint32_t n = 12; n < 15; ++n) sum += gte_read_data(&cpu, n);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  gte_bind_cpu(nullptr);
}
BENCHMARK(BM_GteTriangle);

void BM_GteCommand(benchmark::State& state, uint32_t word) {
  CPUState cpu{};
  scene(cpu);
  for (auto _ : state) {
    gte_execute(&cpu, word);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  gte_bind_cpu(nullptr);
}

const bool kRegistered = [] {
  const struct {
    const char* name;
    uint32_t word;
  } commands[] = {{"BM_GteRtps", 0x4A080001},  {"BM_GteRtpt", 0x4A080030},  {"BM_GteNcdt", 0x4A080416},
                  {"BM_GteNclip", 0x4A000006}, {"BM_GteMvmva", 0x4A0A6012}, {"BM_GteAvsz3", 0x4A08002D},
                  {"BM_GteNcds", 0x4A080413}};
  for (const auto& c : commands) benchmark::RegisterBenchmark(c.name, BM_GteCommand, c.word);
  return true;
}();

}  // namespace
