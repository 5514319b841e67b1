// Software rasterizer throughput on one core: textured triangles with and
// without the bilinear filter, through the blending and mask rules, Gouraud
// triangles, lines, sprites and rectangles, and a synthetic 320 x 240 frame
// fed as GP0 words (the packet ring records every packet, as it always does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census.h"
#include "frontend/frontend_hooks.h"
#include "raster_frame.h"

namespace {

void reset_gpu(int scale, int filter) {
  gr_set_backend(0);
  gpu_init();
  gr_set_scale(scale);
  gr_set_texture_filter(filter);
  bench_frame::setup_vram();
  gr_set_draw_area(0, 0, 1023, 511);
}

// Textured 64 x 64 right triangles (2,080 pixels each) of a colour depth (0
// 4-bit, 1 8-bit, 2 15-bit) straight into the renderer, one per iteration;
// before each, step(i) sets what the triangle changes.
template <class Step>
void textured_triangles(benchmark::State& state, int depth, Step&& step) {
  const int page = (depth == 0 ? 10 : depth == 1 ? 12 : 14) | depth << 7;
  int64_t pixels = 0;
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 560, y = (i * 53) % 410;
    step(i);
    gr_draw_textured_triangle(x, y, 0, 0, x + 64, y, 63, 0, x, y + 64, 0, 63, 640, 480 + (depth == 1), page);
    pixels += 64 * 65 / 2;
    ++i;
  }
  state.counters["Mpixels/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
}

// Arguments: colour depth, filter.
void BM_TexturedTriangles(benchmark::State& state) {
  const int depth = (int)state.range(0), filter = (int)state.range(1);
  reset_gpu(1, filter);
  gr_set_color_modulation(128, 128, 128, 0);
  gr_set_semi_transparency(0, 0);
  textured_triangles(state, depth, [](int) {});
}
BENCHMARK(BM_TexturedTriangles)
    ->ArgNames({"depth", "filter"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({2, 1});

// Shaded textured 4-bit triangles (vertex colours modulate every pixel), as
// a lit mesh draws them: right triangles of a size (64: 2,080 pixels at 1x;
// 16: 136, where each triangle's and each row's set-up weigh as much as its
// pixels), at 1x and into a 4x hi-res copy as well, affine or with
// perspective weights (which the hi-res pass divides by per pixel).
void BM_ShadedTexturedTriangles(benchmark::State& state) {
  const int scale = (int)state.range(0), persp = (int)state.range(1), size = (int)state.range(2);
  reset_gpu(scale, 0);
  gr_set_semi_transparency(0, 0);
  int64_t pixels = 0;
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % (624 - size), y = (i * 53) % (474 - size);
    if (persp) gr_set_perspective_triangle(1, 1.0f, 0.5f, 0.75f);
    gr_draw_shaded_textured_triangle(x, y, 0, 0, 0x804020, x + size, y, size - 1, 0, 0x208040, x, y + size, 0,
                                     size - 1, 0x402080, 640, 480, 10, 0);
    pixels += size * (size + 1) / 2 * scale * scale;
    ++i;
  }
  gr_set_scale(1);
  state.counters["Mpixels/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadedTexturedTriangles)
    ->ArgNames({"scale", "persp", "size"})
    ->Args({1, 0, 64})
    ->Args({4, 0, 64})
    ->Args({4, 1, 64})
    ->Args({1, 0, 16})
    ->Args({4, 0, 16});

// The same through the write rule: semi-transparent texels (every texel has
// bit 15) blended in each mode, modulated, with the mask check on over a
// background whose every third word is masked. Argument: colour depth.
void BM_TexturedTrianglesBlended(benchmark::State& state) {
  const int depth = (int)state.range(0);
  reset_gpu(1, 0);
  uint16_t* v = gpu_get_vram();
  for (int y = 0; y < 256; ++y)
    for (int x = 640; x < 1024; ++x) v[y * 1024 + x] |= 0x8000;
  for (int i = 0; i < 256; ++i) v[480 * 1024 + 640 + i] |= 0x8000;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; x += 3) v[y * 1024 + x] = 0x8000;
  gr_set_color_modulation(96, 160, 128, 0);
  gr_set_mask_bits(0, 1);
  textured_triangles(state, depth, [](int i) { gr_set_semi_transparency(1, i & 3); });
  gr_set_mask_bits(0, 0);
}
BENCHMARK(BM_TexturedTrianglesBlended)->ArgName("depth")->Arg(0)->Arg(1)->Arg(2);

// Gouraud-shaded 64 x 64 triangles, plain stores and blended (mode 0), at
// 1x and into a 4x hi-res copy as well, with vertex colours spread over
// every channel's range or, as in a lit mesh, over a few steps.
void BM_GouraudTriangles(benchmark::State& state) {
  const int blend = (int)state.range(0), scale = (int)state.range(1), spread = (int)state.range(2);
  const uint16_t c0 = spread > 8 ? 0x001F : 0x2108, c1 = spread > 8 ? 0x03E0 : 0x294A,
                 c2 = spread > 8 ? 0x7C00 : 0x2D29;
  reset_gpu(scale, 0);
  gr_set_semi_transparency(blend, 0);
  int64_t pixels = 0;
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 560, y = (i * 53) % 410;
    gr_draw_gouraud_triangle(x, y, c0, x + 64, y, c1, x, y + 64, c2);
    pixels += 64 * 65 / 2 * scale * scale;
    ++i;
  }
  gr_set_semi_transparency(0, 0);
  gr_set_scale(1);
  state.counters["Mpixels/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GouraudTriangles)
    ->ArgNames({"blend", "scale", "spread"})
    ->Args({0, 1, 31})
    ->Args({1, 1, 31})
    ->Args({0, 4, 31})
    ->Args({1, 4, 31})
    ->Args({0, 4, 3})
    ->Args({1, 4, 3});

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

// Shaded lines of 251 points fanning out from a hub, subtractive as the
// showcase's rays: one pixel each in VRAM and, at 4x, a 4 x 4 block in the
// hi-res copy. Argument: scale.
void BM_ShadedLines(benchmark::State& state) {
  const int scale = (int)state.range(0);
  reset_gpu(scale, 0);
  gr_set_semi_transparency(1, 2);
  int64_t points = 0;
  int i = 0;
  for (auto _ : state) {
    const int dx = (i * 37) % 501 - 250;
    gr_draw_shaded_line(300, 255, 0x0C46, 300 + dx, i & 1 ? 505 : 5, 0x0000);
    points += 251;
    ++i;
  }
  gr_set_semi_transparency(0, 0);
  gr_set_scale(1);
  state.counters["Mpoints/s"] = benchmark::Counter((double)points / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadedLines)->ArgName("scale")->Arg(1)->Arg(4);

// Sprites of 8 x 8 texels from a 4-bit page, unmodulated as a font's
// glyphs (16 x 16 at 15 bits as an icon), and a semi-transparent flat
// rectangle of 312 x 40 as a panel behind them. Arguments: scale, what.
void BM_Sprites(benchmark::State& state) {
  const int scale = (int)state.range(0), what = (int)state.range(1);
  reset_gpu(scale, 0);
  gr_set_color_modulation(128, 128, 128, 0);
  gr_set_semi_transparency(what == 2, 0);
  int64_t pixels = 0;
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 560, y = (i * 53) % 410;
    if (what == 0) {
      gr_draw_textured_rect(x, y, 8, 8, (i * 8) & 127, (i * 24) & 63, 640, 480, 10);
      pixels += 64 * scale * scale;
    } else if (what == 1) {
      gr_draw_textured_rect(x, y, 16, 16, 0, 0, 0, 0, 14 | 2 << 7);
      pixels += 256 * scale * scale;
    } else {
      gr_draw_flat_rect(x % 300, y, 312, 40, 0x1084);
      pixels += 312 * 40 * scale * scale;
    }
    ++i;
  }
  gr_set_semi_transparency(0, 0);
  gr_set_scale(1);
  state.counters["Mpixels/s"] = benchmark::Counter((double)pixels / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Sprites)
    ->ArgNames({"scale", "what"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({4, 2});

void BM_SyntheticFrame(benchmark::State& state) {
  const int scale = (int)state.range(0);
  reset_gpu(scale, 0);
  // A running game has filled the packet ring once: its pages are mapped.
  for (int i = 0; i < gpu_gp0_ring_capacity(); ++i) gpu_write_gp0(0);
  const std::vector<uint32_t> words = bench_frame::synthetic_frame();
  for (auto _ : state)
    for (uint32_t word : words) gpu_write_gp0(word);
  state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  gr_set_scale(1);
}
BENCHMARK(BM_SyntheticFrame)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// The same frame in native-wide 16:9 on a 320 x 240 display: every draw also
// goes to the 426-column surface of the display buffer, and the census
// records every drawing packet.
void BM_SyntheticFrameNativeWide(benchmark::State& state) {
  reset_gpu(1, 0);
  gpu_write_gp1(0x03000000u);
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);
  gpu_write_gp1(0x08000001u);
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_census_set(1);
  for (int i = 0; i < gpu_gp0_ring_capacity(); ++i) gpu_write_gp0(0);
  const std::vector<uint32_t> words = bench_frame::synthetic_frame();
  for (auto _ : state) {
    ++s_frame_count;
    for (uint32_t word : words) gpu_write_gp0(word);
  }
  if (g_wide_w != 426 || gpu_ws_census_seq() == 0) state.SkipWithError("not drawing native-wide");
  state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  gpu_ws_configure(4, 3, 0, 0, 0);
  gpu_ws_set_full_2d(0);
}
BENCHMARK(BM_SyntheticFrameNativeWide)->Unit(benchmark::kMicrosecond);

}  // namespace
