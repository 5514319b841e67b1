// The rasterizer's scene corpus: textures of every depth and a frame with
// every kind of primitive, fed through GP0.
#include <cmath>
#include <vector>

#include "raster_test_util.h"

using namespace gpu_test;

namespace raster_test {

// Textures of the scene: a 4-bit ring pattern at page 10 with its palette on
// row 480, an 8-bit plasma at page 12 with its palette on row 481, and a
// 15-bit gradient at page 14 whose top-left quarter has bit 15 set.
void scene_upload_textures() {
  auto upload = [](int x, int y, int w, int h, const std::vector<uint16_t>& px) {
    send({0xA0000000u, xy(x, y), wh(w, h)});
    for (size_t i = 0; i < px.size(); i += 2)
      gpu_write_gp0((uint32_t)px[i] | (i + 1 < px.size() ? (uint32_t)px[i + 1] << 16 : 0));
  };
  std::vector<uint16_t> ring(16 * 64);
  for (int v = 0; v < 64; ++v)
    for (int u = 0; u < 64; ++u) {
      const int d = (int)std::sqrt((double)((u - 32) * (u - 32) + (v - 32) * (v - 32)));
      const int idx = d >= 30 ? 0 : (d / 2) % 15 + 1;
      ring[v * 16 + u / 4] |= (uint16_t)(idx << (4 * (u & 3)));
    }
  upload(640, 0, 16, 64, ring);
  std::vector<uint16_t> pal16(16);
  for (int i = 1; i < 16; ++i) pal16[i] = rgb15(31 - 2 * i, 2 * i, (i * 7) & 31);
  upload(640, 480, 16, 1, pal16);

  std::vector<uint16_t> plasma(32 * 64);
  for (int v = 0; v < 64; ++v)
    for (int u = 0; u < 64; ++u) {
      const int idx = (u * 3 + v * 5 + ((u * v) >> 4)) & 255;
      plasma[v * 32 + u / 2] |= (uint16_t)(idx << (8 * (u & 1)));
    }
  upload(768, 0, 32, 64, plasma);
  std::vector<uint16_t> pal256(256);
  for (int i = 0; i < 256; ++i) pal256[i] = rgb15(i & 31, (i >> 3) & 31, 31 - (i & 31));
  upload(640, 481, 256, 1, pal256);

  std::vector<uint16_t> grad(64 * 64);
  for (int v = 0; v < 64; ++v)
    for (int u = 0; u < 64; ++u)
      grad[v * 64 + u] = (uint16_t)(rgb15(u / 2, v / 2, 31 - u / 2) | ((u < 32 && v < 32) ? 0x8000 : 0));
  upload(896, 0, 64, 64, grad);
}

// The scene: a 320 x 240 frame at (0, 0) with every kind of primitive.
void scene_draw() {
  send({0x02201008u, xy(0, 0), wh(320, 240)});
  send({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u});
  // Gouraud fan.
  for (int i = 0; i < 12; ++i) {
    const double a0 = i * 3.14159265 / 6, a1 = (i + 1) * 3.14159265 / 6;
    const int x0 = 70 + (int)(60 * std::cos(a0)), y0 = 70 + (int)(60 * std::sin(a0));
    const int x1 = 70 + (int)(60 * std::cos(a1)), y1 = 70 + (int)(60 * std::sin(a1));
    send({0x30000000u | (uint32_t)(i * 20), xy(70, 70), 0x0000F800u | (uint32_t)(i * 20) << 16, xy(x0, y0),
          0x000000F8u | (uint32_t)(i * 12) << 8, xy(x1, y1)});
  }
  // Rotated 4-bit textured quad (two triangles), modulated.
  const uint32_t ring_pal = clut(640, 480), ring_page = tpage(10, 0, 0, 0);
  send({0x2C80A0FFu, xy(150, 20), uv(0, 0, ring_pal), xy(210, 35), uv(63, 0, ring_page), xy(135, 80), uv(0, 63),
        xy(195, 95), uv(63, 63)});
  // 8-bit plasma as a shaded textured quad.
  send({0x3C2060FFu, xy(230, 10), uv(0, 0, clut(640, 481)), 0x00FF6020u, xy(310, 20), uv(63, 0, tpage(12, 0, 0, 1)),
        0x0080FF80u, xy(225, 90), uv(0, 63), 0x00808080u, xy(300, 100), uv(63, 63)});
  // Sprites: one texel per pixel, stretched, mirrored, and through a window.
  send({0xE1000000u | tpage(14, 0, 1, 2)});
  send({0x65000000u, xy(10, 150), uv(0, 0), wh(64, 64)});
  send({0x2D000000u, xy(80, 140), uv(63, 0), xy(160, 140), uv(0, 0, tpage(14, 0, 1, 2)), xy(80, 190), uv(63, 63),
        xy(160, 190), uv(0, 63)});
  send({0xE2000000u | 6u | 6u << 5 | 1u << 10 | 2u << 15});
  send({0x65000000u, xy(170, 140), uv(0, 0), wh(48, 48)});
  send({0xE2000000u});
  // Semi-transparent overlays in the four modes (the texture's blending quarter
  // and flat rectangles).
  for (int mode = 0; mode < 4; ++mode) {
    send({0xE1000000u | tpage(14, 0, mode, 2)});
    send({0x62000000u | 0x00C08040u, xy(230 + 22 * (mode & 1), 120 + 22 * (mode >> 1)), wh(30, 30)});
    send({0x67000000u, xy(10 + 16 * mode, 215), uv(16, 16), wh(24, 20)});
  }
  send({0xE1000000u | tpage(14, 0, 1, 2)});
  send({0x32000000u | 0x0000F8u, xy(20, 20), 0x0000F800u, xy(130, 120), 0x00F80000u, xy(20, 130)});
  // Lines: flat, shaded, and a polyline.
  for (int i = 0; i < 8; ++i)
    send({0x40000000u | (uint32_t)(0xF8F8F8 - i * 0x101010), xy(225 + 5 * i, 175), xy(315, 180 + 7 * i)});
  send({0x50FF0000u, xy(225, 235), 0x0000FFFFu, xy(319, 215)});
  send({0x4800F8F8u, xy(5, 5), xy(60, 10), xy(30, 40), xy(5, 5), 0x55555555u});
  // Mask: set bit 15 on a rectangle, then draw over it with the check on.
  send({0xE6000001u, 0x6000F8F8u, xy(280, 200), wh(20, 10), 0xE6000002u});
  send({0x200000F8u, xy(270, 195), xy(310, 195), xy(290, 215)});
  send({0xE6000000u});
}

}  // namespace raster_test
