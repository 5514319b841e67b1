/*
 * Defines the debug watches' shared words, all zero at start and with no logic here; the included
 * header's extern "C" declarations give these definitions C linkage, so it must stay above them.
 */
#include "runtime/interp/insn_watch.h"

uint32_t g_insn_gate_lo = 0;
uint32_t g_insn_gate_hi = 0;

uint32_t g_insn_freeze_on_target = 0;
// Zero at start, which tells the zeroed snapshot words below from captured registers that really
// held 0.
uint32_t g_freeze_snap_valid = 0;
uint32_t g_freeze_snap_pc = 0;
uint32_t g_freeze_snap_insn = 0;
uint32_t g_freeze_snap_tcb = 0;
uint32_t g_freeze_snap_gpr[32] = {};

uint32_t g_s3_smear_lo = 0;
uint32_t g_s3_smear_hi = 0;
uint32_t g_s3_smear_excl = 0;
uint32_t g_s3_smear_valid = 0;
uint32_t g_s3_smear_pc = 0;
uint32_t g_s3_smear_insn = 0;
uint32_t g_s3_smear_old = 0;
uint32_t g_s3_smear_new = 0;
uint32_t g_s3_smear_target = 0;
uint32_t g_s3_smear_frame = 0;

uint32_t g_ra_load_watch = 0;
uint32_t g_ra_load_valid = 0;
uint32_t g_ra_load_pc = 0;
uint32_t g_ra_load_insn = 0;
uint32_t g_ra_load_before = 0;
uint32_t g_ra_load_src = 0;
uint32_t g_ra_load_snap_gpr[32] = {};
