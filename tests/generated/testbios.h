// The TESTBIOS reset and shell routine, shared by every generated-code unit
// of the test tree:
// the hand-written one (testbios.cpp, testbios_game.cpp) and the units the
// translator makes from fixture ROMs. Each unit's BIOS table has it as its
// row for 0x1FC00000.
#ifndef TESTBIOS_H
#define TESTBIOS_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies the ROM's kernel into RAM, loads its PS-X EXE and jumps to it.
// When the unit holds functions translated from that EXE, the EXE's image
// becomes the reference text they are checked against, unless the test-only
// switch PSX_TESTBIOS_INTERPRET is set (a run where every game instruction is
// interpreted; PSX_KERNEL_BLESS=0 does the same for the kernel).
void TESTBIOS_func_1FC00000(CPUState* ctx);

// The shell routine at 0x1FC00080 (TESTBIOS_SHELL_ENTRY): the console's
// intro, which a disc boot runs before it reads the disc. Spends
// TESTBIOS_SHELL_CYCLES of guest time and counts itself in the kernel word
// TESTBIOS_KVAR_SHELL_RUNS; returns to ra.
void TESTBIOS_func_1FC00080(CPUState* ctx);

// Test tooling run at the end of the reset, once the program is loaded and
// the front end's host frame is set up (null unless a tool installs one).
extern void (*testbios_after_reset)(void);

// Defined by the unit: 1 when its game table was translated from the ROM's EXE.
extern const int testbios_unit_translated;

#ifdef __cplusplus
}
#endif

#endif
