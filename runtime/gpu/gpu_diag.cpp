// GPU diagnostics: always on, read by the debug server after the fact.
#include "runtime/gpu/gpu_diag.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/recorder_pages.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/memory/memory.h"

// Records GPU activity as it happens and hands it out later through getters. GP0 packets go into a
// ring that overwrites its oldest records, while the VRAM transfer histories and the shaded-quad
// capture keep the first entries and then stop. A transfer is opened once its rectangle is in
// g_gpu, and the words that follow are added to the open entry. Draw offsets are gathered between
// vblanks and published at the vblank, and the ordering-table hints keep the latest accepted
// address.
static_assert(sizeof(GpuGp0RingRecord) == 104, "ring record layout");

// ---- GP0 packet ring ----

static GpuGp0RingRecord* gp0_ring = nullptr;
static RecorderAhead gp0_ring_pages;
// The next slot to write; once the ring has wrapped, this is also the oldest record.
static uint32_t gp0_ring_head = 0;
// Counts every packet stored and is never reset, so it tells how full the ring is as well as how
// much has passed through it.
static uint64_t gp0_ring_seq = 0;
uint32_t g_gp0_last_copy_sp = 0;

// Return-address candidates of a VRAM-to-VRAM copy: words on the guest stack
// that point just after a call instruction in the game's code.
static void scan_copy_callers(GpuGp0RingRecord* r) {
  const uint32_t sp = debug_guest_sp();
  g_gp0_last_copy_sp = sp;
  r->csp = sp;
  const uint8_t* ram = memory_get_ram_ptr();
  // Only stack addresses whose offset in their segment is below 8 MB are scanned. A stack in the
  // scratchpad at 0x1F800000, for example, leaves the candidate list zeroed.
  if (!ram || (sp & 0x1F800000u) != 0) return;
  // The mask drops the segment bits, folds the address into 2 MB and aligns it, so a scan that
  // starts near the top of RAM wraps instead of reading beyond the buffer.
  auto word_at = [ram](uint32_t off) {
    uint32_t v;
    std::memcpy(&v, ram + (off & 0x1FFFFCu), 4);
    return v;
  };
  auto candidate = [](uint32_t w) { return (w & 3) == 0 && w >= 0x80010000u && w <= 0x8011FFFFu; };
  int found = 0;
  // Covers 1 KB upward from the stack pointer and stops at six hits, so the innermost callers come
  // first.
  for (int i = 0; i < 256 && found < 6; ++i) {
    const uint32_t w = word_at(sp + 4u * i);
    if (!candidate(w)) continue;
    // A MIPS call returns past its delay slot, so the call sits 8 bytes before the return address:
    // for 0x80012348 the instruction checked is at 0x80012340.
    const uint32_t insn = word_at(w - 8);
    const uint32_t opcode = insn >> 26;
    // Opcode 3 is JAL; opcode 0 with function 9 is JALR.
    if (opcode == 3 || (opcode == 0 && (insn & 0x3F) == 9)) r->bld[found++] = w;
  }
  // With no confirmed call, any aligned word in the code range is taken. Nothing in the record
  // marks these weaker guesses as such.
  if (found) return;
  for (int i = 0; i < 256 && found < 6; ++i) {
    const uint32_t w = word_at(sp + 4u * i);
    if (candidate(w)) r->bld[found++] = w;
  }
}

