// OpenGL renderer throughput on llvmpipe: the rasterizer benchmark's
// synthetic 320 x 240 frame fed as GP0 words and presented from VRAM, at
// internal scales 1 and 4; 320 x 240 CPU-to-VRAM transfers uploaded into
// both GPU images. Needs a display (scripts/bench starts Xvfb when none is
// set).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <vector>

#include "frontend/present_cadence.h"
#include "raster_frame.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"

namespace {

// A window with the pipeline at the given scale, on a fresh GPU whose VRAM
// holds the benchmark textures; false (with the reason) when impossible.
SDL_Window* s_window = nullptr;

bool open_pipeline(benchmark::State& state, int scale) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return false;
  }
  configure_core_gl_context_attributes();
  s_window = SDL_CreateWindow("psxbrenmark bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL);
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_init();
  bench_frame::setup_vram();  // queued for upload by the new context
  gr_set_scale(scale);
  gl_renderer_set_swap_interval(0);
  if (!s_window || !gl_renderer_init_context(s_window)) {
    state.SkipWithError("no OpenGL context");
    return false;
  }
  return true;
}

// CPU seconds of the whole process: the renderer's worker threads included.
double process_cpu_seconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void close_pipeline() {
  gl_renderer_shutdown();
  if (s_window) SDL_DestroyWindow(s_window);
  s_window = nullptr;
  gr_set_scale(1);
  gr_set_backend(GR_BACKEND_SOFTWARE);
}

// The synthetic frame with its textures read at another depth (0 4-bit,
// 1 8-bit, 2 15-bit): the draw mode word and every triangle's page word.
std::vector<uint32_t> frame_at_depth(int depth) {
  std::vector<uint32_t> w = bench_frame::synthetic_frame();
  w[3] |= (uint32_t)depth << 7;
  for (size_t i = 0; i < 2000; ++i) w[7 + i * 7 + 4] |= (uint32_t)depth << 23;
  return w;
}

void BM_GlSyntheticFramePresented(benchmark::State& state) {
  const int scale = (int)state.range(0);
  if (!open_pipeline(state, scale)) return;
  const std::vector<uint32_t> words = frame_at_depth((int)state.range(1));
  const uint64_t draws0 = gl_renderer_draw_calls();
  const double cpu0 = process_cpu_seconds();
  for (auto _ : state) {
    for (uint32_t word : words) gpu_write_gp0(word);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
  }
  const double iterations = (double)(state.iterations() ? state.iterations() : 1);
  state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["cpu ms/frame"] = (process_cpu_seconds() - cpu0) * 1e3 / iterations;
  state.counters["draws/frame"] = (double)(gl_renderer_draw_calls() - draws0) / iterations;
  close_pipeline();
}
BENCHMARK(BM_GlSyntheticFramePresented)
    ->ArgNames({"scale", "depth"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 2})
    ->Args({4, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GlTransferUpload(benchmark::State& state) {
  if (!open_pipeline(state, 1)) return;
  std::vector<uint16_t> px(320 * 240);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (uint16_t)(i * 2654435761u >> 16);
  gl_renderer_flush_cpu_uploads();
  const double cpu0 = process_cpu_seconds();
  for (auto _ : state) {
    gr_vram_transfer_in(0, 0, 320, 240, px.data());
    gl_renderer_flush_cpu_uploads();
  }
  state.counters["transfers/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["cpu us/transfer"] =
      (process_cpu_seconds() - cpu0) * 1e6 / (double)(state.iterations() ? state.iterations() : 1);
  close_pipeline();
}
BENCHMARK(BM_GlTransferUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
