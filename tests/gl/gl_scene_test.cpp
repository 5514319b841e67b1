// The OpenGL renderer against its software twin: the rasterizer's scene
// corpus without a pipeline (byte for byte), and scenes of single features
// at scales 1 (dual-raster, the twin's CPU copy), 2 and 4 (the software
// renderer's hi-res copy at that scale).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gl_test_util.h"
#include "raster/raster_test_util.h"
#include "platform/hash.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/sw_renderer.h"

using namespace gl_test;
using namespace gpu_test;
using namespace raster_test;

namespace {

// ---- Without a pipeline GL_BACKEND is the software renderer ----

class GlNoPipeline : public GlTest {
 protected:
  bool starts_pipeline() const override { return false; }
};

TEST_F(GlNoPipeline, SceneCorpusEqualsSoftwareByteForByte) {
  open_drawing_area();
  scene_upload_textures();
  scene_draw();
  EXPECT_EQ(crc32_compute(gpu_get_vram(), 1024 * 512 * 2), 0xB72CF317u);
  EXPECT_EQ(gl_renderer_pipeline_ready(), 0);
}

TEST_F(GlNoPipeline, FilteredSceneCorpusEqualsSoftwareByteForByte) {
  gr_set_texture_filter(1);
  open_drawing_area();
  scene_upload_textures();
  scene_draw();
  EXPECT_EQ(crc32_compute(gpu_get_vram(), 1024 * 512 * 2), 0x9C1025D4u);
}

// ---- Scenes of single features ----

void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
  send({0xA0000000u, xy(x, y), wh(w, h)});
  for (size_t i = 0; i < px.size(); i += 2)
    gpu_write_gp0((uint32_t)px[i] | (i + 1 < px.size() ? (uint32_t)px[i + 1] << 16 : 0));
}

// A background of fills the blending scenes draw over.
void stripes() {
  for (int i = 0; i < 8; ++i) send({0x02000000u | (uint32_t)(i * 0x1F0820 + 0x081018), xy(0, i * 32), wh(320, 32)});
}

void scene_fills() {
  stripes();
  send({0x02F80408u, xy(1020, 508), wh(8, 8)});    // wraps into four segments
  send({0x0230C050u, xy(1000, 100), wh(48, 20)});  // wraps right
  send({0x0210F0F0u, xy(200, 500), wh(40, 30)});   // wraps down
  send({0x020000F8u, xy(16, 16), wh(1, 1)});       // width rounds up to 16
}

void scene_transfers() {
  std::vector<uint16_t> px(40 * 12);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (uint16_t)(i * 2654435761u >> 16);
  upload(1000, 20, 40, 12, px);  // wraps right
  upload(100, 506, 40, 12, px);  // wraps down
  upload(300, 300, 40, 12, px);
}

void scene_copies() {
  stripes();
  std::vector<uint16_t> px(32 * 8);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (uint16_t)(rgb15((int)i & 31, (int)(i >> 3) & 31, 9) | (i & 1 ? 0x8000 : 0));
  upload(400, 0, 32, 8, px);
  send({0x80000000u, xy(400, 0), xy(20, 20), wh(32, 8)});  // bit-15 pixels, set-mask off
  send({0xE6000001u, 0x80000000u, xy(400, 0), xy(20, 40), wh(32, 8)});
  send({0xE6000002u, 0x80000000u, xy(400, 0), xy(20, 40), wh(32, 8)});  // check: only bit-15-free pixels change
  send({0xE6000000u, 0x80000000u, xy(10, 10), xy(100, 200), wh(64, 32)});
}

void scene_rects() {
  stripes();
  scene_upload_textures();
  send({0x60123456u, xy(10, 10), wh(30, 20), 0x68FFFFFFu, xy(50, 10), 0x7000FF00u, xy(60, 10),
        0x78FF0000u, xy(80, 10)});
  // Raw sprites of every depth, fixed and variable sizes.
  send({0xE1000000u | tpage(10, 0, 0, 0), 0x65000000u, xy(10, 40), uv(0, 0, clut(640, 480)), wh(64, 64)});
  send({0xE1000000u | tpage(12, 0, 0, 1), 0x65000000u, xy(80, 40), uv(0, 0, clut(640, 481)), wh(64, 64)});
  send({0xE1000000u | tpage(14, 0, 0, 2), 0x65000000u, xy(150, 40), uv(0, 0), wh(64, 64)});
  send({0x7D000000u, xy(220, 40), uv(8, 8), 0x75000000u, xy(240, 40), uv(30, 30), 0x6D000000u, xy(250, 40), uv(3, 3)});
  // Mirrored sprites (quads laid out as rectangles) sample one texel further:
  // u from 10 down to 0 over 10 pixels reads texels 10 down to 1.
  send({0x2D000000u, xy(10, 110), uv(64, 0), xy(74, 110), uv(0, 0, tpage(14, 0, 0, 2)), xy(10, 174), uv(64, 64),
        xy(74, 174), uv(0, 64)});
  send({0x2D000000u, xy(80, 110), uv(0, 64), xy(144, 110), uv(64, 64, tpage(14, 0, 0, 2)), xy(80, 174), uv(0, 0),
        xy(144, 174), uv(64, 0)});
  send({0x2D000000u, xy(150, 110), uv(10, 0), xy(160, 110), uv(0, 0, tpage(14, 0, 0, 2)), xy(150, 120), uv(10, 10),
        xy(160, 120), uv(0, 10)});
  // Stretched twice.
  send({0x2D000000u, xy(170, 110), uv(0, 0), xy(234, 110), uv(32, 0, tpage(14, 0, 0, 2)), xy(170, 174), uv(0, 32),
        xy(234, 174), uv(32, 32)});
}

