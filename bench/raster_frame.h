// The rasterizer benchmarks' scene, shared with the OpenGL ones: textures of
// every depth in VRAM and a synthetic 320 x 240 frame as GP0 words.
#ifndef PSX_BENCH_RASTER_FRAME_H
#define PSX_BENCH_RASTER_FRAME_H

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu.h"

namespace bench_frame {

inline uint32_t xy(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }

// Textures for every depth: a 4-bit page at x 640, an 8-bit page at x 768,
// a 15-bit page at x 896, palettes on rows 480 and 481.
inline void setup_vram() {
  uint16_t* v = gpu_get_vram();
  uint32_t seed = 12345;
  for (int y = 0; y < 256; ++y)
    for (int x = 640; x < 1024; ++x) {
      seed = seed * 1664525u + 1013904223u;
      v[y * 1024 + x] = (uint16_t)((seed >> 16) | 0x0421);
    }
  for (int i = 0; i < 256; ++i) v[480 * 1024 + 640 + i] = v[481 * 1024 + 640 + i] = (uint16_t)(0x0421 + i * 97);
}

// The synthetic frame: one full-screen fill, 2,000 textured triangles of
// about 40 pixels (44) and 500 sprites of 16 x 16, all as GP0 words.
inline std::vector<uint32_t> synthetic_frame() {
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

}  // namespace bench_frame

#endif
