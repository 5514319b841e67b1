#include <benchmark/benchmark.h>

#include "debug_bench_run.h"

#include <cstdint>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "runtime/debug/debug_cmd_screen.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"

// Capture commands stall the emulation thread for their whole run (a frame
// is 16.7 ms).

// The 1x picture of a 640 x 480 display, as screenshot_file converts it.
// Target: 2 ms.
static void BM_DisplayRgb640x480(benchmark::State& state) {
  gpu_init();
  uint16_t* vram = gpu_get_vram();
  for (uint32_t i = 0; i < 1024 * 512; ++i) vram[i] = static_cast<uint16_t>(i * 40503u);
  gpu_write_gp1(0x08000027u);  // 640 x 480 interlaced
  gpu_write_gp1(0x03000000u);
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  std::vector<uint8_t> rgb(640 * 480 * 3);
  for (auto _ : state) {
    debug_display_rgb(&d, 640, 480, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
  state.counters["height"] = d.height;
}
BENCHMARK(BM_DisplayRgb640x480)->Unit(benchmark::kMillisecond);

// One frame's 65,536 packets out of a full GP0 ring of 16 such frames.
// Target: 50 ms.
static void BM_GpuFrameDumpFullRing(benchmark::State& state) {
  debug_reply_reserve();
  static bool filled = false;
  if (!filled) {
    uint32_t poly[12];
    for (uint32_t i = 0; i < 12; ++i) poly[i] = 0x3C000000u + i * 0x01010101u;
    for (int i = 0; i < gpu_gp0_ring_capacity(); ++i) {
      s_frame_count = static_cast<uint64_t>(i) / 65536;
      gp0_ring_record(poly, 12);
    }
    filled = true;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes = debug_bench_run("gpu_frame_dump", "{\"frame\":15,\"count\":65536}"));
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GpuFrameDumpFullRing)->Unit(benchmark::kMillisecond);
