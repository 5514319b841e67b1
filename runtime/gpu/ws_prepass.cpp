/*
 * Walks a GPU linked list in guest memory ahead of the real walk, hashes its nodes and collects
 * the textured axis-aligned quads and the rectangles in it. The items of the highest rank are
 * joined into groups, anchored and indexed by packet address. The validate functions then compare
 * the real walk with this record and drop it whole at the first difference. ws_ui_prepass_count
 * governs access: while it is 0, the arrays and both address indexes may hold old data and are not
 * consulted.
 */
#include "runtime/gpu/ws_prepass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/diag_text.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_tags.h"
#include "runtime/memory/memory.h"

uint32_t ws_ui_prepass_count = 0, ws_ui_prepass_node_count = 0;
uint16_t ws_ui_prepass_rank = 0xFFFF;
int32_t ws_auto_ui_dense = 0;
// The real walk's counterpart of Walk::rank: -1 before the first empty node, then one more for
// each empty node.
int16_t gp0_ot_rank = -1;

WsUiNode ws_ui_prepass_nodes[WS_UI_NODE_CAP];
WsUiItem ws_ui_prepass[WS_UI_ITEM_CAP];
uint32_t ws_ui_reject[WS_UI_REJECT_KINDS];
WsUiRankDrop ws_ui_rankdrop[WS_UI_RANKDROP_CAP];
uint32_t ws_ui_rankdrop_count = 0;