extern "C" void gp0_ring_record(const uint32_t* words, int count) {
  // The ring is allocated on the first packet. If that fails, the packet is dropped with head and
  // sequence unchanged, and the next packet tries again.
  if (!gp0_ring) {
    gp0_ring = static_cast<GpuGp0RingRecord*>(
        recorder_pages_alloc(&gp0_ring_pages, GPU_GP0_RING_CAPACITY, sizeof(GpuGp0RingRecord)));
    if (!gp0_ring) return;
  }
  GpuGp0RingRecord* r = &gp0_ring[gp0_ring_head];
  r->frame = (uint32_t)s_frame_count;
  r->seq = (uint32_t)gp0_ring_seq;
  r->src = (uint32_t)g_gpu.gp0_cmd_source_addr;
  r->pc = g_debug_last_store_pc;
  r->func = g_debug_current_func_addr;
  const CPUState* cpu = debug_cpu_ptr;
  r->ra = cpu ? cpu->gpr[31] : 0;
  // The first word is read whatever count says, so words must point to at least one.
  r->op = (uint8_t)(words[0] >> 24);
  // This is the packet's length, not the number of words stored; 300 words are recorded as 255.
  r->n = (uint8_t)(count < 0 ? 1 : (count > 255 ? 255 : count));
  r->ot = (uint16_t)gp0_ot_rank;
  if (count >= GPU_GP0_RING_MAX_WORDS) {
    std::memcpy(r->w, words, sizeof r->w);
  } else {
    const int kept = count < 0 ? 0 : count;
    std::memcpy(r->w, words, sizeof(uint32_t) * kept);
    // Slots are reused, so the tail is zeroed to keep words of an older packet from showing behind
    // a short one.
    std::memset(r->w + kept, 0, sizeof(uint32_t) * (GPU_GP0_RING_MAX_WORDS - kept));
  }
  // Cleared for the same reason: only a copy command (0x80) fills these fields.
  std::memset(r->bld, 0, sizeof r->bld);
  r->csp = 0;
  if (r->op == 0x80) scan_copy_callers(r);
  gp0_ring_head = (gp0_ring_head + 1) % GPU_GP0_RING_CAPACITY;
  ++gp0_ring_seq;
  recorder_pages_note(&gp0_ring_pages, gp0_ring_head);
}

extern "C" uint64_t gpu_gp0_ring_total(void) { return gp0_ring_seq; }
extern "C" int gpu_gp0_ring_capacity(void) { return GPU_GP0_RING_CAPACITY; }
extern "C" int gpu_gp0_ring_max_words(void) { return GPU_GP0_RING_MAX_WORDS; }

// Index of the oldest record and the number held.
static uint32_t ring_oldest(uint32_t* held) {
  // At exactly the capacity the head is back at 0, so both branches agree; only the packet after
  // that overwrites a record and moves the oldest one.
  const bool wrapped = gp0_ring_seq > GPU_GP0_RING_CAPACITY;
  *held = wrapped ? GPU_GP0_RING_CAPACITY : (uint32_t)gp0_ring_seq;
  return wrapped ? gp0_ring_head : 0;
}

// Walks the held records from oldest to newest, so when a frame has more than max packets its
// earliest ones are returned.
extern "C" int gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, int max) {
  if (!gp0_ring || !out || max <= 0) return 0;
  uint32_t held;
  const uint32_t first = ring_oldest(&held);
  int copied = 0;
  for (uint32_t i = 0; i < held && copied < max; ++i) {
    const GpuGp0RingRecord& r = gp0_ring[(first + i) % GPU_GP0_RING_CAPACITY];
    if (r.frame == frame) out[copied++] = r;
  }
  return copied;
}

extern "C" void gpu_gp0_ring_frame_span(uint32_t* oldest, uint32_t* newest) {
  uint32_t o = 0, n = 0;
  uint32_t held;
  const uint32_t first = ring_oldest(&held);
  if (gp0_ring && held) {
    o = gp0_ring[first].frame;
    // The newest record is the one before the head; adding the capacity first keeps head 0 from
    // going below zero and gives the last slot.
    n = gp0_ring[(gp0_ring_head + GPU_GP0_RING_CAPACITY - 1) % GPU_GP0_RING_CAPACITY].frame;
  }
  if (oldest) *oldest = o;
  if (newest) *newest = n;
}

// ---- Counters ----

extern "C" uint32_t gpu_get_opcode_count(uint8_t op) { return gp0_opcode_count[op]; }
extern "C" uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }

extern "C" void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
  if (nop) *nop = gp0_nop_count;
  if (fill) *fill = gp0_fill_count;
  if (draw) *draw = gp0_draw_count;
  if (env) *env = gp0_env_count;
  if (copy) *copy = gp0_copy_count;
}

// ---- VRAM transfer histories ----

