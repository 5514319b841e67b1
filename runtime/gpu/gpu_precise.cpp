// Precise and perspective-correct triangle preparation. The precise positions
// come from the PGXP shadow of the guest words the vertices were read from;
// the depth weights from the same shadow's depth.
#include "runtime/gpu/gpu_precise.h"

#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"

// Guest address of command-buffer word i, or -1 when the packet's source is
// unknown.
static int64_t word_address(int i) {
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  return src == -1 ? -1 : (int64_t)(uint32_t)src + 4 * i;
}

extern "C" void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]) {
  gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
  if (!gte_geometry_correction_enabled()) {
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    return;
  }
  const int idx[3] = {i0, i1, i2};
  int32_t px16[3], py16[3];
  int precise = 0;
  for (int k = 0; k < 3; ++k) {
    const uint32_t word = g_gpu.gp0_cmd_buf[idx[k]];
    const int32_t px = gpu_sext11(word), py = gpu_sext11(word >> 16);
    const int64_t addr = word_address(idx[k]);
    int32_t ox = 0, oy = 0;
    uint16_t oz = 0;
    if (pgxp_get_precise_vertex(addr < 0 ? 0xFFFFFFFFu : (uint32_t)addr, word, px, py, &ox, &oy, &oz) != 0) precise = 1;
    // The precise position moves by the displacement the executor applied.
    px16[k] = ox + (int32_t)((uint32_t)(xs[k] - px) << 16);
    py16[k] = oy + (int32_t)((uint32_t)(ys[k] - py) << 16);
  }
  if (!precise) {
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    return;
  }
  gr_set_precise_triangle(1, px16[0], py16[0], px16[1], py16[1], px16[2], py16[2]);
}

extern "C" void prepare_texture_triangle(int i0, int i1, int i2) {
  gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
  ++s_texcorr.attempts;
  if (!gpu_texture_correction_enabled()) {
    ++s_texcorr.no_correction;
    return;
  }
  if (g_gpu.gp0_cmd_source_addr == -1) {
    ++s_texcorr.no_source;
    return;
  }
  const int idx[3] = {i0, i1, i2};
  float r[3];
  for (int k = 0; k < 3; ++k) {
    const uint32_t addr = (uint32_t)word_address(idx[k]) & 0x1FFFFCu;
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    if (!gte_precision_load_word(addr, g_gpu.gp0_cmd_buf[idx[k]], &x, &y, &z) || z == 0) {
      ++s_texcorr.no_depth;
      return;
    }
    r[k] = 1.0f / (float)z;
  }
  float m = r[0];
  if (r[1] > m) m = r[1];
  if (r[2] > m) m = r[2];
  ++s_texcorr.armed;
  gr_set_perspective_triangle(1, r[0] / m, r[1] / m, r[2] / m);
}
