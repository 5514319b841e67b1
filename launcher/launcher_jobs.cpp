/*
 * Runs a long build or install callback on one thread and the toolchain update check on another,
 * and carries their results back into the launcher model. A start fills a shared record, marks the
 * model as running and launches the thread; the thread calls the callback and sets done under the
 * lock. The frame poll copies progress and the finished outcome out, clears owner, joins the
 * thread and lets a take function change the model. A record counts as occupied from its start
 * until the poll or a stop clears owner, even when its thread has already finished.
 */
#include "launcher/launcher_jobs.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/codegen_host_children.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_sidecars.h"

namespace {

// The job record: filled by a start before its thread exists, then written
// by the worker (buffers through the callback, the flags under the lock) and
// read by the launcher's thread under the lock.
struct PrepJob {
  // Poll and stop compare this with their own model, so one model does not take another's outcome.
  // The worker does not touch it.
  LauncherModel* owner;  // null when no job is pending
  int kind;
  BrenmarkLauncherCJobFn job_fn;
  BrenmarkLauncherCEnsureToolchainFn toolchain_fn;
  int toolchain_mode;
  char input[512];
  char zip[512];
  char output[512];
  char error[256];
  char progress_text[256];
  float progress;
  int ok;
  int done;
  // Set by each progress report and cleared by the poll, so one report is applied once.
  int progress_pending;
};

struct UpdateCheck {
  LauncherModel* owner;  // null when no check is pending
  BrenmarkLauncherCToolchainUpdateFn fn;
  char current[64];
  char latest[64];
  int result;
  int done;
};

struct Worker {
  std::mutex lock;  // guards both records once their threads run
  PrepJob job{};
  std::thread job_thread;
  UpdateCheck check{};
  std::thread check_thread;
};

// Made once and never destroyed: a thread still running at exit must not
// meet a destroyed record or a joinable std::thread's terminate.
Worker& worker() {
  static Worker* w = new Worker;
  return *w;
}

std::atomic<bool> s_fail_thread_start{false};

// std::thread reports a failed start by throwing system_error; turning that into false lets the
// caller release its record. t must not be joinable here, because assigning over a joinable
// std::thread ends the program, which is why both starts call join first.
template <typename F>
bool start_thread(std::thread& t, F body) {
  if (s_fail_thread_start.load()) return false;
  try {
    t = std::thread(body);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Does nothing for a thread that never started or was already joined. Call it without holding the
// lock: the thread needs that lock to publish its result, so joining under it could deadlock.
void join(std::thread& t) {
  if (t.joinable()) t.join();
}

// Runs on the worker thread, inside the job's callback. Example: reports of 0.4 and then -1 with a
// text, both between two polls, leave 0.4 and the new text. Once the poll has taken them, a
// further -1 is stored as it is, and the poll skips negative fractions, so the bar keeps its
// place.
void prep_progress_cb(void* context, float fraction, const char* text) {
  PrepJob* job = static_cast<PrepJob*>(context);
  std::lock_guard<std::mutex> hold(worker().lock);
  // A text-only report (negative fraction) keeps a fraction not yet shown.
  if (fraction >= 0.0f || !job->progress_pending) job->progress = fraction;
  if (text && *text) lm::copy_text(job->progress_text, text);
  job->progress_pending = 1;
}

const char* missing_callback_text(int kind) {
  switch (kind) {
    case LAUNCHER_JOB_PREPARE: return "No prepare callback.";
    case LAUNCHER_JOB_REBUILD: return "No rebuild callback.";
    case LAUNCHER_JOB_TOOLCHAIN: return "No toolchain ensure callback.";
    case LAUNCHER_JOB_PGO: return "No PGO optimize callback.";
    default: return "No FMV timing optimize callback.";
  }
}

// Reads the record's inputs without the lock: the start wrote them before the thread existed, and
// owner keeps other starts from rewriting them. The callback must run unlocked as well, since
// prep_progress_cb takes the same non-recursive mutex.
void prep_thread_main() {
  PrepJob& job = worker().job;
  job.output[0] = 0;
  job.error[0] = 0;
  // Stays 0 when the callback is missing, so that case ends as an ordinary failed job with its own
  // error text.
  int result = 0;
  if (job.kind == LAUNCHER_JOB_TOOLCHAIN && job.toolchain_fn) {
    result = job.toolchain_fn(job.toolchain_mode, job.zip[0] ? job.zip : nullptr, job.error, sizeof job.error,
                              prep_progress_cb, &job);
  } else if (job.kind != LAUNCHER_JOB_TOOLCHAIN && job.job_fn) {
    result = job.job_fn(job.input, job.output, sizeof job.output, job.error, sizeof job.error, prep_progress_cb,
                        &job);
  } else {
    lm::copy_text(job.error, missing_callback_text(job.kind));
  }
  // A callback may leave its buffers unterminated.
  job.output[sizeof job.output - 1] = 0;
  job.error[sizeof job.error - 1] = 0;
  std::lock_guard<std::mutex> hold(worker().lock);
  job.ok = result != 0;
  if (job.ok && job.kind == LAUNCHER_JOB_TOOLCHAIN) lm::copy_text(job.output, "ok");
  // Set under the same lock as ok, after the buffers are finished, so a poll that sees done also
  // sees a complete outcome.
  job.done = 1;
}

// Generating wins over plain disc preparation when both callbacks exist. The toolchain kind gets
// null here because its callback has another signature and travels in toolchain_fn.
BrenmarkLauncherCJobFn job_callback(const LauncherModel* m, int kind) {
  switch (kind) {
    case LAUNCHER_JOB_PREPARE: return m->prepare_generate ? m->prepare_generate : m->prepare_disc;
    case LAUNCHER_JOB_REBUILD: return m->rebuild;
    case LAUNCHER_JOB_PGO: return m->pgo_optimize;
    case LAUNCHER_JOB_FMV_TIMING: return m->fmv_timing_optimize;
    default: return nullptr;
  }
}

// Every start, in one order: the record, the model's job state, the thread.
// A start that fails undoes a BIOS switch waiting on the job.
bool start_job(LauncherModel* m, int kind, const char* input, const char* title, const char* status,
               int toolchain_mode = 0, const char* zip = nullptr) {
  Worker& w = worker();
  {
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.job.owner) {
      // Another model's job still holds the worker.
      lm::copy_text(m->error_text, "Failed to start prepare thread.");
      return false;
    }
  }
  join(w.job_thread);
  {
    std::lock_guard<std::mutex> hold(w.lock);
    // Clears the previous job's texts, done and progress_pending, which the next poll would
    // otherwise take for this job's.
    w.job = PrepJob{};
    w.job.owner = m;
    w.job.progress = -1.0f;
    w.job.kind = kind;
    w.job.job_fn = job_callback(m, kind);
    w.job.toolchain_fn = m->ensure_toolchain;
    w.job.toolchain_mode = toolchain_mode;
    // The text is copied, so the caller's local buffer may go away and the model's path may change
    // while the worker runs.
    lm::copy_text(w.job.input, input);
    lm::copy_text(w.job.zip, zip);
  }
  m->job_running = true;
  m->job_spinner = 0.0f;
  m->job_progress = -1.0f;
  m->error_text[0] = 0;
  lm::copy_text(m->job_title, title);
  lm::copy_text(m->status_text, status);
  if (start_thread(w.job_thread, prep_thread_main)) return true;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    // Without this release the record would look occupied, and later starts would be refused.
    w.job.owner = nullptr;
  }
  m->job_running = false;
  lm::copy_text(m->error_text, "Failed to start prepare thread.");
  m->status_text[0] = 0;
  lm_bios_revert_uncommitted(m);
  return false;
}

const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

bool has_game(const LauncherModel* m) { return m->game_selected && m->rom_path[0]; }

// After a failed build or prepare: back to the setup dialog's disc step when
// the request came from it or setup is still required.
void reopen_setup_after_failure(LauncherModel* m) {
  if (m->bios_return_to_setup || m->setup_required) {
    m->setup_open = true;
    m->setup_step = 1;
  }
  // The return request serves one failure; after that, only setup_required reopens the dialog
  // here.
  m->bios_return_to_setup = false;
}

// A successful build commits a BIOS switch waiting on it.
void commit_bios_switch(LauncherModel* m) {
  m->bios_revert_pending = false;
  m->bios_staged_path[0] = 0;
  m->bios_return_to_setup = false;
}

// A private copy of the finished job. The take functions work from it with the lock released,
// which they need because take_prepare can start a rebuild, and start_job locks the same mutex.
struct Outcome {
  int kind;
  int ok;
  char output[512];
  char error[256];
};

// Success moves the dialog on to step 1 and drops any update offer, including a skipped one.
// Failure leaves the step alone, so the user stays where the install was started.
void take_toolchain(LauncherModel* m, const Outcome& o) {
  m->job_title[0] = 0;
  if (o.ok) {
    m->tc_ready = true;
    m->tc_update_available = false;
    m->tc_update_skipped = false;
    m->setup_step = 1;
    m->error_text[0] = 0;
    lm::copy_text(m->status_text, "Build tools ready — continue with BIOS and disc.");
  } else {
    m->status_text[0] = 0;
    lm::copy_text(m->error_text, text_or(o.error, "Toolchain install failed."));
  }
}

// Shared by rebuild, PGO and FMV timing, whose texts sit at index 0, 1 and 2. Success needs both a
// non-zero result and a non-empty output path. A callback that returns 1 but writes no path is
// handled as a failure, with the kFailed text if it gave no error either.
void take_build(LauncherModel* m, const Outcome& o) {
  static const char* const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
  static const char* const kRestart[] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                         "FMV timing applied — restarting…"};
  static const char* const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
  const int i = o.kind == LAUNCHER_JOB_REBUILD ? 0 : o.kind == LAUNCHER_JOB_PGO ? 1 : 2;
  if (o.ok && o.output[0]) {
    lm::copy_text(m->built_exe_path, o.output);
    commit_bios_switch(m);
    lm_persist_setup_sidecars(m);
    m->generate_done = true;
    const char* done = i == 0 ? m->rebuild_done_text : i == 1 ? m->pgo_done_text : m->fmv_timing_done_text;
    lm::copy_text(m->status_text, text_or(done, kDone[i]));
    m->error_text[0] = 0;
    if (m->relaunch_after_build) {
      // With a relaunch the restart text replaces the finished text just set, even one supplied by
      // the configuration.
      lm::copy_text(m->status_text, kRestart[i]);
      m->result = LAUNCHER_RESULT_RELAUNCH;
    }
    return;
  }
  lm_bios_revert_uncommitted(m);
  m->status_text[0] = 0;
  lm::copy_text(m->error_text, text_or(o.error, kFailed[i]));
  reopen_setup_after_failure(m);
}

