// Per-vblank work of the GPU and the hand-off to the front end's frame.
#include "psx_runtime.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/state/netplay.h"

// Null means no front end is attached: the tick still does its bookkeeping, and a flush drops the
// pending present without calling anything.
static GpuVblankCallback vblank_callback = nullptr;
// Holds 0 or 1, not a count, so several netplay ticks before a flush collapse into one present.
static uint8_t s_present_pending = 0;
// Set while a flush is inside the callback, so a nested gpu_vblank_flush_present returns at once
// instead of presenting again.
static uint8_t s_flushing_present = 0;

extern "C" void gpu_set_vblank_callback(GpuVblankCallback fn) { vblank_callback = fn; }

// Saturates at 255 because a wrap to 0 would read as a side seen just now: 254 becomes 255 and
// then stays there.
static inline uint8_t age_step(uint8_t age, uint8_t seen) {
  if (seen) return 0;
  return age < 255 ? (uint8_t)(age + 1) : 255;
}

// A new display size first ages both sides out, so sightings at the old size can't count for the
// new one. If only the left side was noted in that frame, the ages end as 0 and 255. The note is a
// reference to split_trace_this, so it must be cleared last.
static void split_trace_age(void) {
  const SplitTraceNote& note = split_trace_this;
  if (note.display_w != 0 &&
      (note.display_w != split_recent_display_w || note.display_h != split_recent_display_h)) {
    split_recent_left_age = 255;
    split_recent_right_age = 255;
    split_recent_display_w = note.display_w;
    split_recent_display_h = note.display_h;
  }
  split_recent_left_age = age_step(split_recent_left_age, note.left_seen);
  split_recent_right_age = age_step(split_recent_right_age, note.right_seen);
  split_trace_this = SplitTraceNote{};
}

extern "C" void gpu_vblank_tick(void) {
  GpuState& s = g_gpu;
  const int32_t previous_lcf = s.lcf;
  s.lcf ^= 1;
  // Takes the value from before the toggle: when lcf goes from 0 to 1, the field becomes 0.
  if (s.vertical_interlace) s.interlace_field = previous_lcf;
  split_trace_age();
  s.gpustat_poll_count = 0;
  gpu_diag_vblank();
  if (g_psx_mod_vblank_hook) g_psx_mod_vblank_hook();
  sio_ruk_card_unstick_pump();
  psx_irq_raise(0, 0);
  if (!vblank_callback) return;
  // Under netplay the frame is only marked here; gpu_vblank_flush_present calls the callback
  // later, once its own checks allow it.
  if (psx_netplay_active()) {
    s_present_pending = 1;
    return;
  }
  vblank_callback();
}

// The resume address wins over the last interrupt check address. The sticky block address is
// consulted only when both of those are zero, so a known address that matches neither constant
// ends the hold.
static bool held_at_unsafe_pc(void) {
  const uint32_t kUnsafe1 = 0x8006CD54u, kUnsafe2 = 0x800768C8u;
  const uint32_t resume = psx_compiled_irq_resume_pc();
  const uint32_t pc = resume ? resume : psx_last_irq_check_pc();
  if (pc == kUnsafe1 || pc == kUnsafe2) return true;
  if (resume == 0 && psx_last_irq_check_pc() == 0) {
    const uint32_t sticky = psx_netplay_rb_sticky_bb_pc();
    return sticky == kUnsafe1 || sticky == kUnsafe2;
  }
  return false;
}

// The early returns leave the pending flag set, so a held present is retried by the next flush.
// The two holds apply only during netplay; a present still pending after netplay ends goes out
// without them.
extern "C" void gpu_vblank_flush_present(void) {
  if (s_flushing_present || !(s_present_pending & 1) || psx_get_in_exception()) return;
  const bool netplay = psx_netplay_active() != 0;
  if (netplay && sio_hold_present_for_card()) return;
  if (netplay && held_at_unsafe_pc()) return;
  s_flushing_present = 1;
  // The flag is cleared before the call, so a present armed during the callback survives and is
  // handled by another pass of this loop.
  while (s_present_pending == 1) {
    s_present_pending = 0;
    if (vblank_callback) vblank_callback();
  }
  s_flushing_present = 0;
}

// Called from within the callback, this also ends the flush loop, which then finds nothing
// pending.
extern "C" void gpu_vblank_clear_deferred_present(void) {
  s_present_pending = 0;
  s_flushing_present = 0;
}

// Drops only the guard; a pending present stays armed for the next flush.
extern "C" void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

extern "C" void gpu_vblank_arm_deferred_present(void) {
  if (s_present_pending == 0) s_present_pending = 1;
}

extern "C" uint8_t gpu_vblank_present_pending(void) { return s_present_pending; }

// The sides need not be seen in the same frame: ages 8 and 0 give 1, while 9 and 0 give 0. A side
// seen once therefore counts for that tick and the eight after it.
extern "C" int gpu_last_frame_vertical_split_screen(void) {
  return split_recent_left_age < 9 && split_recent_right_age < 9;
}

extern "C" void gpu_vertical_split_debug(int* active, int* left_age, int* right_age) {
  if (active) *active = gpu_last_frame_vertical_split_screen();
  if (left_age) *left_age = split_recent_left_age;
  if (right_age) *right_age = split_recent_right_age;
}
