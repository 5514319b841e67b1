/* The ring pieces of a freeze dump: each writes one JSON value (the last n
 * entries of its ring, "[]" when the ring is absent here) to an open dump
 * file, reading the rings without locks. Nothing when the file is NULL. */
#ifndef PSX_DEBUG_FREEZE_PIECES_H
#define PSX_DEBUG_FREEZE_PIECES_H

#include "runtime/debug/diag_text.h"

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_freeze_dump_wtrace_all_json(DiagFile* f, int n);
void debug_server_freeze_dump_wtrace_json(DiagFile* f, int n);
void debug_server_freeze_dump_sio_pc_json(DiagFile* f, int n);
void debug_server_freeze_dump_thread_trace_json(DiagFile* f, int n);
void debug_server_freeze_dump_restore_trace_json(DiagFile* f, int n);
void debug_server_freeze_dump_fn_entry_json(DiagFile* f, int n);
void debug_server_freeze_dump_frame_history_json(DiagFile* f, int n);
void debug_server_freeze_dump_dirty_block_json(DiagFile* f, int n);

#ifdef __cplusplus
}
#endif

#endif