namespace {

// What both histories keep of a transfer: its rectangle, the routine that
// started it, its first four words and how many it had.
struct TransferHead {
  uint16_t x, y, w, h;
  uint32_t func;
  uint32_t fw[4];
  uint32_t words;
};

struct A0Entry : TransferHead {
  uint32_t sp, ra, s1, s2, a0, a1;
  uint32_t frame;
  uint32_t stk[10];
};

struct C0Entry : TransferHead {
  uint32_t sp, s1;
};

// The first N transfers; `slot` is the entry taking words, -1 for none.
template <class Entry, int N>
struct TransferHistory {
  Entry entries[N];
  // Only grows, so the entries keep their indices and a full history stays as it is.
  int count;
  int slot;

  // The next entry, cleared, over the rectangle, with the routine now
  // running; null, with no entry taking words, once the history is full.
  Entry* open(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (count >= N) {
      // Without this, the words of an unrecorded transfer would be added to the last entry.
      slot = -1;
      return nullptr;
    }
    Entry& e = entries[count];
    e = Entry{};
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
    e.func = g_debug_current_func_addr;
    slot = count++;
    return &e;
  }
  // Keeps the open entry's first four words and counts them all.
  void word(uint32_t word) {
    if (slot < 0) return;
    Entry& e = entries[slot];
    // The word count doubles as the index of the next kept word: a six-word transfer fills fw[0]
    // to fw[3] and ends with words at 6.
    if (e.words <= 3) e.fw[e.words] = word;
    ++e.words;
  }
  const Entry* at(int i) const { return i >= 0 && i < count ? &entries[i] : nullptr; }
};

enum { kRegSp = 29, kRegRa = 31, kRegS1 = 17, kRegS2 = 18, kRegA0 = 4, kRegA1 = 5 };

// The slot must start at -1; a zero would let words arriving before the first open land in entry
// 0.
TransferHistory<A0Entry, 128> a0_history = {{}, 0, -1};
TransferHistory<C0Entry, 32> c0_history = {{}, 0, -1};

}  // namespace

void gpu_diag_a0_open(void) {
  const GpuState& s = g_gpu;
  A0Entry* e = a0_history.open(s.vram_write_x, s.vram_write_y, s.vram_write_w, s.vram_write_h);
  if (!e) return;
  e->frame = (uint32_t)s_frame_count;
  // Without a CPU state the registers and stack words keep the zeros that open() gave them.
  if (const CPUState* cpu = debug_cpu_ptr) {
    e->sp = cpu->gpr[kRegSp];
    e->ra = cpu->gpr[kRegRa];
    e->s1 = cpu->gpr[kRegS1];
    e->s2 = cpu->gpr[kRegS2];
    e->a0 = cpu->gpr[kRegA0];
    e->a1 = cpu->gpr[kRegA1];
    // Words left between the stack pointer and the end of the 2 MB RAM. With sp at 0x801FFFF0
    // there is room for 4, so four are read and the other six stay zero.
    const uint32_t room = (0x200000u - (e->sp & 0x1FFFFFu)) / 4;
    const uint32_t n = room < 10 ? room : 10;
    for (uint32_t i = 0; i < n; ++i) e->stk[i] = psx_read_word(e->sp + 4 * i);
  }
}

// Nothing closes a write entry when its transfer ends; it takes words until the next open replaces
// it.
void gpu_diag_a0_word(uint32_t word) { a0_history.word(word); }

void gpu_diag_a0_words(const uint8_t* words, uint32_t n) {
  if (a0_history.slot < 0) return;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t w;
    // Copied bytewise because the source need not be aligned for 32-bit reads.
    std::memcpy(&w, words + 4 * i, 4);
    a0_history.word(w);
  }
}

void gpu_diag_c0_open(void) {
  const GpuState& s = g_gpu;
  C0Entry* e = c0_history.open(s.vram_read_x, s.vram_read_y, s.vram_read_w, s.vram_read_h);
  if (!e) return;
  if (const CPUState* cpu = debug_cpu_ptr) {
    e->sp = cpu->gpr[kRegSp];
    e->s1 = cpu->gpr[kRegS1];
  }
}

void gpu_diag_c0_word(uint32_t word, int ended) {
  // The word is added before the slot is closed, so the last word of a transfer is counted too.
  c0_history.word(word);
  if (ended) c0_history.slot = -1;
}

