/*
 * Feeds the freeze watchdog made-up tick values in place of a running emulator and checks which
 * kind of freeze it reports, when it writes a dump, and what the dump and heartbeat files hold.
 * values_at computes a tick, run_ticks passes a series of them to freeze_watchdog_tick, and the
 * resulting JSON is queried with Python expressions through py. Samples and dump policy outlive a
 * test, so freeze_watchdog_reset_for_tests must come before a new series. Where a stack is
 * examined, BlockedEmulationThread supplies a live thread to walk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/debug/freeze_watchdog.h"
#include "debug_test_util.h"
#include "support/test_support.h"

// A function the hard-freeze dump must find on the emulation thread's stack.
extern "C" __attribute__((noinline)) void psx_test_wait_in_known_function(std::atomic<bool>* release) {
  while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  __asm__ volatile("" ::: "memory");  // keeps the frame: no tail call
}

namespace {

using dbgtest::py;

std::vector<std::string> dumps_in(const std::string& dir) {
  // The prefix leaves out psx_freeze_heartbeat.json, which ticks write to the same folder.
  return dbgtest::files_starting(dir, "psx_freeze_dump_");
}

// A tick's values: frames, re-entry blocks, and the spin fingerprint move
// as each case says.
struct Motion {
  // Ten ticks make one second of wall time, so 3 here means 30 frames a second.
  uint64_t frames_per_tick;
  uint64_t reentry_per_tick;
  bool spinning;  // cur_fn, store_pc and interpreter instructions stay put
};

// The values depend on the tick number alone, so a series is repeatable and the wall time in a
// dump's name can be worked out beforehand.
FreezeValues values_at(int tick, const Motion& m) {
  FreezeValues v{};
  v.wall = 1700000000 + tick / 10;
  v.frame = 100 + m.frames_per_tick * static_cast<uint64_t>(tick);
  // Cycles advance in every case, so a hard freeze is recognised by its stopped frames even while
  // the cycle count moves.
  v.cycles = 1000u * static_cast<uint64_t>(tick);
  v.exc_reentry = m.reentry_per_tick * static_cast<uint64_t>(tick);
  // Unless spinning, the function and store addresses move by 4 a tick, so no two ticks share a
  // fingerprint.
  v.cur_fn = m.spinning ? 0x80010000u : 0x80010000u + static_cast<uint32_t>(tick) * 4;
  v.store_pc = m.spinning ? 0x80020000u : 0x80020000u + static_cast<uint32_t>(tick) * 4;
  v.dirty_insns = m.spinning ? 5 : static_cast<uint64_t>(tick) * 100;
  return v;
}

// A thread that binds itself as the emulation thread and waits inside a
// known function until released.
class BlockedEmulationThread {
 public:
  // The constructor returns only after the thread has bound itself; otherwise a tick could try to
  // dump before there is an emulation thread to walk.
  BlockedEmulationThread()
      : thread_([this] {
          freeze_watchdog_bind_emulation_thread();
          bound_ = true;
          psx_test_wait_in_known_function(&release_);
        }) {
    while (!bound_) std::this_thread::yield();
  }
  ~BlockedEmulationThread() {
    // The release must come before the join, or the join would wait forever on a thread still
    // polling the flag.
    release_ = true;
    thread_.join();
  }

 private:
  // The flags are declared before thread_ because members are initialised in that order and the
  // thread uses both as soon as it starts.
  std::atomic<bool> bound_{false}, release_{false};
  std::thread thread_;
};

// Returns the answer to the last tick only; earlier answers are discarded, and n = 0 gives -1.
int run_ticks(int n, const Motion& m) {
  int kind = -1;
  for (int t = 0; t < n; ++t) {
    FreezeValues v = values_at(t, m);
    kind = freeze_watchdog_tick(&v);
  }
  return kind;
}

// A verdict needs 20 samples, so 19 motionless ticks report nothing. The storm limit is exclusive:
// over the 19 steps between 20 samples, 20000 re-entries a tick make 380000 and pass, while 20001
// make 380019 and count as a storm.
TEST(FreezeWatchdog, Kinds) {
  struct Case {
    const char* name;
    Motion motion;
    int ticks;
    int kind;
  } const cases[] = {
      {"too few samples", {0, 0, true}, 19, FREEZE_KIND_NONE},
      {"frames stopped", {0, 0, false}, 20, FREEZE_KIND_HARD},
      {"re-entry storm", {1, 20001, false}, 20, FREEZE_KIND_REENTRY_STORM},
      {"just below the storm", {1, 20000, false}, 20, FREEZE_KIND_NONE},
      {"under five frames a second", {0, 0, false}, 0, 0},  // placeholder, replaced below
      {"spinning", {3, 0, true}, 20, FREEZE_KIND_SPIN},
      {"running", {3, 0, false}, 40, FREEZE_KIND_NONE},
  };
  // Taken by value because the placeholder row is rewritten inside the loop.
  for (Case c : cases) {
    // Motion counts whole frames per tick and cannot express a rate below ten a second, so this
    // case builds its own frame numbers.
    if (c.ticks == 0) {
      c = {"under five frames a second", {0, 0, false}, 20, FREEZE_KIND_SLOW_FRAMES};
      psx_test::TempDir dir(true);
      freeze_watchdog_reset_for_tests();
      // Nine frames over the window: one frame every other tick.
      int kind = -1;
      for (int t = 0; t < 20; ++t) {
        FreezeValues v = values_at(t, c.motion);
        // t / 2 runs from 0 to 9 over the 20 ticks: nine frames in about two seconds, which is
        // under five a second yet not stopped.
        v.frame = 100 + static_cast<uint64_t>(t / 2);
        kind = freeze_watchdog_tick(&v);
      }
      EXPECT_EQ(kind, c.kind) << c.name;
      continue;
    }
    psx_test::TempDir dir(true);
    // Without the reset, samples from the previous case would fill the window, and the 19-tick
    // case would no longer be short of samples.
    freeze_watchdog_reset_for_tests();
    EXPECT_EQ(run_ticks(c.ticks, c.motion), c.kind) << c.name;
  }
  EXPECT_STREQ(freeze_wedge_kind_name(1), "hard_freeze");
  EXPECT_STREQ(freeze_wedge_kind_name(4), "fatal");
  EXPECT_STREQ(freeze_wedge_kind_name(5), "spin_freeze");
  EXPECT_STREQ(freeze_wedge_kind_name(6), "unknown");
}

TEST(FreezeWatchdog, PolicyEpisodes) {
  // One observation: kind and fatal go in, answer is the expected reply, and ok matters only when
  // that reply is 1.
  struct Step {
    int kind;
    int fatal;
    int answer;
    int ok;  // result reported when the answer was yes
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint32_t written, failed, suppressed;
  };
  std::vector<Step> quiet20(20, Step{0, 0, 0, 0});
  auto join = [](std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // Hard freezes (kind 1) form one class; kinds 2, 3 and 5 share the other. That is why a dump for
  // 5 suppresses a later 2, and why failures of 5, 5 and 2 disable 3 but leave 1 able to dump. The
  // suppressed total counts episodes, not ticks: twenty quiet ticks must pass before the next
  // wedge is a new one.
  const Case cases[] = {
      {"one dump per class; later wedges of the class only count",
       join({{{1, 0, 1, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}}, quiet20, {{1, 0, 0, 0}, {3, 0, 0, 0}}}), 1, 0, 1},
      {"a wedge turning into a hard freeze still gets its dump",
       {{3, 0, 1, 1}, {3, 0, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 0}}, 2, 0, 0},
      {"19 quiet ticks keep the episode open", join({{{5, 0, 1, 1}}, std::vector<Step>(19, Step{0, 0, 0, 0}),
                                                     {{2, 0, 0, 0}}}), 1, 0, 0},
      {"twenty quiet ticks close it", join({{{5, 0, 1, 1}}, quiet20, {{2, 0, 0, 0}}}), 1, 0, 1},
      {"a failure closes the episode; the third disables the class",
       {{5, 0, 1, 0}, {5, 0, 1, 0}, {2, 0, 1, 0}, {3, 0, 0, 0}, {1, 0, 1, 1}}, 1, 3, 1},
      {"nothing once a fatal reason is recorded", {{1, 1, 0, 0}, {3, 1, 0, 0}}, 0, 0, 0},
      {"the fatal kind and unknown kinds are not wedges", {{4, 0, 0, 0}, {9, 0, 0, 0}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FreezeDumpPolicy p{};
    int i = 0;
    for (const Step& s : c.steps) {
      const int answer = freeze_dump_policy_observe(&p, s.kind, s.fatal);
      EXPECT_EQ(answer, s.answer) << c.name << " step " << i;
      // A yes leaves a dump pending until its result is reported, so the report must precede the
      // next observation; pending_kind is checked to be 0 at the end.
      if (answer) freeze_dump_policy_record_result(&p, s.ok);
      ++i;
    }
    EXPECT_EQ(p.written, c.written) << c.name;
    EXPECT_EQ(p.failed, c.failed) << c.name;
    EXPECT_EQ(p.suppressed, c.suppressed) << c.name;
    EXPECT_EQ(p.pending_kind, 0u) << c.name;
  }
}

TEST(FreezeWatchdog, HeartbeatFile) {
  psx_test::TempDir dir(true);
  freeze_watchdog_reset_for_tests();
  run_ticks(70, Motion{3, 0, false});
  // The last tick is 69, so its frame is 100 + 3 x 69 = 307. The ring keeps 64 samples, ticks 6 to
  // 69, and so starts at 100 + 18 = 118. The 1024 scratchpad bytes appear as 2048 hex digits.
  const std::string hb = dir.file("psx_freeze_heartbeat.json");
  EXPECT_EQ(py(hb, "[d['backend'], d['frame_count'], d['fatal'], d['automatic_freeze_dump_limit'], len(d['ring'])]"),
            "[\"psx-runtime\", 307, null, 2, 64]");
  EXPECT_EQ(py(hb, "[d['ring'][0]['frame'], d['ring'][63]['frame'], 'cpu' in d, len(d['scratchpad'])]"),
            "[118, 307, true, 2048]");
  EXPECT_FALSE(psx_test::file_exists(hb + ".tmp"));
  EXPECT_TRUE(dumps_in(dir.path()).empty());
}

// An ending process stops the heartbeat thread: the write in flight
// finishes, none follows, so the last heartbeat is whole and no temporary is
// left. In a child: the thread is started once per process.
TEST(FreezeWatchdog, StoppedHeartbeatIsWholeAndWrittenNoMore) {
  // The folder is not entered here; the child changes directory itself, which leaves the parent's
  // working directory alone.
  psx_test::TempDir dir;
  const std::string hb = dir.file("psx_freeze_heartbeat.json");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // _exit ends the child without running the exit handlers and destructors it inherited from the
    // test process.
    if (chdir(dir.path().c_str()) != 0) _exit(3);
    freeze_heartbeat_start("psx-runtime");
    while (!psx_test::file_exists(hb)) usleep(1000);
    usleep(37000);  // off the 100 ms beat
    freeze_heartbeat_stop();
    const std::string last = psx_test::read_file(hb);
    // 350 ms covers three beats of 100 ms, time enough for a thread that was still running to
    // write again.
    usleep(350000);
    _exit(psx_test::read_file(hb) == last && !psx_test::file_exists(hb + ".tmp") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the heartbeat was written after the stop";
  EXPECT_EQ(py(hb, "d['backend']"), "\"psx-runtime\"");
}

TEST(FreezeWatchdog, HardFreezeDumpWalksTheEmulationThread) {
  psx_test::TempDir dir(true);
  freeze_watchdog_reset_for_tests();
  {
    // The inner scope keeps the thread blocked in the known function while the ticks run, then
    // releases and joins it before the files are read.
    BlockedEmulationThread emulation;
    // The twentieth tick is the first to report the freeze and writes the dump; the five after it
    // belong to the same episode.
    EXPECT_EQ(run_ticks(25, Motion{0, 0, false}), FREEZE_KIND_HARD);
  }
  auto dumps = dumps_in(dir.path());
  ASSERT_EQ(dumps.size(), 1u) << "later hard-freeze ticks write nothing";
  // The name carries the wall time of the triggering tick: tick 19 gives 1700000000 + 19 / 10 =
  // 1700000001.
  EXPECT_NE(dumps[0].find("psx_freeze_dump_psx-runtime_1700000001_0.json"), std::string::npos) << dumps[0];
  EXPECT_EQ(py(dumps[0], "[d['wedge_kind'], d['wedge_kind_name'], len(d['heartbeat_ring']), d['main_stack_samples']]"),
            "[1, \"hard_freeze\", 20, []]");
  EXPECT_EQ(py(dumps[0], "any(f.get('symbol') == 'psx_test_wait_in_known_function' for f in d['main_stack'])"),
            "true");
  EXPECT_EQ(py(dumps[0], "[d['caps']['frames'], d['frame_history'], d['dirty_block'], d['cpu']['pc']]"),
            "[3600, [], [], \"0x00000000\"]");
  EXPECT_EQ(freeze_watchdog_policy()->written, 1u);
}

// The working folder may be one others write to: a link planted at a
// dump's name is replaced by the dump, never followed.
TEST(FreezeWatchdog, ADumpReplacesALinkAtItsName) {
  psx_test::TempDir dir(true);
  freeze_watchdog_reset_for_tests();
  // The link has to stand at the exact name the dump will take, which is predictable because the
  // twentieth tick triggers it and its wall time is fixed.
  const std::string name = dir.file("psx_freeze_dump_psx-runtime_1700000001_0.json");
  ASSERT_TRUE(psx_test::write_file(dir.file("outside.txt"), "the user's"));
  ASSERT_EQ(symlink(dir.file("outside.txt").c_str(), name.c_str()), 0);
  {
    BlockedEmulationThread emulation;
    EXPECT_EQ(run_ticks(25, Motion{0, 0, false}), FREEZE_KIND_HARD);
  }
  EXPECT_EQ(psx_test::read_file(dir.file("outside.txt")), "the user's");
  struct stat st;
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(py(name, "d['wedge_kind_name']"), "\"hard_freeze\"");
}

TEST(FreezeWatchdog, SlowFramesDumpSamplesEightTimes) {
  psx_test::TempDir dir(true);
  freeze_watchdog_reset_for_tests();
  int kind = -1;
  {
    BlockedEmulationThread emulation;
    for (int t = 0; t < 20; ++t) {
      FreezeValues v = values_at(t, Motion{0, 0, false});
      // t / 4 reaches 4, so the frame goes from 100 to 104: slow, but moving, which keeps this
      // from being a hard freeze.
      v.frame = 100 + static_cast<uint64_t>(t / 4);
      kind = freeze_watchdog_tick(&v);
    }
  }
  EXPECT_EQ(kind, FREEZE_KIND_SLOW_FRAMES);
  auto dumps = dumps_in(dir.path());
  ASSERT_EQ(dumps.size(), 1u);
  // A slow-frames dump leaves main_stack empty and holds eight separate walks instead; a
  // hard-freeze dump does the reverse.
  EXPECT_EQ(py(dumps[0], "[d['wedge_kind_name'], d['main_stack'], len(d['main_stack_samples']), "
                         "all(len(s) > 0 for s in d['main_stack_samples'])]"),
            "[\"slow_frames\", [], 8, true]");
}

TEST(FreezeWatchdog, FormattersStayInsideTheirBuffers) {
  char path[128];
  EXPECT_EQ(freeze_dump_format_path(path, sizeof path, "psx-runtime", 1700000000, 3), 1);
  EXPECT_STREQ(path, "psx_freeze_dump_psx-runtime_1700000000_3.json");
  // The full name has 45 characters. A buffer that cannot hold it gets 0 as the answer, not a
  // shortened name that would point to another file.
  EXPECT_EQ(freeze_dump_format_path(path, 20, "psx-runtime", 1700000000, 3), 0);
  EXPECT_EQ(freeze_dump_format_path(path, 0, "x", 0, 0), 0);
  std::vector<char> big(8192);
  const int full = hb_format_cpu_scratchpad(big.data(), big.size());
  EXPECT_GT(full, 2048);
  // Below 64 bytes the formatter gives up and returns 0; from 64 upwards it returns as much text
  // as fits.
  for (size_t size : {size_t{10}, size_t{63}}) {
    std::vector<char> small(size, '#');
    EXPECT_EQ(hb_format_cpu_scratchpad(small.data(), small.size()), 0) << size;
  }
  // The last size is the full text plus its terminator, the smallest buffer that loses nothing.
  for (size_t size : {size_t{64}, size_t{100}, size_t{2100}, static_cast<size_t>(full) + 1}) {
    std::vector<char> buf(size);  // exact size: the sanitizer sees an overrun
    const int n = hb_format_cpu_scratchpad(buf.data(), buf.size());
    EXPECT_LT(static_cast<size_t>(n), size);
    EXPECT_EQ(std::strlen(buf.data()), static_cast<size_t>(n));
    // Shortened output must be an exact prefix of the full text, with the returned length matching
    // the terminator's position.
    EXPECT_EQ(std::string(buf.data(), n), std::string(big.data(), n)) << size;
  }
}

}  // namespace
