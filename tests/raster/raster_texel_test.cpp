// Texel fetch and the textured write rule: 4-bit, 8-bit and 15-bit pages,
// palettes, the texture window, transparency, modulation, every blend mode
// on known colours, the mask bits and the bilinear filter with its limits.
#include <gtest/gtest.h>

#include "raster_test_util.h"
#include "runtime/gpu/sw_raster.h"

using namespace gpu_test;
using namespace raster_test;

namespace {

using RasterTexel = RasterTest;

// Draw mode (GP0 E1h) for a page, blend mode and depth.
uint32_t draw_mode(int px, int py, int mode, int depth) { return 0xE1000000u | tpage(px, py, mode, depth); }

// A raw (unmodulated) sprite of w x h at (x, y) reading texels from (u, v).
void raw_sprite(int x, int y, int w, int h, int u, int v, uint32_t pal = 0, bool semi = false) {
  send({(semi ? 0x67000000u : 0x65000000u), xy(x, y), uv(u, v, pal), wh(w, h)});
}

TEST_F(RasterTexel, PalettedAndDirectPages) {
  // 4-bit page 10 (x 640): word 1 of row 0 holds indices 1, 2, 3, 4 for u 4-7.
  set_vram(641, 0, 0x4321);
  for (int i = 0; i < 16; ++i) set_vram(16 + i, 480, (uint16_t)(0x100 + i));
  send({draw_mode(10, 0, 0, 0)});
  raw_sprite(0, 100, 4, 1, 4, 0, clut(16, 480));
  EXPECT_EQ(vram(0, 100), 0x101);
  EXPECT_EQ(vram(1, 100), 0x102);
  EXPECT_EQ(vram(3, 100), 0x104);
  // At page x 0, u = 5 reads bits 4-7 of word 1.
  set_vram(1, 0, 0x00A0);
  EXPECT_EQ(texel_fetch(5, 0, (int)tpage(0, 0, 0, 0), 16, 480), 0x10A);

  // 8-bit page 11, second half (y 256): u 3 is the high byte of word 1.
  set_vram(704 + 1, 256 + 2, 0x0709);
  send({draw_mode(11, 1, 0, 1)});
  raw_sprite(0, 101, 2, 1, 2, 2, clut(16, 480));
  EXPECT_EQ(vram(0, 101), 0x109);
  EXPECT_EQ(vram(1, 101), 0x107);
  // The palette column wraps at 1024.
  set_vram(4, 300, 0x0555);
  EXPECT_EQ(texel_fetch(2, 2, (int)tpage(11, 1, 0, 1), 1008, 300), 0);
  set_vram(704 + 1, 256 + 2, 0x0014);
  EXPECT_EQ(texel_fetch(2, 2, (int)tpage(11, 1, 0, 1), 1008, 300), 0x0555);

  // Depths 2 and 3 read VRAM directly; the page column wraps at 1024.
  set_vram(960 + 63, 7, 0x1234);
  set_vram(0, 7, 0x2345);
  EXPECT_EQ(texel_fetch(63, 7, (int)tpage(15, 0, 0, 2), 0, 0), 0x1234);
  EXPECT_EQ(texel_fetch(64, 7, (int)tpage(15, 0, 0, 3), 0, 0), 0x2345);
}

TEST_F(RasterTexel, TextureWindow) {
  for (int u = 0; u < 32; ++u) set_vram(512 + u, 0, (uint16_t)(0x100 + u));
  const int page = (int)tpage(8, 0, 0, 2);
  // Mask x 3, offset x 1 (8-texel units): u 27 becomes (27 & ~24) | 8 = 11.
  sw_set_texture_window(3u | 1u << 10);
  EXPECT_EQ(texel_fetch(27, 0, page, 0, 0), 0x10B);
  // Both masks 0: the offsets do nothing.
  sw_set_texture_window(31u << 10 | 31u << 15);
  EXPECT_EQ(texel_fetch(27, 0, page, 0, 0), 0x11B);
  // Through GP0: a window of 8 texels repeated over a 24-pixel sprite.
  send({0xE2000000u | 3u | 2u << 10, draw_mode(8, 0, 0, 2)});
  raw_sprite(0, 100, 24, 1, 0, 0);
  for (int x = 0; x < 24; ++x) EXPECT_EQ(vram(x, 100), 0x110 + (x & 7)) << x;
}

TEST_F(RasterTexel, TransparencyModulationAndMask) {
  set_vram(512, 0, 0x0000);
  set_vram(513, 0, 0x8000);
  set_vram(514, 0, 0x7FFF);
  set_vram(515, 0, rgb15(16, 20, 31));
  send({draw_mode(8, 0, 0, 2)});
  for (int x = 0; x < 4; ++x) set_vram(x, 100, 0x1111);
  raw_sprite(0, 100, 4, 1, 0, 0);
  EXPECT_EQ(vram(0, 100), 0x1111) << "0x0000 is never drawn";
  EXPECT_EQ(vram(1, 100), 0x0000) << "0x8000 is drawn; its bit 15 is not stored";
  EXPECT_EQ(vram(2, 100), 0x7FFF);

  // Modulation 128 (factor 16) keeps the texel; 64 (factor 8) halves it.
  send({0x64808080u, xy(0, 101), uv(3, 0), wh(1, 1), 0x64404040u, xy(1, 101), uv(3, 0), wh(1, 1)});
  EXPECT_EQ(vram(0, 101), rgb15(16, 20, 31));
  EXPECT_EQ(vram(1, 101), rgb15(8, 10, 15));
  send({0x64FFFFFFu, xy(2, 101), uv(3, 0), wh(1, 1)});
  EXPECT_EQ(vram(2, 101), rgb15(31, 31, 31)) << "factor 31 saturates";

  // Mask set: every stored word gets bit 15. Mask check: such words stay.
  send({0xE6000001u});
  raw_sprite(0, 102, 3, 1, 0, 0);
  EXPECT_EQ(vram(1, 102), 0x8000);
  EXPECT_EQ(vram(2, 102), 0xFFFF);
  send({0xE6000002u});
  set_vram(5, 102, 0x8123);
  set_vram(6, 102, 0x0123);
  raw_sprite(5, 102, 2, 1, 2, 0);
  EXPECT_EQ(vram(5, 102), 0x8123);
  EXPECT_EQ(vram(6, 102), rgb15(16, 20, 31));
}

TEST_F(RasterTexel, EveryBlendModeOnKnownColours) {
  const uint16_t back = rgb15(20, 10, 4), front = rgb15(8, 16, 31);
  const uint16_t expected[4] = {rgb15(14, 13, 17), rgb15(28, 26, 31), rgb15(12, 0, 0), rgb15(22, 14, 11)};
  set_vram(512, 0, front | 0x8000);  // a texel that blends
  set_vram(513, 0, front);           // a texel that does not
  for (int mode = 0; mode < 4; ++mode) {
    const int y = 100 + mode;
    for (int x = 0; x < 4; ++x) set_vram(x, y, back);
    send({draw_mode(8, 0, mode, 2)});
    // Flat semi-transparent dot, then a semi-transparent raw sprite of both texels.
    send({0x6A000000u | 0xF88040u, xy(0, y)});
    raw_sprite(1, y, 2, 1, 0, 0, 0, true);
    EXPECT_EQ(vram(0, y), expected[mode]) << "flat, mode " << mode;
    EXPECT_EQ(vram(1, y), expected[mode]) << "texel with bit 15, mode " << mode;
    EXPECT_EQ(vram(2, y), front) << "texel without bit 15 is opaque, mode " << mode;
  }
  // The blended word keeps bit 15 only through mask set.
  send({draw_mode(8, 0, 1, 2), 0xE6000001u});
  set_vram(0, 110, back);
  send({0x6A000000u | 0xF88040u, xy(0, 110)});
  EXPECT_EQ(vram(0, 110), expected[1] | 0x8000);
}

TEST_F(RasterTexel, BilinearFetch) {
  const int page = (int)tpage(8, 0, 0, 2);
  sw_uv_limits_set(0, 0, 255, 255);
  set_vram(512 + 4, 3, rgb15(0, 0, 0) | 0x8000);
  set_vram(512 + 5, 3, rgb15(31, 10, 3));
  set_vram(512 + 6, 3, rgb15(1, 1, 1));
  // At a texel centre the neighbours have no weight.
  EXPECT_EQ(texel_fetch_bilinear(5.5f, 3.5f, page, 0, 0), rgb15(31, 10, 3));
  // On the texel's left edge it is the mean with the left neighbour, whose
  // bit 15 carries half of the weight.
  EXPECT_EQ(texel_fetch_bilinear(5.0f, 3.5f, page, 0, 0), rgb15(15, 5, 1) | 0x8000);
  // Towards the right neighbour: fraction 192 gives weights 192 and 64.
  EXPECT_EQ(texel_fetch_bilinear(5.75f, 3.5f, page, 0, 0), rgb15(23, 7, 2));
  // A transparent base texel gives 0 whatever its neighbours; a transparent
  // neighbour has no weight.
  EXPECT_EQ(texel_fetch_bilinear(7.0f, 3.5f, page, 0, 0), 0);
  EXPECT_EQ(texel_fetch_bilinear(6.75f, 3.5f, page, 0, 0), rgb15(1, 1, 1));
  // Without a window the neighbour is clamped to the limits.
  g_uv_lim[0] = 5;
  EXPECT_EQ(texel_fetch_bilinear(5.0f, 3.5f, page, 0, 0), rgb15(31, 10, 3));
  g_uv_lim[0] = 0;
}

TEST_F(RasterTexel, DrawingOverItsOwnTextureReadsWhatItDrew) {
  // A sprite one column right of its texels: each pixel reads the texel the
  // previous pixel has just written, so the first texel smears along the row.
  const uint16_t first = rgb15(31, 0, 0), rest = rgb15(0, 0, 31);
  for (int filter = 0; filter < 2; ++filter) {
    set_vram(512, 0, first);
    for (int u = 1; u < 16; ++u) set_vram(512 + u, 0, rest);
    sw_set_texture_filter(filter);
    send({draw_mode(8, 0, 0, 2)});
    raw_sprite(513, 0, 8, 1, 0, 0);
    // Filtered, the first sample takes 1024/65536 of the sprite's last column.
    const uint16_t expected = filter ? rgb15(30, 0, 0) : first;
    for (int x = 513; x < 521; ++x) EXPECT_EQ(vram(x, 0), expected) << "filter " << filter << ", x " << x;
  }
  sw_set_texture_filter(0);
}

// A run of pixels may fetch its texels ahead only when it writes neither the
// page's columns on a page row nor the palette's columns on the palette row.
TEST_F(RasterTexel, RunsReadApartUnlessTheyWriteTheirPageOrPalette) {
  RasterTarget vram_target;
  sw_target_vram(&vram_target);
  const struct {
    const char* name;
    int depth, clut_x;
    int y, x0, x1;
    bool apart;
  } cases[] = {
      {"4-bit palette row, its 16 columns", SW_TEX_4BIT, 100, 300, 110, 120, false},
      {"4-bit palette row, past its columns", SW_TEX_4BIT, 100, 300, 116, 200, true},
      {"4-bit palette row, ending at its first column", SW_TEX_4BIT, 100, 300, 90, 101, false},
      {"8-bit palette row, 256 columns", SW_TEX_8BIT, 100, 300, 300, 400, false},
      {"8-bit palette wrapping past column 1023", SW_TEX_8BIT, 1008, 300, 0, 10, false},
      {"another row", SW_TEX_8BIT, 100, 301, 100, 120, true},
      {"15-bit pages have no palette", SW_TEX_DIRECT, 100, 300, 100, 120, true},
      {"the page itself", SW_TEX_4BIT, 100, 10, 0, 8, false},
  };
  for (const auto& c : cases) {
    SwTexture tex{};
    tex.depth = c.depth;
    tex.page_x = 0;
    tex.page_y = 0;
    tex.clut_x = c.clut_x;
    tex.clut_y = 300;
    EXPECT_EQ(sw_texture_reads_apart(&tex, &vram_target, c.y, c.x0, c.x1), c.apart) << c.name;
  }
}

TEST_F(RasterTexel, FilterLimitsOfTriangles) {
  const int xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16}, vs[3] = {0, 0, 0};
  const int us[3] = {0, 15, 0}, mirrored[3] = {15, 0, 15};
  sw_tri_uv_limits(xs, ys, us, vs);
  EXPECT_EQ(g_uv_lim[0], 0);
  EXPECT_EQ(g_uv_lim[2], 14);
  sw_tri_uv_limits(xs, ys, mirrored, vs);
  EXPECT_EQ(g_uv_lim[0], 1);
  EXPECT_EQ(g_uv_lim[2], 15);
  // The other winding flips the screen gradient and the area alike.
  const int xs2[3] = {0, 0, 16}, ys2[3] = {0, 16, 0}, us2[3] = {0, 0, 15};
  sw_tri_uv_limits(xs2, ys2, us2, vs);
  EXPECT_EQ(g_uv_lim[2], 14);
  // u along a diagonal: no direction, no trimming; limits crossing bit 8 open up.
  const int diag[3] = {0, 15, 15}, wide_u[3] = {250, 260, 250};
  sw_tri_uv_limits(xs, ys, diag, vs);
  EXPECT_EQ(g_uv_lim[0], 0);
  EXPECT_EQ(g_uv_lim[2], 15);
  sw_tri_uv_limits(xs, ys, wide_u, vs);
  EXPECT_EQ(g_uv_lim[0], 0);
  EXPECT_EQ(g_uv_lim[2], 255);
}

TEST_F(RasterTexel, FilteredSprite) {
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) set_vram(512 + u, v, (u & 1) ? rgb15(31, 0, 0) : rgb15(0, 0, 31));
  sw_set_texture_filter(1);
  send({draw_mode(8, 0, 0, 2)});
  raw_sprite(0, 100, 8, 8, 0, 0);
  // Samples sit 0.484375 into each texel: weight 252 x 252 on it, the rest on
  // the texels left and above (inside the sprite's texel rectangle).
  // Left of u 0 the neighbour wraps to 255 and is clamped to the sprite's
  // last column (red, weight 1024 of 65536).
  EXPECT_EQ(vram(0, 100), rgb15(0, 0, 30));
  EXPECT_EQ(vram(1, 101), rgb15(30, 0, 0));
  EXPECT_EQ(vram(2, 101), rgb15(0, 0, 30));
  EXPECT_EQ(g_uv_lim[2], 7);
  sw_set_texture_filter(0);
}

}  // namespace