namespace {

constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint32_t kListEnd = 0xFFFFFF;
constexpr int kJoinGap = 24;
constexpr int kRowGap = 4;

// Address -> index + 1 of the first record with that address (0 = none),
// open addressing over twice the capacity.
template <int Slots>
struct AddrIndex {
  // Entries are index + 1 in 16 bits, so the record capacity has to stay below 65536. Slots has to
  // be a power of two for the masks and for the shift in home.
  uint16_t slot[Slots];
  void clear() { std::memset(slot, 0, sizeof slot); }
  static uint32_t home(uint32_t a) { return ((a >> 2) * 0x9E3779B1u) >> (32 - __builtin_ctz(Slots)); }
  template <typename Addr>
  int find(uint32_t a, Addr addr_of) const {
    // Ends at an empty slot. At most half the slots are filled, so there is one to reach.
    for (uint32_t h = home(a);; h = (h + 1) & (Slots - 1)) {
      const uint16_t v = slot[h];
      if (v == 0) return -1;
      if (addr_of(v - 1) == a) return v - 1;
    }
  }
  template <typename Addr>
  void add(uint32_t a, int index, Addr addr_of) {
    for (uint32_t h = home(a);; h = (h + 1) & (Slots - 1)) {
      const uint16_t v = slot[h];
      if (v == 0) {
        slot[h] = static_cast<uint16_t>(index + 1);
        return;
      }
      if (addr_of(v - 1) == a) return;  // the first record keeps the address
    }
  }
};

AddrIndex<2 * WS_UI_NODE_CAP> s_node_index;
AddrIndex<2 * WS_UI_ITEM_CAP> s_item_index;

inline uint32_t node_addr(int i) { return ws_ui_prepass_nodes[i].addr; }
inline uint32_t item_addr(int i) { return ws_ui_prepass[i].src; }

inline uint32_t guest_word(uint32_t a) { return psx_read_word(psx_mod_gpu_dma_resolve_address(a)); }

// Shifts bit 10 up to the sign bit and back, so the 11-bit coordinate 0x7FF reads as -1 and 0x400
// as -1024; the bits above are discarded.
inline int vx(uint32_t w) { return static_cast<int32_t>(w << 21) >> 21; }
inline int vy(uint32_t w) { return static_cast<int32_t>((w >> 16) << 21) >> 21; }

// Gap between the spans [a, a + aw) and [b, b + bw): 0 when they overlap or touch.
inline int64_t gap(int a, int aw, int b, int bw) {
  return std::max<int64_t>(0, std::max<int64_t>(a, b) - std::min<int64_t>(int64_t{a} + aw, int64_t{b} + bw));
}

// s is six times the span's centre, so the limits 2W and 4W test the centre against W / 3 and 2W /
// 3 without dividing. With W = 320, a span from 10 to 50 gives 180, below 640, hence 0; one from
// 100 to 130 gives 690, hence 160. A centre exactly on a limit belongs to the middle.
inline int anchor_by_thirds(int64_t left, int64_t right, int W) {
  const int64_t s = 3 * (left + right);
  if (s < 2 * int64_t{W}) return 0;
  if (s <= 4 * int64_t{W}) return W / 2;
  return W;
}

// The walk in progress: the display it measures against and the current rank.
struct Walk {
  int base, W, H;
  int rank;
};

void examine_packet(const Walk& walk, const uint32_t* c, uint32_t n, uint32_t src) {
  if (ws_ui_prepass_count >= WS_UI_ITEM_CAP) {
    ++ws_ui_reject[WS_UI_REJECT_CAP];
    return;
  }
  const uint32_t op = c[0] >> 24;
  int x0, y0, x1, y1;
  uint32_t texture = 0, family;
  if ((c[0] & 0xEC000000u) == 0x2C000000u) {
    const bool gouraud = (op & 0x10) != 0;
    // A flat vertex takes two words, position and texture coordinates; a shaded one adds a colour.
    // Positions are therefore at words 1, 3, 5, 7 or 1, 4, 7, 10.
    const int step = gouraud ? 3 : 2;
    int xs[4], ys[4];
    for (int k = 0; k < 4; ++k) {
      xs[k] = vx(c[1 + k * step]);
      ys[k] = vy(c[1 + k * step]);
    }
    if (!ws_axis_aligned_quad(xs, ys)) {
      ++ws_ui_reject[WS_UI_REJECT_NOT_AXIS];
      return;
    }
    x0 = *std::min_element(xs, xs + 4);
    x1 = *std::max_element(xs, xs + 4);
    y0 = *std::min_element(ys, ys + 4);
    y1 = *std::max_element(ys, ys + 4);
    // The texture page is in the upper half of the second vertex's texture word. Shifted up by 11
    // it stays clear of the band and family bits of the key.
    texture = ((c[gouraud ? 5 : 4] >> 16) & 0x1FF) << 11;
    family = 1;
  } else if (op < 0x60 || op > 0x7F) {
    ++ws_ui_reject[WS_UI_REJECT_OPCODE];
    return;
  } else {
    int w, h;
    if (op >= 0x78) {
      w = h = 16;
    } else if (op >= 0x70) {
      w = h = 8;
    } else if (op >= 0x68) {
      w = h = 1;
    } else if (op & 0x04) {
      w = static_cast<int>(c[3] & 0x3FF);
      h = static_cast<int>((c[3] >> 16) & 0x1FF);
    } else {
      w = static_cast<int>(std::min<uint32_t>(c[2] & 0xFFFF, 1023));
      h = static_cast<int>(std::min<uint32_t>(c[2] >> 16, 511));
    }
    if (w == 0 || h == 0) {
      ++ws_ui_reject[WS_UI_REJECT_DEGENERATE];
      return;
    }
    x0 = vx(c[1]);
    y0 = vy(c[1]);
    x1 = x0 + w;
    y1 = y0 + h;
    family = 2;
  }
  // With a 320 x 240 display at base 0, a 200 x 80 panel is refused because it exceeds both 160
  // and 60, while a 320 x 20 bar passes because only its width does.
  const bool covers = x0 <= walk.base && x1 >= walk.base + walk.W && y0 <= 0 && y1 >= walk.H;
  if (covers || (x1 - x0 > walk.W / 2 && y1 - y0 > walk.H / 4)) {
    ++ws_ui_reject[WS_UI_REJECT_TOO_BIG];
    return;
  }
  const int h = y1 - y0;
  const int cy = y0 + h / 2;
  // Multiplying by 43691 and shifting by 17 divides by 3, and the mask keeps multiples of 8, so
  // the result is eight times the number of the 24-line band: cy = 50 gives 16, band 2. Items in
  // different bands thus tend to get different keys, which matters for rule (b) of the grouping.
  const uint32_t band = cy < 0 ? 0 : ((static_cast<uint32_t>(cy) * 43691u) >> 17) & 0xF8u;
  const uint32_t clut = n > 2 ? c[2] >> 16 : 0;
  uint32_t key = texture ^ band ^ (clut * 0x9E3779B1u) ^ family;
  if (key == 0) key = 1;

  const uint32_t i = ws_ui_prepass_count++;
  WsUiItem& it = ws_ui_prepass[i];
  it.key = key;
  it.x = x0 - walk.base;
  it.w = x1 - x0;
  it.y = it.y_raw = y0;
  it.h = it.h_raw = h;
  it.anchor = 0;
  it.root = i;
  it.src = src;
  it.rank = static_cast<uint16_t>(walk.rank);
  it.op = static_cast<uint8_t>(op);
  it.words = n;
  it.hash = ws_packet_hash(c, n);
}

// The node's words as a sequence of packets, up to the first that cannot be
// examined: an invalid or polyline command, a CPU-to-VRAM copy (its pixels
// follow), or one that runs past the node.
void scan_node(const Walk& walk, const uint32_t* words, uint32_t count, uint32_t node) {
  uint32_t i = 0;
  while (i < count) {
    const uint32_t op = words[i] >> 24;
    const int n = gp0_command_word_count(op);
    // The last test means that a packet handed on lies wholly inside the node's words.
    if (n < 1 || (op >= 0xA0 && op <= 0xBF) || i + static_cast<uint32_t>(n) > count) return;
    examine_packet(walk, words + i, static_cast<uint32_t>(n), (node + 4 + 4 * i) & 0x1FFFFCu);
    i += static_cast<uint32_t>(n);
  }
}

void abandon() {
  ws_ui_prepass_count = 0;
  ws_ui_prepass_node_count = 0;
}

// Keeps the items of the largest rank, in order, and counts the others.
void keep_last_rank() {
  // top is the largest rank that has an item, which can be lower than the list's last slot when
  // that slot held nothing usable.
  uint16_t top = 0;
  for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) top = std::max(top, ws_ui_prepass[i].rank);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
    const WsUiItem& it = ws_ui_prepass[i];
    if (it.rank != top) {
      ++ws_ui_reject[WS_UI_REJECT_RANK];
      if (ws_ui_rankdrop_count < WS_UI_RANKDROP_CAP)
        ws_ui_rankdrop[ws_ui_rankdrop_count++] = WsUiRankDrop{it.x, it.y, it.w, it.h, it.rank, it.op};
      continue;
    }
    // kept never exceeds i, so the move in place overwrites only entries already read. Roots are
    // renumbered because the indexes have shifted.
    if (kept != i) ws_ui_prepass[kept] = it;
    ws_ui_prepass[kept].root = kept;
    ++kept;
  }
  ws_ui_prepass_count = kept;
  ws_ui_prepass_rank = top;
}

