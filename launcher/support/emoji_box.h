/* The source span [*lo, *hi) that output index i of a box-filter reduction
 * covers: ratio source pixels per output pixel, at least one pixel, never
 * past the source's limit (empty when lo reaches it). */
#ifndef PSX_LAUNCHER_SUPPORT_EMOJI_BOX_H
#define PSX_LAUNCHER_SUPPORT_EMOJI_BOX_H

inline void emoji_box_span(int i, float ratio, int limit, int* lo, int* hi) {
  const int a = static_cast<int>(static_cast<float>(i) * ratio);
  int b = static_cast<int>(static_cast<float>(i + 1) * ratio);
  if (b < a + 1) b = a + 1;
  if (b > limit) b = limit;
  *lo = a;
  *hi = b;
}

#endif
