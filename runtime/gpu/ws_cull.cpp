#include "runtime/gpu/ws_cull.h"

// 4:3 only: the margin is 0, no site list is filled, and the screen-size
// immediates keep their defaults.

extern "C" {
int32_t g_ws_interp_hooks_live = 0;
}

namespace {

const uint32_t kWidthImms[] = {320, 321};
const uint32_t kHeightImms[] = {224, 241};

bool in_list(const uint32_t* list, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) {
    if (list[i] == v) return true;
  }
  return false;
}

bool is_slti_or_sltiu(uint32_t w) { return w >= 0x28000000u && w <= 0x2FFFFFFFu; }

bool is_width_test(uint32_t w) { return is_slti_or_sltiu(w) && psx_ws_is_cull_w_imm(w & 0xFFFFu); }

}  // namespace

extern "C" int32_t psx_ws_x_margin(void) { return 0; }
extern "C" int32_t psx_ws_activation_margin(void) { return 0; }

extern "C" int psx_ws_is_cull_bias_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_cull_slti_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_cull_range_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_cull_depth_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
extern "C" int psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
extern "C" int psx_ws_auto_cull_on(void) { return 0; }

extern "C" int psx_ws_is_cull_w_imm(uint32_t value) {
  return in_list(kWidthImms, 2, value) ? 1 : 0;
}

extern "C" int psx_ws_cull_slti(int32_t value, uint32_t imm) {
  return value < static_cast<int32_t>(imm) ? 1 : 0;
}

extern "C" int psx_ws_cull_slti_lower(int32_t value, uint32_t word) {
  return value < static_cast<int16_t>(word & 0xFFFFu) ? 1 : 0;
}

extern "C" int psx_ws_cull_sltiu(uint32_t value, uint32_t imm) {
  uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFFu)));
  return v < imm ? 1 : 0;
}

extern "C" int psx_ws_cull_bltz(int32_t value) { return value < 0 ? 1 : 0; }

extern "C" int psx_ws_cull_vxrange(uint32_t value, uint32_t word) {
  uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFFu)));
  return (value & 0xFFFFu) < simm ? 1 : 0;
}

extern "C" int32_t psx_ws_depth_bound(int32_t value) { return value; }
extern "C" uint32_t psx_ws_plane_nx(uint32_t value) { return value; }
extern "C" uint32_t psx_ws_xclip_bound(uint32_t value) { return value; }
extern "C" uint32_t psx_ws_player_x_bound(uint32_t value) { return value; }
extern "C" uint32_t psx_ws_cull_keep_result(uint32_t game, uint32_t) { return game; }
extern "C" uint32_t psx_ws_angle_widen(uint32_t angle) { return angle; }

extern "C" int psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
extern "C" int psx_ws_angle_site(uint32_t, uint32_t, uint32_t*) { return 0; }
extern "C" int psx_ws_aspect_cone_site(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t*) {
  return 0;
}

extern "C" int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
  if (!words || count <= 0) return 0;
  bool width = false, height = false;
  for (int i = 0; i < count; ++i) {
    uint32_t w = words[i];
    if (!is_slti_or_sltiu(w)) continue;
    uint32_t imm = w & 0xFFFFu;
    if (psx_ws_is_cull_w_imm(imm)) {
      width = true;
    } else if (in_list(kHeightImms, 2, imm)) {
      height = true;
    }
    if (width && height) return 1;
  }
  return 0;
}

extern "C" int psx_ws_cull_bltz_at(const uint32_t* words, int count, int n) {
  if (!words || n < 0 || n >= count) return 0;
  uint32_t b = words[n];
  if ((b & 0xFC1F0000u) != 0x04000000u) return 0;
  if (n + 1 < count && is_width_test(words[n + 1])) return 1;
  if (n > 0) {
    uint32_t addu = words[n - 1];
    uint32_t rs = (b >> 21) & 31;
    if ((addu & 0xFC00003Fu) == 0x21u && ((addu >> 11) & 31) == rs) {
      for (int i = n + 1; i <= n + 4 && i < count; ++i) {
        uint32_t w = words[i];
        if ((w & 0xFC00003Fu) == 0x23u && (w >> 16) == (addu >> 16)) {
          if ((i + 1 < count && is_width_test(words[i + 1])) ||
              (i + 2 < count && is_width_test(words[i + 2]))) {
            return 1;
          }
        }
      }
    }
  }
  return 0;
}

// No site list is kept yet: the configuration is taken and has no effect.
extern "C" {
void gpu_ws_set_signed_x_bound_sites(const uint32_t*, const uint32_t*, int) {}
void gpu_ws_set_cull_guard_pixels(int) {}
void gpu_ws_set_activation_guard_pixels(int) {}
void gpu_ws_set_explicit_cull_sites(const uint32_t*, int, const uint32_t*, int, const uint32_t*, int) {}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t*, int) {}
void gpu_ws_set_negsub_cull_sites(const uint32_t*, int) {}
void gpu_ws_set_vxrange_cull_sites(const uint32_t*, int) {}
void gpu_ws_set_depth_cull_sites(const uint32_t*, int) {}
void gpu_ws_set_plane_nx_sites(const uint32_t*, int) {}
void gpu_ws_set_xclip_load_sites(const uint32_t*, int) {}
void gpu_ws_set_cull_keep_sites(const uint32_t*, const uint32_t*, const int32_t*, int) {}
void gpu_ws_set_angle_sites(const uint32_t*, const uint32_t*, int) {}
void gpu_ws_set_aspect_cone(const uint32_t*, const uint32_t*, const int32_t*, const int32_t*, const int32_t*,
                            const int32_t*, const int32_t*, const uint8_t*, int, uint32_t, int32_t, int32_t,
                            int32_t, const uint32_t*, const int32_t*, const uint32_t*) {}
void gpu_ws_set_auto_hooks(int, int) {}
void gpu_ws_set_cull_imms(const uint32_t*, int, const uint32_t*, int) {}
}  // extern "C"
