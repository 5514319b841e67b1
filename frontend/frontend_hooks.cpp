#include "frontend/frontend_hooks.h"

uint64_t s_frame_count = 0;
uint32_t g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
uint32_t g_text_image_lo = PSX_TEXT_IMAGE_LO_DEFAULT;

int g_mod_controller_mode_override[2] = {-1, -1};
int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;
int g_frame_interpolation_blend = 0;
int g_ws_engaged = 0;
std::string g_bezel_path;

extern "C" {

// The starvation watchdog is not part of this build.
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_ring_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void starvation_ring_reset(void) {}


// The front end's notifications, the post-load guard and the mod display
// settings come with the host frame; until then nothing reacts.
void psx_frontend_on_savestate_notify(int, int, int) {}
void psx_frontend_on_savestate_loaded(void) {}
void psx_frontend_on_rb_snap_loaded(void) {}
int psx_mod_set_fixed_display_aspect(uint32_t, uint32_t) { return 0; }
int psx_mod_set_adaptive_display_aspect(uint32_t, uint32_t) { return 0; }

// The host frame does not sample its stack depth yet.
int stack_profile_json(char*, int) { return 0; }

}  // extern "C"
