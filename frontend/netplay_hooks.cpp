#include "frontend/netplay_hooks.h"

#include "frontend/frontend_hooks.h"
#include "frontend/host_config.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/state/netplay.h"

std::string expected_serial_for_disc(const std::filesystem::path& disc, const std::string& fallback_serial) {
  if (g_disc_serials.empty()) return fallback_serial;
  const auto it = g_disc_serials.find(host_disc_stem_key(disc.string()));
  return it == g_disc_serials.end() ? std::string() : it->second;
}

PSXBrenmarkV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& disc) {
  PSXBrenmarkV4::NetplayDiscExpect expect = g_netplay_disc_expect;
  if (!g_disc_netplay_fps.empty()) {
    const auto it = g_disc_netplay_fps.find(host_disc_stem_key(disc.string()));
    if (it != g_disc_netplay_fps.end()) expect.required_disc_fp = it->second;
  }
  return expect;
}

void apply_netplay_local_viewport_aspect(int netplay_enabled) {
  if (!netplay_enabled || g_netplay_local_viewport != 1 || g_netplay_local_viewport_aspect == 0) {
    gpu_ws_set_netplay_local_viewport(0, 0);
    return;
  }
  gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
  switch (g_netplay_local_viewport_aspect) {
    case 1:
      psx_mod_set_fixed_display_aspect(16, 9);
      break;
    case 2:
      psx_mod_set_fixed_display_aspect(21, 9);
      break;
    case 3:
      psx_mod_set_fixed_display_aspect(16, 9);
      psx_mod_set_adaptive_display_aspect(21, 9);
      break;
    default:
      break;
  }
}

extern "C" {

int netplay_local_viewport_slot(void) {
  if (g_netplay_local_viewport != 1 || !psx_netplay_active() || !gpu_last_frame_vertical_split_screen()) return -1;
  return psx_netplay_local_slot() == 1 ? 1 : 0;
}

int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows) {
  const int slot = netplay_local_viewport_slot();
  return slot < 0 ? 0 : netplay_crop_rows_to_half(pixels, width, rows, slot);
}

int netplay_crop_rows_to_half(uint32_t* pixels, int* width, int rows, int slot) {
  if (!pixels || !width || rows <= 0 || *width <= 1) return 0;
  const int w = *width;
  const int half = w / 2;
  const int first = slot == 0 ? 0 : w - half;
  for (int y = 0; y < rows; ++y) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * w + first;
    uint32_t* dst = pixels + static_cast<size_t>(y) * half;
    for (int x = 0; x < half; ++x) dst[x] = src[x];
  }
  *width = half;
  return 1;
}

}  // extern "C"