void take_prepare(LauncherModel* m, const Outcome& o) {
  if (o.ok && o.output[0]) {
    launcher_model_set_rom(m, o.output);
    m->error_text[0] = 0;
    if (m->auto_rebuild && m->rebuild) {
      // The BIOS switch is not committed yet when a rebuild follows: the rebuild's own outcome
      // commits or reverts it, and start_job reverts it if the thread cannot start.
      launcher_model_begin_rebuild_locked(m);
      // The chain shows itself until the build reports progress.
      if (m->job_running) lm::copy_text(m->status_text, text_or(m->sources_ready_text, "Sources ready — starting build…"));
      return;
    }
    commit_bios_switch(m);
    lm_persist_setup_sidecars(m);
    m->generate_done = true;
    lm::copy_text(m->status_text, text_or(m->sources_ready_text, "Disc ready."));
    return;
  }
  lm_bios_revert_uncommitted(m);
  m->status_text[0] = 0;
  lm::copy_text(m->error_text, text_or(o.error, "Disc prepare failed."));
  reopen_setup_after_failure(m);
}

// The update check's result, when it is m's and has arrived.
void take_update_check(LauncherModel* m) {
  Worker& w = worker();
  int result = 0;
  char current[64], latest[64];
  {
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.check.owner != m || !w.check.done) return;
    result = w.check.result;
    std::memcpy(current, w.check.current, sizeof current);
    std::memcpy(latest, w.check.latest, sizeof latest);
    // Freed under the lock, so a new check can be started; the copies above are what the model
    // gets.
    w.check.owner = nullptr;
  }
  join(w.check_thread);
  lm_take_update_check(m, result, current, latest);
}

}  // namespace

