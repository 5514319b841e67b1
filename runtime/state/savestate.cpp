#include "runtime/state/savestate.h"

// Savestates are not built yet: nothing is ever queued or armed, and the
// menu never opens.

extern "C" {

void savestate_set_disc_scope(int) {}
void savestate_configure(const char*, uint32_t, uint32_t, const char*, uint32_t) {}
int savestate_request_load(int) { return 0; }
void savestate_poll(CPUState*, uint32_t) {}
void boot_state_trigger_capture(CPUState*) {}

int psx_savestate_menu_overlay_image(uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

void psx_savestate_menu_set_state(int, int) {}
void psx_savestate_menu_note_slots_changed(void) {}
int psx_savestate_menu_needs_present(void) { return 0; }

}  // extern "C"
