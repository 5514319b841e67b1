// Save and load requests, and the safe-point poll that carries them out.
#include "runtime/state/savestate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/memcard.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/netplay.h"

namespace {

// Longest time a save may wait for a usable resume pc, measured on the boot_state_mono_ms clock
// and not in guest frames.
constexpr double kSaveDeferLimitMs = 2000.0;
constexpr size_t kPathMax = 4096;

// -1 means nothing is queued. Save and load have one entry each, so a second request of the same
// kind replaces the first, while one of each can wait together.
int32_t s_save_pending = -1;
int32_t s_load_pending = -1;
// Slot whose wait is being timed, or -1 when no wait has begun. s_save_defer_t0 has meaning only
// while this is not -1.
int32_t s_save_defer_slot = -1;
double s_save_defer_t0 = 0;
// Owned here and allocated with malloc. A non-null pointer also makes poll_load read from memory
// instead of a slot file.
uint8_t* s_load_blob = nullptr;
size_t s_load_blob_len = 0;
uint8_t s_load_failed = 0, s_load_completed = 0, s_save_failed = 0;
uint32_t s_last_save_pc = 0;
// Goes up by one for each finished operation, good or bad, so a status reader can notice a new
// result even when the outcome and slot are the same as before.
uint32_t s_status_generation = 0;
uint8_t s_status_pending = 0;
int32_t s_status_last_ok = 0;
uint8_t s_status_last_load = 0;
int32_t s_status_last_slot = -1;
SavestateTestHook s_test_hook = nullptr;

bool valid_slot(int slot) { return slot >= 0 && slot < SAVESTATE_SLOT_COUNT; }

// Resets pointer and length together. Calling it with nothing staged is harmless, since free
// accepts null.
void free_staged_blob() {
  std::free(s_load_blob);
  s_load_blob = nullptr;
  s_load_blob_len = 0;
}

bool refused_by_netplay() {
  if (!psx_netplay_active()) return false;
  std::fprintf(stderr, psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                             : "savestate: netplay guest cannot save/load (host-only)\n");
  return true;
}

bool refused_unconfigured() {
  if (savestate_is_configured()) return false;
  std::fprintf(stderr, "savestate: not configured\n");
  return true;
}

bool refused_without_hle() {
  if (psx_hle_scheduler_enabled()) return false;
  std::fprintf(stderr,
               "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
  return true;
}

int queue_save(int slot) {
  s_save_failed = 0;
  s_last_save_pc = 0;
  // Forgets any wait in progress, so asking again for the same slot starts a fresh time limit.
  s_save_defer_slot = -1;
  s_save_pending = slot;
  s_status_pending = 1;
  s_status_last_load = 0;
  s_status_last_slot = slot;
  return 1;
}

int queue_load(int slot) {
  s_load_failed = 0;
  s_load_completed = 0;
  s_load_pending = slot;
  s_status_pending = 1;
  s_status_last_load = 1;
  s_status_last_slot = slot;
  return 1;
}

void finish(int ok) {
  s_status_pending = 0;
  s_status_last_ok = ok;
  ++s_status_generation;
}

// Accepts a non-zero, word-aligned pc outside three fixed addresses. The dispatch lookup comes
// last and runs only for a pc that passed the rest: 0x80010002 is rejected by its low bits alone.
bool resumable(uint32_t pc) {
  return pc != 0 && (pc & 3u) == 0 && pc != 0x80000000u && pc != 0x80000080u && pc != 0xBFC00180u &&
         psx_is_dispatchable(pc);
}

struct ResumeCandidates {
  uint32_t hint, cpu, compiled, last, sticky, ra;
  uint32_t chosen;
};

// The first resumable address in the order below wins, and chosen stays 0 when none qualifies. The
// other fields are kept so that the deferral and failure messages can show what was tried.
ResumeCandidates choose_resume_pc(const CPUState* cpu, uint32_t hint) {
  ResumeCandidates c{hint,
                     cpu->pc,
                     psx_compiled_irq_resume_pc(),
                     psx_last_irq_check_pc(),
                     psx_netplay_rb_sticky_bb_pc(),
                     cpu->gpr[31],
                     0};
  // The snapshot pc has first claim, but only with a non-zero site. Otherwise its entry is 0,
  // which resumable rejects, and the hint is tried next.
  const uint32_t order[7] = {psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0,
                             c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra};
  for (uint32_t pc : order) {
    if (resumable(pc)) {
      c.chosen = pc;
      break;
    }
  }
  return c;
}

void save_now(CPUState* cpu, int slot, uint32_t pc, uint32_t hint) {
  // Cleared before the write, so each request gets one attempt and a failed write is not repeated
  // at the next poll.
  s_save_pending = -1;
  s_save_defer_slot = -1;
  if (hint == 0) std::fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, pc);
  uint32_t checksum = 0, entry = 0;
  savestate_get_integrity(&checksum, &entry);
  char path[kPathMax];
  int ok = 0;
  if (savestate_slot_path(slot, path, sizeof path)) {
    // The chosen pc goes into a copy. The running guest keeps its own pc, which may differ from
    // the one in the file.
    CPUState copy = *cpu;
    copy.pc = pc;
    ok = boot_state_save(&copy, checksum, entry, path);
    std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc, path);
  }
  if (ok) {
    s_last_save_pc = pc;
    s_save_failed = 0;
    if (s_test_hook) s_test_hook(0, slot, cpu);
    // The thumbnail result is ignored, so a state without a picture still counts as saved.
    savestate_capture_thumb(slot);
  } else {
    s_last_save_pc = 0;
    s_save_failed = 1;
  }
  // Closes the status before the host is told, so a handler that reads it sees this save's result.
  finish(ok);
  g_psx_host.savestate.notify(0, slot, ok);
}

