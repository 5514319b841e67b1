/* Instruction freeze and register watch commands: the dirty-RAM
 * instruction-log gate and freeze, the freeze-on-target snapshot, the s3
 * change watch, the interpreted call/return recorder and the ra-load
 * watch. */
#ifndef PSX_DEBUG_DEBUG_CMD_WATCH_H
#define PSX_DEBUG_DEBUG_CMD_WATCH_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_dirty_insn_gate(int id, const char* line);
void handle_insn_freeze(int id, const char* line);
void handle_insn_freeze_status(int id, const char* line);
void handle_insn_freeze_target(int id, const char* line);
void handle_s3_smear_watch(int id, const char* line);
void handle_callret_watch(int id, const char* line);
void handle_insn_freeze_snapshot(int id, const char* line);
void handle_ra_load_watch(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
