/*
 * Decides from a per-frame tick when enough dirty-RAM code has run to be worth saving, writes a
 * RAM snapshot on a low-priority thread and then asks the code provider for a run. The tick is a
 * state machine: it first settles a finished write, then a held job, then an unanswered provider
 * request, and only then samples activity for a new snapshot. The snapshot's nonzero result is the
 * hash that leads from the write to the request. The writer shares only the job and the atomic
 * state with the tick; the other statics have no lock.
 */
#include "runtime/overlay/overlay_autocapture.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/host_hooks.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_capture_file.h"
#include "runtime/overlay/overlay_loader.h"

using psx_overlay::CaptureSnapshot;

namespace {

// The ticking side sets kIdle and kWriting; the writer thread itself sets kWritten as its last
// act.
enum WriteState : int { kIdle = 0, kWriting = 1, kWritten = 2 };
enum Gate : uint32_t {
  kGateNone = 0,
  kGateWriteJoin = 1,
  kGateWriteRetry = 2,
  kGateProviderPending = 3,
  kGateDisabled = 4,
  kGateWriteBusy = 5,
  kGateInterval = 6,
};

// Compared with <=, so a sample falls due at 120 frames or 2000 ms, whichever comes first.
constexpr uint64_t kSampleFrames = 119;
constexpr uint64_t kSampleMs = 1999;
constexpr uint64_t kSnapshotFrames = 300;
constexpr uint64_t kSnapshotMs = 5000;
constexpr uint64_t kDispatchGate = 128;
constexpr uint64_t kInsnGate = 100000;
constexpr uint32_t kBackoffCap = 64;

int s_autocap_enabled = 0;
std::atomic<int> s_autocap_write_state{kIdle};
// Non-null from the start of a write until it succeeds or is given up, so also while a failed
// write waits for its retry.
CaptureSnapshot* s_autocap_write_job = nullptr;
SDL_Thread* s_autocap_write_thread = nullptr;
// 0 means nothing is pending, which works because a write result of 0 already means failure.
uint64_t s_autocap_provider_sig_pending = 0;
uint64_t s_autocap_provider_retry_frame = 0;
uint32_t s_autocap_provider_attempts = 0;
// Hash and registered library count at the last accepted request. The initial 0 and -1 match no
// pending hash, so the first request is never judged futile.
uint64_t s_autocap_sig_at_req = 0;
int s_autocap_reg_at_req = -1;
uint32_t s_autocap_backoff = 1;
int s_autocap_futile = 0;
int s_autocap_triggers = 0;
uint64_t s_autocap_last_check = 0;
uint64_t s_autocap_last_check_ms = 0;
uint64_t s_autocap_last_sample_ms = 0;
uint64_t s_autocap_last_disp = 0;
uint64_t s_autocap_last_insns = 0;
uint64_t s_autocap_last_delta = 0;
uint64_t s_autocap_last_insns_delta = 0;
uint64_t s_autocap_next_ok = 0;
uint64_t s_autocap_next_ok_ms = 0;
uint32_t s_autocap_gate_hit = kGateNone;

uint64_t frame_now() { return s_frame_count; }

int autocap_write_thread_main(void* data) {
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
  auto* job = static_cast<CaptureSnapshot*>(data);
  job->result = psx_overlay::write_and_commit_snapshot(job->word_count, job->pages, job->dispatch_bits,
                                                       job->exec_bits, job->ram, "autocap", job->sequence);
  // Must follow the assignment of result: a tick that reads kWritten then also sees the finished
  // result.
  s_autocap_write_state.store(kWritten);
  return 0;
}

bool start_writer_thread() {
  s_autocap_write_job->result = 0;
  // Set before the thread exists, since a quick writer could store kWritten before
  // SDL_CreateThread returns and a later store here would overwrite it.
  s_autocap_write_state.store(kWriting);
  s_autocap_write_thread = SDL_CreateThread(autocap_write_thread_main, "overlay-capture-write", s_autocap_write_job);
  if (s_autocap_write_thread == nullptr) {
    s_autocap_write_state.store(kIdle);
    return false;
  }
  return true;
}

// Keeps the job and its captured data for another try. The wait grows by 6 frames per failure: 6,
// 12, 18, up to 60 from the tenth on.
void note_write_failure(uint64_t frame) {
  ++s_autocap_write_job->retries;
  s_autocap_write_job->retry_frame = frame + std::min<uint64_t>(6ull * s_autocap_write_job->retries, 60);
}

// Clearing the handle makes a repeated call harmless, as happens when a job is held with no thread
// running.
void join_writer() {
  if (s_autocap_write_thread) {
    SDL_WaitThread(s_autocap_write_thread, nullptr);
    s_autocap_write_thread = nullptr;
  }
}

void drop_pending_hash() {
  s_autocap_provider_sig_pending = 0;
  s_autocap_provider_retry_frame = 0;
  s_autocap_provider_attempts = 0;
}

}  // namespace