void scene_blending() {
  stripes();
  scene_upload_textures();
  for (int mode = 0; mode < 4; ++mode) {
    send({0xE1000000u | tpage(14, 0, mode, 2)});
    send({0x62000000u | 0x00C08040u, xy(10 + 70 * mode, 10), wh(60, 40)});
    send({0x67000000u, xy(10 + 70 * mode, 60), uv(0, 0), wh(64, 64)});  // STP texels blend, the others do not
    send({0x63000000u | 0x808080u, xy(10 + 70 * mode, 130), uv(16, 16, clut(640, 480)), wh(40, 40)});
  }
}

void scene_mask() {
  stripes();
  scene_upload_textures();
  send({0xE6000001u, 0x60F8F8F8u, xy(20, 20), wh(60, 40), 0xE6000002u});
  send({0x600000F8u, xy(0, 0), wh(120, 80)});                                  // only unmasked pixels
  send({0xE1000000u | tpage(10, 0, 0, 0), 0x65000000u, xy(40, 30), uv(0, 0, clut(640, 480)), wh(64, 64)});
  send({0xE6000003u, 0x6200F800u, xy(100, 100), wh(40, 40), 0xE6000002u});
  send({0x620000F8u, xy(90, 90), wh(60, 60), 0xE6000000u});
}

void scene_windows() {
  scene_upload_textures();
  send({0xE1000000u | tpage(14, 0, 0, 2)});
  send({0xE2000000u | 6u | 6u << 5 | 1u << 10 | 2u << 15});
  send({0x65000000u, xy(10, 10), uv(0, 0), wh(64, 64)});
  send({0xE2000000u | 3u | 2u << 10, 0x65000000u, xy(80, 10), uv(0, 0), wh(64, 64)});
  send({0xE2000000u | 3u | 3u << 5 | 1u << 10 | 1u << 15});
  send({0x25000000u, xy(150, 10), uv(0, 0, clut(640, 480)), xy(250, 20), uv(63, 0, tpage(10, 0, 0, 0)), xy(160, 90),
        uv(0, 63)});
  send({0xE2000000u});
  // A stretch by a ratio that is not whole samples a texel later near the
  // texel boundaries.
  send({0x2D000000u, xy(10, 100), uv(63, 0), xy(74, 100), uv(0, 0, tpage(14, 0, 0, 2)), xy(10, 164), uv(63, 63),
        xy(74, 164), uv(0, 63)});
}

void scene_cluts() {
  scene_upload_textures();
  send({0x25000000u, xy(10, 10), uv(0, 0, clut(640, 480)), xy(90, 20), uv(63, 0, tpage(10, 0, 0, 0)), xy(20, 90),
        uv(0, 63)});
  send({0x25000000u, xy(100, 10), uv(0, 0, clut(640, 481)), xy(180, 20), uv(63, 0, tpage(12, 0, 0, 1)), xy(110, 90),
        uv(0, 63)});
  send({0x25000000u, xy(190, 10), uv(0, 0), xy(270, 20), uv(63, 0, tpage(14, 0, 0, 2)), xy(200, 90), uv(0, 63)});
  send({0x2D000000u, xy(10, 100), uv(0, 0, clut(640, 480)), xy(90, 110), uv(63, 0, tpage(10, 0, 0, 0)),
        xy(20, 180), uv(0, 63), xy(100, 190), uv(63, 63)});
}

void scene_flat_triangles() {
  for (int i = 0; i < 16; ++i) {
    const int x = 20 * (i % 8), y = 60 * (i / 8);
    send({0x20000000u | (uint32_t)(i * 0x0F0B07 + 0x102030), xy(x, y), xy(x + 17 + i, y + 3 * i),
          xy(x + i, y + 50 - i)});
  }
}