// Follows the parents to the item that is its own parent, pointing visited items at their
// grandparents so that later searches are shorter. A join makes the smaller index the parent, so
// the path runs downwards and ends.
uint32_t find_root(uint32_t* parent, uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

extern "C" {

uint64_t ws_packet_hash(const uint32_t* words, uint32_t n) {
  uint64_t h = kFnvBasis;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t w = words[i];
    h = (h ^ (w & 0xFF)) * kFnvPrime;
    h = (h ^ ((w >> 8) & 0xFF)) * kFnvPrime;
    h = (h ^ ((w >> 16) & 0xFF)) * kFnvPrime;
    h = (h ^ (w >> 24)) * kFnvPrime;
  }
  return (n ^ h) * kFnvPrime;
}

void ws_ui_prepass_clear(void) {
  ws_ui_prepass_count = 0;
  ws_ui_prepass_node_count = 0;
  ws_ui_prepass_rank = 0xFFFF;
  ws_auto_ui_dense = 0;
}

// The count is 0 afterwards, so the validators return at once and do not count the same record as
// stale again. The next prepass zeroes the counter.
void ws_ui_prepass_drop(void) {
  ws_ui_prepass_clear();
  ++ws_ui_reject[WS_UI_REJECT_STALE];
}

// The count has to be tested first, since after a drop the index still holds the old record. When
// packets share an address, the first one is returned.
const WsUiItem* ws_ui_item_for_source(uint32_t src) {
  if (ws_ui_prepass_count == 0) return nullptr;
  const int i = s_item_index.find(src & 0x1FFFFCu, item_addr);
  return i < 0 ? nullptr : &ws_ui_prepass[i];
}

// Joins items with a union-find structure and anchors each group by its overall extent, so that
// its members are squashed about the same point. x has to be relative to the viewport base, as the
// anchors are. With dense set, or when the working memory cannot be had, each item is its own
// group; in the second case its own thirds decide.
void ws_ui_group_assign(WsUiItem* items, uint32_t n, int W, int dense) {
  if (n == 0 || W <= 0) return;
  // Working memory: the items' spans in x order, the parents, each root's
  // extent.
  struct Span {
    int64_t x0, x1, y0, y1;
    uint32_t key, index;
  };
  void* work = dense ? nullptr : std::malloc(n * (sizeof(Span) + sizeof(uint32_t) + 2 * sizeof(int64_t)));
  if (!work) {
    for (uint32_t i = 0; i < n; ++i) {
      items[i].anchor = dense ? W / 2 : anchor_by_thirds(items[i].x, int64_t{items[i].x} + items[i].w, W);
      items[i].root = i;
    }
    return;
  }
  Span* span = static_cast<Span*>(work);
  int64_t* lo = reinterpret_cast<int64_t*>(span + n);
  int64_t* hi = lo + n;
  uint32_t* parent = reinterpret_cast<uint32_t*>(hi + n);
  for (uint32_t i = 0; i < n; ++i) {
    const WsUiItem& it = items[i];
    span[i] = Span{it.x, int64_t{it.x} + it.w, it.y, int64_t{it.y} + it.h, it.key, i};
    parent[i] = i;
    lo[i] = INT64_MAX;
    hi[i] = INT64_MIN;
  }
  auto join = [parent](uint32_t a, uint32_t b) {
    const uint32_t ra = find_root(parent, a), rb = find_root(parent, b);
    // The smaller index stays the root: a group's root is its first member.
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  };
  // The three rules give the groups of joining every pair that meets one;
  // each is found without visiting all pairs.
  // (a) Horizontal overlap, vertical gap <= 4: in x order an item overlaps
  // only those that start before its right edge.
  std::sort(span, span + n, [](const Span& a, const Span& b) { return a.x0 < b.x0; });
  for (uint32_t p = 0; p < n; ++p) {
    const Span& a = span[p];
    for (uint32_t q = p + 1; q < n && span[q].x0 < a.x1; ++q) {
      const Span& b = span[q];
      // The x test matters for an item of zero width at the same x. Rows 10 to 18 and 22 to 30 are
      // 4 apart and join; a second row starting at 23 would not.
      if (a.x0 < b.x1 && std::max(a.y0, b.y0) - std::min(a.y1, b.y1) <= kRowGap) join(a.index, b.index);
    }
  }
  // (c) Neighbours in the list within 24 x 4.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const WsUiItem& a = items[i];
    const WsUiItem& b = items[i + 1];
    // Keys are not compared here: two packets in a row at x 0 to 16 and 40 to 48 on the same line
    // join, their gap being exactly 24.
    if (gap(a.x, a.w, b.x, b.w) <= kJoinGap && gap(a.y, a.h, b.y, b.h) <= kRowGap) join(i, i + 1);
  }
  // (b) Equal keys within 24 columns: per key in x order, a run of items
  // each starting within 24 of the furthest right edge so far is connected,
  // and the item holding that edge is a partner of the next.
  std::sort(span, span + n, [](const Span& a, const Span& b) { return a.key != b.key ? a.key < b.key : a.x0 < b.x0; });
  // With spans 0 to 100, 20 to 40 and 120 to 130 under one key, the edge stays on the first, and
  // 120 <= 124 joins the third to it although the second ends at 40.
  for (uint32_t p = 0; p < n;) {
    const Span* edge = &span[p];
    uint32_t q = p + 1;
    for (; q < n && span[q].key == span[p].key; ++q) {
      const Span& b = span[q];
      if (b.x0 <= edge->x1 + kJoinGap) join(edge->index, b.index);
      if (b.x0 > edge->x1 + kJoinGap || b.x1 > edge->x1) edge = &b;
    }
    p = q;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = find_root(parent, i);
    items[i].root = r;
    lo[r] = std::min<int64_t>(lo[r], items[i].x);
    hi[r] = std::max<int64_t>(hi[r], int64_t{items[i].x} + items[i].w);
  }
  // Needs a pass of its own, as an extent is complete only after all members were seen. On a width
  // of 320, grouped spans 60 to 90 and 100 to 130 give 3 * 190 = 570, so both get 0, though the
  // second alone would get 160.
  for (uint32_t i = 0; i < n; ++i) items[i].anchor = anchor_by_thirds(lo[items[i].root], hi[items[i].root], W);
  std::free(work);
}

