/* Lockstep check of compiled code against the interpreter: the memory hooks
 * the bus calls in record and replay mode, the shadow-comparison entry
 * points and the arming and report functions of the debug commands. */
#ifndef PSX_INTERP_LOCKSTEP_H
#define PSX_INTERP_LOCKSTEP_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* g_ls_mode (0 off, 1 record, 2 replay) and g_ls_replay_active are declared
 * in psx_runtime.h. */
extern int32_t g_ls_suppress_record;
extern int32_t g_ls_dirty_observe;

uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value);
void ls_note_exception_entry(void);

void ls_suppress_begin(void);
void ls_suppress_end(void);

int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* count, int* exception_seen);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* index, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                         uint32_t* expected, uint32_t* actual);
void ls_shadow_abort(void);

void ls_set_window(int first, int last);
void ls_set_record_only(int flag);
void ls_func_set_window(int first, int last);
void ls_func_set_record_only(int flag);

void ls_at_leader(uint32_t block, CPUState* cpu);

/* Function segment around a compiled call made from interpreted code:
 * armed before the call, closed (and compared) after it. */
void ls_func_enter(uint32_t addr, CPUState* cpu);
void ls_func_exit(uint32_t addr, CPUState* cpu, int result);

int ls_get_diverge_json(char* buf, int size);
int ls_get_func_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
