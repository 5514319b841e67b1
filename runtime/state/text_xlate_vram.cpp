// Text translation's VRAM images: an upload whose rectangle holds a
// patch's source pixels gets the patch's replacement written over them.
#include <cstdint>
#include <mutex>

#include "runtime/gpu/renderer.h"
#include "runtime/state/text_xlate_internal.h"

namespace PSXBrenmark::Xlate {

// Compares a patch's source pixels with VRAM as it stands and writes the replacement on a full
// match, so the upload must already have landed. force skips the rectangle test, not the pixel
// match. The caller holds g_mtx.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
  int written = 0;
  for (VramPatch& p : g_vram_patches) {
    if (!force) {
      // Summed in 64 bits against overflow; shared edges count as inside: x 10, w 4 fits an upload
      // at 8, w 6 (14 <= 14).
      const bool inside = p.x >= x && p.y >= y && int64_t(p.x) + p.w <= int64_t(x) + w &&
                          int64_t(p.y) + p.h <= int64_t(y) + h;
      if (!inside) continue;
    }
    bool same = true;
    for (int r = 0; r < p.h && same; ++r) {
      const uint16_t* want = &p.src[size_t(r) * size_t(p.w)];
      for (int c = 0; c < p.w; ++c) {
        if (gr_vram_read(p.x + c, p.y + r) != want[c]) {
          same = false;
          break;
        }
      }
    }
    if (!same) continue;
    // A later patch in the list compares against these new pixels.
    for (int r = 0; r < p.h; ++r) {
      const uint16_t* put = &p.dst[size_t(r) * size_t(p.w)];
      for (int c = 0; c < p.w; ++c) gr_vram_write(p.x + c, p.y + r, put[c]);
    }
    ++p.applied;
    ++written;
  }
  return written;
}

}  // namespace PSXBrenmark::Xlate

using namespace PSXBrenmark::Xlate;

extern "C" int text_xlate_vram_upload(int x, int y, int w, int h) {
  // Tested before locking, so uploads with no patches never wait on g_mtx.
  if (g_vram_patch_n.load(kRelaxed) <= 0 || !apply_armed()) return 0;
  std::lock_guard<std::mutex> lock(g_mtx);
  return vram_patches_apply_locked(x, y, w, h, false);
}