// Has to run before the real walk of the same list. The clearing precedes the early return, so a
// squash that is off leaves no old record behind.
void gpu_ws_prepass_linked_list(uint32_t start) {
  ws_ui_prepass_clear();
  std::memset(ws_ui_reject, 0, sizeof ws_ui_reject);
  ws_ui_rankdrop_count = 0;
  if (!ws_auto_ui_squash || ws_xnum == ws_xden || gpu_ws_present_native_43()) return;

  const Walk base_walk{ws_local_base_x(), ws_disp_w(), ws_disp_h(), -1};
  Walk walk = base_walk;
  s_node_index.clear();
  uint32_t words[256];
  uint32_t next = start;
  // A list without an end (a loop) reaches the node cap long before the
  // walker's own limit of 0x40001 nodes.
  for (;;) {
    if (ws_ui_prepass_node_count >= WS_UI_NODE_CAP) {
      ++ws_ui_reject[WS_UI_REJECT_CAP];
      abandon();
      return;
    }
    const uint32_t node = psx_mod_gpu_dma_resolve_address(next);
    const uint32_t header = psx_read_word(node);
    const uint32_t count = header >> 24;
    for (uint32_t i = 0; i < count; ++i) words[i] = guest_word(node + 4 + 4 * i);
    const int index = static_cast<int>(ws_ui_prepass_node_count++);
    const uint32_t addr = node & 0x1FFFFCu;
    // Empty nodes are recorded too, because the validators drop the record for an address they
    // cannot find.
    ws_ui_prepass_nodes[index] = WsUiNode{addr, header, count, ws_packet_hash(words, count)};
    s_node_index.add(addr, index, node_addr);
    // An empty node opens the next slot, so packets take the rank set by the empty nodes before
    // them.
    if (count == 0)
      ++walk.rank;
    else if (walk.rank >= 0)
      scan_node(walk, words, count, node);
    if ((header & kListEnd) == kListEnd) break;
    next = header & kListEnd;
  }

  if (ws_ui_prepass_count == 0) return;
  keep_last_rank();
  // Above 31 items, unless ws_gte_game_mode_cfg is set, grouping is skipped and all items share
  // the middle anchor.
  ws_auto_ui_dense = ws_ui_prepass_count > 31 && !ws_gte_game_mode_cfg;
  ws_ui_group_assign(ws_ui_prepass, ws_ui_prepass_count, walk.W, ws_auto_ui_dense);
  // Built only now because keep_last_rank has moved the items and their earlier indexes no longer
  // hold.
  s_item_index.clear();
  for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
    ws_ui_prepass[i].anchor += walk.base;
    s_item_index.add(ws_ui_prepass[i].src, static_cast<int>(i), item_addr);
  }
}

