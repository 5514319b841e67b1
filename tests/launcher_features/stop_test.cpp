// The launcher's end stops a job and the update check whose children ignore
// SIGTERM: both threads joined within 3 s, the children's group gone, nothing
// adopted, a pending BIOS switch undone.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "launcher/codegen_host_children.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher_features/feature_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs a shell that ignores SIGTERM, with a child that inherits that, as a
// job child; leaves its process group id in "child.pid".
int run_stubborn_child() {
  const char* argv[] = {"/bin/sh", "-c", "echo $$ > child.pid.tmp && mv child.pid.tmp child.pid; trap '' TERM; sleep 60 & wait",
                        nullptr};
  int code = -1;
  run_cmdline_wait(argv, &code);
  return 1;
}

int stubborn_job(const char*, char* out, size_t out_size, char*, size_t, BrenmarkLauncherCProgressFn, void*) {
  run_stubborn_child();
  std::snprintf(out, out_size, "adopted.cue");  // a stopped job must not take this
  return 1;
}

int stubborn_check(char* current, size_t current_size, char* latest, size_t latest_size) {
  run_stubborn_child();
  std::snprintf(current, current_size, "v1");
  std::snprintf(latest, latest_size, "v2");
  return 1;
}

// The stubborn shell's process group, once it has started.
pid_t wait_for_child_group() {
  for (int i = 0; i < 5000; ++i) {
    const std::string text = psx_test::read_file("child.pid");
    if (!text.empty()) return pid_t(std::stol(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Reaps what was handed to this process as subreaper; true when no process
// of the group is left.
bool group_gone(pid_t group) {
  for (int i = 0; i < 1000; ++i) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (kill(-group, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct StopBench : lf::Bench {
  StopBench() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    codegen_host_children_reset_for_tests();
    with_setup_host();
    cfg.prepare_generate = stubborn_job;
  }
  ~StopBench() { codegen_host_children_reset_for_tests(); }
};

TEST(LauncherStop, StopsAJobWhoseChildIgnoresTerm) {
  StopBench b;
  b.init(b.make_file("game.cue"));
  const std::string good = b.make_file("good.bin");
  launcher_model_request_bios_path(b.m, good.c_str());
  launcher_model_request_bios_path(b.m, b.make_file("retail.bin").c_str());
  launcher_model_bios_confirm_accept(b.m);
  ASSERT_TRUE(b.m->job_running);
  ASSERT_TRUE(b.m->bios_revert_pending);
  const pid_t group = wait_for_child_group();
  ASSERT_GT(group, 0);

  const auto t0 = Clock::now();
  launcher_model_stop_jobs(b.m);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(group_gone(group));
  EXPECT_FALSE(b.m->job_running);
  // Nothing adopted, and the switch waiting on the job is undone.
  for (int i = 0; i < 5; ++i) launcher_model_poll_prepare_disc(b.m);
  EXPECT_STREQ(b.m->rom_path, b.dir.file("game.cue").c_str());
  EXPECT_FALSE(b.m->generate_done);
  EXPECT_STREQ(b.m->built_exe_path, "");
  EXPECT_EQ(b.m->result, 0);
  EXPECT_STREQ(b.m->settings.bios_path, good.c_str());
  EXPECT_FALSE(b.m->bios_revert_pending);
  EXPECT_EQ(psx_test::read_file("bios.cfg"), good + "\n");
}

TEST(LauncherStop, StopsTheUpdateCheck) {
  StopBench b;
  b.cfg.toolchain_update_available = stubborn_check;
  b.init(b.make_file("game.cue"));
  // Without the build-tools step the model keeps no check hook: give it one.
  b.m->toolchain_update_available = stubborn_check;
  ASSERT_EQ(launcher_model_start_update_check(b.m), 1);
  const pid_t group = wait_for_child_group();
  ASSERT_GT(group, 0);
  b.m->tc_update_available = false;
  b.m->tc_latest_version[0] = 0;

  const auto t0 = Clock::now();
  launcher_model_stop_jobs(b.m);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(group_gone(group));
  for (int i = 0; i < 5; ++i) launcher_model_poll_prepare_disc(b.m);
  EXPECT_FALSE(b.m->tc_update_available);
  EXPECT_STREQ(b.m->tc_latest_version, "");
}

}  // namespace
