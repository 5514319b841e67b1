/* Precise and perspective-correct triangle preparation: before GP0 primitive
 * execution hands a polygon's triangle to the renderer, these attach the
 * optional precision data of that triangle (sub-pixel vertex positions,
 * per-vertex depth weights) through the renderer table. Emulation thread
 * only. */
#ifndef PSX_GPU_PRECISE_H
#define PSX_GPU_PRECISE_H

#ifdef __cplusplus
extern "C" {
#endif

/* i0..i2: indices of the vertex words in the GP0 command buffer; xs, ys: the
 * positions the executor is about to draw them at. Clears the perspective
 * weights, then sets or clears the precise positions. */
void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]);
/* Sets the perspective weights when texture correction is on and every
 * vertex has a known depth, else leaves them cleared. */
void prepare_texture_triangle(int i0, int i1, int i2);

#ifdef __cplusplus
}
#endif

#endif