// The header holds both the length and the link, so an unknown node or a changed header means that
// the list differs from the one examined.
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
  if (ws_ui_prepass_count == 0) return;
  const int i = s_node_index.find(psx_mod_gpu_dma_resolve_address(address) & 0x1FFFFCu, node_addr);
  if (i < 0 || ws_ui_prepass_nodes[i].header != header) ws_ui_prepass_drop();
}

// Rereads the words and compares their hash, which catches a packet rewritten in place under an
// unchanged header.
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count) {
  if (ws_ui_prepass_count == 0) return;
  const uint32_t node = psx_mod_gpu_dma_resolve_address(address);
  const int i = s_node_index.find(node & 0x1FFFFCu, node_addr);
  if (i < 0 || ws_ui_prepass_nodes[i].count != count) {
    ws_ui_prepass_drop();
    return;
  }
  uint32_t words[256];
  const uint32_t n = std::min<uint32_t>(count, 256);
  for (uint32_t k = 0; k < n; ++k) words[k] = guest_word(node + 4 + 4 * k);
  if (ws_ui_prepass_nodes[i].hash != ws_packet_hash(words, n)) ws_ui_prepass_drop();
}

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = -1; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = -1; }
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t count) {
  if (count == 0) ++gp0_ot_rank;
}
void gpu_ws_restore_linked_list_rank(int rank) { gp0_ot_rank = static_cast<int16_t>(rank); }

