// GPU core throughput through the GP0 port, with the packet ring recording
// every packet as it always does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu.h"

namespace {

// CPU-to-VRAM uploads of w x h pixels: data words per second.
void BM_Gp0CpuToVramUpload(benchmark::State& state) {
  const uint32_t w = (uint32_t)state.range(0), h = (uint32_t)state.range(1);
  const uint32_t words = (w * h + 1) / 2;
  gpu_init();
  uint32_t value = 0x12345678u;
  uint64_t total = 0;
  for (auto _ : state) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00100020u);
    gpu_write_gp0((h << 16) | (w & 0x3FF));
    for (uint32_t i = 0; i < words; ++i) {
      gpu_write_gp0(value);
      value = value * 1664525u + 1013904223u;
    }
    total += words;
  }
  state.counters["words/s"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gp0CpuToVramUpload)->Args({16, 16})->Args({256, 256})->Args({1024, 512});

// Upload with the mask check on: every pixel reads VRAM through the renderer.
void BM_Gp0CpuToVramUploadMaskCheck(benchmark::State& state) {
  gpu_init();
  gpu_write_gp0(0xE6000003u);
  uint64_t total = 0;
  for (auto _ : state) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0);
    gpu_write_gp0(0x01000100u);
    for (uint32_t i = 0; i < 256 * 256 / 2; ++i) gpu_write_gp0(i);
    total += 256 * 256 / 2;
  }
  state.counters["words/s"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gp0CpuToVramUploadMaskCheck);

// Drawing-environment packets (E1h-E6h): packets per second.
void BM_Gp0EnvironmentPackets(benchmark::State& state) {
  gpu_init();
  const uint32_t packets[6] = {0xE1000235u, 0xE2012345u, 0xE3000000u | (8u << 10) | 16u,
                               0xE4000000u | (239u << 10) | 319u, 0xE5000000u | (4u << 11) | 8u, 0xE6000001u};
  uint64_t total = 0;
  for (auto _ : state) {
    for (uint32_t p : packets) gpu_write_gp0(p);
    total += 6;
  }
  state.counters["packets/s"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gp0EnvironmentPackets);

// GPUSTAT reads (guests poll it in tight loops).
void BM_GpuStatRead(benchmark::State& state) {
  gpu_init();
  for (auto _ : state) benchmark::DoNotOptimize(gpu_read_gpustat());
}
BENCHMARK(BM_GpuStatRead);

}  // namespace
