#include "runtime/state/netplay.h"

#include "runtime/devices/sio.h"

extern "C" {

int psx_netplay_active(void) { return 0; }
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
void psx_rewind_poll(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

float psx_rewind_slide(void) { return 0.0f; }
int psx_netplay_cd_bisect_active(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }

}  // extern "C"