int psx_ws_ui_groups_json(char* buf, int size) {
  if (!buf || size <= 0) return 0;
  const size_t cap = static_cast<size_t>(size);
  size_t len = 0;
  buf[0] = '\0';
  const int active = ws_xnum != ws_xden && !gpu_ws_present_native_43();
  const int rank = ws_ui_prepass_rank == 0xFFFF ? -1 : ws_ui_prepass_rank;
  // The counters are printed by position, so the labels below have to follow the order of the
  // WS_UI_REJECT enum.
  const uint32_t* r = ws_ui_reject;
  if (!diag_append(buf, cap, &len,
                   "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
                   "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,"
                   "\"rank\":%u,\"stale\":%u},\"n\":%u,\"rank_dropped\":[",
                   active, ws_auto_ui_squash, ws_auto_ui_dense, rank, ws_local_base_x(), ws_disp_w(), kJoinGap,
                   r[0], r[1], r[2], r[3], r[4], r[5], r[6], ws_ui_prepass_count))
    return static_cast<int>(len);
  // The margin of 120, like the 220 for items below, exceeds the longest entry, so a full buffer
  // ends the list between entries and not inside one.
  for (uint32_t i = 0; i < ws_ui_rankdrop_count && len + 120 < cap; ++i) {
    const WsUiRankDrop& d = ws_ui_rankdrop[i];
    diag_append(buf, cap, &len, "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "",
                d.op, d.rank, d.x, d.w, d.y, d.h);
  }
  if (!diag_append(buf, cap, &len, "],\"items\":[")) return static_cast<int>(len);
  for (uint32_t i = 0; i < ws_ui_prepass_count && len + 220 < cap; ++i) {
    const WsUiItem& it = ws_ui_prepass[i];
    const int cy = it.y + it.h / 2;
    const uint32_t band = cy < 0 ? 0 : static_cast<uint32_t>(cy / 24) & 31;
    diag_append(buf, cap, &len,
                "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
                "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                i ? "," : "", i, it.op, it.key, it.root, it.x, it.w, it.y, it.h, band, it.op < 0x60 ? 1u : 2u,
                it.anchor, it.src);
  }
  diag_append(buf, cap, &len, "]");
  return static_cast<int>(len);
}

}  // extern "C"
