/* GPU command capture and GTE inspection: GP0 opcode counts, the GP0
 * packet ring by frame, the VRAM upload and read-back histories, the
 * one-shot shaded-quad capture, the GTE registers of the bound context and
 * the GTE's diagnostic rings. */
#ifndef PSX_DEBUG_DEBUG_CMD_GPU_CAPTURE_H
#define PSX_DEBUG_DEBUG_CMD_GPU_CAPTURE_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_gpu_opcodes(int id, const char* line);
void handle_gpu_ring_stats(int id, const char* line);
void handle_gpu_frame_dump(int id, const char* line);
void handle_a0_history(int id, const char* line);
void handle_c0_history(int id, const char* line);
void handle_capture_quads(int id, const char* line);
void handle_get_quads(int id, const char* line);
void handle_gte_state(int id, const char* line);
void handle_gte_ring_dump(int id, const char* line);
void handle_gte_intpl_dump(int id, const char* line);
void handle_gte_frame_stats(int id, const char* line);
void handle_gte_latch_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
