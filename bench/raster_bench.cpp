// Software rasterizer throughput on one core: textured triangles with and
// without the bilinear filter, and a synthetic 320 x 240 frame fed as GP0
// words (the packet ring records every packet, as it always does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/sw_renderer.h"

namespace {

uint32_t xy(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }

// Textures for every depth: a 4-bit page at x 640, an 8-bit page at x 768,
// a 15-bit page at x 896, palettes on rows 480 and 481.
void setup_vram() {
  uint16_t* v = gpu_get_vram();
  uint32_t seed = 12345;
  for (int y = 0; y < 256; ++y)
    for (int x = 640; x < 1024; ++x) {
      seed = seed * 1664525u + 1013904223u;
      v[y * 1024 + x] = (uint16_t)((seed >> 16) | 0x0421);
    }
  for (int i = 0; i < 256; ++i) v[480 * 1024 + 640 + i] = v[481 * 1024 + 640 + i] = (uint16_t)(0x0421 + i * 97);
}

void reset_gpu(int scale, int filter) {
  gr_set_backend(0);
  gpu_init();
  gr_set_scale(scale);
  gr_set_texture_filter(filter);
  setup_vram();
  gr_set_draw_area(0, 0, 1023, 511);
}

// Textured 64 x 64 right triangles (2,080 pixels each) straight into the
// renderer. Arguments: colour depth (0 4-bit, 1 8-bit, 2 15-bit), filter.
void BM_TexturedTriangles(benchmark::State& state) {
  const int depth = (int)state.range(0), filter = (int)state.range(1);
  reset_gpu(1, filter);
  const int page = (depth == 0 ? 10 : depth == 1 ? 12 : 14) | depth << 7;
  gr_set_color_modulation(128, 128, 128, 0);
  gr_set_semi_transparency(0, 0);
  int64_t pixels = 0;
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 560, y = (i * 53) % 410;
    gr_draw_textured_triangle(x, y, 0, 0, x + 64, y, 63, 0, x, y + 64, 0, 63, 640, 480 + (depth == 1), page);
    pixels += 64 * 65 / 2;
    ++i;
  }
  state.counters["Mpixels/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TexturedTriangles)
    ->ArgNames({"depth", "filter"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({2, 1});

// Shaded textured triangles (vertex colours modulate every pixel).
void BM_ShadedTexturedTriangles(benchmark::State& state) {
  reset_gpu(1, 0);
  gr_set_semi_transparency(0, 0);
  int64_t pixels = 0;
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 560, y = (i * 53) % 410;
    gr_draw_shaded_textured_triangle(x, y, 0, 0, 0x804020, x + 64, y, 63, 0, 0x208040, x, y + 64, 0, 63, 0x402080, 640,
                                     480, 10, 0);
    pixels += 64 * 65 / 2;
    ++i;
  }
  state.counters["Mpixels/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadedTexturedTriangles);

// Flat 64 x 64 triangles: the walker and plain row stores, for comparison.
void BM_FlatTriangles(benchmark::State& state) {
  reset_gpu(1, 0);
  gr_set_semi_transparency(0, 0);
  int64_t pixels = 0;
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 560, y = (i * 53) % 410;
    gr_draw_flat_triangle(x, y, x + 64, y, x, y + 64, 0x1234);
    pixels += 64 * 65 / 2;
    ++i;
  }
  state.counters["Mpixels/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlatTriangles);

// The synthetic frame: one full-screen fill, 2,000 textured triangles of
// about 40 pixels (44) and 500 sprites of 16 x 16, all as GP0 words.
std::vector<uint32_t> synthetic_frame() {
  std::vector<uint32_t> w;
  w.push_back(0xE3000000u);
  w.push_back(0xE4000000u | 239u << 10 | 319u);
  w.push_back(0xE5000000u);
  w.push_back(0xE1000000u | 10u);  // 4-bit page at x 640
  w.push_back(0x02102030u);
  w.push_back(xy(0, 0));
  w.push_back(240u << 16 | 320u);
  uint32_t seed = 777;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const uint32_t clut = 480u << 6 | 640u / 16;
  const uint32_t tpage = 10u;
  for (int i = 0; i < 2000; ++i) {
    const int x = (int)next(311), y = (int)next(232);
    const uint32_t u = next(200), v = next(200);
    w.push_back(0x24808080u);
    w.push_back(xy(x, y));
    w.push_back(clut << 16 | v << 8 | u);
    w.push_back(xy(x + 9, y));
    w.push_back(tpage << 16 | v << 8 | (u + 9));
    w.push_back(xy(x, y + 8));
    w.push_back((v + 8) << 8 | u);
  }
  for (int i = 0; i < 500; ++i) {
    const int x = (int)next(304), y = (int)next(224);
    w.push_back(0x7C808080u);
    w.push_back(xy(x, y));
    w.push_back(clut << 16 | next(240) << 8 | next(240));
  }
  return w;
}

void BM_SyntheticFrame(benchmark::State& state) {
  const int scale = (int)state.range(0);
  reset_gpu(scale, 0);
  // A running game has filled the packet ring once: its pages are mapped.
  for (int i = 0; i < gpu_gp0_ring_capacity(); ++i) gpu_write_gp0(0);
  const std::vector<uint32_t> words = synthetic_frame();
  for (auto _ : state)
    for (uint32_t word : words) gpu_write_gp0(word);
  state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  gr_set_scale(1);
}
BENCHMARK(BM_SyntheticFrame)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
