// Presentation hot paths: staging a 640 x 480 display at scale 1 (target:
// at most 1 ms, 300 Mpixel/s; the console shows 18.4 Mpixel/s) and encoding
// a 640 x 480 screenshot as PNG (target: at most 4 ms of a 16.7 ms frame).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/png_writer.h"
#include "frontend/present_frame.h"
#include "runtime/gpu/gpu.h"

namespace {

void BM_StageDisplay640x480(benchmark::State& state) {
  gpu_init();
  gpu_write_gp1(0x08000027);  // 640 wide, 480 interlaced, NTSC
  gpu_write_gp1(0x03000000);
  uint16_t* vram = gpu_get_vram();
  for (int i = 0; i < 1024 * 512; ++i) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  std::vector<uint32_t> buf(640 * 576);
  for (auto _ : state) {
    present_stage_plain(&info, buf.data(), info.width, info.height);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * info.width * info.height);
  state.counters["pixels"] = info.width * info.height;
}
BENCHMARK(BM_StageDisplay640x480)->Unit(benchmark::kMicrosecond);

void BM_PngEncode640x480(benchmark::State& state) {
  const int w = 640, h = 480;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  std::vector<uint8_t> out(png_file_size(w, h));
  for (auto _ : state) {
    benchmark::DoNotOptimize(png_encode_rgb(out.data(), rgb.data(), w, h));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgb.size()));
}
BENCHMARK(BM_PngEncode640x480)->Unit(benchmark::kMicrosecond);

}  // namespace
