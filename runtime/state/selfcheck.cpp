#include "runtime/state/selfcheck.h"

// The self-check is not built yet: it is never active.

extern "C" {

void psx_selfcheck_init(CPUState*, uint32_t, uint32_t) {}
int psx_selfcheck_poll(CPUState*, uint32_t) { return 0; }
void psx_selfcheck_finish_frame(int) {}
void psx_selfcheck_flush_load(void) {}
int psx_selfcheck_phase(void) { return PSX_SC_OFF; }
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_resim_active(void) { return 0; }
int psx_selfcheck_replay_input(void) { return 0; }
int psx_selfcheck_input_locked(void) { return 0; }
int psx_selfcheck_defer_present(void) { return 0; }
void psx_selfcheck_note_pad(int, int, unsigned char, unsigned char, unsigned char, unsigned char, int) {}
int psx_selfcheck_mash_override(unsigned short*) { return 0; }

}  // extern "C"