// Snapshot of all of RAM on the periodic writer; 1 when it was started.
static int autocap_write_start() {
  CaptureSnapshot* snap = psx_overlay::capture_snapshot_create(0, 0x200000);
  if (snap == nullptr) return 0;
  s_autocap_write_job = snap;
  if (!start_writer_thread()) {
    psx_overlay::capture_snapshot_free(snap);
    s_autocap_write_job = nullptr;
    return 0;
  }
  return 1;
}

static void autocap_provider_request_try(const OverlayCodeProvider* p, uint64_t frame) {
  if (s_autocap_provider_sig_pending == 0 || frame < s_autocap_provider_retry_frame) return;
  // A busy provider costs no attempt; the hash stays pending and is tried again on the next tick.
  if (p && p->busy && p->busy()) return;
  const int registered = overlay_loader_registered_count();
  // Same code and no library registered since the last accepted request: another run would have
  // nothing new to work on. The hash is dropped and the snapshot pause doubles, so the first
  // futile round waits 600 frames or 10 seconds and the longest, at factor 64, 19200 frames or 320
  // seconds.
  if (s_autocap_provider_sig_pending == s_autocap_sig_at_req && registered == s_autocap_reg_at_req) {
    ++s_autocap_futile;
    if (s_autocap_backoff <= kBackoffCap - 1) s_autocap_backoff *= 2;
    s_autocap_next_ok = frame + s_autocap_backoff * kSnapshotFrames;
    s_autocap_next_ok_ms = platform_tick_ms() + s_autocap_backoff * kSnapshotMs;
    drop_pending_hash();
    return;
  }
  if (p && p->request && p->request()) {
    s_autocap_backoff = 1;
    s_autocap_sig_at_req = s_autocap_provider_sig_pending;
    s_autocap_reg_at_req = registered;
    ++s_autocap_triggers;
    drop_pending_hash();
    return;
  }
  // A refused request keeps the hash and waits 6 more frames each time, up to 60.
  ++s_autocap_provider_attempts;
  s_autocap_provider_retry_frame = frame + std::min<uint64_t>(6ull * s_autocap_provider_attempts, 60);
}

// Switching off stops new samples only; a write or request already under way is still carried
// through by the tick.
extern "C" void overlay_autocapture_set_enabled(int on) { s_autocap_enabled = on ? 1 : 0; }

extern "C" void overlay_autocapture_tick(void) {
  const OverlayCodeProvider* p = code_provider_active();
  const uint64_t frame = frame_now();
  // Handled ahead of the enabled check so that a finished write is always joined. The join comes
  // before the job is read, freed or restarted.
  if (s_autocap_write_state.load() == kWritten) {
    s_autocap_gate_hit = kGateWriteJoin;
    join_writer();
    s_autocap_write_state.store(kIdle);
    if (s_autocap_write_job->result != 0) {
      s_autocap_provider_sig_pending = s_autocap_write_job->result;
      s_autocap_provider_retry_frame = frame;
      s_autocap_provider_attempts = 0;
      psx_overlay::capture_snapshot_free(s_autocap_write_job);
      s_autocap_write_job = nullptr;
      autocap_provider_request_try(p, frame);
    } else {
      note_write_failure(frame);
    }
    return;
  }
  if (s_autocap_write_job != nullptr) {
    s_autocap_gate_hit = kGateWriteRetry;
    if (s_autocap_write_state.load() != kIdle || frame < s_autocap_write_job->retry_frame) return;
    if (!start_writer_thread()) note_write_failure(frame);
    return;
  }
  if (s_autocap_provider_sig_pending != 0) {
    s_autocap_gate_hit = kGateProviderPending;
    autocap_provider_request_try(p, frame);
    return;
  }
  if (!s_autocap_enabled || !overlay_capture_active()) {
    s_autocap_gate_hit = kGateDisabled;
    return;
  }
  if (s_autocap_write_state.load() != kIdle) {
    s_autocap_gate_hit = kGateWriteBusy;
    return;
  }
  const uint64_t now = platform_tick_ms();
  // Skips only while both limits are unmet, so slow frames cannot stretch the interval much beyond
  // two seconds.
  if (frame - s_autocap_last_check <= kSampleFrames && now - s_autocap_last_check_ms <= kSampleMs) {
    s_autocap_gate_hit = kGateInterval;
    return;
  }
  s_autocap_last_check = frame;
  s_autocap_last_check_ms = now;
  s_autocap_last_sample_ms = now;
  s_autocap_gate_hit = kGateNone;
  // The baselines move on at each sample, even one rejected below, so activity is measured per
  // interval and does not add up over quiet ones.
  s_autocap_last_delta = g_dirty_window_dispatches - s_autocap_last_disp;
  s_autocap_last_insns_delta = g_dirty_ram_insns_run - s_autocap_last_insns;
  s_autocap_last_disp = g_dirty_window_dispatches;
  s_autocap_last_insns = g_dirty_ram_insns_run;

  // Either measure is enough: 128 dispatches with few instructions pass, 127 with 99999 do not.
  if (s_autocap_last_delta < kDispatchGate && s_autocap_last_insns_delta < kInsnGate) return;
  if (cdrom_load_in_progress()) return;
  if (p && p->busy && p->busy()) return;
  // Reaching either the frame or the time limit ends the pause.
  if (frame < s_autocap_next_ok && now < s_autocap_next_ok_ms) return;
  // Set before the start is tried, so a failed start also waits the full pause.
  s_autocap_next_ok = frame + kSnapshotFrames;
  s_autocap_next_ok_ms = now + kSnapshotMs;
  // The bitmaps are cleared only after a successful start; otherwise their marks stay for a later
  // snapshot.
  if (autocap_write_start()) {
    // The next snapshot holds only what runs from now on.
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  }
}

