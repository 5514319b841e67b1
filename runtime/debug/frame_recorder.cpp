/*
 * Records the state of each finished frame into three rings that share the frame number but differ
 * in depth. debug_server_record_frame drives it: it fills the CPU and device record, optionally
 * copies the displayed picture and VRAM, then advances the counters and stores a fingerprint.
 * Slots are reused by modulo, so a reader must check that a slot still belongs to the frame it
 * wants. The history must be allocated beforehand, while the picture memory is obtained on the
 * first capture.
 */
#include "runtime/debug/frame_recorder.h"

#include <cstring>

#include "platform/pages.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_input.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/memory/memory.h"

uint64_t g_fp_wr_hash = 0x14650FB0739D0383ull;
uint64_t g_fp_pc_hash = 0x14650FB0739D0383ull;
uint64_t g_fp_mmio_hash = 0x14650FB0739D0383ull;
uint64_t g_fp_sp_hash = 0x14650FB0739D0383ull;
uint64_t g_fp_write_count = 0;
uint64_t g_fp_mmio_count = 0;
uint64_t g_fp_sp_count = 0;

namespace {

FrameRecord* s_frame_history = nullptr;
// Frames counted, not records held: it also advances on frames that are skipped while quiet.
uint64_t s_history_count = 0;
uint32_t s_snapshot_addrs[FRAME_SNAPSHOTS];
bool s_snapshot_active[FRAME_SNAPSHOTS];

DispRingSlot s_disp_ring[DISP_RING_SLOTS];
// Pixels for the slots of s_disp_ring, one block of 84 MiB; each slot holds the picture followed
// by the VRAM copy.
uint8_t* s_disp_ring_px = nullptr;
int s_display_ring_switch = -1;

FpEntry s_fp_ring[FP_RING_SIZE];
// Slot the next fingerprint goes to; the newest one is just before it, wrapping at 0.
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;

void fill_history(uint64_t f, const CPUState* cpu) {
  FrameRecord& r = s_frame_history[f % FRAME_HISTORY_SIZE];
  r.frame = static_cast<uint32_t>(f);
  r.verify_pass = -1;
  r.diff_count = 0;
  std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
  r.hi = cpu->hi;
  r.lo = cpu->lo;
  r.sr = cpu->cop0[PSX_COP0_SR];
  r.cause = cpu->cop0[PSX_COP0_CAUSE];
  r.epc = cpu->cop0[PSX_COP0_EPC];
  r.i_stat = i_stat;
  r.i_mask = i_mask;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  r.disp_x = static_cast<uint16_t>(d.start_x);
  r.disp_y = static_cast<uint16_t>(d.start_y);
  r.disp_w = static_cast<uint16_t>(d.width);
  r.disp_h = static_cast<uint16_t>(d.height);
  r.disp_off = d.display_disabled ? 1 : 0;
  r.pad = sio_get_pad_buttons();
  r.sio_stat = static_cast<uint16_t>(sio_peek_stat());
  r.sio_ctrl = static_cast<uint16_t>(sio_peek_ctrl());
  r.dispatch_count = 0;
  r.total_dispatches = f;  // dispatch counting is absent in this build
  // Must not be null: frame_history_find takes a null here as a slot that was never written.
  r.last_func = "(no tracking)";
  for (int k = 0; k < FRAME_SNAPSHOTS; ++k) {
    const uint32_t a = s_snapshot_addrs[k];
    r.snapshot_addr[k] = a;
    // Address 0 counts as unset even when active. Slots not taken are zeroed so that bytes of the
    // frame 36,000 earlier do not show through.
    const bool take = s_snapshot_active[k] && a != 0;
    for (int i = 0; i < FRAME_SNAPSHOT_BYTES; ++i) {
      r.snapshot[k][i] = take ? static_cast<uint8_t>(psx_read_byte(a + static_cast<uint32_t>(i))) : 0;
    }
  }
}

void capture_display(uint64_t f) {
  if (!s_disp_ring_px) {
    s_disp_ring_px = static_cast<uint8_t*>(platform_pages_alloc(size_t{DISP_RING_SLOTS} * DISP_RING_SLOT_BYTES));
    if (!s_disp_ring_px) return;
  }
  const uint32_t s = static_cast<uint32_t>(f % DISP_RING_SLOTS);
  DispRingSlot& slot = s_disp_ring[s];
  slot.frame = static_cast<uint32_t>(f);
  // Cleared before the display is looked at, so a disabled or empty display leaves this frame's
  // number with no valid picture.
  slot.valid = 0;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (d.display_disabled || d.width <= 0 || d.height <= 0) return;
  // The limits match the slot layout: 640 x 256 pixels of 2 bytes are exactly
  // DISP_RING_PICTURE_BYTES.
  const int w = d.width < 640 ? d.width : 640;
  const int h = d.height < 256 ? d.height : 256;
  slot.width = static_cast<uint16_t>(w);
  slot.height = static_cast<uint16_t>(h);
  slot.is_24bit = d.is_24bit ? 1 : 0;
  uint8_t* base = s_disp_ring_px + size_t{s} * DISP_RING_SLOT_BYTES;
  uint16_t* picture = reinterpret_cast<uint16_t*>(base);
  uint16_t* vram = reinterpret_cast<uint16_t*>(base + DISP_RING_PICTURE_BYTES);
  if (d.start_x >= 0 && d.start_y >= 0 && d.start_x + w <= 1024 && d.start_y + h <= 512 &&
      !gl_renderer_fbo_peek(d.start_x, d.start_y, w, h, picture)) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Rows are packed at the clipped width w, not at 640, so slot.width is needed to find a
        // row.
        picture[y * w + x] = gpu_vram_peek(static_cast<uint32_t>(d.start_x + x), static_cast<uint32_t>(d.start_y + y));
      }
    }
  }
  // The renderer's copy is preferred; the GPU's own VRAM array serves when the renderer supplies
  // none.
  if (!gl_renderer_fbo_peek(0, 0, 1024, 512, vram)) {
    if (const uint16_t* v = gpu_get_vram()) std::memcpy(vram, v, DISP_RING_VRAM_BYTES);
  }
  slot.valid = 1;
}

}  // namespace