void scene_gouraud() {
  send({0x30FF0000u, xy(10, 10), 0x0000FF00u, xy(200, 30), 0x000000FFu, xy(40, 200)});
  send({0x38102030u, xy(210, 10), 0x00F0E0D0u, xy(300, 10), 0x00808080u, xy(210, 100), 0x00000000u, xy(300, 100)});
}

void scene_modulated() {
  scene_upload_textures();
  send({0xE1000000u | tpage(14, 0, 0, 2)});
  send({0x644080C0u, xy(10, 10), uv(0, 0), wh(64, 64)});
  send({0x3C2060FFu, xy(100, 10), uv(0, 0, clut(640, 481)), 0x00FF6020u, xy(180, 20), uv(63, 0, tpage(12, 0, 0, 1)),
        0x0080FF80u, xy(95, 90), uv(0, 63), 0x00808080u, xy(170, 100), uv(63, 63)});
}

void scene_filtered() {
  gr_set_texture_filter(1);
  scene_cluts();
  send({0xE1000000u | tpage(14, 0, 0, 2), 0x65000000u, xy(150, 110), uv(0, 0), wh(64, 64)});
  send({0x2D000000u, xy(220, 110), uv(0, 0), xy(300, 110), uv(32, 0, tpage(14, 0, 0, 2)), xy(220, 190), uv(0, 32),
        xy(300, 190), uv(32, 32)});
}

void scene_corpus() {
  scene_upload_textures();
  scene_draw();
}

void scene_lines() {
  for (int i = 0; i < 8; ++i)
    send({0x40000000u | (uint32_t)(0xF8F8F8 - i * 0x101010), xy(5 + 5 * i, 10), xy(100, 15 + 9 * i)});
  send({0x50FF0000u, xy(10, 120), 0x0000FFFFu, xy(200, 100)});
  send({0x4800F8F8u, xy(5, 150), xy(60, 160), xy(30, 200), xy(5, 150), 0x55555555u});
}

// Magnified 4-bit texels in stripes of the two palette halves, so that
// every texel boundary is an edge of the reference: a boundary one pixel
// off is within tolerance, a whole texel off is not. Rows v 0..31 are
// striped by u, rows 32..63 by v. Triangles whose coordinates fall to the
// right or downwards (mirrored), as a turning mesh has them, and one that
// runs the usual way.
void scene_magnified() {
  auto stripe = [](int k) { return (k & 1) ? 1 + (k * 3) % 7 : 8 + (k * 5) % 7; };
  std::vector<uint16_t> page(16 * 64);
  for (int v = 0; v < 64; ++v)
    for (int u = 0; u < 64; ++u) page[v * 16 + u / 4] |= (uint16_t)(stripe(v < 32 ? u : v) << (4 * (u & 3)));
  upload(704, 0, 16, 64, page);
  std::vector<uint16_t> pal(16);
  for (int i = 0; i < 16; ++i) pal[i] = rgb15(2 * i, 31 - 2 * i, (i * 5) & 31);
  upload(640, 482, 16, 1, pal);
  const uint32_t p = clut(640, 482), t = tpage(11, 0, 0, 0);
  send({0xE1000000u | t});
  // u falls to the right and holds down a column: a pixel takes the texel
  // its own position reaches, not the next one up.
  send({0x25000000u, xy(161, 73), uv(15, 12, p), xy(150, 74), uv(18, 12, t), xy(161, 62), uv(15, 17)});
  send({0x25000000u, xy(84, 10), uv(22, 2, p), xy(20, 14), uv(30, 3, t), xy(84, 60), uv(22, 9)});
  // v falls downwards and holds along a row.
  send({0x25000000u, xy(100, 70), uv(20, 52, p), xy(140, 70), uv(25, 52, t), xy(104, 10), uv(21, 60)});
  // Both the usual way.
  send({0x25000000u, xy(20, 80), uv(34, 33, p), xy(70, 85), uv(40, 34, t), xy(25, 130), uv(35, 40)});
}

struct Scene {
  const char* name;
  void (*draw)();
  int steps;     // -1: equal everywhere
  bool stp_bit;  // textured with STP texels: bit 15 is compared apart
};

