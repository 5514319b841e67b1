/* Determinism self-check (PSX_RB_SELFCHECK).
 *
 * Every so often takes an in-memory savestate at a safe point, records the
 * next frames' pad input and state digests, then reloads and replays that
 * window with the recorded input several times, comparing the digests of
 * each replay with the previous one, and prints one verdict per window.
 * Needs the HLE guest-thread scheduler: every reload resumes the guest
 * through its escape. Emulation thread only.
 */
#ifndef PSX_STATE_SELFCHECK_H
#define PSX_STATE_SELFCHECK_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Phases (psx_selfcheck_phase). */
enum {
  PSX_SC_OFF = 0,
  PSX_SC_IDLE = 1,
  PSX_SC_ARMING = 2,
  PSX_SC_RECORDING = 3,
  PSX_SC_AWAIT_RELOAD = 4,
  PSX_SC_REPLAYING = 5
};

/* Reads the switches once and arms the check (front end, after the CPU
 * context is bound). */
void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc);
/* Interrupt-check point: takes the window's snapshot while arming and
 * performs a pending reload (which does not return). 1 when it acted. */
int psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc_hint);
/* Per-frame step, after the frame's input was applied; hold keeps a window
 * from starting. */
void psx_selfcheck_finish_frame(int hold);
/* After each present: a reload deferred to after the present. */
void psx_selfcheck_flush_load(void);

int psx_selfcheck_phase(void);
/* The phase itself, for the interrupt poll's idle check (read at every poll). */
extern int g_selfcheck_phase;
/* Phase not off. */
int psx_selfcheck_enabled(void);
/* Recording, awaiting reload or replaying: host work that must not touch a
 * replay is skipped. */
int psx_selfcheck_resim_active(void);
/* Awaiting reload or replaying: the front end samples no live input. */
int psx_selfcheck_replay_input(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_defer_present(void);

/* Arming or recording: one sample for pad 0-7 into the row being recorded. */
void psx_selfcheck_note_pad(int pad, int buttons, unsigned char lx, unsigned char ly, unsigned char rx,
                            unsigned char ry, int analog);
/* While mashing (idle, arming, recording): the forced active-low button word
 * for pad 1 in *buttons, and 1; else 0 with *buttons untouched. */
int psx_selfcheck_mash_override(unsigned short* buttons);

#ifdef __cplusplus
}
#endif

#endif