extern "C" {

void launcher_jobs_fail_thread_start_for_tests(int fail) { s_fail_thread_start.store(fail != 0); }

int launcher_model_start_update_check(LauncherModel* m) {
  if (!m || !m->toolchain_update_available) return 0;
  Worker& w = worker();
  {
    std::lock_guard<std::mutex> hold(w.lock);
    // A finished check that no poll has taken yet also blocks a new one, so its result is not
    // overwritten.
    if (w.check.owner) return 0;
  }
  join(w.check_thread);
  {
    std::lock_guard<std::mutex> hold(w.lock);
    w.check = UpdateCheck{};
    w.check.owner = m;
    w.check.fn = m->toolchain_update_available;
  }
  const bool started = start_thread(w.check_thread, [] {
    Worker& wk = worker();
    BrenmarkLauncherCToolchainUpdateFn fn;
    {
      std::lock_guard<std::mutex> hold(wk.lock);
      fn = wk.check.fn;
    }
    char current[64] = {}, latest[64] = {};
    // Called without the lock and into local buffers, so the frame poll never waits for a slow
    // check.
    const int result = fn(current, sizeof current, latest, sizeof latest);
    current[63] = latest[63] = 0;
    std::lock_guard<std::mutex> hold(wk.lock);
    std::memcpy(wk.check.current, current, sizeof current);
    std::memcpy(wk.check.latest, latest, sizeof latest);
    wk.check.result = result;
    wk.check.done = 1;
  });
  if (started) return 1;
  std::lock_guard<std::mutex> hold(w.lock);
  w.check.owner = nullptr;
  return 0;
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
  if (!m) return;
  // Comes before the job_running test because the check can finish while no job runs.
  take_update_check(m);
  if (!m->job_running) return;
  // Moves on by 0.02 per call, so the spinner wraps after about fifty polls.
  m->job_spinner += 0.02f;
  if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
  Worker& w = worker();
  Outcome o{};
  {
    std::lock_guard<std::mutex> hold(w.lock);
    PrepJob& job = w.job;
    if (job.owner != m) return;
    if (job.progress_pending) {
      if (job.progress >= 0.0f) m->job_progress = job.progress;
      if (job.progress_text[0]) lm::copy_text(m->status_text, job.progress_text);
      job.progress_pending = 0;
    }
    if (!job.done) return;
    o.kind = job.kind;
    o.ok = job.ok;
    std::memcpy(o.output, job.output, sizeof o.output);
    std::memcpy(o.error, job.error, sizeof o.error);
    job.owner = nullptr;
  }
  join(w.job_thread);
  // Reset before the take functions run: a rebuild chained from take_prepare sets these fields
  // again, and a later reset would hide that running job.
  m->job_running = false;
  m->job_progress = -1.0f;
  switch (o.kind) {
    case LAUNCHER_JOB_TOOLCHAIN: take_toolchain(m, o); break;
    case LAUNCHER_JOB_PREPARE: take_prepare(m, o); break;
    default: take_build(m, o); break;
  }
}

// Accepts null, which releases both records whoever owns them. Both threads are joined whatever m
// is, so another model's job is ended too. An outcome that had finished but was not yet polled is
// dropped.
void launcher_model_stop_jobs(LauncherModel* m) {
  Worker& w = worker();
  bool running;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    running = (w.job.owner && !w.job.done) || (w.check.owner && !w.check.done);
  }
  // The callbacks wait on their children: ending the children ends them.
  if (running) host_stop_children();
  join(w.job_thread);
  join(w.check_thread);
  bool had_job = false;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    // Noted before owner is cleared below; afterwards nothing would tell that the job was m's.
    had_job = w.job.owner && w.job.owner == m;
    if (!m || w.job.owner == m) w.job.owner = nullptr;
    if (!m || w.check.owner == m) w.check.owner = nullptr;
  }
  if (!m) return;
  if (had_job || m->job_running) {
    m->job_running = false;
    m->job_progress = -1.0f;
  }
  lm_bios_revert_uncommitted(m);
}

