/*
 * Drives the launcher's background jobs through the model and checks the texts, flags, paths and
 * sidecar files they leave. A typical test adjusts the config, calls init(), sets the scripts,
 * starts a job, releases it and polls until it ends. Because a scripted callback stays blocked
 * until its permit, the model can be inspected in the middle of a job. Sidecars such as bios.cfg
 * are read by bare name because the bench's temporary folder is the working folder.
 */
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_setup.h"
#include "launcher_features/feature_fixture.h"

namespace {

using lf::Bench;

// Polls until pred holds (5 s at most).
template <typename Pred>
bool poll_until(LauncherModel* m, Pred pred) {
  // The predicate is tested after each poll, because polling is what brings a job's news into the
  // model. Unlike finish_job() this can stop in mid-job, or wait while no job runs.
  for (int i = 0; i < 5000; ++i) {
    launcher_model_poll_prepare_disc(m);
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Has the generate, rebuild and PGO hooks set, and a game.cue that really exists, since
// test_disc_verify turns away a missing file. Calling init() is left to the test so that cfg can
// still be changed.
struct JobBench : Bench {
  std::string game;
  JobBench() {
    with_setup_host();
    game = make_file("game.cue");
  }
};

TEST(LauncherJobs, PrepareWithoutRebuildAdoptsTheDisc) {
  JobBench b;
  // With the automatic rebuild off the chain ends after generate: the prepared disc becomes
  // rom_path and result stays 0.
  b.cfg.auto_rebuild = 0;
  b.init(b.game);
  lf::g_generate.output = b.make_file("prepared.cue");
  // Set before the start, because run_script copies the steps on entry. The empty text is sent as
  // a null pointer.
  lf::g_generate.progress = {{0.25f, "Reading disc"}, {-1.0f, ""}};
  launcher_model_start_prepare_disc(b.m, b.game.c_str());
  ASSERT_TRUE(b.m->job_running);
  EXPECT_STREQ(b.m->status_text, "Preparing disc image…");
  EXPECT_STREQ(b.m->job_title, "");
  ASSERT_TRUE(lf::g_generate.wait_calls(1));
  EXPECT_EQ(lf::g_generate.input, b.game);
  // The progress reaches the model while the job is held; a negative
  // fraction and a null text leave what is shown.
  ASSERT_TRUE(poll_until(b.m, [&] { return b.m->job_progress >= 0.0f; }));
  EXPECT_FLOAT_EQ(b.m->job_progress, 0.25f);
  EXPECT_STREQ(b.m->status_text, "Reading disc");
  EXPECT_TRUE(b.m->job_running);
  launcher_model_start_rebuild(b.m);  // one job at a time
  EXPECT_EQ(lf::g_rebuild.call_count(), 0);

  lf::g_generate.release();
  ASSERT_TRUE(b.finish_job());
  EXPECT_STREQ(b.m->rom_path, lf::g_generate.output.c_str());
  EXPECT_TRUE(b.m->generate_done);
  EXPECT_STREQ(b.m->status_text, "Disc ready.");
  EXPECT_STREQ(b.m->error_text, "");
  // A value below 0 means no fraction to show, which is why the wait above looks for one of at
  // least 0.
  EXPECT_FLOAT_EQ(b.m->job_progress, -1.0f);
  EXPECT_EQ(b.m->result, 0);
  EXPECT_EQ(psx_test::read_file("rom.cfg"), lf::g_generate.output + "\n");
}

// with_setup_host() turned the automatic rebuild on, so one start runs two callbacks. The rebuild
// has no permit yet and stays held while the state between the two is checked.
TEST(LauncherJobs, PrepareChainsTheRebuild) {
  JobBench b;
  b.cfg.sources_ready_text = nullptr;
  b.init(b.game);
  lf::g_generate.output = b.make_file("generated.cue");
  lf::g_rebuild.output = b.dir.file("build/psxbrenmark");
  launcher_model_start_prepare_disc(b.m, b.game.c_str());
  lf::g_generate.release();
  // Keeps polling while it waits; wait_calls() would only block, and the generate outcome would
  // not be taken.
  ASSERT_TRUE(poll_until(b.m, [&] { return lf::g_rebuild.call_count() == 1; }));
  EXPECT_TRUE(b.m->job_running);
  EXPECT_STREQ(b.m->status_text, "Sources ready — starting build…");
  // The rebuild gets the generated disc, not the game first picked, and generate_done stays false
  // until the rebuild has succeeded as well.
  EXPECT_EQ(lf::g_rebuild.input, lf::g_generate.output);
  EXPECT_FALSE(b.m->generate_done);
  lf::g_rebuild.release();
  ASSERT_TRUE(b.finish_job());
  EXPECT_STREQ(b.m->built_exe_path, lf::g_rebuild.output.c_str());
  EXPECT_TRUE(b.m->generate_done);
  EXPECT_STREQ(b.m->status_text, "Build complete — restarting…");
  EXPECT_EQ(b.m->result, LAUNCHER_RESULT_RELAUNCH);
}

// Every kind's success and failure: texts, flags and the result.
TEST(LauncherJobs, OutcomesByKind) {
  // The first five fields set up the script and the config; the last three are what the model must
  // show afterwards.
  struct Case {
    int kind;
    int result;
    const char* output;
    const char* error;
    int relaunch;
    const char* status;
    const char* error_text;
    int launcher_result;
  };
  // A build that returns 1 with an empty output still counts as failed: the third row expects
  // "Rebuild failed." and no relaunch. The toolchain job makes no file, so its empty output is a
  // success. A callback's own error text is shown as it is; an empty one gives the kind's default
  // text.
  const Case cases[] = {
      {LAUNCHER_JOB_REBUILD, 1, "exe", "", 0, "Build complete.", "", 0},
      {LAUNCHER_JOB_REBUILD, 1, "exe", "", 1, "Build complete — restarting…", "", 3},
      {LAUNCHER_JOB_REBUILD, 1, "", "", 1, "", "Rebuild failed.", 0},
      {LAUNCHER_JOB_REBUILD, 0, "exe", "cmake exploded", 1, "", "cmake exploded", 0},
      {LAUNCHER_JOB_PGO, 1, "exe", "", 0, "FMV optimize complete.", "", 0},
      {LAUNCHER_JOB_PGO, 1, "exe", "", 1, "FMV optimize complete — restarting…", "", 3},
      {LAUNCHER_JOB_PGO, 0, "", "", 0, "", "FMV optimize failed.", 0},
      {LAUNCHER_JOB_FMV_TIMING, 1, "exe", "", 0, "FMV timing applied.", "", 0},
      {LAUNCHER_JOB_FMV_TIMING, 1, "exe", "", 1, "FMV timing applied — restarting…", "", 3},
      {LAUNCHER_JOB_FMV_TIMING, 0, "", "", 0, "", "FMV timing apply failed.", 0},
      {LAUNCHER_JOB_PREPARE, 1, "", "", 0, "", "Disc prepare failed.", 0},
      {LAUNCHER_JOB_PREPARE, 0, "x.cue", "kit failed", 0, "", "kit failed", 0},
      {LAUNCHER_JOB_TOOLCHAIN, 1, "", "", 0, "Build tools ready — continue with BIOS and disc.", "", 0},
      {LAUNCHER_JOB_TOOLCHAIN, 0, "", "", 0, "", "Toolchain install failed.", 0},
      {LAUNCHER_JOB_TOOLCHAIN, 0, "", "no network", 0, "", "no network", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " result " + std::to_string(c.result) + " output '" +
                 c.output + "' relaunch " + std::to_string(c.relaunch));
    JobBench b;
    // JobBench already set the host up without the toolchain step; this second call adds its hooks
    // before init().
    b.with_setup_host(true);
    b.cfg.relaunch_after_build = c.relaunch;
    b.cfg.auto_rebuild = 0;
    b.cfg.fmv_timing_optimize = lf::fmv_job;
    b.init(b.game);
    b.m->tc_ready = false;
    // Only the first character is written, so the byte after it must already be zero for the path
    // to read "z".
    b.m->tc_zip_path[0] = 'z';
    lf::JobScript* s = c.kind == LAUNCHER_JOB_PREPARE     ? &lf::g_generate
                       : c.kind == LAUNCHER_JOB_REBUILD   ? &lf::g_rebuild
                       : c.kind == LAUNCHER_JOB_PGO       ? &lf::g_pgo
                       : c.kind == LAUNCHER_JOB_FMV_TIMING ? &lf::g_fmv
                                                          : &lf::g_toolchain;
    s->result = c.result;
    s->output = c.output;
    s->error = c.error;
    // The permit is banked before the start, so the job runs through without being held. The
    // script must therefore be complete by this line.
    s->release();
    switch (c.kind) {
      case LAUNCHER_JOB_PREPARE: launcher_model_start_prepare_disc(b.m, b.game.c_str()); break;
      case LAUNCHER_JOB_REBUILD: launcher_model_start_rebuild(b.m); break;
      case LAUNCHER_JOB_PGO:
        // The request only opens the confirmation; accepting it starts the job. FMV timing below
        // follows the same two steps.
        launcher_model_request_pgo_optimize(b.m);
        ASSERT_TRUE(b.m->pgo_confirm);
        launcher_model_pgo_confirm_accept(b.m);
        EXPECT_FALSE(b.m->pgo_confirm);
        EXPECT_STREQ(b.m->job_title, "Optimize FMV Playback");
        break;
      case LAUNCHER_JOB_FMV_TIMING:
        launcher_model_request_fmv_timing_optimize(b.m);
        ASSERT_TRUE(b.m->fmv_timing_confirm);
        launcher_model_fmv_timing_confirm_accept(b.m);
        EXPECT_STREQ(b.m->job_title, "Apply FMV Timing Opt");
        break;
      default:
        // With automatic download off the job must receive mode 0 and the chosen zip, as checked
        // after the run.
        b.m->tc_auto_download = false;
        launcher_model_start_ensure_toolchain(b.m);
        EXPECT_STREQ(b.m->job_title, "Installing build tools…");
        break;
    }
    ASSERT_TRUE(b.m->job_running);
    ASSERT_TRUE(b.finish_job());
    EXPECT_STREQ(b.m->status_text, c.status);
    EXPECT_STREQ(b.m->error_text, c.error_text);
    EXPECT_EQ(b.m->result, c.launcher_result);
    // Only the three building kinds record an executable, and only with a result and an output: a
    // rebuild giving 1 and "exe" leaves "exe", one giving 1 and "" leaves nothing.
    const bool built = c.kind != LAUNCHER_JOB_PREPARE && c.kind != LAUNCHER_JOB_TOOLCHAIN && c.result && c.output[0];
    EXPECT_STREQ(b.m->built_exe_path, built ? c.output : "");
    if (c.kind == LAUNCHER_JOB_TOOLCHAIN) {
      EXPECT_EQ(b.m->tc_ready, c.result == 1);
      EXPECT_EQ(b.m->setup_step, 1);
      EXPECT_STREQ(b.m->job_title, "");
      EXPECT_EQ(lf::g_toolchain.mode, 0);
      EXPECT_EQ(lf::g_toolchain.zip, "z");
    }
  }
}

TEST(LauncherJobs, StartsNeedTheirCallbacksAndAGame) {
  JobBench b;
  // No game is passed, so each start below has to refuse by itself, with a text or by staying
  // idle.
  b.init();
  launcher_model_start_rebuild(b.m);
  EXPECT_FALSE(b.m->job_running);
  EXPECT_STREQ(b.m->error_text, "Select a ROM before rebuilding.");
  launcher_model_request_pgo_optimize(b.m);
  // Accepting checks for the game again, and the confirmation must be closed even though no job
  // starts.
  launcher_model_pgo_confirm_accept(b.m);
  EXPECT_STREQ(b.m->error_text, "Select a disc image before optimizing FMV.");
  EXPECT_FALSE(b.m->pgo_confirm);
  // No FMV timing hook: the confirmation never opens.
  launcher_model_request_fmv_timing_optimize(b.m);
  EXPECT_FALSE(b.m->fmv_timing_confirm);
  launcher_model_start_prepare_disc(b.m, "");
  EXPECT_FALSE(b.m->job_running);

  // A job whose callback went missing says so.
  b.m->rebuild = nullptr;
  launcher_model_set_rom(b.m, b.game.c_str());
  // Goes straight to the inner start instead of launcher_model_start_rebuild. finish_job() suits
  // either course, as it returns true at once if no job is running.
  launcher_model_begin_rebuild_locked(b.m);
  ASSERT_TRUE(b.finish_job());
  EXPECT_STREQ(b.m->error_text, "No rebuild callback.");
}

// A finished job's outcome belongs to the model that started it. b.m isn't polled until the end,
// so the outcome has to survive twenty polls by the other model and still be adopted.
TEST(LauncherJobs, AnotherModelsPollChangesNothing) {
  JobBench b;
  b.cfg.auto_rebuild = 0;
  b.init(b.game);
  lf::g_generate.output = b.make_file("p.cue");
  launcher_model_start_prepare_disc(b.m, b.game.c_str());
  lf::g_generate.release();
  ASSERT_TRUE(lf::g_generate.wait_calls(1));
  // wait_calls() shows only that the callback was entered; the pause gives the job time to end and
  // leave its outcome waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  auto other = std::make_unique<LauncherModel>();
  launcher_model_init(other.get(), &b.settings, &b.cfg, nullptr);
  other->job_running = true;  // as if it believed it ran the job
  for (int i = 0; i < 20; ++i) launcher_model_poll_prepare_disc(other.get());
  EXPECT_TRUE(other->job_running);
  EXPECT_STREQ(other->rom_path, "");
  other->job_running = false;

  ASSERT_TRUE(b.finish_job());
  EXPECT_STREQ(b.m->rom_path, lf::g_generate.output.c_str());
}

// good.bin is the BIOS in use and retail.bin needs a rebuild, so the switch has to be confirmed
// and depends on a job. When that job can't start, the setting and bios.cfg must both go back to
// good.bin.
TEST(LauncherJobs, ThreadStartFailure) {
  JobBench b;
  b.cfg.bios_choice_offered = 1;
  b.init(b.game);
  const std::string old_bios = b.make_file("good.bin");
  launcher_model_set_bios_path(b.m, old_bios.c_str());
  const std::string retail = b.make_file("retail.bin");
  launcher_model_request_bios_path(b.m, retail.c_str());
  ASSERT_TRUE(b.m->bios_confirm_open);
  // Armed just around the accept, so no other thread start is affected.
  launcher_jobs_fail_thread_start_for_tests(1);
  launcher_model_bios_confirm_accept(b.m);
  launcher_jobs_fail_thread_start_for_tests(0);
  EXPECT_FALSE(b.m->job_running);
  EXPECT_STREQ(b.m->error_text, "Failed to start prepare thread.");
  EXPECT_STREQ(b.m->status_text, "");
  // The switch waiting on the job is undone.
  EXPECT_STREQ(b.m->settings.bios_path, old_bios.c_str());
  EXPECT_FALSE(b.m->bios_revert_pending);
  EXPECT_EQ(psx_test::read_file("bios.cfg"), old_bios + "\n");
  EXPECT_EQ(lf::g_generate.call_count(), 0);
}

// Follows one BIOS switch through a failed build, which must roll it back, and a second through a
// successful one, which must keep it. Generate is held first, so the state during the job can be
// read without a race.
TEST(LauncherJobs, FailedBuildAfterABiosSwitchRestoresIt) {
  JobBench b;
  b.cfg.setup_required = 1;
  b.init(b.game);
  const std::string old_bios = b.make_file("good.bin");
  launcher_model_set_bios_path(b.m, old_bios.c_str());
  const std::string retail = b.make_file("retail.bin");
  launcher_model_request_bios_path(b.m, retail.c_str());
  launcher_model_bios_confirm_accept(b.m);
  ASSERT_TRUE(b.m->job_running);
  EXPECT_STREQ(b.m->settings.bios_path, retail.c_str());
  ASSERT_TRUE(lf::g_generate.wait_calls(1));
  // The kit reads the chosen BIOS from the sidecars while the job runs.
  EXPECT_EQ(psx_test::read_file("bios.cfg"), retail + "\n");
  // Can still be set here, because the held callback reads its output after the permit.
  lf::g_generate.output = b.make_file("gen.cue");
  lf::g_generate.release();
  lf::g_rebuild.result = 0;
  lf::g_rebuild.release();
  // Covers generate and the chained rebuild, as job_running stays set from one to the next.
  ASSERT_TRUE(b.finish_job());
  EXPECT_STREQ(b.m->error_text, "Rebuild failed.");
  EXPECT_STREQ(b.m->settings.bios_path, old_bios.c_str());
  EXPECT_FALSE(b.m->bios_revert_pending);
  EXPECT_STREQ(b.m->bios_staged_path, "");
  EXPECT_EQ(psx_test::read_file("bios.cfg"), old_bios + "\n");
  EXPECT_TRUE(b.m->setup_open);  // setup is still required
  EXPECT_EQ(b.m->setup_step, 1);
  EXPECT_TRUE(b.m->bios_ok);

  // A successful build commits the next switch.
  launcher_model_request_bios_path(b.m, retail.c_str());
  EXPECT_STREQ(b.m->settings.bios_path, retail.c_str());  // inside the dialog: at once
  EXPECT_TRUE(b.m->bios_revert_pending);
  launcher_model_setup_start_bios_regen(b.m);
  ASSERT_TRUE(b.m->job_running);
  // The earlier permits were used up, one per call, so both callbacks need a new one for this run.
  lf::g_generate.release();
  lf::g_rebuild.result = 1;
  lf::g_rebuild.output = "built-exe";
  lf::g_rebuild.release();
  ASSERT_TRUE(b.finish_job());
  EXPECT_STREQ(b.m->settings.bios_path, retail.c_str());
  EXPECT_FALSE(b.m->bios_revert_pending);
  EXPECT_FALSE(b.m->bios_return_to_setup);
  // The working folder is the built executable's too: there the BIOS beside
  // it is named relative to it.
  EXPECT_EQ(psx_test::read_file("bios.cfg"), "retail.bin\n");
}

// Used for its lock, counter and permits only. Bench doesn't know about it, so the test that uses
// it resets it.
lf::JobScript g_check;

// Holds like run_script but doesn't use up the permit: after one release any later call passes
// too.
int held_update_check(char* current, size_t current_size, char* latest, size_t latest_size) {
  {
    std::unique_lock<std::mutex> hold(g_check.mu);
    ++g_check.calls;
    g_check.cv.notify_all();
    g_check.cv.wait(hold, [] { return g_check.permits > 0; });
  }
  std::snprintf(current, current_size, "v1.0");
  std::snprintf(latest, latest_size, "v2.0");
  return 1;
}

// The check runs on its own thread, outside the one-job rule and never as
// the job; the poll takes it even while no job runs.
TEST(LauncherJobs, UpdateCheckRunsBesideTheJobs) {
  g_check.reset();
  JobBench b;
  // Declared after b and so destroyed before it: the held check is opened before ~Bench stops the
  // jobs, even when an ASSERT leaves the test early.
  struct Release {
    ~Release() { g_check.release(100); }
  } release_at_end;
  b.cfg.toolchain_update_available = held_update_check;
  b.cfg.auto_rebuild = 0;
  b.init(b.game);
  // Without the build-tools step the model keeps no check hook: give it one.
  b.m->toolchain_update_available = held_update_check;
  b.m->tc_update_available = false;
  b.m->tc_current_version[0] = b.m->tc_latest_version[0] = 0;
  EXPECT_EQ(launcher_model_start_update_check(b.m), 1);
  ASSERT_TRUE(g_check.wait_calls(1));
  // A second start while the first check is still held is refused with 0, and the final call count
  // of 1 confirms it.
  EXPECT_EQ(launcher_model_start_update_check(b.m), 0);
  EXPECT_FALSE(b.m->job_running);

  lf::g_generate.output = b.make_file("p.cue");
  launcher_model_start_prepare_disc(b.m, b.game.c_str());
  EXPECT_TRUE(b.m->job_running);
  lf::g_generate.release();
  // The prepare job runs to its end while the check is still blocked, so neither waits for the
  // other.
  ASSERT_TRUE(b.finish_job());
  EXPECT_STREQ(b.m->status_text, "Disc ready.");
  EXPECT_FALSE(b.m->tc_update_available);

  g_check.release();
  // finish_job() wouldn't do here: with no job running it returns without polling.
  ASSERT_TRUE(poll_until(b.m, [&] { return b.m->tc_update_available; }));
  EXPECT_STREQ(b.m->tc_current_version, "v1.0");
  EXPECT_STREQ(b.m->tc_latest_version, "v2.0");
  EXPECT_FALSE(b.m->job_running);
  EXPECT_EQ(g_check.call_count(), 1);
}

TEST(LauncherJobs, StopWithNothingRunningReturnsAtOnce) {
  JobBench b;
  b.init(b.game);
  // Nothing needs waiting for, so 100 ms is a generous bound; a null model must be accepted as
  // well.
  const auto t0 = std::chrono::steady_clock::now();
  launcher_model_stop_jobs(b.m);
  launcher_model_stop_jobs(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

}  // namespace
