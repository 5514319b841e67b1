/* OpenGL renderer probes and presentation ring commands: the renderer's
 * coherency and present rings, the front end's present ring, read-backs
 * and comparisons of the renderer's VRAM copy, the frame-blending state
 * and two renderer switches. GL calls are made directly: the emulation
 * thread owns the context. */
#ifndef PSX_DEBUG_DEBUG_CMD_GL_H
#define PSX_DEBUG_DEBUG_CMD_GL_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_gl_coh_ring(int id, const char* line);
void handle_gl_present_ring(int id, const char* line);
void handle_present_ring(int id, const char* line);
void handle_frame_perf(int id, const char* line);
void handle_gl_ws_ablate(int id, const char* line);
void handle_gl_interp(int id, const char* line);
void handle_gl_wide_fast(int id, const char* line);
void handle_gl_fbo_peek(int id, const char* line);
void handle_gl_vram_diff(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