// Returns false while the save waits for a safe resume pc.
bool poll_save(CPUState* cpu, uint32_t hint) {
  const int slot = s_save_pending;
  const ResumeCandidates c = choose_resume_pc(cpu, hint);
  const uint32_t pc = c.chosen;
  // The pc must be safe for the snapshot. Without a hint it must also match cpu->pc once the top
  // three address bits are masked off: 0x80010000 and 0xA0010000 match, 0x80010000 and 0x80010004
  // do not.
  const bool may = pc != 0 && psx_irq_resume_context_snapshot_safe_at(pc) &&
                   (hint != 0 || ((pc ^ cpu->pc) & 0x1FFFFFFFu) == 0);
  if (may) {
    save_now(cpu, slot, pc, hint);
    return true;
  }
  const double now = boot_state_mono_ms();
  const int safe = pc ? psx_irq_resume_context_snapshot_safe_at(pc) : 0;
  const uint32_t site = psx_irq_resume_context_snapshot_site();
  // Only the first refused poll for a slot starts the clock and prints. Later polls keep the start
  // time, so the limit runs from the first refusal and the log is not flooded.
  if (s_save_defer_slot != slot) {
    s_save_defer_slot = slot;
    s_save_defer_t0 = now;
    std::fprintf(stderr,
                 "savestate: deferring slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                 "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 slot, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra, safe, static_cast<int>(site));
  }
  // With a start at 1000 ms, a poll at 2999 ms still waits and one at 3000 ms gives up.
  if (now - s_save_defer_t0 < kSaveDeferLimitMs) return false;
  // Giving up ends the request like a failed write and returns true, which lets a load queued
  // behind it proceed.
  s_save_pending = -1;
  s_save_defer_slot = -1;
  s_last_save_pc = 0;
  s_save_failed = 1;
  finish(0);
  std::fprintf(stderr,
               "savestate: SAVE FAILED slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
               "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
               slot, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra, safe, static_cast<int>(site));
  g_psx_host.savestate.notify(0, slot, 0);
  return true;
}

void load_failed(int slot) {
  s_load_failed = 1;
  g_psx_host.savestate.notify(1, slot, 0);
  finish(0);
}

// A good load does not return: the guest restarts at the loaded pc.
void poll_load(CPUState* cpu) {
  const int slot = s_load_pending;
  // Must be cleared before the load, because a good one leaves through the scheduler and would
  // otherwise find the same request still queued.
  s_load_pending = -1;
  // The cards are not part of a state: what the guest saved before the
  // load is on disk before the loaded guest runs on.
  memcard_flush_all();
  const double t0 = boot_state_mono_ms();
  uint32_t checksum = 0, entry = 0;
  savestate_get_integrity(&checksum, &entry);
  // Remembered here because the blob is released before the final messages need to know the
  // source.
  const bool from_blob = s_load_blob != nullptr;
  if (from_blob) {
    // Kept for the failure message, since freeing the blob sets the stored length to 0.
    const size_t len = s_load_blob_len;
    const int ok = boot_state_load_buffer(s_load_blob, len, checksum, entry, cpu);
    // Freed on success and failure alike. A leftover blob would be taken by the next load in place
    // of its slot file.
    free_staged_blob();
    if (!ok) {
      std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", len, entry);
      load_failed(slot);
      return;
    }
  } else {
    char path[kPathMax];
    if (!savestate_slot_path(slot, path, sizeof path)) {
      std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
      load_failed(slot);
      return;
    }
    if (!boot_state_load(path, checksum, entry, cpu)) {
      std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot, path);
      load_failed(slot);
      return;
    }
  }
  const char* suffix = from_blob ? " [blob]" : "";
  const uint32_t pc = cpu->pc;
  // A readable state can still hold a pc that cannot be dispatched, so it is tested before any
  // resync or resume.
  if (!resumable(pc)) {
    std::fprintf(stderr, "savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", slot, pc,
                 suffix);
    load_failed(slot);
    return;
  }
  const double t1 = boot_state_mono_ms();
  // The resync calls need the restored state, so they come after the load and before the guest
  // runs again.
  psx_cycles_resync_after_restore(cpu);
  interrupts_resync_after_restore();
  cdrom_accelerate_after_savestate();
  // The flag and status are set ahead of the resume, as nothing placed after that call would run.
  s_load_completed = 1;
  finish(1);
  g_psx_host.savestate.loaded();
  const double t2 = boot_state_mono_ms();
  std::fprintf(stderr, "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
               slot, pc, t1 - t0, t2 - t1, t2 - t0, suffix);
  g_psx_host.savestate.notify(1, slot, 1);
  if (s_test_hook) s_test_hook(1, slot, cpu);
  psx_scheduler_resume_at(pc);
}

}  // namespace

