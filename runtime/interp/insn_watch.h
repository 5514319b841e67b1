/* Watches the debug commands arm for the interpreter: the instruction-log
 * gate, the freeze-on-target register snapshot, the s3 change watch and the
 * ra-load watch. Nothing fills their captures in this build: they are
 * stored and reported only. Emulation thread. */
#ifndef PSX_INTERP_INSN_WATCH_H
#define PSX_INTERP_INSN_WATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_insn_gate_lo;
extern uint32_t g_insn_gate_hi;

extern uint32_t g_insn_freeze_on_target;
extern uint32_t g_freeze_snap_valid;
extern uint32_t g_freeze_snap_pc;
extern uint32_t g_freeze_snap_insn;
extern uint32_t g_freeze_snap_tcb;
extern uint32_t g_freeze_snap_gpr[32];

extern uint32_t g_s3_smear_lo;
extern uint32_t g_s3_smear_hi;
extern uint32_t g_s3_smear_excl;
extern uint32_t g_s3_smear_valid;
extern uint32_t g_s3_smear_pc;
extern uint32_t g_s3_smear_insn;
extern uint32_t g_s3_smear_old;
extern uint32_t g_s3_smear_new;
extern uint32_t g_s3_smear_target;
extern uint32_t g_s3_smear_frame;

extern uint32_t g_ra_load_watch;
extern uint32_t g_ra_load_valid;
extern uint32_t g_ra_load_pc;
extern uint32_t g_ra_load_insn;
extern uint32_t g_ra_load_before;
extern uint32_t g_ra_load_src;
extern uint32_t g_ra_load_snap_gpr[32];

#ifdef __cplusplus
}
#endif

#endif