template <class T>
static inline void put(T* out, T v) {
  if (out) *out = v;
}

// The rectangle, the first two words and the word count of an entry.
static void put_head(const TransferHead& e, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* word0,
                     int32_t* word1, int32_t* count) {
  put(x, (int32_t)e.x);
  put(y, (int32_t)e.y);
  put(w, (int32_t)e.w);
  put(h, (int32_t)e.h);
  put(word0, (int32_t)e.fw[0]);
  put(word1, (int32_t)e.fw[1]);
  put(count, (int32_t)e.words);
}

extern "C" int gpu_get_a0_count(void) { return a0_history.count; }

// Index 0 is the oldest transfer. An index out of range returns 0 and leaves the outputs
// untouched; the two getters below take the same index for the rest of the entry.
extern "C" int gpu_get_a0_history(int i, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* word0,
                                  int32_t* word1, int32_t* count) {
  const A0Entry* e = a0_history.at(i);
  if (!e) return 0;
  put_head(*e, x, y, w, h, word0, word1, count);
  return 1;
}

extern "C" int gpu_get_a0_extra(int i, int32_t* func, int32_t* sp, int32_t* ra, int32_t* s1, uint32_t stack[10]) {
  const A0Entry* e = a0_history.at(i);
  if (!e) return 0;
  put(func, (int32_t)e->func);
  put(sp, (int32_t)e->sp);
  put(ra, (int32_t)e->ra);
  put(s1, (int32_t)e->s1);
  if (stack) std::memcpy(stack, e->stk, sizeof e->stk);
  return 1;
}

extern "C" int gpu_get_a0_src(int i, int32_t* s2, int32_t* a0, int32_t* a1, int32_t* frame) {
  const A0Entry* e = a0_history.at(i);
  if (!e) return 0;
  put(s2, (int32_t)e->s2);
  put(a0, (int32_t)e->a0);
  put(a1, (int32_t)e->a1);
  put(frame, (int32_t)e->frame);
  return 1;
}

extern "C" int gpu_get_c0_count(void) { return c0_history.count; }

extern "C" int gpu_get_c0_history(int i, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* func, int32_t* sp,
                                  int32_t* s1, int32_t* word0, int32_t* word1, int32_t* count) {
  const C0Entry* e = c0_history.at(i);
  if (!e) return 0;
  put_head(*e, x, y, w, h, word0, word1, count);
  put(func, (int32_t)e->func);
  put(sp, (int32_t)e->sp);
  put(s1, (int32_t)e->s1);
  return 1;
}

// ---- Shaded-quad capture ----

static uint8_t sq_cap_armed = 0;
static int sq_cap_count = 0;
static GpuShadedQuad sq_cap_buf[32];

extern "C" void gpu_arm_shaded_quad_capture(void) {
  sq_cap_armed = 1;
  sq_cap_count = 0;
}

extern "C" int gpu_get_shaded_quad_capture(GpuShadedQuad** records) {
  // Reading disarms the capture, so the buffer stays unchanged until it is armed again. The caller
  // gets a pointer to static storage and must not free it.
  sq_cap_armed = 0;
  if (records) *records = sq_cap_buf;
  return sq_cap_count;
}

extern "C" void gpu_diag_capture_shaded_quad(const int32_t xs[4], const int32_t ys[4], const uint32_t colours[4]) {
  if (!sq_cap_armed || sq_cap_count >= 32) return;
  GpuShadedQuad& q = sq_cap_buf[sq_cap_count++];
  for (int i = 0; i < 4; ++i) {
    // The four x values come first, then the four y values, so corner i is v[i] and v[4 + i].
    q.v[i] = xs[i];
    q.v[4 + i] = ys[i];
    q.c[i] = colours[i];
  }
}

// ---- Vblank counters ----

uint64_t g_pollhack_vblank_count = 0;
int32_t g_doff_min_last = 0, g_doff_max_last = 0;
uint32_t g_doff_cnt_last = 0;
static int32_t s_doff_min = 0, s_doff_max = 0;
static uint32_t s_doff_cnt = 0;

