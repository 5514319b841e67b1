/*
 * Stands in for the launcher's job, disc, BIOS and persist callbacks, so a test decides when each
 * job ends and what it answers. The model's job calls a script on its worker; run_script records
 * the call, sends the progress, then blocks until the test thread grants a permit. The scripts and
 * the persist log are globals shared by the tests, so Bench resets them on construction and opens
 * them all on destruction. Configuration goes in before init(), and outcomes reach the model
 * through the poll that finish_job() repeats.
 */
#include "launcher_features/feature_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "launcher/launcher_jobs.h"

namespace lf {

JobScript g_prepare, g_generate, g_rebuild, g_pgo, g_fmv, g_toolchain;
int g_toolchain_ready = 0;
PersistLog g_persist;

// Restores the defaults under the lock. A permit left from an earlier test would let the next job
// pass without being held. An untouched script succeeds with "out.bin".
void JobScript::reset() {
  std::lock_guard<std::mutex> hold(mu);
  permits = 0;
  calls = 0;
  running = 0;
  input.clear();
  mode = -1;
  zip.clear();
  result = 1;
  output = "out.bin";
  error.clear();
  progress.clear();
}

// Permits add up, so releasing before the job starts is allowed: the job then finds permits > 0
// and passes straight through.
void JobScript::release(int n) {
  std::lock_guard<std::mutex> hold(mu);
  permits += n;
  cv.notify_all();
}

// The count is cumulative since reset(), so a call entered before the wait satisfies it at once.
// It proves entry only, not that the job has finished.
bool JobScript::wait_calls(int n) {
  std::unique_lock<std::mutex> hold(mu);
  return cv.wait_for(hold, std::chrono::seconds(5), [&] { return calls >= n; });
}

int JobScript::call_count() {
  std::lock_guard<std::mutex> hold(mu);
  return calls;
}

namespace {

int run_script(JobScript& s, const char* input, char* out, size_t out_size, char* err, size_t err_size,
               BrenmarkLauncherCProgressFn progress, void* context) {
  std::vector<std::pair<float, std::string>> steps;
  {
    std::lock_guard<std::mutex> hold(s.mu);
    ++s.calls;
    ++s.running;
    s.input = input ? input : "<null>";
    // Copied at entry, so progress has to be set before the job starts; the callbacks then run
    // without the lock, leaving call_count() and release() usable meanwhile.
    steps = s.progress;
    s.cv.notify_all();
  }
  for (const auto& p : steps) progress(context, p.first, p.second.empty() ? nullptr : p.second.c_str());
  std::unique_lock<std::mutex> hold(s.mu);
  // There is no time limit here: a job without a permit blocks until release(), at the latest the
  // one in ~Bench.
  s.cv.wait(hold, [&] { return s.permits > 0; });
  --s.permits;
  --s.running;
  // Result, output and error are read after the permit, so a test may still set them while the job
  // is held, if it does so before release(). The toolchain job passes a null out.
  if (out) std::snprintf(out, out_size, "%s", s.output.c_str());
  std::snprintf(err, err_size, "%s", s.error.c_str());
  return s.result;
}

}  // namespace

int prepare_job(const char* in, char* out, size_t os, char* err, size_t es, BrenmarkLauncherCProgressFn p, void* c) {
  return run_script(g_prepare, in, out, os, err, es, p, c);
}
int generate_job(const char* in, char* out, size_t os, char* err, size_t es, BrenmarkLauncherCProgressFn p, void* c) {
  return run_script(g_generate, in, out, os, err, es, p, c);
}
int rebuild_job(const char* in, char* out, size_t os, char* err, size_t es, BrenmarkLauncherCProgressFn p, void* c) {
  return run_script(g_rebuild, in, out, os, err, es, p, c);
}
int pgo_job(const char* in, char* out, size_t os, char* err, size_t es, BrenmarkLauncherCProgressFn p, void* c) {
  return run_script(g_pgo, in, out, os, err, es, p, c);
}
int fmv_job(const char* in, char* out, size_t os, char* err, size_t es, BrenmarkLauncherCProgressFn p, void* c) {
  return run_script(g_fmv, in, out, os, err, es, p, c);
}
// Mode and zip are stored before run_script counts the call, so a test woken by wait_calls() finds
// them filled in.
int toolchain_job(int mode, const char* zip, char* err, size_t es, BrenmarkLauncherCProgressFn p, void* c) {
  {
    std::lock_guard<std::mutex> hold(g_toolchain.mu);
    g_toolchain.mode = mode;
    g_toolchain.zip = zip ? zip : "<null>";
  }
  return run_script(g_toolchain, "", nullptr, 0, err, es, p, c);
}

// Searches the whole path, folders included, and "bad" wins over "warn": "/t/warn_bad.cue" gives
// verdict 3. For a missing file out is left untouched.
int test_disc_verify(const char* path, BrenmarkLauncherCDiscVerify* out) {
  if (!psx_test::file_exists(path)) return 0;
  std::snprintf(out->serial, sizeof out->serial, "SLUS_000.01");
  out->header_ok = 1;
  out->tracks_ok = 1;
  out->track_count = 1;
  std::snprintf(out->identity, sizeof out->identity, "disc-identity");
  out->verdict = std::strstr(path, "bad") ? 3 : std::strstr(path, "warn") ? 2 : 1;
  return 1;
}

// Sets just the fields that differ per name and leaves the rest as the caller had them. The named
// cases don't touch the disk: "/t/retail.bin" sets needs_rebuild and returns 1 whether or not the
// file exists.
int test_bios_verify(const char* path, BrenmarkLauncherCBiosVerify* out) {
  const char* slash = std::strrchr(path, '/');
  const std::string name = slash ? slash + 1 : path;
  if (name.empty()) {
    out->ok = 1;
  } else if (name == "good.bin") {
    out->ok = 1;
    std::snprintf(out->message, sizeof out->message, "BIOS OK");
  } else if (name == "warn.bin") {
    out->ok = 1;
    out->crc_warning = 1;
    std::snprintf(out->message, sizeof out->message, "Checksum differs");
  } else if (name == "retail.bin") {
    out->needs_rebuild = 1;
  } else if (name == "retail_msg.bin") {
    out->needs_rebuild = 1;
    std::snprintf(out->message, sizeof out->message, "Retail image: rebuild needed");
  } else if (name == "junk.bin") {
    std::snprintf(out->message, sizeof out->message, "Not a BIOS image");
  } else if (name == "fail.bin") {
    return 0;
  } else {
    out->ok = psx_test::file_exists(path);
  }
  return 1;
}

int test_toolchain_ready() { return g_toolchain_ready; }

// Returns 7 where the disc-list hook returns 9, so the value tells which hook ran. Clearing the
// discs keeps an earlier list from looking like part of this call.
int test_persist(void*, const char* game, const char* bios) {
  ++g_persist.calls;
  g_persist.game = game ? game : "<null>";
  g_persist.bios = bios ? bios : "<null>";
  g_persist.discs.clear();
  return 7;
}

int test_persist_discs(void*, const char* const* paths, int count, const char* bios) {
  ++g_persist.calls;
  g_persist.discs.assign(paths, paths + count);
  g_persist.bios = bios ? bios : "<null>";
  return 9;
}

// Resets the shared scripts, so a test must adjust them after building its Bench, and two Benches
// must not overlap.
Bench::Bench() {
  for (JobScript* s : {&g_prepare, &g_generate, &g_rebuild, &g_pgo, &g_fmv, &g_toolchain}) s->reset();
  g_toolchain_ready = 0;
  g_persist = PersistLog{};
  cfg.title = "Test Game";
  cfg.console_name = "PLAYSTATION";
  cfg.console_id = "psx";
  cfg.media_noun = "Disc";
  cfg.player_count = 2;
  cfg.bios_choice_offered = 1;
  cfg.disc_verify = test_disc_verify;
  cfg.bios_verify = test_bios_verify;
  std::memset(model.get(), 0, sizeof *model);
}

// Runs before the members are destroyed, so the model and the working folder still exist while
// jobs wind down. A chained prepare and rebuild each take a permit; 100 leaves plenty.
Bench::~Bench() {
  // Let every held job finish, take it, and leave the worker idle.
  for (JobScript* s : {&g_prepare, &g_generate, &g_rebuild, &g_pgo, &g_fmv, &g_toolchain}) s->release(100);
  finish_job();
  launcher_model_stop_jobs(m);
}

std::string Bench::make_file(const std::string& name, const std::string& text) {
  const std::string path = dir.file(name);
  psx_test::write_file(path, text);
  return path;
}

// Fills cfg only, so it belongs before init(). A second call with true adds the toolchain hooks to
// the same setup.
void Bench::with_setup_host(bool toolchain_step) {
  cfg.setup_host_present = 1;
  cfg.prepare_generate = generate_job;
  cfg.rebuild = rebuild_job;
  cfg.pgo_optimize = pgo_job;
  cfg.auto_rebuild = 1;
  cfg.relaunch_after_build = 1;
  cfg.persist_setup = test_persist;
  cfg.persist_setup_discs = test_persist_discs;
  cfg.toolchain_step_offered = toolchain_step;
  if (toolchain_step) {
    cfg.toolchain_is_ready = test_toolchain_ready;
    cfg.ensure_toolchain = toolchain_job;
  }
}

LauncherModel* Bench::init(const std::string& game) {
  return launcher_model_init(m, &settings, &cfg, game.empty() ? nullptr : game.c_str());
}

// A prepare that chains a rebuild counts as one run, since job_running stays set between them.
// With no job running it returns true at once.
bool Bench::finish_job() {
  for (int i = 0; i < 5000 && m->job_running; ++i) {
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !m->job_running;
}

}  // namespace lf
