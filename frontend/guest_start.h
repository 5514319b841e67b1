/* The guest start: a requested netplay session checked and started, the CPU
 * context at the reset vector, the BIOS HLE plan, hotkeys, savestates,
 * bindings and traces; the scheduler runs the guest next. */
#ifndef PSX_FRONTEND_GUEST_START_H
#define PSX_FRONTEND_GUEST_START_H

#include <stdint.h>

#include <string>

#include "psx_runtime.h"
#include "runtime/state/netplay.h"

struct GuestStartInputs {
  PsxNetplayConfig* netplay = nullptr;
  std::string stock_disc;      // the chosen (not the mounted) disc, or ""
  uint32_t entry_pc = 0;       // game.toml's entry point (0: unknown)
  bool bios_hle = false;       // settings over game.toml
  bool keep_intro = false;     // game.toml
  bool fast_boot = false;      // settings over game.toml
  std::string memcard_folder;
  int disc_count = 0;          // the game's disc set
  int disc_number = 1;
  const char* argv0 = nullptr;
};

/* PSX_LOAD_SLOT's value as a slot: decimal digits naming 0..11, else -1
 * (ignored). */
int guest_start_load_slot(const char* text);
/* Stages the load PSX_LOAD_SLOT asks for (savestates configured), with its
 * line; under netplay only the line that it is ignored. */
void guest_start_stage_load_slot(void);

/* Phase 1: the netplay session, when one is requested. False after the
 * refusal or failure line (the run ends with status 1). */
bool guest_start_netplay(const GuestStartInputs& in);

/* A newly chosen disc is examined again before netplay: the fingerprint of
 * the last session's disc is forgotten. */
void guest_start_forget_session_disc(void);

/* Phases 2-6: the CPU context, the HLE plan and its lines, hotkeys,
 * savestates, bindings, the start lines and the traces. */
void guest_start_prepare(CPUState* cpu, const GuestStartInputs& in);

#endif