extern "C" void gpu_diag_note_draw_offset(int32_t y) {
  // A count of zero makes the first offset both minimum and maximum, whatever the old values were:
  // offsets 240, 0, 240 give 0, 240 and a count of 3.
  if (s_doff_cnt == 0 || y < s_doff_min) s_doff_min = y;
  if (s_doff_cnt == 0 || y > s_doff_max) s_doff_max = y;
  ++s_doff_cnt;
}

extern "C" void gpu_diag_vblank(void) {
  // An interval without draw offsets leaves the last published values standing.
  if (s_doff_cnt == 0) return;
  g_doff_min_last = s_doff_min;
  g_doff_max_last = s_doff_max;
  g_doff_cnt_last = s_doff_cnt;
  // Resetting the count is enough, since the next note then overwrites both extremes.
  s_doff_cnt = 0;
}

// ---- Texture correction and register views ----

GpuTexcorrStats s_texcorr;

extern "C" int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

extern "C" void gpu_texture_correction_stats(uint64_t* attempts, uint64_t* armed, uint64_t* no_correction,
                                             uint64_t* no_source, uint64_t* no_depth) {
  put(attempts, s_texcorr.attempts);
  put(armed, s_texcorr.armed);
  put(no_correction, s_texcorr.no_correction);
  put(no_source, s_texcorr.no_source);
  put(no_depth, s_texcorr.no_depth);
}

extern "C" void gpu_get_crtc_debug(int32_t* x1, int32_t* x2, int32_t* y1, int32_t* y2, int32_t* hres1,
                                   int32_t* hres2) {
  const GpuState& s = g_gpu;
  put(x1, s.h_display_x1);
  put(x2, s.h_display_x2);
  put(y1, s.v_display_y1);
  put(y2, s.v_display_y2);
  put(hres1, s.hres1);
  put(hres2, s.hres2);
}

extern "C" void gpu_get_draw_area(GpuDrawArea* area) {
  if (!area) return;
  const GpuState& s = g_gpu;
  *area = GpuDrawArea{s.draw_area_left, s.draw_area_top, s.draw_area_right, s.draw_area_bottom, s.draw_offset_x,
                      s.draw_offset_y};
}

extern "C" uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
  // Coordinates outside VRAM read as 0 here, whereas GPUREAD transfers wrap around.
  if (x >= 1024 || y >= 512) return 0;
  return gr_vram_read((int)x, (int)y);
}

// ---- Ordering-table hint latches ----

static uint32_t s_wood_batch_ot = 0, s_wood_batch_ot_code = 0, s_wood_batch_ot_glow = 0, s_wood_batch_ot_box = 0;
static uint32_t s_sibling_ot_hint = 0;

// Accepts word-aligned addresses from 0x800F0000 to 0x800F7FFC. Zero never passes, so a latch of 0
// means that nothing has been noted yet.
static inline bool hint_address_ok(uint32_t addr) { return (addr & 0xFFFF8003u) == 0x800F0000u; }

extern "C" void psx_qx_note_wood_batch_ot(uint32_t addr) {
  if (hint_address_ok(addr)) s_wood_batch_ot = addr;
}

extern "C" void psx_qx_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag) {
  if (!hint_address_ok(addr)) return;
  // The untagged latch follows every accepted address, including those with an unknown tag.
  s_wood_batch_ot = addr;
  if (tag == 0x45444F43u) s_wood_batch_ot_code = addr;       // "CODE"
  else if (tag == 0x574F4C47u) s_wood_batch_ot_glow = addr;  // "GLOW"
  else if (tag == 0x5F584F42u) s_wood_batch_ot_box = addr;   // "BOX_"
}

// The order is fixed, not by recency: once a CODE address is latched it is returned even if GLOW
// or BOX_ addresses arrive later, as no latch is ever cleared.
extern "C" uint32_t psx_qx_wood_batch_ot(void) {
  if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
  if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
  if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
  return s_wood_batch_ot;
}

extern "C" void psx_qx_note_sibling_ot_hint(uint32_t addr) {
  if (hint_address_ok(addr)) s_sibling_ot_hint = addr;
}

extern "C" uint32_t psx_qx_sibling_ot_hint(void) { return s_sibling_ot_hint; }