void lm_start_toolchain_job(LauncherModel* m, int mode, const char* zip, const char* title, const char* status) {
  if (!m || m->job_running) return;
  start_job(m, LAUNCHER_JOB_TOOLCHAIN, "", title, status, mode, zip);
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
  if (!m || m->job_running || !path || !*path || !(m->prepare_generate || m->prepare_disc)) return;
  char disc[512];
  // path may point into the model, for instance at rom_path, so it is copied before
  // launcher_model_set_rom changes the model.
  lm::copy_text(disc, path);
  if (std::strcmp(disc, m->rom_path) != 0) launcher_model_set_rom(m, disc);
  lm_persist_setup_sidecars(m);
  m->job_title[0] = 0;
  start_job(m, LAUNCHER_JOB_PREPARE, disc, "", text_or(m->generate_status_text, "Preparing disc image…"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
  if (!m || m->job_running || !m->rebuild) return;
  if (!has_game(m)) {
    lm::copy_text(m->error_text, "Select a ROM before rebuilding.");
    return;
  }
  launcher_model_begin_rebuild_locked(m);
}

// Must be called without the worker's lock, since start_job takes it. The selected game is not
// checked here: launcher_model_start_rebuild checks it first, and take_prepare comes here straight
// after setting the prepared path.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
  if (!m) return;
  char game[512];
  lm::copy_text(game, m->rom_path);
  start_job(m, LAUNCHER_JOB_REBUILD, game, "", text_or(m->rebuild_status_text, "Building game…"));
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->pgo_optimize) m->pgo_confirm = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
  if (m) m->pgo_confirm = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
  // Tests again what the request tested, because a job may have started while the confirmation was
  // open.
  if (!m || m->job_running || !m->pgo_optimize) return;
  m->pgo_confirm = false;
  if (!has_game(m)) {
    lm::copy_text(m->error_text, "Select a disc image before optimizing FMV.");
    return;
  }
  char game[512];
  lm::copy_text(game, m->rom_path);
  start_job(m, LAUNCHER_JOB_PGO, game, "Optimize FMV Playback",
            text_or(m->pgo_status_text, "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->fmv_timing_optimize) m->fmv_timing_confirm = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
  if (m) m->fmv_timing_confirm = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
  if (!m || m->job_running || !m->fmv_timing_optimize) return;
  // Closed before the game check, so a missing disc leaves an error text and not an open dialog.
  m->fmv_timing_confirm = false;
  if (!has_game(m)) {
    lm::copy_text(m->error_text, "Select a disc image before applying FMV timing.");
    return;
  }
  char game[512];
  lm::copy_text(game, m->rom_path);
  start_job(m, LAUNCHER_JOB_FMV_TIMING, game, "Apply FMV Timing Opt",
            text_or(m->fmv_timing_status_text, "Regenerating sources and rebuilding…"));
}

}  // extern "C"