// Joins before freeing because the writer reads the job. A job waiting for a retry has state kIdle
// and is left for overlay_capture_wait_pending.
extern "C" void overlay_autocapture_shutdown(void) {
  if (s_autocap_write_state.load() != kIdle) {
    join_writer();
    psx_overlay::capture_snapshot_free(s_autocap_write_job);
    s_autocap_write_job = nullptr;
    s_autocap_write_state.store(kIdle);
  }
}

extern "C" void overlay_capture_wait_pending(void) {
  if (s_autocap_write_job != nullptr) {
    join_writer();
    s_autocap_write_state.store(kIdle);
    CaptureSnapshot* job = s_autocap_write_job;
    s_autocap_write_job = nullptr;
    // A written snapshot is just released, without a provider request. A failed one goes to the
    // preserve writer, and is freed here only if that refuses it.
    if (job->result != 0) {
      psx_overlay::capture_snapshot_free(job);
    } else if (!psx_overlay::preserve_writer_queue(job)) {
      std::fprintf(stderr,
                   "psxbrenmark: ERROR: periodic overlay snapshot could not be queued for shutdown "
                   "retry\n");
      psx_overlay::capture_snapshot_free(job);
    }
  }
  // Comes last so that the job queued above is already in place when the preserve writer is
  // stopped.
  psx_overlay::preserve_writer_stop();
}

extern "C" void overlay_autocapture_get_status(int* enabled, int* accepted, uint64_t* dispatch_delta) {
  if (enabled) *enabled = s_autocap_enabled;
  if (accepted) *accepted = s_autocap_triggers;
  if (dispatch_delta) *dispatch_delta = s_autocap_last_delta;
}

extern "C" uint64_t overlay_autocapture_last_insns_delta(void) { return s_autocap_last_insns_delta; }

extern "C" void overlay_autocapture_get_futility(uint32_t* backoff, int* futile) {
  if (backoff) *backoff = s_autocap_backoff;
  if (futile) *futile = s_autocap_futile;
}

extern "C" const char* overlay_autocapture_gate_name(void) {
  // Order must follow the Gate values, which index this table.
  static const char* const kNames[] = {"none",     "write-join", "write-retry", "provider-pending",
                                       "disabled", "write-busy", "interval"};
  return s_autocap_gate_hit < 7 ? kNames[s_autocap_gate_hit] : "none";
}

extern "C" uint64_t overlay_autocapture_ms_since_sample(void) {
  if (s_autocap_last_sample_ms == 0) return 0;
  uint64_t now = platform_tick_ms();
  // Gives 0 rather than a huge unsigned difference if the clock reads no later than the sample.
  return now > s_autocap_last_sample_ms ? now - s_autocap_last_sample_ms : 0;
}

extern "C" void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* held, int* retries,
                                              int* provider_pending, int* provider_attempts) {
  if (capture_active) *capture_active = overlay_capture_active();
  if (write_state) *write_state = s_autocap_write_state.load();
  if (held) *held = s_autocap_write_job != nullptr;
  if (retries) *retries = s_autocap_write_job ? static_cast<int>(s_autocap_write_job->retries) : 0;
  if (provider_pending) *provider_pending = s_autocap_provider_sig_pending != 0;
  if (provider_attempts) *provider_attempts = static_cast<int>(s_autocap_provider_attempts);
}