extern "C" {

// Further calls keep the existing history. If the allocation fails the pointer stays null and a
// later call tries again.
void frame_recorder_alloc_history(void) {
  if (s_frame_history) return;
  s_frame_history = static_cast<FrameRecord*>(platform_pages_alloc(FRAME_HISTORY_SIZE * sizeof(FrameRecord)));
  s_history_count = 0;
}

void debug_server_record_frame(void) {
  const uint64_t f = s_frame_count;
  // Quiet frames still take a number but leave no record, so frame_history_find returns null for
  // them.
  if (debug_server_fmv_quiet()) {
    s_history_count = s_frame_count = f + 1;
    return;
  }
  const CPUState* cpu = debug_cpu_ptr;
  // Without a history or CPU pointer nothing is recorded and the frame counter stands still as
  // well.
  if (!s_frame_history || !cpu) return;
  fill_history(f, cpu);
  if (psx_switch(&s_display_ring_switch, PSX_SW_DEFAULT_ON, "PSX_DISPLAY_RING")) capture_display(f);
  // Advanced after the record is filled, so the count does not include a frame still being
  // written. The fingerprint below carries f + 1, while the history and display slots carry f.
  s_history_count = s_frame_count = f + 1;
  s_fp_ring[s_fp_head] = FpEntry{static_cast<uint32_t>(f + 1), g_fp_wr_hash, g_fp_pc_hash, g_fp_write_count,
                                 g_fp_mmio_hash, g_fp_mmio_count, g_fp_sp_hash, g_fp_sp_count,
                                 psx_get_cycle_count()};
  s_fp_head = (s_fp_head + 1) % FP_RING_SIZE;
  ++s_fp_total;
}

uint64_t frame_history_count(void) { return s_history_count; }
int frame_history_allocated(void) { return s_frame_history != nullptr; }

const FrameRecord* frame_history_find(uint64_t frame) {
  if (!s_frame_history) return nullptr;
  const FrameRecord* r = &s_frame_history[frame % FRAME_HISTORY_SIZE];
  // Frames 4,000 and 40,000 share slot 4,000, so once the later one is recorded the earlier is no
  // longer found. The last_func test matters for frame 0, whose number a zeroed slot also shows.
  return r->frame == static_cast<uint32_t>(frame) && r->last_func ? r : nullptr;
}

const FrameRecord* frame_history_slot(uint64_t frame) {
  return s_frame_history ? &s_frame_history[frame % FRAME_HISTORY_SIZE] : nullptr;
}

int frame_recorder_get_snapshot(int slot, uint32_t* addr, int* active) {
  if (slot < 0 || slot >= FRAME_SNAPSHOTS) return 0;
  if (addr) *addr = s_snapshot_addrs[slot];
  if (active) *active = s_snapshot_active[slot] ? 1 : 0;
  return 1;
}

// Takes effect with the next recorded frame; records already made keep their own copy of the
// address and bytes.
void frame_recorder_set_snapshot(int slot, uint32_t addr, int active) {
  if (slot < 0 || slot >= FRAME_SNAPSHOTS) return;
  s_snapshot_addrs[slot] = addr;
  s_snapshot_active[slot] = active != 0;
}

void frame_recorder_clear_snapshots(void) {
  std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
  std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

// Reduces its argument, so a frame number can be passed directly; the caller still has to compare
// slot.frame and check valid.
const DispRingSlot* disp_ring_slot(uint32_t slot) { return &s_disp_ring[slot % DISP_RING_SLOTS]; }

const uint16_t* disp_ring_picture(uint32_t slot) {
  if (!s_disp_ring_px) return nullptr;
  return reinterpret_cast<const uint16_t*>(s_disp_ring_px + size_t{slot % DISP_RING_SLOTS} * DISP_RING_SLOT_BYTES);
}

const uint16_t* disp_ring_vram(uint32_t slot) {
  if (!s_disp_ring_px) return nullptr;
  return reinterpret_cast<const uint16_t*>(s_disp_ring_px + size_t{slot % DISP_RING_SLOTS} * DISP_RING_SLOT_BYTES +
                                           DISP_RING_PICTURE_BYTES);
}

uint64_t fp_ring_total(void) { return s_fp_total; }
uint32_t fp_ring_head(void) { return s_fp_head; }
const FpEntry* fp_ring_entry(uint32_t slot) { return &s_fp_ring[slot % FP_RING_SIZE]; }

}  // extern "C"