// Fills, copies, transfers and opaque flat or raw-textured rectangles are
// exact; other primitives differ only within one pixel of a software edge,
// colours by one step (OpenGL blends and modulates 8-bit values). The
// software renderer interpolates Gouraud colours as 5-bit values truncated
// twice, which costs up to two steps. OpenGL stores a
// texel's STP bit as the mask bit, as the console does; the software
// renderer does not.
const Scene kScenes[] = {
    {"fills", scene_fills, -1, false},
    {"transfers", scene_transfers, -1, false},
    {"copies", scene_copies, -1, false},
    {"rects", scene_rects, -1, true},
    {"blending", scene_blending, 1, true},
    {"mask", scene_mask, 1, false},
    {"windows", scene_windows, 1, true},
    {"cluts", scene_cluts, 1, true},
    {"flat_triangles", scene_flat_triangles, 0, false},
    {"magnified", scene_magnified, 0, false},
    {"gouraud", scene_gouraud, 2, false},
    {"modulated", scene_modulated, 1, true},
    {"lines", scene_lines, 0, false},
    {"filtered", scene_filtered, 2, true},
    // Every primitive kind at once: Gouraud layers blended over Gouraud
    // layers add their differences.
    {"corpus", scene_corpus, 4, true},
};

struct SceneCase {
  int scene;
  int scale;
};

class GlSceneTest : public GlTest, public ::testing::WithParamInterface<SceneCase> {
 protected:
  bool starts_pipeline() const override { return false; }
};

void expect_match(const Scene& s, std::vector<uint16_t> got, std::vector<uint16_t> want, int stride, int w,
                  int h, int radius) {
  if (s.stp_bit) {
    // The software renderer's mask bits are a subset of OpenGL's.
    int lost = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      lost += (want[i] & 0x8000) && !(got[i] & 0x8000);
      got[i] &= 0x7FFF;
      want[i] &= 0x7FFF;
    }
    EXPECT_EQ(lost, 0) << s.name;
  }
  if (s.steps < 0) {
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) differ += got[(size_t)y * stride + x] != want[(size_t)y * stride + x];
    EXPECT_EQ(differ, 0) << s.name;
    return;
  }
  const ImageDiff d = compare_images(got.data(), want.data(), stride, w, h, s.steps, radius);
  EXPECT_EQ(d.over_tolerance, 0) << s.name << ": " << describe(d);
}

void dump_if_asked(const std::string& name, const uint16_t* gl, const uint16_t* sw, int stride, int w, int h) {
  if (const char* dir = std::getenv("PSX_RASTER_PNG_DIR")) {
    write_png(std::string(dir) + "/" + name + "_gl.png", gl, stride, 0, 0, w, h);
    write_png(std::string(dir) + "/" + name + "_sw.png", sw, stride, 0, 0, w, h);
    // Mask bits: white in the picture of each.
    std::vector<uint16_t> mg((size_t)w * h), ms((size_t)w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        mg[(size_t)y * w + x] = (gl[(size_t)y * stride + x] & 0x8000) ? 0x7FFF : 0;
        ms[(size_t)y * w + x] = (sw[(size_t)y * stride + x] & 0x8000) ? 0x7FFF : 0;
      }
    write_png(std::string(dir) + "/" + name + "_glmask.png", mg.data(), w, 0, 0, w, h);
    write_png(std::string(dir) + "/" + name + "_swmask.png", ms.data(), w, 0, 0, w, h);
  }
}

TEST_P(GlSceneTest, MatchesSoftware) {
  const Scene& s = kScenes[GetParam().scene];
  const int S = GetParam().scale;
  const std::string name = std::string(s.name) + "_" + std::to_string(S) + "x";
  if (S == 1) {
    // Dual-raster: the twin's CPU copy is the reference.
    start(1);
    gl_renderer_set_cpu_auth_dual(1);
    open_drawing_area();
    s.draw();
    const std::vector<uint16_t> gpu = gpu_vram_image();
    dump_if_asked(name, gpu.data(), gpu_get_vram(), 1024, 1024, 512);
    expect_match(s, gpu, std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512), 1024, 1024, 512, 1);
    return;
  }
  // The software renderer's hi-res copy at this scale.
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
  gr_set_scale(S);
  open_drawing_area();
  s.draw();
  const std::vector<uint16_t> want(g_hr, g_hr + (size_t)g_hr_w * g_hr_h);
  const int W = g_hr_w, H = g_hr_h;
  ASSERT_EQ(W, 1024 * S);
  gr_set_scale(1);
  gr_set_backend(GR_BACKEND_OPENGL);
  gpu_init();
  start(S);
  open_drawing_area();
  s.draw();
  const std::vector<uint16_t> got = hires_image(0, 0, W, H);
  dump_if_asked(name, got.data(), want.data(), W, W, H);
  expect_match(s, got, want, W, W, H, S);
}

std::vector<SceneCase> all_cases() {
  std::vector<SceneCase> v;
  for (int s = 0; s < (int)(sizeof kScenes / sizeof kScenes[0]); ++s)
    for (int scale : {1, 2, 4}) v.push_back({s, scale});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlSceneTest, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<SceneCase>& i) {
                           return std::string(kScenes[i.param.scene].name) + "_" + std::to_string(i.param.scale) + "x";
                         });

}  // namespace
