#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "frontend/machine_setup.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/dma_ll.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"

// DMA channel 2: the linked-list walker over an ordering table of 4,096
// nodes of three GP0 NOPs, and a block upload into VRAM. Targets: the walk
// through dma_advance at least 150 M steps/s (the console: 33.9 M); through
// the device service, one service per cycle, at least real time (33.9 M
// cycles/s); the upload at least 100 M words/s.

namespace {

constexpr uint32_t kNodes = 4096;
constexpr uint32_t kListBase = 0x10000;
constexpr uint32_t kStepsPerWalk = kNodes * 4;  // a header and three words per node
constexpr uint32_t kDpcr = 0x1F8010F0u, kCh2 = 0x1F8010A0u;

void put(uint32_t offset, uint32_t w) { std::memcpy(memory_get_ram_ptr() + offset, &w, 4); }

void build_list() {
  for (uint32_t i = 0; i < kNodes; ++i) {
    const uint32_t node = kListBase + 16 * i;
    const uint32_t next = i + 1 < kNodes ? node + 16 : 0xFFFFFFu;
    put(node, (3u << 24) | next);
    for (uint32_t k = 1; k <= 3; ++k) put(node + 4 * k, 0);
  }
}

void machine() {
  psx_cycles_reset_for_boot();
  machine_devices_init();
  dma_write(kDpcr, 0x00000800u);
  build_list();
}

void start_walk() {
  dma_write(kCh2, kListBase);
  dma_write(kCh2 + 8, 0x01000401u);
}

void BM_WalkerThroughDmaAdvance(benchmark::State& state) {
  machine();
  for (auto _ : state) {
    start_walk();
    dma_advance(kStepsPerWalk);
  }
  if (dma_read(kCh2 + 8) & (1u << 24)) state.SkipWithError("the walk did not complete");
  state.SetItemsProcessed(int64_t(state.iterations()) * kStepsPerWalk);
}
BENCHMARK(BM_WalkerThroughDmaAdvance);

// The same walk with a consumer that only reads the words: the walker's own
// share of the cost above (the GPU records and executes every NOP packet).
uint32_t ram_read(void*, uint32_t a) {
  uint32_t w;
  std::memcpy(&w, memory_get_ram_ptr() + (a & 0x1FFFFCu), 4);
  return w;
}
void sink(void* user, uint32_t, uint32_t w) { *static_cast<uint32_t*>(user) += w; }
const GpuLlOps kReadOnly = {nullptr, ram_read, nullptr, nullptr, sink, nullptr};

void BM_WalkerWithoutTheGpu(benchmark::State& state) {
  machine();
  GpuLinkedList walk;
  uint32_t sum = 0;
  for (auto _ : state) {
    dma_gpu_ll_start(&walk, kListBase, 0x40000);
    dma_gpu_ll_advance(&walk, kStepsPerWalk, &kReadOnly, &sum);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * kStepsPerWalk);
}
BENCHMARK(BM_WalkerWithoutTheGpu);

// The walk has an event every cycle, so the service steps every device one
// cycle at a time. Items are guest cycles.
void BM_WalkerThroughDeviceService(benchmark::State& state) {
  machine();
  for (auto _ : state) {
    start_walk();
    psx_devices_reschedule();
    psx_advance_cycles(kStepsPerWalk);
  }
  if (dma_read(kCh2 + 8) & (1u << 24)) state.SkipWithError("the walk did not complete");
  state.SetItemsProcessed(int64_t(state.iterations()) * kStepsPerWalk);
  state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()) * kStepsPerWalk / 33868800.0,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkerThroughDeviceService);

// 32,768 words (256 x 256 pixels) from RAM to VRAM in sync mode 1.
void BM_Channel2Upload(benchmark::State& state) {
  machine();
  constexpr uint32_t kWords = 32768;
  for (uint32_t i = 0; i < kWords; ++i) put(0x40000 + 4 * i, i * 0x00010001u);
  for (auto _ : state) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0x01000100u);
    dma_write(kCh2, 0x40000);
    dma_write(kCh2 + 4, ((kWords / 16) << 16) | 16u);
    dma_write(kCh2 + 8, 0x01000201u);
    dma_advance(kWords);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWords);
}
BENCHMARK(BM_Channel2Upload);

}  // namespace
