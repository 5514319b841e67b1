// Hand-written game functions of the TESTBIOS unit, in the exact shape the
// code-generation kit emits (see testbios_game.cpp for the guest code each
// one stands for). Tests call them directly or through the game table.
#ifndef TESTBIOS_GAME_H
#define TESTBIOS_GAME_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Call and return: interior entry 0x80020010 is the JAL's return address. */
void func_80020000(CPUState* ctx);
/* LWL/LWR/SWL/SWR merges, DIV, a branch inside the function, and a fall
 * off its end into func_80020140. */
void func_80020100(CPUState* ctx);
void func_80020140(CPUState* ctx);
/* Traps: ADD overflow, BREAK, misaligned SW. */
void func_80020200(CPUState* ctx);
void func_80020300(CPUState* ctx);
void func_80020400(CPUState* ctx);

#ifdef __cplusplus
}
#endif

#endif
