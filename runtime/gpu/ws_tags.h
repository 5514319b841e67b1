/* Sprite tags and the HUD squash of projection mode: 2D primitives, which the
 * GTE squash does not reach, are narrowed back by the squash factor about an
 * anchor x, taken from a sprite tag (the game's sprite routine reported it),
 * from the linked-list prepass's HUD groups, or by thirds for fixed-size
 * sprites. Emulation thread only. */
#ifndef PSX_GPU_WS_TAGS_H
#define PSX_GPU_WS_TAGS_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tag table: 4096 entries, a packet's home slot (address >> 2) & 0xFFF and
 * the seven after it. */
#define WS_TAG_SLOTS 4096
#define WS_TAG_PROBES 8
typedef struct WsTag {
  uint32_t addr; /* packet address & 0x1FFFFC; 0 = empty */
  uint32_t stamp;
  int32_t anchor;
} WsTag;
extern WsTag ws_tags[WS_TAG_SLOTS];

/* Overlay code at the game's sprite routines: tags the packet a0 points at
 * with the sign-extended halfword at the sprite anchor address and returns
 * that value (0 when tagging is off or a0 is null). */
int32_t psx_ws_sprite_tag(CPUState* cpu);

/* 1 when the command being executed comes from a packet tagged within the
 * last 2 frames (its link word's address or its own). */
int psx_ws_prim_is_tagged(void);
/* The same while the squash applies, with the tag's anchor in *out. */
int ws_tagged_anchor(int* out);
/* Anchor of the current command's HUD group, checked against the command's
 * words; a mismatch drops the prepass. */
int ws_auto_ui_anchor(int* out);

/* Squash about anchor a (halves away from zero), and of a width (at least 1). */
int ws_squash_x(int x, int a);
int ws_squash_w(int w);

/* Pivot by thirds about the local viewport: base, base + W / 2 or base + W. */
int ws_hud_pivot(int x, int w);
/* The same rule without a base: 0, W / 2 or W. */
int ws_ui_anchor_for_bounds(int x, int w, int W);
/* 1 when the four vertices sit on four different corners of their bounding box. */
int ws_axis_aligned_quad(const int* xs, const int* ys);

/* Automatic HUD squash of an axis-aligned quad or a rectangle about its
 * group's anchor; 1 when applied. */
int ws_auto_ui_transform_quad(int* xs, int* ys);
int ws_auto_ui_transform_rect(int* x, int y, int* w, int h);
/* Squash of a fixed-size sprite (w x w): the new width, 0 when nothing applies. */
int ws_sprt_fixed_transform(int* x, int y, int w);

#ifdef __cplusplus
}
#endif

#endif
