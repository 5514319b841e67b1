/* Linked-list prepass of the automatic HUD squash: before DMA channel 2 walks
 * an ordering list, the list is walked once more in guest memory; every node
 * is recorded, and the axis-aligned 2D primitives of the last ordering-table
 * slot (the HUD, drawn last) are kept, joined into groups and anchored by
 * thirds. The walker's checks drop the record when the game changes the list
 * in between. Emulation thread only. */
#ifndef PSX_GPU_WS_PREPASS_H
#define PSX_GPU_WS_PREPASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WS_UI_NODE_CAP 8192
#define WS_UI_ITEM_CAP 2048
#define WS_UI_RANKDROP_CAP 8

typedef struct WsUiNode {
  uint32_t addr; /* resolved node address & 0x1FFFFC */
  uint32_t header;
  uint32_t count;
  uint64_t hash;
} WsUiNode;

typedef struct WsUiItem {
  uint32_t key;     /* never 0 */
  int32_t x, w;     /* x relative to the local viewport base */
  int32_t y, h;
  int32_t anchor;   /* absolute screen x */
  uint32_t root;    /* index of the group's root item */
  uint32_t src;     /* packet address & 0x1FFFFC */
  uint16_t rank;    /* ordering-table slot */
  int32_t y_raw, h_raw;
  uint8_t op;
  uint32_t words;
  uint64_t hash;    /* of the packet's command words */
} WsUiItem;

typedef struct WsUiRankDrop {
  int32_t x, y, w, h;
  uint16_t rank;
  uint8_t op;
} WsUiRankDrop;

enum {
  WS_UI_REJECT_OPCODE = 0,
  WS_UI_REJECT_NOT_AXIS,
  WS_UI_REJECT_DEGENERATE,
  WS_UI_REJECT_TOO_BIG,
  WS_UI_REJECT_CAP,
  WS_UI_REJECT_RANK,
  WS_UI_REJECT_STALE,
  WS_UI_REJECT_KINDS
};

/* The record (counts, rank and dense flag are declared in widescreen.h). */
extern WsUiNode ws_ui_prepass_nodes[WS_UI_NODE_CAP];
extern WsUiItem ws_ui_prepass[WS_UI_ITEM_CAP];
extern uint32_t ws_ui_reject[WS_UI_REJECT_KINDS];
extern WsUiRankDrop ws_ui_rankdrop[WS_UI_RANKDROP_CAP];
extern uint32_t ws_ui_rankdrop_count;

/* FNV-1a 64 over the words' bytes (lowest first) from 0x14650FB0739D0383,
 * finished as (n XOR hash) x prime. */
uint64_t ws_packet_hash(const uint32_t* words, uint32_t n);
#define WS_EMPTY_NODE_HASH 0x44BD2BD473CCF799ull

/* The kept item whose packet address is src & 0x1FFFFC; null when none. */
const WsUiItem* ws_ui_item_for_source(uint32_t src);
/* Forgets the record: counts 0, rank none, dense off, stale + 1. */
void ws_ui_prepass_drop(void);
/* Clears the record without counting (squash switched). */
void ws_ui_prepass_clear(void);

/* Groups items (n of them) on a display W wide: root and anchor of each
 * (0, W / 2 or W by the group's thirds; all W / 2 when dense). */
void ws_ui_group_assign(WsUiItem* items, uint32_t n, int W, int dense);

/* The record as JSON members (debug command); returns the length written,
 * never more than size - 1. */
int psx_ws_ui_groups_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
