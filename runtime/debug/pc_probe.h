/* The PC-probe list: up to 16 guest pcs (low 29 bits) the probe commands
 * arm, filled from lists and fixed default sets, each with the sample slot
 * a probe recorder fills (none records in this build). */
#ifndef PSX_DEBUG_PC_PROBE_H
#define PSX_DEBUG_PC_PROBE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PC_PROBE_MAX 16

typedef struct PcProbeSlot {
  uint32_t pc;
  uint64_t count;
  uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
  uint32_t t0_zero, t0_nonzero;
} PcProbeSlot;

/* Count 0, unarmed, every slot cleared, and the per-probe sample limit. */
void pc_probe_reset(int sample_max);
int pc_probe_count(void);
uint32_t pc_probe_pc(int index); /* 0 outside the list */
const PcProbeSlot* pc_probe_slot(int index); /* NULL outside the list */
int pc_probe_armed(void);
void pc_probe_set_armed(int armed);
int pc_probe_sample_max(void);

/* Adds the pcs of a list (commas and white space; base prefix; 0 and
 * duplicates skipped; 16 at most). */
void pc_probe_parse_list(const char* text);
void pc_probe_arm_qx_intro_defaults(void);
void pc_probe_arm_qx_intro_ot_defaults(void);
void pc_probe_arm_qx_intro_wood_defaults(void);
void pc_probe_arm_qx_intro_depth_defaults(void);
void pc_probe_arm_qx_intro_wood_dl_defaults(void);

#ifdef __cplusplus
}
#endif

#endif
