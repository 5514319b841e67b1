/* Dirty-RAM commands: the dirty-RAM executor's counters and per-pc table,
 * the memory map's dirty and text-divergence bitmaps, the last unsupported
 * case, and the executor's three last-record logs (block, flow,
 * instruction), two of which can be written to a file in the run folder.
 * They only read. */
#ifndef PSX_DEBUG_DEBUG_CMD_DIRTY_H
#define PSX_DEBUG_DEBUG_CMD_DIRTY_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_dirty_ram_stats(int id, const char* line);
void handle_dirty_ram_unsupported(int id, const char* line);
void handle_dirty_block_log(int id, const char* line);
void handle_dirty_flow_log(int id, const char* line);
void handle_dirty_insn_log(int id, const char* line);
void handle_dirty_insn_dump_file(int id, const char* line);
void handle_dirty_block_dump_file(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
