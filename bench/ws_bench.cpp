// Widescreen and precise geometry on the GTE's projection: RTPT through the
// product entry point with the 16:9 squash, the PGXP push and the
// geometry-cache record all on, and the push and the record alone; the HUD
// prepass of an ordering list.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/memory/memory.h"

namespace {

uint32_t pair(int lo, int hi) {
  return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
}

// A turned camera in front of three vertices, screen centre 160, 120.
void camera(CPUState& cpu) {
  const uint32_t ctrl[][2] = {{0, pair(3547, 0)},  {1, pair(2048, 0)},  {2, pair(4096, 0)}, {3, pair(-2048, 0)},
                              {4, 3547},           {7, 600},            {24, 160 << 16},    {25, 120 << 16},
                              {26, 256},           {27, 1},             {28, 0}};
  for (const auto& c : ctrl) gte_write_ctrl(&cpu, c[0], c[1]);
  gte_write_data(&cpu, 0, pair(-90, 40));
  gte_write_data(&cpu, 1, 30);
  gte_write_data(&cpu, 2, pair(75, -60));
  gte_write_data(&cpu, 3, static_cast<uint32_t>(-45));
  gte_write_data(&cpu, 4, pair(10, 110));
  gte_write_data(&cpu, 5, 70);
}

void squash_16_9() {
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gte_set_display_aspect(16, 9);
}

void back_to_43() {
  gpu_ws_configure(4, 3, 0, 0, 0);
  gpu_ws_set_full_2d(0);
  gte_set_display_aspect(4, 3);
  gte_geometry_correction_set(0);
}

void BM_GteRtptSquashPgxpCache(benchmark::State& state) {
  CPUState cpu{};
  camera(cpu);
  squash_16_9();
  gte_geometry_correction_set(1);  // the cache and PGXP tracking
  for (auto _ : state) {
    gte_execute(&cpu, 0x4A280030u);
    benchmark::ClobberMemory();
  }
  back_to_43();
  state.SetItemsProcessed(state.iterations());
  state.counters["Mvert/s"] = benchmark::Counter(3e-6 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GteRtptSquashPgxpCache);

void BM_PgxpPush(benchmark::State& state) {
  pgxp_set_enabled(1);
  int32_t x = 0;
  for (auto _ : state) {
    pgxp_gte_push_sxy(x, 0x140000, 300, static_cast<uint32_t>(x) >> 16);
    x += 0x1234;
  }
  pgxp_set_enabled(0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PgxpPush);

void BM_GeomCacheRecord(benchmark::State& state) {
  gte_geometry_correction_set(1);
  pgxp_set_enabled(0);
  int64_t fx = 0;
  for (auto _ : state) {
    const int32_t sx = static_cast<int32_t>((fx >> 16) & 511), sy = static_cast<int32_t>((fx >> 20) & 255);
    PSXBrenmark::GTE::gte_note_projected_vertex(fx & 0x1FFFFFF, int64_t{sy} << 16, 300, sx, sy,
                                                static_cast<uint32_t>(sy) << 16 | static_cast<uint32_t>(sx));
    fx += 0x9876;
  }
  gte_geometry_correction_set(0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeomCacheRecord);

// The prepass of a 4,096-node list: 3,996 ordering-table entries, then 100
// nodes of five 16 x 16 HUD sprites each in the last slot (500 items, in
// rows, grouped pair by pair: GTE game mode keeps them from being dense).
void BM_HudPrepass(benchmark::State& state) {
  gpu_init();
  gpu_write_gp1(0x08000001u);
  gpu_ws_set_gte_game_mode(1);
  squash_16_9();
  gpu_ws_set_auto_ui_squash(1);
  uint8_t* ram = memory_get_ram_ptr();
  auto put = [ram](uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFC), &v, 4); };
  constexpr uint32_t kBase = 0x100000, kEntries = 3996, kHudNodes = 100;
  uint32_t a = kBase;
  for (uint32_t i = 0; i < kEntries; ++i, a += 4) put(a, a + 4);
  for (uint32_t n = 0; n < kHudNodes; ++n) {
    const uint32_t next = n + 1 < kHudNodes ? a + 64 : 0xFFFFFF;
    put(a, 15u << 24 | next);
    for (uint32_t k = 0; k < 5; ++k) {
      const uint32_t i = 5 * n + k, x = (i % 18) * 17, y = (i / 18) * 8 % 224;
      put(a + 4 + 12 * k, 0x7C808080u);
      put(a + 8 + 12 * k, y << 16 | x);
      put(a + 12 + 12 * k, (i % 7) << 16);
    }
    a += 64;
  }
  for (auto _ : state) {
    gpu_ws_prepass_linked_list(kBase);
    benchmark::ClobberMemory();
  }
  if (ws_ui_prepass_count != 500 || ws_ui_prepass_node_count != 4096 || ws_auto_ui_dense)
    state.SkipWithError("the list is not what it should be");
  gpu_ws_set_auto_ui_squash(0);
  gpu_ws_set_gte_game_mode(0);
  back_to_43();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HudPrepass)->Unit(benchmark::kMicrosecond);

}  // namespace
