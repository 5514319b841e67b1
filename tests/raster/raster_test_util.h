// Helpers of the rasterizer tests: GP0 words for vertices and texture
// coordinates, coverage maps of VRAM regions, VRAM views and a small PNG
// writer for reviewing larger scenes by eye.
#ifndef PSX_TESTS_RASTER_TEST_UTIL_H
#define PSX_TESTS_RASTER_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu_test_util.h"
#include "runtime/gpu/sw_raster.h"

namespace raster_test {

// Vertex word: x in bits 0-10, y in bits 16-26.
inline uint32_t xy(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }
// Texture-coordinate word with a palette or page attribute in the high half.
inline uint32_t uv(int u, int v, uint32_t hi = 0) {
  return hi << 16 | ((uint32_t)v & 0xFF) << 8 | ((uint32_t)u & 0xFF);
}
// Palette attribute of a texture-coordinate word.
inline uint32_t clut(int x, int y) { return (uint32_t)(y & 0x1FF) << 6 | (uint32_t)((x / 16) & 0x3F); }
// Texture page attribute: page x (64-pixel units), page y (0/1), blend mode, depth.
inline uint32_t tpage(int px, int py, int mode, int depth) {
  return (uint32_t)(px & 15) | (uint32_t)(py & 1) << 4 | (uint32_t)(mode & 3) << 5 | (uint32_t)(depth & 3) << 7;
}
// Size word of a variable rectangle.
inline uint32_t wh(int w, int h) { return (uint32_t)h << 16 | (uint32_t)w; }
inline uint16_t rgb15(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }

// Rows of '#' (non-zero word) and '.' (zero) for a VRAM region, joined by '|'.
std::string coverage(int x, int y, int w, int h);
// Rows of '#' and '.' for any word array of the given row stride.
std::string coverage_of(const uint16_t* words, int stride, int x, int y, int w, int h);
// Number of non-zero words in a VRAM region.
int count_set(int x, int y, int w, int h);

// The GP0 words that open the whole VRAM for drawing with no offset.
void open_drawing_area();

// Writes a region of 15-bit words as an RGB PNG (for review by eye).
bool write_png(const std::string& path, const uint16_t* words, int stride, int x, int y, int w, int h);
// When PSX_RASTER_PNG_DIR is set, writes the VRAM region there as <name>.png.
void dump_png_if_asked(const std::string& name, int x, int y, int w, int h);

// The scene corpus (raster_scene.cpp): textures of every depth (pages 10,
// 12 and 14 with palettes on rows 480 and 481), then a 320 x 240 frame at
// (0, 0) with every kind of primitive, blending mode and the mask bits.
void scene_upload_textures();
void scene_draw();

// The native-wide scene (ws_scene.cpp): a 320 x 240 display at (0, 0) in
// native-wide 16:9 (offset 53) with full-2D gameplay, HUD corners and
// backdrop stretch on, then as GP0 words a fill of the display buffer, a
// backdrop quad (x 10..300, rows 20..120), a polygon band past both 4:3
// edges (x -40..360, rows 140..150), a full-screen fade (mode 0, black) and
// two side HUD boxes (16 x 16 at x 8 and 296, row 200). ws_scene_setup
// leaves the widescreen state for ws_scene_draw; ws_scene_reset restores it.
void ws_scene_setup();
void ws_scene_draw();
void ws_scene_reset();
// The current renderer's wide surface of base 0 as 15-bit words
// (width x 512 target pixels); empty without one.
std::vector<uint16_t> ws_surface_image(int* width);

// VRAM and, at scales 2 to 4, the hi-res copy filled with noise from seed (a
// tenth of VRAM's words 0, marked words among the rest), each beside a
// reference copy a test draws into pixel by pixel; the drawing area is
// (3, 2)-(1018, 505). Call reset after the scale is set.
struct ReferenceTargets {
  RasterTarget vram{}, hr{};      // the renderer's (hr only with a hi-res copy)
  RasterTarget vram_t{}, hr_t{};  // the same over the reference copies
  std::vector<uint16_t> vram_ref, hr_ref;
  bool has_hr = false;

  void reset(uint32_t seed);
  // A texture read from the reference VRAM.
  SwTexture texture(int tpage, int clut_x, int clut_y) const;
  bool vram_same() const;
  // The hi-res rows [y0, y1) (clamped), or all of them.
  bool hr_same(int y0 = 0, int y1 = 1 << 30) const;
};

// A fresh GPU with the whole VRAM open for drawing.
class RasterTest : public gpu_test::GpuTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace raster_test

#endif