extern "C" {

int savestate_request_save(int slot) {
  if (refused_by_netplay()) return 0;
  return savestate_request_save_protocol(slot);
}

int savestate_request_load(int slot) {
  // Checks run left to right and stop at the first refusal. A bad slot is refused without a
  // message, and a refusal leaves any request already queued as it was.
  if (refused_by_netplay() || refused_unconfigured() || !valid_slot(slot) || refused_without_hle()) return 0;
  return queue_load(slot);
}

int savestate_request_save_protocol(int slot) {
  if (refused_unconfigured() || !valid_slot(slot)) return 0;
  return queue_save(slot);
}

int savestate_request_load_protocol(int slot) {
  if (refused_unconfigured() || !valid_slot(slot) || refused_without_hle()) return 0;
  // Makes the slot file the source even if a blob was staged earlier. It follows the checks, so a
  // refused request keeps that blob.
  free_staged_blob();
  return queue_load(slot);
}

int savestate_request_load_blob_protocol(const uint8_t* blob, size_t len) {
  if (!blob || len == 0 || len > BOOT_STATE_MAX_BYTES) return 0;
  if (!savestate_is_configured()) {
    std::fprintf(stderr, "savestate: load_blob — not configured\n");
    return 0;
  }
  if (!psx_hle_scheduler_enabled()) {
    std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
    return 0;
  }
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(len));
  if (!copy) {
    std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
    return 0;
  }
  std::memcpy(copy, blob, len);
  // The old blob goes only once the new copy exists, so a failed allocation leaves the earlier
  // request intact.
  free_staged_blob();
  s_load_blob = copy;
  s_load_blob_len = len;
  // A blob has no slot of its own. Zero marks the load as queued and is the slot number reported
  // to the log, the host and the test hook.
  s_load_pending = 0;
  return 1;
}

int savestate_pending(void) { return s_save_pending >= 0 || s_load_pending >= 0; }

void savestate_status_json(char* buf, size_t size) {
  if (!buf || size == 0) return;
  // Output that does not fit is cut off but still terminated, so the buffer should hold the whole
  // fragment.
  std::snprintf(buf, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                s_status_generation, s_status_pending ? 1 : 0, s_status_last_ok, s_status_last_load ? "load" : "save",
                s_status_last_slot);
}

int savestate_take_load_completed(void) {
  const int v = s_load_completed;
  s_load_completed = 0;
  return v;
}

int savestate_take_load_failed(void) {
  const int v = s_load_failed;
  s_load_failed = 0;
  return v;
}

int savestate_take_save_failed(void) {
  const int v = s_save_failed;
  s_save_failed = 0;
  return v;
}

uint32_t savestate_last_save_pc(void) { return s_last_save_pc; }

void savestate_set_test_hook(SavestateTestHook hook) { s_test_hook = hook; }

void savestate_poll(CPUState* cpu, uint32_t resume_pc_hint) {
  // The common case with nothing queued ends here, before the context is looked at. With a null
  // context the requests stay queued for a later poll.
  if (s_save_pending < 0 && s_load_pending < 0) return;
  if (!cpu) return;
  // The save goes first, so that with both queued it records the machine before the load replaces
  // it. A save that is still waiting holds the load back too.
  if (s_save_pending >= 0 && !poll_save(cpu, resume_pc_hint)) return;
  if (s_load_pending >= 0) poll_load(cpu);
}

}  // extern "C"
