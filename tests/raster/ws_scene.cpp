/*
 * Builds one fixed frame for the native-wide tests and reads the wide surface back as 15-bit
 * pixels. Setup selects a 320 x 240 display and 16:9 output, then the draw sends its GP0
 * primitives in back-to-front order. The image must be read before the reset, which configures the
 * wide surface to zero size.
 */
#include "raster_test_util.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "support/ws_support.h"

namespace raster_test {

using gpu_test::send;

void ws_scene_setup() {
  ws_test::reset_widescreen();
  gpu_write_gp1(0x03000000u);                               // display on
  gpu_write_gp1(0x05000000u);                               // at (0, 0)
  gpu_write_gp1(0x06000000u | 0xC00u << 12 | 0x200u);      // standard range
  gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);  // 240 lines
  gpu_write_gp1(0x08000001u);                               // 320 wide
  gpu_ws_set_full_2d(1);
  gpu_ws_set_nw_hud_corners(1);
  gpu_ws_set_nw_backdrop(1);
  gpu_ws_configure(16, 9, 0, 0, 2);
}

void ws_scene_draw() {
  send({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u});
  send({0x02800000u, xy(0, 0), wh(320, 240)});  // fill: blue 16
  send({0x2800C000u, xy(10, 20), xy(300, 20), xy(10, 120), xy(300, 120)});   // backdrop: green 24
  send({0x280000F0u, xy(-40, 140), xy(360, 140), xy(-40, 150), xy(360, 150)});  // band: red 30
  // Halves everything drawn so far: blue 16 reads 8, green 24 reads 12, red 30 reads 15. The HUD
  // boxes come later and stay at 31.
  send({0xE1000000u | tpage(0, 0, 0, 0), 0x62000000u, xy(0, 0), wh(320, 240)});  // fade: average with black
  send({0x60F8F8F8u, xy(8, 200), wh(16, 16), 0x60F8F8F8u, xy(296, 200), wh(16, 16)});  // HUD: white 31
}

void ws_scene_reset() {
  ws_test::reset_widescreen();
  gr_wide_configure(0, 0);
}

std::vector<uint16_t> ws_surface_image(int* width) {
  static std::vector<uint32_t> argb(1 << 22);
  int w = 0, h = 0;
  const int n = gr_wide_dump_full(argb.data(), (int)argb.size(), &w, &h, 0);
  *width = w;
  // A dump count of zero or less gives an empty image.
  std::vector<uint16_t> out((size_t)(n > 0 ? n : 0));
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t p = argb[i];
    // Keeps each channel's top five bits, red lowest as in VRAM: 0x00F80000 becomes 0x001F.
    out[i] = (uint16_t)(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10);
  }
  return out;
}

}  // namespace raster_test
