// The DMA controller's savestate section: 253 bytes, little-endian, packed.
//
//   0  channels 0-6: MADR, BCR, CHCR (21 words)
//  84  DPCR, 88 DICR as stored
//  92  MDEC input, 110 MDEC output: active, started (1 each); total,
//      remaining, credit, reserved (4 each)
// 128  CD-ROM: active, reserved; total, remaining, credit, start offset
// 146  walker: active, phase, emit, limit hit; head, node, next, count,
//      emitted, wait, nodes, limit, steps, empty nodes
// 190  delayed completions 0-6: pending (1), words, cycles left (4 each)
#include <initializer_list>

#include "runtime/devices/dma.h"
#include "runtime/devices/dma_state.h"
#include "runtime/gpu/widescreen.h"

namespace {

constexpr uint32_t kAsyncBytes = 18;
constexpr uint32_t kWalkerBytes = 44;
constexpr uint32_t kDelayedBytes = 9;
static_assert(21 * 4 + 8 + 3 * kAsyncBytes + kWalkerBytes + 7 * kDelayedBytes == DMA_SNAPSHOT_BYTES, "layout");
constexpr uint32_t kMaxWords = 0x80000u;
constexpr uint32_t kMaxWalkNodes = 0x40000u;
constexpr uint32_t kMaxNodeWords = 255;

struct Writer {
  uint8_t* p;
  void u8(uint8_t v) { *p++ = v; }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
  }
  void async(const DmaAsyncState& a) {
    u8(a.active);
    u8(a.started);
    u32(a.total);
    u32(a.remaining);
    u32(a.credit);
    u32(a.extra);
  }
};

struct Reader {
  const uint8_t* p;
  uint8_t u8() { return *p++; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(*p++) << (8 * i);
    return v;
  }
  DmaAsyncState async() {
    DmaAsyncState a;
    a.active = u8();
    a.started = u8();
    a.total = u32();
    a.remaining = u32();
    a.credit = u32();
    a.extra = u32();
    return a;
  }
};

inline bool flag(uint8_t v) { return v <= 1; }

bool async_ok(const DmaAsyncState& a, bool check_started) {
  return flag(a.active) && (!check_started || flag(a.started)) && a.remaining <= a.total && a.total <= kMaxWords;
}

// A walk the walker can carry on from: in phase 1 it reads a header; in
// phase 2 it begins a node that has words; in phase 3 some words remain.
bool walker_ok(const GpuLinkedList& w) {
  if (!flag(w.active) || !flag(w.emit) || !flag(w.limit_hit) || w.phase > 3) return false;
  if ((w.phase == 0) != (w.active == 0)) return false;
  if (w.count > kMaxNodeWords || w.emitted > w.count) return false;
  if (w.nodes > w.limit || w.limit > kMaxWalkNodes) return false;
  if (w.phase == 2 && (w.count == 0 || w.emitted != 0)) return false;
  if (w.phase == 3 && w.emitted >= w.count) return false;
  return true;
}

}  // namespace

extern "C" {

uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

int dma_snapshot_write(uint8_t* buf) {
  if (!buf) return 0;
  Writer w{buf};
  for (const DmaChannel& c : g_dma.channels) {
    w.u32(c.madr);
    w.u32(c.bcr);
    w.u32(c.chcr);
  }
  w.u32(g_dma.dpcr);
  w.u32(g_dma.dicr);
  w.async(g_dma.mdec_async[0]);
  w.async(g_dma.mdec_async[1]);
  w.async(g_dma.cdrom_async);
  const GpuLinkedList& l = g_dma.gpu_linked_list;
  w.u8(l.active);
  w.u8(l.phase);
  w.u8(l.emit);
  w.u8(l.limit_hit);
  for (uint32_t v : {l.head, l.node, l.next, l.count, l.emitted, l.wait, l.nodes, l.limit, l.steps})
    w.u32(v);
  w.u32(uint32_t(l.empty_nodes));
  for (const DmaDelayedCompletion& d : g_dma.delayed_complete) {
    w.u8(d.pending);
    w.u32(d.words);
    w.u32(d.cycles_left);
  }
  return 1;
}

int dma_snapshot_read(const uint8_t* buf, uint32_t len) {
  if (!buf || len != DMA_SNAPSHOT_BYTES) return 0;
  // Everything is decoded and checked into a copy before anything changes.
  DmaController s = g_dma;
  Reader r{buf};
  for (DmaChannel& c : s.channels) {
    c.madr = r.u32();
    c.bcr = r.u32();
    c.chcr = r.u32();
  }
  s.dpcr = r.u32();
  s.dicr = r.u32() & 0x7FFFFFFFu;
  s.mdec_async[0] = r.async();
  s.mdec_async[1] = r.async();
  s.cdrom_async = r.async();
  GpuLinkedList& l = s.gpu_linked_list;
  l.active = r.u8();
  l.phase = r.u8();
  l.emit = r.u8();
  l.limit_hit = r.u8();
  for (uint32_t* v : {&l.head, &l.node, &l.next, &l.count, &l.emitted, &l.wait, &l.nodes, &l.limit, &l.steps})
    *v = r.u32();
  l.empty_nodes = int32_t(r.u32());
  for (DmaDelayedCompletion& d : s.delayed_complete) {
    d.pending = r.u8();
    d.words = r.u32();
    d.cycles_left = r.u32();
  }

  if (!async_ok(s.mdec_async[0], true) || !async_ok(s.mdec_async[1], true) || !async_ok(s.cdrom_async, false)) return 0;
  // The CD-ROM start offset later sizes 0x200000 - offset.
  if ((s.cdrom_async.extra & 3u) != 0 || s.cdrom_async.extra >= 0x200000u) return 0;
  if (!walker_ok(l)) return 0;
  for (const DmaDelayedCompletion& d : s.delayed_complete)
    if (!flag(d.pending)) return 0;

  const bool was_walking = g_dma.gpu_linked_list.active;
  g_dma = s;
  if (was_walking) gpu_ws_end_linked_list();
  if (l.active) {
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(l.head);
    gpu_ws_restore_linked_list_rank(l.empty_nodes);
  }
  return 1;
}

}  // extern "C"
